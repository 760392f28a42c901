#pragma once
// The line's facts, each written once: every program (the master, the
// simulator, the monitor, the gateway) and the line implementations take
// them from here. plugins/wireshark/vorlan.lua restates some in Lua; a test
// holds it to these.
#include <cstddef>
#include <cstdint>

namespace vorlan::protocol {

// One half-duplex two-wire line at 115200 baud, 8N1; the master switches the
// direction with RTS.
constexpr std::uint32_t kBaudRate = 115200;

// Stations 0 to 63; on the line a station is its address byte, station + 32.
constexpr int kStationCount = 64;
constexpr std::uint8_t kFirstAddress = 32;
constexpr std::uint8_t kLastAddress = kFirstAddress + kStationCount - 1;

inline bool IsStation(int n)
{
    return n >= 0 && n < kStationCount;
}
inline bool IsAddress(std::uint8_t b)
{
    return b >= kFirstAddress && b <= kLastAddress;
}
inline std::uint8_t AddressByte(int station)
{
    return static_cast<std::uint8_t>(station + kFirstAddress);
}

// A request: the header (0x0A 0x0A, the address byte, the output byte), then
// 40 characters of LCD text, the two lines of 20 one after the other.
constexpr std::uint8_t kFrameStart = 0x0A;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kLineSize = 20;
constexpr std::size_t kTextSize = 2 * kLineSize;
constexpr std::size_t kRequestSize = kHeaderSize + kTextSize;
// A station's answer: its address byte, its input byte, its address byte.
constexpr std::size_t kAnswerSize = 3;
// What the master reads back: its own request, heard on the two-wire line,
// then the answer.
constexpr std::size_t kReplySize = kRequestSize + kAnswerSize;

// The master's timing, in milliseconds of its tick count: the quiet time
// before each request, the wait after it before RTS turns the line round and
// the read starts, and the read's total time-out. A stop request is read
// back by no one: the line turns round after its own wait.
constexpr std::uint32_t kQuietMs = 15;
constexpr std::uint32_t kTurnaroundMs = 3;
constexpr std::uint32_t kReadTimeoutMs = 200;
constexpr std::uint32_t kStopTurnaroundMs = 5;

}  // namespace vorlan::protocol

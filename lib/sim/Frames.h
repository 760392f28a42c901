#pragma once
// What the simulated line sees of the master: 44-byte requests, found in a
// byte stream that arrives in any chunking and may carry junk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlan::sim {

constexpr int kStationCount = 64;
constexpr std::uint8_t kFrameStart = 0x0A;
constexpr std::uint8_t kFirstAddress = 32; // station 0
constexpr std::uint8_t kLastAddress = kFirstAddress + kStationCount - 1;
constexpr std::size_t kRequestSize = 44;
constexpr std::size_t kLineSize = 20;
constexpr char kStopText[] = "VORLAN stopped";

inline bool IsAddress(std::uint8_t b) { return b >= kFirstAddress && b <= kLastAddress; }

struct Request {
    std::array<std::uint8_t, kRequestSize> bytes{};

    std::uint8_t Address() const { return bytes[2]; }
    int Station() const { return bytes[2] - kFirstAddress; }
    std::uint8_t Output() const { return bytes[3]; }
    std::string Line1() const;
    std::string Line2() const;
    // Output 0 and the text "VORLAN stopped" padded with spaces to 40.
    bool IsStop() const;
};

// Builds a request the way the master does (text padded or cut to 40 bytes).
Request MakeRequest(int station, std::uint8_t output, const std::string& text);

// Collects requests from the received byte stream. A request starts with
// 0x0A 0x0A and an address byte; anything before such a start is junk and is
// dropped. A started request that stops growing for staleMs is taken for
// junk too, so a false start cannot swallow the real request behind it.
class FrameFinder {
public:
    explicit FrameFinder(std::uint32_t staleMs = 500) : staleMs_(staleMs) {}

    // Appends bytes received at time nowMs and returns the requests completed.
    std::vector<Request> Feed(const std::uint8_t* data, std::size_t count, std::uint32_t nowMs);
    // Called when time passes without input: drops a stale partial request.
    void Expire(std::uint32_t nowMs);
    // Milliseconds until Expire has something to do, or -1 when nothing is pending.
    int MsUntilStale(std::uint32_t nowMs) const;

    std::size_t Pending() const { return buf_.size(); }
    std::size_t JunkBytes() const { return junk_; }
    void Reset() { buf_.clear(); }

private:
    void Extract(std::vector<Request>& out);
    // Drops bytes before the first possible request start.
    void Resync();

    std::vector<std::uint8_t> buf_;
    std::uint32_t lastInput_ = 0;
    std::uint32_t staleMs_;
    std::size_t junk_ = 0;
};

} // namespace vorlan::sim

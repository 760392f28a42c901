#pragma once
// pcapng captures of the decoded line, for Wireshark and tshark: one packet
// per request, answer or garbage run, with the monitor's verdict on it.
//
// Link type 252 (upper-layer PDU export): each packet starts with the tag
// naming the dissector "vorlan", so that Wireshark hands it to
// plugins/wireshark/vorlan.lua with nothing to set by hand. After the tags
// comes the frame record (all numbers big-endian):
//
//   0  version (1)        4  reason (FrameReason)     8  exchange number
//   1  kind (FrameKind)   5  station (0xFF: none)    12  quiet ms (-1: none)
//   2  result (Result)    6  0, 0                    16  bytes on the line
//   3  flags (kFlag...)                              20  the frame's bytes
//
// Results as Result counts them: 0 accepted, 1 rejected, 2 borderline, 3 no
// answer, 4 not read. A request and its answer share the exchange number; a garbage run keeps
// its first kGarbageShown bytes (the packet's original length tells the
// rest). Time-stamps are in microseconds since 1970; the flags of each packet
// give its direction (requests outbound, answers inbound).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/Decoder.h"

namespace vorlan::decode {

enum class FrameKind : std::uint8_t { Request = 1, Answer = 2, Garbage = 3 };
enum class FrameReason : std::uint8_t { None = 0, Late = 1, Short = 2, WrongAddress = 3, Other = 4 };

constexpr std::uint8_t kFlagShortQuiet = 0x01;
constexpr std::uint8_t kFlagLate = 0x02;       // began after the read window
constexpr std::uint8_t kFlagLateAnswer = 0x04; // heard after its exchange was reported without one
constexpr std::uint8_t kFrameVersion = 1;
constexpr std::size_t kFrameHeader = 20;
constexpr std::uint16_t kLinkTypeUpperPdu = 252;
constexpr std::uint32_t kDirectionInbound = 1;  // epb_flags: station to master
constexpr std::uint32_t kDirectionOutbound = 2; // master to stations

struct Frame {
    FrameKind kind = FrameKind::Garbage;
    Result result = Result::NoAnswer;
    std::uint8_t flags = 0;
    FrameReason reason = FrameReason::None;
    int station = -1;
    std::uint32_t exchange = 0;
    std::int32_t quietMs = -1;
    std::uint32_t lineBytes = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t us = 0; // the packet's time-stamp

    bool operator==(const Frame& o) const;
};

// The packet's data (export tags, record, bytes) and back; false for data
// that is not a frame record.
void EncodeFrame(const Frame& f, std::vector<std::uint8_t>* out);
bool DecodeFrame(const std::uint8_t* data, std::size_t size, Frame* f);
std::uint32_t FrameDirection(FrameKind kind);

class PcapngWriter {
public:
    PcapngWriter() = default;
    ~PcapngWriter();
    PcapngWriter(const PcapngWriter&) = delete;
    PcapngWriter& operator=(const PcapngWriter&) = delete;

    // flushEach: every packet is on the disk before Write returns (live);
    // else the stream is buffered (conversion), and a cut file still opens
    // up to its last whole packet.
    bool Open(const std::string& path, bool flushEach, std::string* error);
    bool Write(const Frame& f);
    // A packet of any data (a frame's is EncodeFrame's).
    bool WritePacket(std::uint64_t us, std::uint32_t direction, const std::vector<std::uint8_t>& data,
                     std::size_t originalLength);
    bool Close();
    bool IsOpen() const { return file_ != nullptr; }

private:
    // Appends a packet's block to out_; returns where its data goes.
    std::uint8_t* Packet(std::uint64_t us, std::uint32_t direction, std::size_t size, std::size_t originalLength);
    bool Written();
    bool Flush();

    static constexpr std::size_t kOutBuffer = 256 * 1024;
    std::FILE* file_ = nullptr;
    bool flushEach_ = false;
    std::vector<std::uint8_t> out_;
};

// Reads what PcapngWriter writes (one section, little-endian); other blocks
// are skipped. A block cut short at the end is the end of the file.
class PcapngReader {
public:
    PcapngReader() = default;
    ~PcapngReader();
    PcapngReader(const PcapngReader&) = delete;
    PcapngReader& operator=(const PcapngReader&) = delete;

    bool Open(const std::string& path, std::string* error);
    bool Open(std::FILE* file, std::string* error); // not closed here

    enum class Result { Packet, End, Error };
    struct Packet {
        std::uint64_t us = 0;
        std::uint32_t flags = 0;
        std::uint32_t originalLength = 0;
        std::vector<std::uint8_t> data;
    };
    Result Next(Packet* p, std::string* error);
    bool Cut() const { return cut_; } // the file ended inside a block

private:
    enum class Block { Ok, End, Cut, Bad };
    Block ReadBlock(std::uint32_t* type, std::string* error);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    bool cut_ = false;
    bool sawInterface_ = false;
    std::vector<std::uint8_t> body_;
};

// The monitor's decoded stream written as frames, in time order: an answer
// that is reported after the exchange it was heard in waits for that
// exchange's report.
class PcapngOutput {
public:
    bool Open(const std::string& path, bool flushEach, std::int64_t startWallMs, std::string* error);
    bool IsOpen() const { return writer_.IsOpen(); }
    // False once a packet could not be written (errno says why).
    bool OnExchange(const Exchange& ex, const Verdict& v);
    bool OnLateAnswer(const Exchange& ex, const Verdict& v);
    bool OnGarbage(const Garbage& g);
    bool Close();

private:
    void Answer(const Exchange& ex, const Verdict& v, std::uint32_t exchange, Frame* a) const;
    std::uint64_t Us(std::uint64_t ms) const;
    bool Release();

    PcapngWriter writer_;
    std::int64_t startWallMs_ = 0;
    std::uint32_t exchanges_ = 0;
    std::uint32_t lastExchange_[protocol::kStationCount] = {};
    std::vector<Frame> held_;
    Frame request_, answer_; // reused: their bytes keep their room
    bool ok_ = true;
};

} // namespace vorlan::decode

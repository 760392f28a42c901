#pragma once
// The line monitor without its input device: the decoder with its outputs
// and statistics, and the replay of a capture. The host program
// (termios) and the Windows console program (a COM port) add the device.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "decode/Capture.h"
#include "CommandLine.h"
#include "decode/Decoder.h"
#include "Output.h"
#include "decode/Pcapng.h"
#include "Stats.h"

namespace vorlan::monitor {

// The monitor is written in the decoder's terms.
using namespace decode;

class Monitor : private DecoderSink {
public:
    explicit Monitor(const Options& options);
    ~Monitor() override;
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Opens the outputs; startWallMs is the wall-clock time of line time 0.
    bool Open(std::int64_t startWallMs, std::string* error);
    // Bytes heard at line time nowMs: captured, decoded, reported. False when
    // the capture could not be written (*error says why).
    bool Bytes(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs, std::string* error);
    // Time passes without input.
    void Idle(std::uint64_t nowMs);
    // The statistics table to standard output (and to the JSON lines).
    void PrintStats(std::uint64_t nowMs);
    // End of input: the decoder finishes, the final statistics are printed,
    // the files are closed. False when the pcapng could not be written to
    // its end (errno says why).
    bool Finish(std::uint64_t nowMs);
    const std::string& PcapngPath() const { return options_.pcapng; }
    // --count requests have been decoded.
    bool Done() const { return options_.count > 0 && requests_ >= options_.count; }

    const Stats& Statistics() const { return stats_; }

private:
    void OnExchange(const Exchange& ex) override;
    void OnLateAnswer(const Exchange& ex) override;
    void OnGarbage(const Garbage& g) override;
    void Report(Kind kind, const Exchange& ex);
    void Periodic(std::uint64_t nowMs);
    std::string Stamp(std::uint64_t ms) const;
    mutable std::string stamp_; // "HH:MM:SS.000" of stampSecond_
    mutable std::int64_t stampSecond_ = 0;
    void Line(std::FILE* f, const std::string& text);

    Options options_;
    Decoder decoder_;
    Stats stats_;
    CaptureWriter capture_;
    PcapngOutput pcapng_;
    bool pcapngFailed_ = false;
    std::FILE* trace_ = nullptr;
    std::FILE* csv_ = nullptr;
    std::FILE* jsonl_ = nullptr;
    std::int64_t startWallMs_ = 0;
    std::uint64_t requests_ = 0;
    std::uint64_t nextStats_ = 0;
    std::uint64_t lastMs_ = 0;
    bool finished_ = false;
};

// What the program's loop checks between reads: a request to print the
// statistics or to end.
struct Control {
    std::function<bool()> stopRequested;
    std::function<bool()> statsRequested;
};

// Replays options.replay (full speed, or in real time); returns the exit code.
int RunReplay(const Options& options, const Control& control);

// The end of a run on a device: the monitor finishes, then the reason, if
// any, goes to standard error: a capture that could not be written, or the
// device gone. Returns the exit code.
int EndListening(Monitor& m, std::uint64_t nowMs, const std::string& device, const std::string& writeError,
                 const std::string& gone);

// Milliseconds of the monotonic clock since begin (line time), and of the
// wall clock since 1970.
std::uint64_t MsSince(std::chrono::steady_clock::time_point begin);
std::int64_t WallMs();

} // namespace vorlan::monitor

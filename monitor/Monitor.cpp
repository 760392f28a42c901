#include "Monitor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Output.h"
#include "protocol/Trace.h"

namespace vorlan::monitor {

namespace {

std::FILE* OpenOutput(const std::string& path, std::string* error)
{
    if (path == "-")
        return stdout;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        *error = path + ": " + std::strerror(errno);
    return f;
}

void CloseOutput(std::FILE*& f)
{
    if (f && f != stdout)
        std::fclose(f);
    f = nullptr;
}

} // namespace

Monitor::Monitor(const Options& options) : options_(options), decoder_(*this) {}

Monitor::~Monitor()
{
    CloseOutput(trace_);
    CloseOutput(csv_);
    CloseOutput(jsonl_);
}

bool Monitor::Open(std::int64_t startWallMs, std::string* error)
{
    startWallMs_ = startWallMs;
    if (!options_.trace.empty() && !(trace_ = OpenOutput(options_.trace, error)))
        return false;
    if (!options_.csv.empty()) {
        if (!(csv_ = OpenOutput(options_.csv, error)))
            return false;
        Line(csv_, kCsvHeader);
    }
    if (!options_.jsonl.empty() && !(jsonl_ = OpenOutput(options_.jsonl, error)))
        return false;
    if (!options_.capture.empty() && !capture_.Open(options_.capture, startWallMs, error))
        return false;
    // Live, each packet is on the disk at once; a conversion is buffered.
    if (!options_.pcapng.empty() && !pcapng_.Open(options_.pcapng, options_.replay.empty(), startWallMs, error))
        return false;
    if (options_.every > 0)
        nextStats_ = options_.every * 1000ull;
    return true;
}

std::string Monitor::Stamp(std::uint64_t ms) const
{
    // The clock time of a second is worked out once (localtime is slow);
    // a replay stamps a million lines a second.
    const std::int64_t wall = startWallMs_ + static_cast<std::int64_t>(ms);
    const std::int64_t second = wall - wall % 1000;
    if (stampSecond_ != second || stamp_.empty()) {
        stamp_ = protocol::TraceTimeStamp(second);
        stampSecond_ = second;
    }
    const int milli = static_cast<int>(wall - second);
    std::string s = stamp_;
    s[s.size() - 3] = static_cast<char>('0' + milli / 100);
    s[s.size() - 2] = static_cast<char>('0' + milli / 10 % 10);
    s[s.size() - 1] = static_cast<char>('0' + milli % 10);
    return s;
}

void Monitor::Line(std::FILE* f, const std::string& text)
{
    if (!f)
        return;
    std::fputs(text.c_str(), f);
    std::fputc('\n', f);
}

bool Monitor::Bytes(const std::uint8_t* data, std::size_t count, std::uint64_t nowMs, std::string* error)
{
    lastMs_ = nowMs;
    if (capture_.IsOpen() && !capture_.Write(nowMs, data, count)) {
        *error = options_.capture + ": " + std::strerror(errno);
        return false;
    }
    stats_.OnBytes(count);
    decoder_.Feed(data, count, nowMs);
    Periodic(nowMs);
    if (pcapngFailed_) {
        *error = options_.pcapng + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Monitor::Idle(std::uint64_t nowMs)
{
    lastMs_ = std::max(lastMs_, nowMs);
    decoder_.Tick(lastMs_);
    Periodic(lastMs_);
    // Live: what was decoded shows now, not when a buffer fills.
    for (std::FILE* f : {trace_, csv_, jsonl_})
        if (f)
            std::fflush(f);
}

void Monitor::Periodic(std::uint64_t nowMs)
{
    if (options_.every == 0 || nowMs < nextStats_)
        return;
    PrintStats(nowMs);
    while (nextStats_ <= nowMs)
        nextStats_ += options_.every * 1000ull;
}

void Monitor::PrintStats(std::uint64_t nowMs)
{
    std::fflush(trace_);
    std::fputs(("-- statistics at " + Stamp(nowMs) + "\n" + stats_.Table()).c_str(), stdout);
    std::fflush(stdout);
    Line(jsonl_, stats_.Json(nowMs));
}

bool Monitor::Finish(std::uint64_t nowMs)
{
    if (finished_)
        return !pcapngFailed_;
    finished_ = true;
    decoder_.Finish();
    PrintStats(std::max(lastMs_, nowMs));
    capture_.Close();
    // The last frames and the buffered end of a conversion are written now.
    if (!pcapng_.Close())
        pcapngFailed_ = true;
    CloseOutput(trace_);
    CloseOutput(csv_);
    CloseOutput(jsonl_);
    return !pcapngFailed_;
}

void Monitor::Report(Kind kind, const Exchange& ex)
{
    const Verdict v = Inspect(ex);
    if (kind == Kind::LateAnswer)
        stats_.OnLateAnswer(ex, v);
    else
        stats_.OnExchange(ex, v);
    const std::string stamp = Stamp(kind == Kind::LateAnswer ? ex.answerTimes[0] : ex.start);
    if (trace_)
        for (const std::string& line : TraceLines(kind, ex, v, stamp))
            Line(trace_, line);
    Line(csv_, csv_ ? CsvRow(kind, ex, v, stamp) : std::string());
    Line(jsonl_, jsonl_ ? JsonExchange(kind, ex, v, stamp) : std::string());
    if (pcapng_.IsOpen() && !(kind == Kind::LateAnswer ? pcapng_.OnLateAnswer(ex, v) : pcapng_.OnExchange(ex, v)))
        pcapngFailed_ = true;
}

void Monitor::OnExchange(const Exchange& ex)
{
    ++requests_;
    Report(Kind::Request, ex);
}

void Monitor::OnLateAnswer(const Exchange& ex)
{
    Report(Kind::LateAnswer, ex);
}

void Monitor::OnGarbage(const Garbage& g)
{
    stats_.OnGarbage(g);
    const std::string stamp = Stamp(g.start);
    Line(trace_, trace_ ? GarbageTraceLine(g, stamp) : std::string());
    Line(csv_, csv_ ? CsvGarbageRow(g, stamp) : std::string());
    Line(jsonl_, jsonl_ ? JsonGarbage(g, stamp) : std::string());
    if (pcapng_.IsOpen() && !pcapng_.OnGarbage(g))
        pcapngFailed_ = true;
}

int RunReplay(const Options& options, const Control& control)
{
    CaptureReader reader;
    std::string error;
    if (!reader.Open(options.replay, &error)) {
        std::fprintf(stderr, "vorlan-monitor: %s: %s\n", options.replay.c_str(), error.c_str());
        return kExitInput;
    }
    Options o = options;
    Monitor m(o);
    if (!m.Open(reader.StartWallMs(), &error)) {
        std::fprintf(stderr, "vorlan-monitor: %s\n", error.c_str());
        return kExitInput;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    CaptureRecord rec;
    std::uint64_t lastMs = 0;
    int rc = kExitOk;
    for (;;) {
        if (control.stopRequested && control.stopRequested())
            break;
        if (control.statsRequested && control.statsRequested())
            m.PrintStats(lastMs);
        const CaptureReader::Result r = reader.Next(&rec, &error);
        if (r == CaptureReader::Result::End)
            break;
        if (r == CaptureReader::Result::Error) {
            error = options.replay + ": " + error;
            rc = kExitInput;
            break;
        }
        if (options.realtime) {
            // In steps, so that a key or a signal is answered meanwhile.
            for (;;) {
                const auto due = begin + std::chrono::milliseconds(rec.ms);
                const auto now = Clock::now();
                if (now >= due || (control.stopRequested && control.stopRequested()))
                    break;
                if (control.statsRequested && control.statsRequested())
                    m.PrintStats(lastMs);
                m.Idle(static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - begin).count()));
                std::this_thread::sleep_for(std::min<Clock::duration>(due - now, std::chrono::milliseconds(100)));
            }
        }
        lastMs = rec.ms;
        if (!m.Bytes(rec.bytes.data(), rec.bytes.size(), rec.ms, &error)) {
            rc = kExitInput;
            break;
        }
        if (m.Done())
            break;
    }
    if (!m.Finish(lastMs) && rc == kExitOk) {
        error = options.pcapng + ": " + std::strerror(errno);
        rc = kExitInput;
    }
    if (rc != kExitOk)
        std::fprintf(stderr, "vorlan-monitor: %s\n", error.c_str());
    return rc;
}

int EndListening(Monitor& m, std::uint64_t nowMs, const std::string& device, const std::string& writeError,
                 const std::string& gone)
{
    const bool finished = m.Finish(nowMs);
    if (writeError.empty() && !finished) {
        std::fprintf(stderr, "vorlan-monitor: %s: %s\n", m.PcapngPath().c_str(), std::strerror(errno));
        return kExitInput;
    }
    if (!writeError.empty()) {
        std::fprintf(stderr, "vorlan-monitor: %s\n", writeError.c_str());
        return kExitInput;
    }
    if (!gone.empty()) {
        std::fprintf(stderr, "vorlan-monitor: %s: the device is gone (%s)\n", device.c_str(), gone.c_str());
        return kExitInput;
    }
    return kExitOk;
}

std::uint64_t MsSince(std::chrono::steady_clock::time_point begin)
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
}

std::int64_t WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace vorlan::monitor

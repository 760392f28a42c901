#include "tools/monitor/Monitor.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/monitor/Output.h"
#include "tools/sim/Stations.h"

namespace vmon {

namespace {

const char kHelpBody[] =
    "Listens to a VORLAN line and never writes to it: decodes the master's\n"
    "requests and the stations' answers, flags timing problems, keeps\n"
    "statistics per station, and can capture the raw bytes for a replay.\n"
    "\n"
    "input (one of):\n"
    "  DEVICE               a serial device at 115200 8N1, opened read-only; the\n"
    "                       monitor writes nothing to it and makes no modem-line\n"
    "                       call: it neither sets nor clears RTS, DTR or break,\n"
    "                       and closing the port leaves them as they are. The\n"
    "                       system may still raise DTR and RTS when a port is\n"
    "                       opened (Linux does): an adapter that drives the line\n"
    "                       when RTS is up must be wired to receive only.\n"
    "                       Bytes that arrived before the start are dropped.\n"
    "  --replay FILE        a capture written by --capture, at full speed\n"
    "  --realtime           with --replay: at the pace it was captured\n"
    "\n"
    "options:\n"
    "  --trace FILE         the decoded trace there (default \"-\": standard output)\n"
    "  --csv FILE           one row per request, late answer and garbage run\n"
    "  --jsonl FILE         one JSON object per line: the same, and the statistics\n"
    "  --capture FILE       the raw bytes as heard, with their times (format below)\n"
    "  --every N            print the statistics every N seconds of line time\n"
    "  --count N            end after N requests\n"
    "  --help\n"
    "The statistics are printed at the end, every --every N seconds, on the key\n"
    "\"s\" at a terminal (\"q\" ends)"
    "@SIGNALS@"
    ".\n"
    "\n"
    "What a listener hears. On the two-wire line every receiver hears every byte\n"
    "on the wire, the sender's own included. The master therefore reads back each\n"
    "44-byte request it sent (its echo) before the station's 3-byte answer: its\n"
    "read of 47 bytes is echo and answer, and its check wants the request's\n"
    "address in bytes 44 and 46 of that block. A listener sent nothing, so it\n"
    "hears each request once and each answer once, with no echo; it hears the\n"
    "request when the master sends it, and it hears answers that come after the\n"
    "master's read has ended. To tell what the master made of an answer, the\n"
    "monitor rebuilds the master's block from the request heard and the answer\n"
    "bytes that came within the 200 ms read window, and runs the master's own\n"
    "check on it.\n"
    "\n"
    "Decoding. A request is 0x0A 0x0A, an address byte (32..95 = station 0..63),\n"
    "the output byte and 40 text bytes; a request that stops growing for 500 ms\n"
    "was a false start. The answer (address, input byte, address) is the up to\n"
    "3 bytes that follow the request, back to back: 20 ms of silence ends it;\n"
    "a request without an answer counts as such after 1000 ms of silence or at\n"
    "the next request. Other bytes are garbage: shown in\n"
    "hex and counted, in runs that end at the next request or at 20 ms of\n"
    "silence; decoding picks up again at the next request. Three bytes shaped\n"
    "as the answer of a station whose request went unanswered within the last\n"
    "2000 ms, heard as garbage or in the place of another station's answer, are\n"
    "that station's late answer (the master polling that other station reads\n"
    "them as its answer, and refuses it).\n"
    "\n"
    "The timing inspector flags: a quiet time (silence on the line before a\n"
    "request) below 15 ms; an answer that began more than 200 ms after its\n"
    "request (after the master's read window); an answer the master's check\n"
    "rejects (late, short, or a wrong address). Stop requests (output 0x00, text\n"
    "\"VORLAN stopped\") are marked; the master reads no answer to them. Times are\n"
    "those at which the monitor read the bytes, to the millisecond: a read that\n"
    "brings several frames at once shows them at one time.\n"
    "\n"
    "Trace: one line per request, in the simulator's format with two fields more:\n"
    "  HH:MM:SS.mmm station=N out=0xXX line1=\"...\" line2=\"...\" OUTCOME [STOP]\n"
    "      quiet=MS [latency=MS]\n"
    "OUTCOME is in=0xXX, \"no answer\", \"in=0xXX after N ms (late)\" or\n"
    "\"answer=0x.. 0x.. [0x..] (short|wrong address)\". quiet=- for the first\n"
    "request heard. Other lines start with \"# \" after the time stamp:\n"
    "  # flag: quiet time 3 ms before station=5 (below 15 ms)\n"
    "  # flag: station=5 answered 300 ms after its request (read window 200 ms)\n"
    "  # flag: station=5 answer rejected by the master's check (wrong address)\n"
    "  # late answer: station=5 in=0x05 after 300 ms (late)\n"
    "  # garbage: 3 bytes: 0x01 0x02 0x03\n"
    "Quotes and backslashes in lines are escaped with '\\', other bytes outside\n"
    "printable ASCII written \\xHH.\n"
    "\n"
    "Statistics: per station heard, the requests, stop requests, answers (late\n"
    "ones included), requests without an answer, answers the master's check\n"
    "rejects, late answers, the last output byte, the last input byte (of an\n"
    "answer of the right shape), the answer latency (min/median/max ms) and the\n"
    "last LCD text; for the line, the bytes, frames (requests and answers),\n"
    "garbage runs and bytes, the flags, and the cycle period (the median time\n"
    "between two polls of the same station).\n"
    "\n"
    "CSV columns: time_ms (line time), time, kind (request, late-answer,\n"
    "garbage), station, output, stop (0/1), line1, line2, quiet_ms, answer (hex),\n"
    "input, latency_ms, result (accepted, rejected, no answer, not read), flags\n"
    "(short-quiet, late, rejected; space-separated), garbage_count, garbage (hex,\n"
    "the first 64 bytes). JSON lines: {\"type\":\"request\"|\"late-answer\"|\n"
    "\"garbage\"|\"stats\", ...} with the same fields (null where none).\n"
    "\n"
    "Capture format (text, lines end with a line feed):\n"
    "  VORLAN capture 1 <wall-clock ms since 1970 when the capture began>\n"
    "  <ms since the capture began> <the bytes of one read as hex pairs>\n"
    "  ...\n"
    "A record holds 1 to 4096 bytes; times never go back; lines starting with\n"
    "\"#\" are comments. Each record is on the disk before the next read, so a\n"
    "capture stays readable up to its last whole record whatever ends the run.\n"
    "\n"
    "Exit code: 0 at the end of a replay, --count, \"q\" or a signal to end;\n"
    "1 when the device cannot be opened or vanishes, or the capture cannot be\n"
    "read or written (after the statistics of what was heard); 2 for a usage\n"
    "error.\n";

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

std::string HelpText(const std::string& program, const std::string& deviceExample)
{
    std::string text = "usage: " + program + " [options] DEVICE          (e.g. " + deviceExample + ")\n" +
                       "       " + program + " [options] --replay FILE [--realtime]\n\n" + kHelpBody;
    const std::string mark = "@SIGNALS@";
    const std::size_t at = text.find(mark);
#ifdef _WIN32
    text.replace(at, mark.size(), "; Ctrl+C ends");
#else
    text.replace(at, mark.size(), ", and on SIGUSR1; SIGINT, SIGTERM\nand SIGHUP end");
#endif
    return text;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error)
{
    bool traceGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto number = [&](std::uint64_t max, std::uint64_t* out) {
            std::string v;
            if (!value(&v))
                return false;
            const auto n = vsim::ParseNumber(v, static_cast<long>(max));
            if (!n || *n == 0) {
                *error = a + ": not a number from 1 to " + std::to_string(max) + ": " + v;
                return false;
            }
            *out = static_cast<std::uint64_t>(*n);
            return true;
        };
        std::uint64_t n = 0;
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--replay") {
            if (!value(&o->replay))
                return false;
        } else if (a == "--realtime") {
            o->realtime = true;
        } else if (a == "--trace") {
            if (!value(&o->trace))
                return false;
            traceGiven = true;
        } else if (a == "--csv") {
            if (!value(&o->csv))
                return false;
        } else if (a == "--jsonl") {
            if (!value(&o->jsonl))
                return false;
        } else if (a == "--capture") {
            if (!value(&o->capture))
                return false;
        } else if (a == "--pcapng") {
            if (!value(&o->pcapng))
                return false;
        } else if (a == "--every") {
            if (!number(86400, &n))
                return false;
            o->every = static_cast<unsigned>(n);
        } else if (a == "--count") {
            if (!number(2000000000, &o->count))
                return false;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
            return false;
        } else if (o->device.empty()) {
            o->device = a;
        } else {
            *error = "one device only: " + a;
            return false;
        }
    }
    if (o->help)
        return true;
    if (!o->pcapng.empty() && !traceGiven)
        o->trace.clear();
    if (o->device.empty() == o->replay.empty()) {
        *error = "give a DEVICE or --replay FILE";
        return false;
    }
    if (o->realtime && o->replay.empty()) {
        *error = "--realtime is for --replay";
        return false;
    }
    return true;
}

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
    return vsim::TraceTimeStamp(startWallMs_ + static_cast<std::int64_t>(ms));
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

void Monitor::Finish(std::uint64_t nowMs)
{
    if (finished_)
        return;
    finished_ = true;
    decoder_.Finish();
    PrintStats(std::max(lastMs_, nowMs));
    capture_.Close();
    pcapng_.Close();
    CloseOutput(trace_);
    CloseOutput(csv_);
    CloseOutput(jsonl_);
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
    m.Finish(lastMs);
    if (rc != kExitOk)
        std::fprintf(stderr, "vorlan-monitor: %s\n", error.c_str());
    return rc;
}

int EndListening(Monitor& m, std::uint64_t nowMs, const std::string& device, const std::string& writeError,
                 const std::string& gone)
{
    m.Finish(nowMs);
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

int Main(int argc, char** argv, const std::string& deviceExample, const std::function<int(const Options&)>& run)
{
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "vorlan-monitor: %s (see --help)\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(HelpText("vorlan-monitor", deviceExample).c_str(), stdout);
        return kExitOk;
    }
    return run(options);
}

} // namespace vmon

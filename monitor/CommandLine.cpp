#include "CommandLine.h"

#include <cstdio>

#include "protocol/Parse.h"

namespace vorlan::monitor {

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
    "  --pcapng FILE        the decoded frames as pcapng for Wireshark and tshark:\n"
    "                       one packet per request, answer or garbage run, read\n"
    "                       by plugins/wireshark/vorlan.lua. Without --trace it\n"
    "                       writes no trace: --replay OLD --pcapng NEW converts\n"
    "  --every N            print the statistics every N seconds of line time\n"
    "  --count N            end after N requests\n"
    "  --version            print \"vorlan-monitor VERSION\" and exit\n"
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
    "bytes that came before the master's read ended, and runs the master's own\n"
    "check on it.\n"
    "\n"
    "The master's read window, as the monitor assumes it. After the request's\n"
    "last byte the master waits 3 ms by its millisecond tick count, then reads\n"
    "for 200 ms. The wait lasts until the tick count has advanced by 3: 3 ms with\n"
    "a 1 ms tick, up to one tick step (about 16 ms, taken as 16) with the common\n"
    "15.6 ms tick. So the read ends 203 to 216 ms after the request: an answer\n"
    "complete by 203 ms is read whatever the master's clock, one that comes\n"
    "between 203 and 216 ms is \"borderline\" (read or not, by the master's\n"
    "clock), one that begins after 216 ms is late. The monitor cannot see the\n"
    "master's clock, so it never calls a borderline answer rejected for its\n"
    "timing.\n"
    "\n"
    "Decoding. A request is 0x0A 0x0A, an address byte (32..95 = station 0..63),\n"
    "the output byte and 40 text bytes. The master keeps at least 15 ms of quiet\n"
    "before each request, so 0x0A 0x0A and an address after 15 ms of silence\n"
    "start a new request even in the middle of one: the request that broke off\n"
    "is garbage, as is one that stops growing for 500 ms. The answer (address,\n"
    "input byte, address) is the up to 3 bytes that follow the request, back to\n"
    "back: 20 ms of silence ends it; a request without an answer counts as such\n"
    "after 1000 ms of silence or at the next request. Other bytes are garbage:\n"
    "shown in hex and counted, in runs that end at the next request or at 20 ms\n"
    "of silence; decoding picks up again at the next request. An answer that\n"
    "begins before the master's read can have ended (216 ms, above) is the\n"
    "answer of the poll just sent, whatever address it carries. Three bytes\n"
    "shaped as the answer of a station whose request went unanswered within the\n"
    "last 2000 ms, heard as garbage, or later (or after a stop request, which\n"
    "the master reads no answer to) in the place of another station's answer,\n"
    "are that station's late answer.\n"
    "\n"
    "The timing inspector flags: a quiet time (silence on the line before a\n"
    "request) below 15 ms; an answer that began more than 216 ms after its\n"
    "request (late: after the master's read); a borderline answer (above); an\n"
    "answer the master's check rejects (late, short, or a wrong address). Stop\n"
    "requests (output 0x00, text \"VORLAN stopped\") are marked; the master reads\n"
    "no answer to them. Times are those at which the monitor read the bytes, to\n"
    "the millisecond: a read that brings several frames at once shows them at\n"
    "one time.\n"
    "\n"
    "Trace: one line per request, in the simulator's format with two fields more:\n"
    "  HH:MM:SS.mmm station=N out=0xXX line1=\"...\" line2=\"...\" OUTCOME [STOP]\n"
    "      quiet=MS [latency=MS]\n"
    "OUTCOME is in=0xXX, \"no answer\", \"in=0xXX after N ms (late|borderline)\" or\n"
    "\"answer=0x.. 0x.. [0x..] (short|wrong address)\". quiet=- for the first\n"
    "request heard. Other lines start with \"# \" after the time stamp:\n"
    "  # flag: quiet time 3 ms before station=5 (below 15 ms)\n"
    "  # flag: station=5 answered 300 ms after its request (late: the master's\n"
    "    read ends 203 to 216 ms after it)\n"
    "  # flag: station=5 answered 210 ms after its request (borderline, read or\n"
    "    not by the master's clock: the master's read ends 203 to 216 ms after it)\n"
    "  # flag: station=5 answer rejected by the master's check (wrong address)\n"
    "  # late answer: station=5 in=0x05 after 300 ms (late)\n"
    "  # garbage: 3 bytes: 0x01 0x02 0x03\n"
    "Quotes and backslashes in lines are escaped with '\\', other bytes outside\n"
    "printable ASCII written \\xHH.\n"
    "\n"
    "Statistics: per station heard, the requests, stop requests, answers (late\n"
    "ones included), requests without an answer, answers the master's check\n"
    "rejects, late answers, borderline answers, the last output byte, the last input byte (of an\n"
    "answer of the right shape), the answer latency (min/median/max ms) and the\n"
    "last LCD text; for the line, the bytes, frames (requests and answers),\n"
    "garbage runs and bytes, the flags, and the cycle period (the median time\n"
    "between two polls of the same station).\n"
    "\n"
    "CSV columns: time_ms (line time), time, kind (request, late-answer,\n"
    "garbage), station, output, stop (0/1), line1, line2, quiet_ms, answer (hex),\n"
    "input, latency_ms, result (accepted, borderline, rejected, no answer, not\n"
    "read), flags (short-quiet, late, borderline, rejected; space-separated),\n"
    "garbage_count, garbage (hex, the first 64 bytes). JSON lines: {\"type\":\"request\"|\"late-answer\"|\n"
    "\"garbage\"|\"stats\", ...} with the same fields (null where none).\n"
    "\n"
    "Capture format (text, lines end with a line feed):\n"
    "  VORLAN capture 1 <wall-clock ms since 1970 when the capture began>\n"
    "  <ms since the capture began> <the bytes of one read as hex pairs>\n"
    "  ...\n"
    "A record holds 1 to 4096 bytes; times never go back; lines starting with\n"
    "\"#\" are comments. Each record is handed to the system before the next\n"
    "read, so a capture stays readable up to its last whole record however the\n"
    "monitor ends; it is not forced to the disk, so a crash of the system or a\n"
    "power cut may lose the last records.\n"
    "\n"
    "Exit code: 0 at the end of a replay, --count, \"q\" or a signal to end;\n"
    "1 when the device cannot be opened or vanishes, or the capture cannot be\n"
    "read or written (after the statistics of what was heard); 2 for a usage\n"
    "error.\n";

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
            const auto n = protocol::ParseNumber(v, static_cast<long>(max));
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

} // namespace vorlan::monitor

// vorlan-sim: the VORLAN bus line with stations on it, on a pseudo-terminal
// or a serial device, for the master to talk to without hardware.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

#include "protocol/Parse.h"
#include "sim/ControlClient.h"
#include "sim/Simulator.h"
#include "version/Version.h"

namespace protocol = vorlan::protocol;
namespace sim = vorlan::sim;

namespace {

// The control commands' lines go between these two.
const char kUsageHead[] =
    "usage: vorlan-sim [options]\n"
    "       vorlan-sim --ctl PORT COMMAND...\n"
    "\n"
    "Simulates the VORLAN bus line: echoes each 44-byte request of the master\n"
    "and answers it as the addressed station (address, input byte, address).\n"
    "\n"
    "options:\n"
    "  --device PATH        use this serial device instead of a new pseudo-terminal\n"
    "  --link PATH          create/replace symlink PATH -> pty slave path\n"
    "                       (e.g. $WINEPREFIX/dosdevices/com2); removed on exit\n"
    "  --tap-link PATH      open a second pseudo-terminal, the tap, and link PATH to\n"
    "                       its slave path; it carries every byte on the line in\n"
    "                       both directions, in order, as a listener on the wire\n"
    "                       hears it: each request once (no echo), each answer\n"
    "                       when the station sends it (a late one 300 ms later),\n"
    "                       and whatever junk the master sends. A listener that\n"
    "                       does not keep up loses bytes; one that opens it late\n"
    "                       hears nothing from before; removed on exit\n"
    "  --stations LIST      stations present, e.g. \"0-3,5,63\" (default \"1-8\"; \"\" for none)\n"
    "  --inputs LIST        input bytes, e.g. \"5=0xA5,7=255\"\n"
    "                       (default: each station n answers input byte n)\n"
    "  --control-port P     TCP control channel on 127.0.0.1:P (0 = any free port; default 0)\n"
    "  --ready-file FILE    once ready, write \"pty=PATH\\ncontrol=PORT\\n\" to FILE\n"
    "                       (and \"tap=PATH\\n\" with --tap-link)\n"
    "                       (written to FILE.tmp, then renamed)\n"
    "  --trace FILE         write the trace there (default: standard output)\n"
    "  --no-ctty-guard      do not keep the pty as a helper's controlling terminal\n"
    "  --help, --version\n"
    "\n"
    "At start it prints \"pty: PATH\" and \"control: PORT\" (and \"tap: PATH\"), then one trace line per\n"
    "request:\n"
    "  HH:MM:SS.mmm station=N out=0xXX line1=\"...\" line2=\"...\" OUTCOME [STOP]\n"
    "OUTCOME is in=0xXX, \"no answer\" (station absent), \"no answer (silent)\",\n"
    "\"in=0xXX after 300 ms (late)\" or \"answer=0x.. 0x.. [0x..] (FAULT)\". STOP marks\n"
    "a stop request (output 0x00, text \"VORLAN stopped\"). Lines of other events\n"
    "start with \"# \" after the time stamp. In lines, '\"' and '\\' are escaped with\n"
    "'\\' and bytes outside printable ASCII are written \\xHH.\n"
    "\n"
    "Control channel: one command per line; each reply ends with \"ok\" or\n"
    "\"error: <why>\", data lines come before it.\n";
const char kUsageTail[] =
    "Every request is recorded for its station, present or not; only present\n"
    "stations answer. The echo comes for every request.\n"
    "\n"
    "--ctl PORT COMMAND... sends one command, prints the reply lines without the\n"
    "final \"ok\" and exits 0; on \"error: ...\" it prints that to standard error and\n"
    "exits 1; exit 2 when the simulator cannot be reached.\n"
    "\n"
    "Ends on SIGTERM, SIGINT, SIGHUP or quit, removing the links.\n";

sim::Simulator* g_sim = nullptr;

volatile std::sig_atomic_t g_stopRequested = 0;

void OnSignal(int)
{
    g_stopRequested = 1;
    if (g_sim)
        g_sim->RequestStop();
}

int ClientMode(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: vorlan-sim --ctl PORT COMMAND...\n", stderr);
        return 2;
    }
    const auto port = protocol::ParseNumber(argv[2], 65535);
    if (!port) {
        std::fprintf(stderr, "vorlan-sim: bad port: %s\n", argv[2]);
        return 2;
    }
    std::string command;
    for (int i = 3; i < argc; ++i)
        command += (i > 3 ? " " : "") + std::string(argv[i]);
    sim::ControlClient client;
    std::string error;
    if (!client.Connect(static_cast<int>(*port), &error)) {
        std::fprintf(stderr, "vorlan-sim: %s\n", error.c_str());
        return 2;
    }
    const auto reply = client.Command(command);
    if (!reply) {
        std::fputs("vorlan-sim: connection closed before the reply ended\n", stderr);
        return 2;
    }
    for (const std::string& line : *reply) {
        if (line == "ok")
            return 0;
        if (line.rfind("error:", 0) == 0) {
            std::fprintf(stderr, "%s\n", line.c_str());
            return 1;
        }
        std::printf("%s\n", line.c_str());
    }
    return 1;
}

bool WriteFileAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !written)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool MakeLink(const std::string& link, const std::string& target)
{
    const std::string tmp = link + ".tmp";
    ::unlink(tmp.c_str());
    if (::symlink(target.c_str(), tmp.c_str()) != 0)
        return false;
    return std::rename(tmp.c_str(), link.c_str()) == 0;
}

// Removes the link only while it is still ours.
void RemoveLink(const std::string& link, const std::string& target)
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == target)
        ::unlink(link.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (vorlan::version::AnswerVersion(argc, argv, "vorlan-sim"))
        return 0;
    if (argc >= 2 && std::strcmp(argv[1], "--ctl") == 0)
        return ClientMode(argc, argv);

    sim::SimConfig config;
    config.cttyGuard = true;
    std::string link, tapLink, readyFile, traceFile;
    std::string stationList = "1-8";
    std::string inputList;
    bool inputsGiven = false;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "vorlan-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs((kUsageHead + sim::Simulator::CommandsHelp() + kUsageTail).c_str(), stdout);
            return 0;
        } else if (a == "--device") {
            config.device = value();
        } else if (a == "--link") {
            link = value();
        } else if (a == "--tap-link") {
            tapLink = value();
            config.tap = true;
        } else if (a == "--stations") {
            stationList = value();
        } else if (a == "--inputs") {
            inputList = value();
            inputsGiven = true;
        } else if (a == "--control-port") {
            const std::string v = value();
            const auto p = protocol::ParseNumber(v, 65535);
            if (!p) {
                std::fprintf(stderr, "vorlan-sim: bad port: %s\n", v.c_str());
                return 2;
            }
            config.controlPort = static_cast<int>(*p);
        } else if (a == "--ready-file") {
            readyFile = value();
        } else if (a == "--trace") {
            traceFile = value();
        } else if (a == "--no-ctty-guard") {
            config.cttyGuard = false;
        } else {
            std::fprintf(stderr, "vorlan-sim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }

    const auto stations = protocol::ParseStationList(stationList);
    if (!stations) {
        std::fprintf(stderr, "vorlan-sim: bad station list: %s\n", stationList.c_str());
        return 2;
    }
    const auto inputs = sim::ParseInputList(inputList);
    if (!inputs) {
        std::fprintf(stderr, "vorlan-sim: bad input list: %s\n", inputList.c_str());
        return 2;
    }

    std::FILE* trace = stdout;
    if (!traceFile.empty()) {
        trace = std::fopen(traceFile.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, "vorlan-sim: %s: %s\n", traceFile.c_str(), std::strerror(errno));
            return 2;
        }
    }
    config.trace = trace;

    // Signals only set the stop request; the loop ends cleanly.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    sim::Simulator sim(config);
    g_sim = &sim;
    sim::Stations& table = sim.StationTable();
    for (int n = 0; n < protocol::kStationCount; ++n)
        table.At(n).present = false;
    for (int n : *stations)
        table.At(n).present = true;
    if (inputsGiven)
        for (const auto& [n, v] : *inputs)
            table.At(n).input = v;

    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "vorlan-sim: %s\n", error.c_str());
        return 1;
    }
    if (!link.empty() && !MakeLink(link, sim.LinePath())) {
        std::fprintf(stderr, "vorlan-sim: link %s: %s\n", link.c_str(), std::strerror(errno));
        return 1;
    }
    if (!tapLink.empty() && !MakeLink(tapLink, sim.TapPath())) {
        std::fprintf(stderr, "vorlan-sim: tap link %s: %s\n", tapLink.c_str(), std::strerror(errno));
        if (!link.empty())
            RemoveLink(link, sim.LinePath());
        return 1;
    }
    auto removeLinks = [&] {
        if (!link.empty())
            RemoveLink(link, sim.LinePath());
        if (!tapLink.empty())
            RemoveLink(tapLink, sim.TapPath());
    };
    std::printf("pty: %s\ncontrol: %d\n", sim.LinePath().c_str(), sim.ControlPort());
    if (!tapLink.empty())
        std::printf("tap: %s\n", sim.TapPath().c_str());
    std::fflush(stdout);
    std::string ready = "pty=" + sim.LinePath() + "\ncontrol=" + std::to_string(sim.ControlPort()) + "\n";
    if (!tapLink.empty())
        ready += "tap=" + sim.TapPath() + "\n";
    if (!readyFile.empty() && !WriteFileAtomically(readyFile, ready)) {
        std::fprintf(stderr, "vorlan-sim: ready file %s: %s\n", readyFile.c_str(), std::strerror(errno));
        removeLinks();
        return 1;
    }

    if (!g_stopRequested)
        sim.Run();

    removeLinks();
    g_sim = nullptr;
    if (trace != stdout)
        std::fclose(trace);
    return 0;
}

#pragma once
// The monitor's command line: the options, the --help text, their parsing
// and a program's main, shared by the host and the Windows program.
#include <cstdint>
#include <functional>
#include <string>

namespace vorlan::monitor {

struct Options {
    std::string device;
    std::string replay;
    bool realtime = false;
    std::string trace = "-"; // "-": standard output
    std::string csv;
    std::string jsonl;
    std::string capture;
    std::string pcapng;
    unsigned every = 0;       // seconds; 0: no periodic statistics
    std::uint64_t count = 0;  // stop after this many requests; 0: no limit
    bool help = false;
};

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitInput = 1; // the device or the capture failed
constexpr int kExitUsage = 2;

// The --help text; `program` names the program and `device` the kind of device it opens.
std::string HelpText(const std::string& program, const std::string& deviceExample);

// False with a message for a usage error.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);

// A program's main: parses the options (exit 2 on a usage error), prints
// --help, else returns what `run` makes of the options.
int Main(int argc, char** argv, const std::string& deviceExample, const std::function<int(const Options&)>& run);

} // namespace vorlan::monitor

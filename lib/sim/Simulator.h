#pragma once
// The simulated bus line: a pseudo-terminal (or a given serial device) with
// stations on it, a trace of every request, and a TCP control channel.
// One thread runs everything in a poll loop; other threads talk to it only
// through the control channel and RequestStop.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <sys/types.h>
#include <vector>

#include "sim/FrameFinder.h"
#include "sim/Pty.h"
#include "sim/Stations.h"

namespace vorlan::sim {

struct SimConfig {
    std::string device;   // empty: open a new pseudo-terminal
    int controlPort = 0;  // 0: any free port
    bool cttyGuard = false;
    std::FILE* trace = nullptr; // trace lines are written here too (flushed), if set
    std::uint32_t staleMs = 500;
    std::size_t traceLimit = 100000; // lines kept for the `trace` command
    bool tap = false; // open a second pty that carries what a listener on the wire hears
};

class Simulator {
public:
    explicit Simulator(SimConfig config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the line and the control port. False with a reason on failure.
    bool Start(std::string* error);
    // The path the master opens: the pty's slave side, or the device.
    const std::string& LinePath() const { return linePath_; }
    // The tap's pty slave path (empty without a tap): every byte on the line,
    // the master's and the stations', in the order they were on the wire.
    const std::string& TapPath() const { return tapPath_; }
    int ControlPort() const { return controlPort_; }
    // Presence, faults and inputs; change them before Run (afterwards only
    // through the control channel).
    Stations& StationTable() { return stations_; }

    // Runs until `quit` or RequestStop.
    void Run();
    // Safe from any thread and from a signal handler.
    void RequestStop();

    // One control command line; returns the reply lines, ending with "ok" or
    // "error: ...". An empty line gets no reply.
    std::vector<std::string> Execute(const std::string& line);
    // The control commands as the usage text lists them, one or more lines each.
    static std::string CommandsHelp();

private:
    struct Client {
        int fd = -1;
        std::string in;
        std::string out;
        bool closing = false;
    };
    struct Command;
    static const std::vector<Command>& Commands();
    struct Pending {
        std::uint32_t due;
        std::vector<std::uint8_t> bytes;
    };

    // The pty or the device; the tap.
    bool OpenLine(std::string* error);
    bool OpenTap(std::string* error);
    bool OpenControl(std::string* error);
    // Keeps path from becoming another session's terminal (--no-ctty-guard: not).
    void Guard(const std::string& path);
    void CloseLine();

    void OnLineReadable();
    void OnRequests(const std::vector<protocol::Request>& requests);
    void QueueLine(const std::vector<std::uint8_t>& bytes);
    // What the stations put on the wire: to the master and to the tap.
    void SendAnswer(const std::vector<std::uint8_t>& bytes);
    void Tap(const std::uint8_t* data, std::size_t count);
    void FlushLine();
    void Accept();
    void OnClientReadable(Client& c);
    void FlushClient(Client& c);
    void AddTrace(const std::string& text);
    int NextTimeoutMs(std::uint32_t now) const;

    SimConfig config_;
    Stations stations_;
    FrameFinder finder_;
    std::string linePath_;
    int lineFd_ = -1;
    int slaveHoldFd_ = -1;
    int listenFd_ = -1;
    int controlPort_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::vector<pid_t> guardPids_;
    std::string tapPath_;
    int tapFd_ = -1;
    int tapHoldFd_ = -1;
    PtyListeners tapListeners_;
    bool quit_ = false;
    std::vector<std::uint8_t> lineOut_;
    std::vector<Pending> late_;
    std::vector<Client> clients_;
    std::deque<std::string> trace_;
};

// Milliseconds of the monotonic clock.
std::uint32_t NowMs();

} // namespace vorlan::sim

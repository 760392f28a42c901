#include "sim/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "protocol/Parse.h"
#include "protocol/Trace.h"

namespace vorlan::sim {

using namespace protocol;

namespace {

constexpr std::size_t kLineOutLimit = 64 * 1024;
constexpr std::uint32_t kQuitFlushMs = 1000;

std::string TimeStamp()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return TraceTimeStamp(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000L);
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

} // namespace

std::uint32_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

Simulator::Simulator(SimConfig config) : config_(config), finder_(config.staleMs) {}

Simulator::~Simulator()
{
    CloseLine();
    for (Client& c : clients_)
        ::close(c.fd);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
    if (tapFd_ >= 0)
        ::close(tapFd_);
    if (tapHoldFd_ >= 0)
        ::close(tapHoldFd_);
    for (pid_t pid : guardPids_) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

bool Simulator::Start(std::string* error)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = Errno("pipe");
        return false;
    }
    wakeRead_ = p[0];
    wakeWrite_ = p[1];
    if (!OpenLine(error))
        return false;
    if (config_.tap && !OpenTap(error))
        return false;
    return OpenControl(error);
}

bool Simulator::OpenLine(std::string* error)
{
    if (!config_.device.empty()) {
        lineFd_ = OpenRawDevice(config_.device, error);
        linePath_ = config_.device;
        return lineFd_ >= 0;
    }
    if (!OpenRawPty(&lineFd_, &slaveHoldFd_, &linePath_, error))
        return false;
    Guard(linePath_);
    return true;
}

bool Simulator::OpenTap(std::string* error)
{
    if (!OpenRawPty(&tapFd_, &tapHoldFd_, &tapPath_, error))
        return false;
    Guard(tapPath_);
    // Watched from here on: the hold and the guard (which has the pty open
    // by now) are no listeners.
    return tapListeners_.Watch(tapPath_, error);
}

void Simulator::Guard(const std::string& path)
{
    if (!config_.cttyGuard)
        return;
    const pid_t pid = StartCttyGuard(path);
    if (pid > 0)
        guardPids_.push_back(pid);
}

bool Simulator::OpenControl(std::string* error)
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        *error = Errno("socket");
        return false;
    }
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(config_.controlPort));
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = Errno("bind 127.0.0.1:" + std::to_string(config_.controlPort));
        return false;
    }
    if (listen(listenFd_, 16) != 0) {
        *error = Errno("listen");
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    controlPort_ = ntohs(addr.sin_port);
    return true;
}

void Simulator::CloseLine()
{
    if (lineFd_ >= 0)
        ::close(lineFd_);
    if (slaveHoldFd_ >= 0)
        ::close(slaveHoldFd_);
    lineFd_ = -1;
    slaveHoldFd_ = -1;
    lineOut_.clear();
    late_.clear();
    finder_.Reset();
}

void Simulator::RequestStop()
{
    const char c = 'q';
    if (wakeWrite_ >= 0)
        (void)!::write(wakeWrite_, &c, 1);
}

void Simulator::AddTrace(const std::string& text)
{
    std::string line = TimeStamp() + " " + text;
    if (config_.trace) {
        std::fputs(line.c_str(), config_.trace);
        std::fputc('\n', config_.trace);
        std::fflush(config_.trace);
    }
    trace_.push_back(std::move(line));
    if (trace_.size() > config_.traceLimit)
        trace_.pop_front();
}

void Simulator::QueueLine(const std::vector<std::uint8_t>& bytes)
{
    if (lineFd_ < 0)
        return;
    // Nobody reads the line: what does not fit is lost, as on a real line.
    const std::size_t room = kLineOutLimit - std::min(kLineOutLimit, lineOut_.size());
    lineOut_.insert(lineOut_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    FlushLine();
}

void Simulator::SendAnswer(const std::vector<std::uint8_t>& bytes)
{
    Tap(bytes.data(), bytes.size());
    QueueLine(bytes);
}

void Simulator::Tap(const std::uint8_t* data, std::size_t count)
{
    // Written only while someone listens, so one that starts late hears no
    // stale bytes. No queue here: a listener that does not keep up loses
    // bytes, as an overrun receiver would.
    if (tapListeners_.Count(tapHoldFd_) == 0)
        return;
    while (tapFd_ >= 0 && count > 0) {
        const ssize_t n = ::write(tapFd_, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void Simulator::FlushLine()
{
    while (lineFd_ >= 0 && !lineOut_.empty()) {
        const ssize_t n = ::write(lineFd_, lineOut_.data(), lineOut_.size());
        if (n > 0) {
            lineOut_.erase(lineOut_.begin(), lineOut_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            lineOut_.clear(); // the device has gone; reads will tell
        return;
    }
}

void Simulator::OnRequests(const std::vector<Request>& requests)
{
    for (const Request& r : requests) {
        const Response resp = stations_.Handle(r);
        std::vector<std::uint8_t> bytes = resp.echo;
        if (resp.delayMs > 0) {
            late_.push_back({NowMs() + static_cast<std::uint32_t>(resp.delayMs), resp.answer});
        } else {
            bytes.insert(bytes.end(), resp.answer.begin(), resp.answer.end());
            Tap(resp.answer.data(), resp.answer.size());
        }
        // Echo and answer in one write, so the master's read gets them together.
        QueueLine(bytes);
        std::string text = RequestTraceText(r) + " " + resp.outcome;
        if (r.IsStop())
            text += " STOP";
        AddTrace(text);
    }
}

void Simulator::OnLineReadable()
{
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(lineFd_, buf, sizeof buf);
        if (n > 0) {
            const std::uint32_t now = NowMs();
            const std::size_t junkBefore = finder_.JunkBytes();
            // Fed in steps that can complete one request only at their end, so
            // that each answer goes on the tap right behind its request. The
            // master's bytes are on the wire as they come, junk included.
            for (std::size_t done = 0; done < static_cast<std::size_t>(n);) {
                const std::size_t step = std::min(static_cast<std::size_t>(n) - done, kRequestSize - finder_.Pending());
                const std::vector<Request> requests = finder_.Feed(buf + done, step, now);
                Tap(buf + done, step);
                done += step;
                OnRequests(requests);
            }
            if (finder_.JunkBytes() != junkBefore)
                AddTrace("# junk: " + std::to_string(finder_.JunkBytes() - junkBefore) + " bytes dropped");
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // End of file or EIO: a device that has gone away.
        AddTrace("# line lost: " + std::string(n == 0 ? "end of file" : std::strerror(errno)));
        CloseLine();
        return;
    }
}

void Simulator::Accept()
{
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        Client c;
        c.fd = fd;
        clients_.push_back(std::move(c));
    }
}

void Simulator::OnClientReadable(Client& c)
{
    char buf[4096];
    bool eof = false;
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        eof = true;
        break;
    }
    // A last command without its newline still counts when the client half-closes.
    if (eof && !c.in.empty() && c.in.back() != '\n')
        c.in += '\n';
    std::size_t pos;
    while (!quit_ && (pos = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, pos);
        c.in.erase(0, pos + 1);
        for (const std::string& reply : Execute(line))
            c.out += reply + "\n";
    }
    if (eof)
        c.closing = true;
    FlushClient(c);
}

void Simulator::FlushClient(Client& c)
{
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        c.out.clear();
        c.closing = true;
        return;
    }
}

// One control command. A command without args takes no words after its name.
struct Simulator::Command {
    const char* name;
    const char* args;  // as help and the usage text show them
    const char* help;  // the usage text's description, one line per "\n"
    // The reply; w holds the command's words, its name first.
    std::vector<std::string> (*run)(Simulator& sim, const std::vector<std::string>& w);
};

namespace {

const std::vector<std::string> kOk{"ok"};

std::vector<std::string> Error(const std::string& why)
{
    return {"error: " + why};
}

// The station number in w[1] when w holds args words after the name.
std::optional<int> StationArg(const std::vector<std::string>& w, std::size_t args)
{
    if (w.size() != args + 1)
        return std::nullopt;
    const auto n = ParseNumber(w[1], kStationCount - 1);
    if (!n)
        return std::nullopt;
    return static_cast<int>(*n);
}

}  // namespace

const std::vector<Simulator::Command>& Simulator::Commands()
{
    static const std::vector<Command> commands = {
        {"present", "N on|off", "add/remove station N (0..63)",
         [](Simulator& sim, const std::vector<std::string>& w) {
             const auto n = StationArg(w, 2);
             if (!n || (w[2] != "on" && w[2] != "off"))
                 return Error("usage: present N on|off (N 0..63)");
             sim.stations_.At(*n).present = w[2] == "on";
             return kOk;
         }},
        {"inputs", "N V", "set station N's input byte (decimal or 0x..)",
         [](Simulator& sim, const std::vector<std::string>& w) {
             const auto n = StationArg(w, 2);
             const auto v = w.size() == 3 ? ParseNumber(w[2], 255) : std::nullopt;
             if (!n || !v)
                 return Error("usage: inputs N V (N 0..63, V 0..255 or 0x00..0xFF)");
             sim.stations_.At(*n).input = static_cast<std::uint8_t>(*v);
             return kOk;
         }},
        {"fault", "N none|silent|wrongaddr|short|garbled|late",
         "silent: no answer; wrongaddr: the next station's\n"
         "address; short: address and input only; garbled:\n"
         "addresses XOR 0x55; late: answer after 300 ms",
         [](Simulator& sim, const std::vector<std::string>& w) {
             const auto n = StationArg(w, 2);
             const auto f = w.size() == 3 ? ParseFault(w[2]) : std::nullopt;
             if (!n || !f)
                 return Error("usage: fault N none|silent|wrongaddr|short|garbled|late");
             sim.stations_.At(*n).fault = *f;
             return kOk;
         }},
        {"state", "N",
         "station=N present=1 fault=none inputs=0xA5 requests=12\n"
         "stops=0 output=0x05 line1=\"...\" line2=\"...\"\n"
         "(output=none and empty lines until a request came)",
         [](Simulator& sim, const std::vector<std::string>& w) {
             const auto n = StationArg(w, 1);
             if (!n)
                 return Error("usage: state N (N 0..63)");
             return std::vector<std::string>{sim.stations_.StateLine(*n), "ok"};
         }},
        {"trace", "", "the trace lines so far (the last 100000)",
         [](Simulator& sim, const std::vector<std::string>&) {
             std::vector<std::string> out(sim.trace_.begin(), sim.trace_.end());
             out.push_back("ok");
             return out;
         }},
        {"clear", "",
         "forget the trace and every station's counters and\n"
         "last values (presence, faults, inputs stay)",
         [](Simulator& sim, const std::vector<std::string>&) {
             sim.trace_.clear();
             sim.stations_.ClearRecords();
             return kOk;
         }},
        {"hangup", "", "close the line (the pty master): master writes fail",
         [](Simulator& sim, const std::vector<std::string>&) {
             if (sim.lineFd_ >= 0) {
                 sim.CloseLine();
                 sim.AddTrace("# hangup: line closed");
             }
             return kOk;
         }},
        {"quit", "", "end the simulator",
         [](Simulator& sim, const std::vector<std::string>&) {
             sim.quit_ = true;
             return kOk;
         }},
    };
    return commands;
}

std::string Simulator::CommandsHelp()
{
    constexpr std::size_t kColumn = 28;
    std::string text;
    for (const Command& c : Commands()) {
        std::string line = std::string("  ") + c.name + (*c.args ? " " : "") + c.args;
        if (line.size() >= kColumn) {  // a long synopsis gets a line of its own
            text += line + "\n";
            line.clear();
        }
        for (const char* h = c.help;; line.clear()) {
            const char* end = std::strchr(h, '\n');
            line.resize(kColumn, ' ');
            line.append(h, end ? end : h + std::strlen(h));
            text += line + "\n";
            if (!end)
                break;
            h = end + 1;
        }
    }
    return text;
}

std::vector<std::string> Simulator::Execute(const std::string& rawLine)
{
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const std::vector<std::string> w = Words(line);
    if (w.empty())
        return {};
    if (w[0] == "help" && w.size() == 1) {
        std::vector<std::string> out;
        for (const Command& c : Commands())
            out.push_back(std::string(c.name) + (*c.args ? " " : "") + c.args);
        out.push_back("ok");
        return out;
    }
    for (const Command& c : Commands()) {
        if (w[0] == c.name && (*c.args || w.size() == 1))
            return c.run(*this, w);
    }
    return Error("unknown command: " + line);
}

int Simulator::NextTimeoutMs(std::uint32_t now) const
{
    int timeout = -1;
    auto consider = [&](int ms) {
        if (ms >= 0 && (timeout < 0 || ms < timeout))
            timeout = ms;
    };
    for (const Pending& p : late_)
        consider(static_cast<std::int32_t>(p.due - now) > 0 ? static_cast<int>(p.due - now) : 0);
    consider(finder_.MsUntilStale(now));
    return timeout;
}

void Simulator::Run()
{
    std::uint32_t quitDeadline = 0;
    bool quitSeen = false;
    for (;;) {
        if (quit_ && !quitSeen) {
            quitSeen = true;
            quitDeadline = NowMs() + kQuitFlushMs;
        }
        if (quitSeen) {
            const bool pending = std::any_of(clients_.begin(), clients_.end(),
                                             [](const Client& c) { return !c.out.empty(); });
            if (!pending || static_cast<std::int32_t>(NowMs() - quitDeadline) >= 0)
                return;
        }

        std::vector<pollfd> fds;
        fds.push_back({wakeRead_, POLLIN, 0});
        const bool lineOpen = lineFd_ >= 0;
        fds.push_back({lineFd_, static_cast<short>(POLLIN | (lineOut_.empty() ? 0 : POLLOUT)), 0});
        fds.push_back({quitSeen ? -1 : listenFd_, POLLIN, 0});
        for (const Client& c : clients_)
            fds.push_back({c.fd, static_cast<short>((quitSeen || c.closing ? 0 : POLLIN) | (c.out.empty() ? 0 : POLLOUT)), 0});

        int timeout = NextTimeoutMs(NowMs());
        if (quitSeen)
            timeout = 50;
        const int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR)
            return;

        if (fds[0].revents & POLLIN) {
            char buf[64];
            while (::read(wakeRead_, buf, sizeof buf) > 0) {
            }
            quit_ = true;
        }
        if (lineOpen && lineFd_ >= 0) {
            if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
                OnLineReadable();
            if (lineFd_ >= 0 && (fds[1].revents & POLLOUT))
                FlushLine();
        }
        // Clients accepted now are not in fds yet.
        const std::size_t known = clients_.size();
        if (fds[2].revents & POLLIN)
            Accept();
        for (std::size_t i = 0; i < known; ++i) {
            Client& c = clients_[i];
            const short ev = fds[3 + i].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR))
                OnClientReadable(c);
            if (ev & POLLOUT)
                FlushClient(c);
        }
        clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                      [](const Client& c) {
                                          if (c.closing && c.out.empty()) {
                                              ::close(c.fd);
                                              return true;
                                          }
                                          return false;
                                      }),
                       clients_.end());

        const std::uint32_t now = NowMs();
        for (auto it = late_.begin(); it != late_.end();) {
            if (static_cast<std::int32_t>(now - it->due) >= 0) {
                const std::vector<std::uint8_t> bytes = std::move(it->bytes);
                it = late_.erase(it);
                SendAnswer(bytes);
            } else {
                ++it;
            }
        }
        const std::size_t junkBefore = finder_.JunkBytes();
        finder_.Expire(now);
        if (finder_.JunkBytes() != junkBefore)
            AddTrace("# junk: " + std::to_string(finder_.JunkBytes() - junkBefore) + " bytes dropped");
    }
}

} // namespace vorlan::sim

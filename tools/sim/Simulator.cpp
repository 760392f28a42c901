#include "tools/sim/Simulator.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace vsim {

namespace {

constexpr std::size_t kLineOutLimit = 64 * 1024;
constexpr std::uint32_t kQuitFlushMs = 1000;

std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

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
    if (tapWatchFd_ >= 0)
        ::close(tapWatchFd_);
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
    if (!(config_.device.empty() ? OpenPty(error) : OpenDevice(error)))
        return false;
    if (config_.tap && !OpenTap(error))
        return false;
    return OpenControl(error);
}

namespace {

// A new pty in raw mode: its master, its slave's path, and the slave held
// open. The held slave keeps reads on the master from failing with EIO while
// nobody else has it open; it also carries the raw mode.
bool OpenRawPty(int* masterFd, int* holdFd, std::string* path, std::string* error)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        *error = Errno("posix_openpt");
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        *error = Errno("pty setup");
        ::close(master);
        return false;
    }
    *masterFd = master;
    *path = name;
    *holdFd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (*holdFd < 0 || !MakeRaw(*holdFd)) {
        *error = Errno(std::string("open ") + name);
        return false;
    }
    SetNonBlocking(master);
    return true;
}

} // namespace

bool Simulator::OpenPty(std::string* error)
{
    if (!OpenRawPty(&lineFd_, &slaveHoldFd_, &linePath_, error))
        return false;
    if (config_.cttyGuard)
        StartCttyGuard(linePath_);
    return true;
}

bool Simulator::OpenTap(std::string* error)
{
    if (!OpenRawPty(&tapFd_, &tapHoldFd_, &tapPath_, error))
        return false;
    if (config_.cttyGuard)
        StartCttyGuard(tapPath_);
    // Watched from here on: the hold and the guard (which has the pty open
    // by now) are no listeners.
    tapWatchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (tapWatchFd_ < 0 || inotify_add_watch(tapWatchFd_, tapPath_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        *error = Errno("inotify on " + tapPath_);
        return false;
    }
    return true;
}

// A pty that is no one's controlling terminal becomes that of the first
// session leader without one that opens it (a daemonised wineserver does),
// which then gets a hang-up signal when the line is closed. A small child in
// a session of its own takes the pty as its controlling terminal first; it
// dies of that hang-up itself, or is killed when the simulator ends.
void Simulator::StartCttyGuard(const std::string& path)
{
    // The child says on this pipe when the pty is its terminal: only then is
    // the simulator ready, or another session could still take it first.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        ready[0] = ready[1] = -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (pid > 0)
            guardPids_.push_back(pid);
        if (ready[1] >= 0)
            ::close(ready[1]);
        if (ready[0] >= 0) {
            pollfd p{ready[0], POLLIN, 0};
            (void)::poll(&p, 1, pid > 0 ? 5000 : 0); // a hang guard; the child answers at once
            ::close(ready[0]);
        }
        return;
    }
    // Child: only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(0);
    // The master must not stay open here, or no hang-up ever comes.
    const unsigned keep = ready[1] >= 3 ? static_cast<unsigned>(ready[1]) : ~0U;
    if (keep != ~0U) {
        if (keep > 3)
            close_range(3, keep - 1, 0);
        close_range(keep + 1, ~0U, 0);
    } else {
        close_range(3, ~0U, 0);
    }
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTSTP, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    setsid();
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        _exit(1);
    (void)ioctl(fd, TIOCSCTTY, 0);
    if (keep != ~0U) {
        (void)!::write(static_cast<int>(keep), "r", 1);
        ::close(static_cast<int>(keep));
    }
    for (;;)
        pause();
}

bool Simulator::OpenDevice(std::string* error)
{
    lineFd_ = ::open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (lineFd_ < 0) {
        *error = Errno("open " + config_.device);
        return false;
    }
    if (!MakeRaw(lineFd_)) {
        *error = Errno("configure " + config_.device);
        return false;
    }
    (void)tcflush(lineFd_, TCIOFLUSH);
    linePath_ = config_.device;
    return true;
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

void Simulator::WatchTapListeners()
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(tapWatchFd_, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_OPEN) {
                ++tapListeners_;
            } else if ((e->mask & IN_CLOSE) && tapListeners_ > 0 && --tapListeners_ == 0) {
                // What the last listener left unread is stale for the next.
                (void)tcflush(tapHoldFd_, TCIFLUSH);
            }
        }
    }
}

void Simulator::Tap(const std::uint8_t* data, std::size_t count)
{
    // Written only while someone listens, so one that starts late hears no
    // stale bytes. No queue here: a listener that does not keep up loses
    // bytes, as an overrun receiver would.
    if (tapWatchFd_ >= 0)
        WatchTapListeners();
    if (tapListeners_ == 0)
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
                const std::size_t step =
                    std::min(static_cast<std::size_t>(n) - done, kRequestSize - finder_.Pending());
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

std::vector<std::string> Simulator::Execute(const std::string& rawLine)
{
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    const std::vector<std::string> w = Words(line);
    if (w.empty())
        return {};
    auto error = [](const std::string& why) { return std::vector<std::string>{"error: " + why}; };
    const std::vector<std::string> ok{"ok"};
    auto station = [&](std::size_t args) -> std::optional<int> {
        if (w.size() != args + 1)
            return std::nullopt;
        const auto n = ParseNumber(w[1], kStationCount - 1);
        if (!n)
            return std::nullopt;
        return static_cast<int>(*n);
    };
    const std::string& cmd = w[0];

    if (cmd == "present") {
        const auto n = station(2);
        if (!n || (w[2] != "on" && w[2] != "off"))
            return error("usage: present N on|off (N 0..63)");
        stations_.At(*n).present = w[2] == "on";
        return ok;
    }
    if (cmd == "inputs") {
        const auto n = station(2);
        const auto v = w.size() == 3 ? ParseNumber(w[2], 255) : std::nullopt;
        if (!n || !v)
            return error("usage: inputs N V (N 0..63, V 0..255 or 0x00..0xFF)");
        stations_.At(*n).input = static_cast<std::uint8_t>(*v);
        return ok;
    }
    if (cmd == "fault") {
        const auto n = station(2);
        const auto f = w.size() == 3 ? ParseFault(w[2]) : std::nullopt;
        if (!n || !f)
            return error("usage: fault N none|silent|wrongaddr|short|garbled|late");
        stations_.At(*n).fault = *f;
        return ok;
    }
    if (cmd == "state") {
        const auto n = station(1);
        if (!n)
            return error("usage: state N (N 0..63)");
        return {stations_.StateLine(*n), "ok"};
    }
    if (cmd == "trace" && w.size() == 1) {
        std::vector<std::string> out(trace_.begin(), trace_.end());
        out.push_back("ok");
        return out;
    }
    if (cmd == "clear" && w.size() == 1) {
        trace_.clear();
        stations_.ClearRecords();
        return ok;
    }
    if (cmd == "hangup" && w.size() == 1) {
        if (lineFd_ >= 0) {
            CloseLine();
            AddTrace("# hangup: line closed");
        }
        return ok;
    }
    if (cmd == "quit" && w.size() == 1) {
        quit_ = true;
        return ok;
    }
    if (cmd == "help" && w.size() == 1) {
        return {"present N on|off", "inputs N V", "fault N none|silent|wrongaddr|short|garbled|late",
                "state N", "trace", "clear", "hangup", "quit", "ok"};
    }
    return error("unknown command: " + line);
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

} // namespace vsim

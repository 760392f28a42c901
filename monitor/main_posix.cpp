// vorlan-monitor: listens to a VORLAN line on a serial device (termios) or
// replays a capture; see --help. Never writes to the line.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "line/posix/Termios.h"
#include "version/Version.h"
#include "Monitor.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_stats = 0;

void OnStopSignal(int)
{
    g_stop = 1;
}

void OnStatsSignal(int)
{
    g_stats = 1;
}

// Single keys from a terminal on standard input: "s" statistics, "q" end.
class Keys {
public:
    Keys()
    {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~Keys()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    bool Active() const { return active_; }
    // Reads what was typed: sets the flags.
    void Read()
    {
        if (!active_)
            return;
        char buf[16];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 's' || buf[i] == 'S')
                g_stats = 1;
            else if (buf[i] == 'q' || buf[i] == 'Q')
                g_stop = 1;
        }
    }

private:
    termios saved_{};
    bool active_ = false;
};

bool TakeStats()
{
    if (!g_stats)
        return false;
    g_stats = 0;
    return true;
}

// Opens the device read-only at 115200 8N1 raw. Leaves the modem lines alone:
// no modem-control call, and no hang-up on close (HUPCL off), which would
// drop DTR and RTS.
int OpenDevice(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        *error = std::string("not a serial device (") + std::strerror(errno) + ")";
        ::close(fd);
        return -1;
    }
    vorlan::line::MakeRawLine(tio);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        *error = std::string("cannot set 115200 8N1: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    // Bytes from before the start would carry wrong times.
    (void)tcflush(fd, TCIFLUSH);
    return fd;
}

int Listen(const vorlan::monitor::Options& options, Keys& keys)
{
    std::string error;
    const int fd = OpenDevice(options.device, &error);
    if (fd < 0) {
        std::fprintf(stderr, "vorlan-monitor: %s: %s\n", options.device.c_str(), error.c_str());
        return vorlan::monitor::kExitInput;
    }
    const auto begin = std::chrono::steady_clock::now();
    vorlan::monitor::Monitor m(options);
    if (!m.Open(vorlan::monitor::WallMs(), &error)) {
        std::fprintf(stderr, "vorlan-monitor: %s\n", error.c_str());
        ::close(fd);
        return vorlan::monitor::kExitInput;
    }
    std::fprintf(stderr, "vorlan-monitor: listening on %s (115200 8N1, read only)\n", options.device.c_str());
    std::fflush(stderr);

    std::string writeError;
    std::string gone;
    while (!g_stop && !m.Done() && gone.empty() && writeError.empty()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {keys.Active() ? STDIN_FILENO : -1, POLLIN, 0}};
        const int r = ::poll(fds, 2, 100);
        if (r < 0 && errno != EINTR) {
            gone = std::string("poll: ") + std::strerror(errno);
            break;
        }
        if (r > 0 && (fds[1].revents & POLLIN))
            keys.Read();
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            std::uint8_t buf[4096];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    if (!m.Bytes(buf, static_cast<std::size_t>(n), vorlan::monitor::MsSince(begin), &writeError))
                        break;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno == EAGAIN)
                    break;
                gone = n == 0 ? std::string("end of file") : std::string(std::strerror(errno));
                break;
            }
        }
        m.Idle(vorlan::monitor::MsSince(begin));
        if (TakeStats())
            m.PrintStats(vorlan::monitor::MsSince(begin));
    }
    ::close(fd);
    return vorlan::monitor::EndListening(m, vorlan::monitor::MsSince(begin), options.device, writeError, gone);
}

} // namespace

int Run(const vorlan::monitor::Options& options)
{
    // No SA_RESTART: a signal ends the wait in poll at once.
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnStopSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = OnStatsSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Keys keys;
    if (!options.replay.empty()) {
        vorlan::monitor::Control control;
        control.stopRequested = [&keys] {
            keys.Read();
            return g_stop != 0;
        };
        control.statsRequested = [] { return TakeStats(); };
        return vorlan::monitor::RunReplay(options, control);
    }
    return Listen(options, keys);
}

int main(int argc, char** argv)
{
    if (vorlan::version::AnswerVersion(argc, argv, "vorlan-monitor"))
        return 0;
    return vorlan::monitor::Main(argc, argv, "/dev/ttyUSB0", Run);
}

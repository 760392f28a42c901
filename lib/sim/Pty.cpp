#include "sim/Pty.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include "line/posix/Termios.h"

namespace vorlan::sim {

namespace {

bool MakeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    line::MakeRawLine(tio);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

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

int OpenRawDevice(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = Errno("open " + path);
        return -1;
    }
    if (!MakeRaw(fd)) {
        *error = Errno("configure " + path);
        ::close(fd);
        return -1;
    }
    (void)tcflush(fd, TCIOFLUSH);
    return fd;
}

pid_t StartCttyGuard(const std::string& path)
{
    // The child says on this pipe when the pty is its terminal: only then is
    // the simulator ready, or another session could still take it first.
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        ready[0] = ready[1] = -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        if (ready[1] >= 0)
            ::close(ready[1]);
        if (ready[0] >= 0) {
            pollfd p{ready[0], POLLIN, 0};
            (void)::poll(&p, 1, pid > 0 ? 5000 : 0);  // a hang guard; the child answers at once
            ::close(ready[0]);
        }
        return pid > 0 ? pid : -1;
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

PtyListeners::~PtyListeners()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool PtyListeners::Watch(const std::string& path, std::string* error)
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        *error = Errno("inotify on " + path);
        return false;
    }
    return true;
}

int PtyListeners::Count(int holdFd)
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = fd_ >= 0 ? ::read(fd_, buf, sizeof buf) : -1;
        if (n <= 0)
            return count_;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_OPEN) {
                ++count_;
            } else if ((e->mask & IN_CLOSE) && count_ > 0 && --count_ == 0) {
                // What the last listener left unread is stale for the next.
                (void)tcflush(holdFd, TCIFLUSH);
            }
        }
    }
}

}  // namespace vorlan::sim

#include "line/posix/PosixSerialLine.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "line/posix/Termios.h"

namespace vorlan::line {

namespace {

std::string ErrorText(int err)
{
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    return strerror_r(err, buf, sizeof buf);
}

timespec Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

timespec After(const timespec& t, long ms)
{
    timespec r = t;
    r.tv_sec += ms / 1000;
    r.tv_nsec += (ms % 1000) * 1000000L;
    if (r.tv_nsec >= 1000000000L) {
        r.tv_sec += 1;
        r.tv_nsec -= 1000000000L;
    }
    return r;
}

// Time left until `deadline`; false once it has passed.
bool Remaining(const timespec& deadline, timespec* left)
{
    const timespec now = Now();
    long sec = deadline.tv_sec - now.tv_sec;
    long nsec = deadline.tv_nsec - now.tv_nsec;
    if (nsec < 0) {
        sec -= 1;
        nsec += 1000000000L;
    }
    if (sec < 0 || (sec == 0 && nsec == 0))
        return false;
    left->tv_sec = sec;
    left->tv_nsec = nsec;
    return true;
}

// A vanished line reads as silence: the read still takes its whole time-out,
// as a Win32 read on a pty whose other side has gone.
void SleepUntil(const timespec& deadline)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void ModemBits(int fd, unsigned long request, int bits)
{
    // A pty has no modem lines and refuses; the caller does not care.
    (void)ioctl(fd, request, &bits);
}

} // namespace

PosixSerialLine::~PosixSerialLine()
{
    Close();
}

bool PosixSerialLine::Open(const std::string& portName, std::string* errorText)
{
    Close();
    auto fail = [&](int err, int fd) {
        if (fd >= 0)
            ::close(fd);
        if (errorText)
            *errorText = ErrorText(err);
        return false;
    };

    // Non-blocking: the open must not wait for carrier, and reads and writes
    // wait in poll against their own deadlines.
    const int fd = ::open(portName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno, -1);

    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return fail(errno, fd);

    // TIOCEXCL keeps out other opens, except a privileged process's; the lock
    // keeps out every other PosixSerialLine, root or not.
    (void)ioctl(fd, TIOCEXCL);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno, fd);

    MakeRawLine(tio);
    // Reads wait in poll against their own deadlines and take what is there.
    tio.c_cc[VMIN] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(errno, fd);

    // DTR off and RTS off until the first exchange sets RTS.
    ModemBits(fd, TIOCMBIC, TIOCM_DTR | TIOCM_RTS);
    (void)tcflush(fd, TCOFLUSH);
    (void)tcflush(fd, TCIFLUSH);

    fd_ = fd;
    return true;
}

void PosixSerialLine::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void PosixSerialLine::SetRts(bool on)
{
    if (fd_ >= 0)
        ModemBits(fd_, on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
}

void PosixSerialLine::DropInput()
{
    if (fd_ >= 0)
        (void)tcflush(fd_, TCIFLUSH);
}

void PosixSerialLine::ClearDtr()
{
    if (fd_ >= 0)
        ModemBits(fd_, TIOCMBIC, TIOCM_DTR);
}

void PosixSerialLine::ClearBreak()
{
    if (fd_ >= 0)
        (void)ioctl(fd_, TIOCCBRK);
}

bool PosixSerialLine::Write(const std::uint8_t* data, std::size_t count)
{
    if (fd_ < 0)
        return false;
    const timespec deadline =
        After(Now(), kWriteMsPerByte * static_cast<long>(count) + kWriteMsConstant);
    std::size_t sent = 0;
    while (sent < count) {
        const ssize_t n = ::write(fd_, data + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return false; // EIO: the other side of the line has gone
        timespec left{};
        if (!Remaining(deadline, &left))
            return true; // write time-out: a short count is no failure
        pollfd p{fd_, POLLOUT, 0};
        if (ppoll(&p, 1, &left, nullptr) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

bool PosixSerialLine::Read(std::uint8_t* data, std::size_t count)
{
    if (fd_ < 0)
        return false;
    const timespec deadline = After(Now(), protocol::kReadTimeoutMs);
    std::size_t got = 0;
    while (got < count) {
        timespec left{};
        if (!Remaining(deadline, &left))
            break;
        pollfd p{fd_, POLLIN, 0};
        const int r = ppoll(&p, 1, &left, nullptr);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            break;
        const ssize_t n = ::read(fd_, data + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n == 0 || errno == EIO) {
            // Hung up: nothing more will come; the write side reports the failure.
            SleepUntil(deadline);
            break;
        }
        return false;
    }
    return true;
}

} // namespace vorlan::line

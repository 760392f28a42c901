#pragma once
// The simulated line's plumbing: pseudo-terminals and serial devices in raw
// mode, the guard that keeps a pty from becoming another session's terminal,
// and who listens on a pty.
#include <string>
#include <sys/types.h>

namespace vorlan::sim {

// "what: <strerror(errno)>".
std::string Errno(const std::string& what);

void SetNonBlocking(int fd);

// A new pty in raw mode: its master (non-blocking), its slave's path, and
// the slave held open. The held slave keeps reads on the master from failing
// with EIO while nobody else has it open; it also carries the raw mode.
bool OpenRawPty(int* masterFd, int* holdFd, std::string* path, std::string* error);

// A serial device, raw at 115200 8N1, non-blocking, its queues flushed; -1
// with a reason on failure.
int OpenRawDevice(const std::string& path, std::string* error);

// A pty that is no one's controlling terminal becomes that of the first
// session leader without one that opens it (a daemonised wineserver does),
// which then gets a hang-up signal when the line is closed. This starts a
// small child in a session of its own that takes the pty as its controlling
// terminal first, and returns when it has; the child dies of that hang-up
// itself, or the caller kills it. Its process id, or -1.
pid_t StartCttyGuard(const std::string& path);

// Counts who has a pty's slave side open, from the opens and closes seen
// since Watch; whoever had it open before is not counted.
class PtyListeners {
public:
    PtyListeners() = default;
    ~PtyListeners();
    PtyListeners(const PtyListeners&) = delete;
    PtyListeners& operator=(const PtyListeners&) = delete;

    bool Watch(const std::string& path, std::string* error);
    // Takes in the opens and closes so far. holdFd: a slave fd of the caller,
    // whose unread input is dropped when the last listener goes.
    int Count(int holdFd);

private:
    int fd_ = -1;
    int count_ = 0;
};

}  // namespace vorlan::sim

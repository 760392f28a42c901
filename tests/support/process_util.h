#pragma once
// Running the project's programs from host tests: spawn with output to
// files, wait for the end or a file, read what they wrote.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testproc {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

// Standard input from /dev/null, standard output and error to the files.
inline pid_t Spawn(const char* program, const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The exit code; -1 if the process did not end within the limit (it is then
// killed), -2 if a signal ended it.
inline int WaitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFSIGNALED(status))
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits (a hang guard, not a timing check) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline bool WaitForFile(const fs::path& p)
{
    return WaitFor([&] { return fs::exists(p); });
}

// The programs a test started and has not waited for: each is killed and
// reaped when the test ends.
class Children {
public:
    Children() = default;
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;
    ~Children() { KillAll(); }

    // PROGRAM with ARGS, its output in DIR/NAME.out and DIR/NAME.err.
    pid_t Start(const char* program, const std::vector<std::string>& args, const fs::path& dir,
                const std::string& name)
    {
        const pid_t pid = Spawn(program, args, dir / (name + ".out"), dir / (name + ".err"));
        if (pid > 0)
            pids_.push_back(pid);
        return pid;
    }
    int Wait(pid_t pid, std::chrono::seconds limit)
    {
        const int rc = WaitExit(pid, limit);
        pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
        return rc;
    }
    void KillAll()
    {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

} // namespace testproc

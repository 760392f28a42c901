// The vorlan-sim program as scripts and the other test suites use it: the
// ready file, the link, the trace file, --ctl, and a clean end.
#include <gtest/gtest.h>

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

#include "platform/posix/PosixSerialLine.h"
#include "tools/sim/Frames.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const char kSim[] = VORLAN_SIM_PATH;

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        out.push_back(l);
    return out;
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kSim));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kSim, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// The exit code, or -1 if the process did not end within the limit (it is then killed).
int WaitExit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(10))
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForFile(const fs::path& p)
{
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(p))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SimProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorlan-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }

    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }

    // Starts the simulator and waits for its ready file.
    void Start(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--ready-file", (dir_ / "ready").string()});
        pid_ = Spawn(args, dir_ / "sim.out", dir_ / "sim.err");
        ASSERT_GT(pid_, 0);
        ASSERT_TRUE(WaitForFile(dir_ / "ready")) << ReadAll(dir_ / "sim.err");
        const auto ready = Lines(ReadAll(dir_ / "ready"));
        ASSERT_EQ(ready.size(), 2u);
        ASSERT_EQ(ready[0].rfind("pty=", 0), 0u);
        ASSERT_EQ(ready[1].rfind("control=", 0), 0u);
        pty_ = ready[0].substr(4);
        port_ = ready[1].substr(8);
    }

    // Runs --ctl; returns the exit code, with standard output and error.
    int Ctl(const std::string& command, std::string* out = nullptr, std::string* err = nullptr)
    {
        std::vector<std::string> args = {"--ctl", port_};
        std::istringstream words(command);
        std::string w;
        while (words >> w)
            args.push_back(w);
        const pid_t pid = Spawn(args, dir_ / "ctl.out", dir_ / "ctl.err");
        const int rc = WaitExit(pid);
        if (out)
            *out = ReadAll(dir_ / "ctl.out");
        if (err)
            *err = ReadAll(dir_ / "ctl.err");
        return rc;
    }

    int End(int signal)
    {
        if (signal)
            kill(pid_, signal);
        const int rc = WaitExit(pid_);
        pid_ = -1;
        return rc;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    std::string pty_;
    std::string port_;
};

Bytes Exchange(PosixSerialLine& line, int station)
{
    const vsim::Request r = vsim::MakeRequest(station, 0x10, "from the cli test");
    EXPECT_TRUE(line.Write(r.bytes.data(), 4));
    EXPECT_TRUE(line.Write(r.bytes.data() + 4, 40));
    Bytes reply(47, 'x');
    EXPECT_TRUE(line.Read(reply.data(), reply.size()));
    return Bytes(reply.begin() + 44, reply.end());
}

} // namespace

TEST_F(SimProgram, ServesTheLineThroughItsLinkAndEndsCleanlyOnSigterm)
{
    const fs::path link = dir_ / "com2";
    const fs::path trace = dir_ / "trace.txt";
    Start({"--stations", "5,7", "--inputs", "5=0xA5", "--link", link.string(), "--trace", trace.string()});

    EXPECT_EQ(fs::read_symlink(link), fs::path(pty_));
    EXPECT_EQ(Lines(ReadAll(dir_ / "sim.out")),
              (std::vector<std::string>{"pty: " + pty_, "control: " + port_}));

    {
        PosixSerialLine line;
        std::string error;
        ASSERT_TRUE(line.Open(link.string(), &error)) << error;
        EXPECT_EQ(Exchange(line, 5), (Bytes{0x25, 0xA5, 0x25}));
        EXPECT_EQ(Exchange(line, 6), (Bytes{'x', 'x', 'x'})); // absent
        EXPECT_EQ(Exchange(line, 7), (Bytes{0x27, 0x07, 0x27})); // default input: its number
    }

    std::string out, err;
    EXPECT_EQ(Ctl("state 5", &out), 0);
    EXPECT_EQ(out, "station=5 present=1 fault=none inputs=0xA5 requests=1 stops=0 output=0x10 "
                   "line1=\"from the cli test   \" line2=\"                    \"\n");
    EXPECT_EQ(Ctl("fault 5 bogus", &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind("error: ", 0), 0u) << err;
    EXPECT_EQ(Ctl("trace", &out), 0);
    EXPECT_EQ(Lines(out).size(), 3u) << out;

    EXPECT_EQ(End(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind";
    const auto traced = Lines(ReadAll(trace));
    ASSERT_EQ(traced.size(), 3u);
    EXPECT_NE(traced[0].find(" station=5 out=0x10 "), std::string::npos) << traced[0];
    EXPECT_NE(traced[1].find(" station=6 out=0x10 "), std::string::npos) << traced[1];
    EXPECT_NE(traced[1].find(" no answer"), std::string::npos) << traced[1];
}

// A session leader without a terminal that opens the pty (as a daemonised
// wineserver does) must not get it as its controlling terminal, or it gets
// a hang-up signal when the line is closed.
TEST_F(SimProgram, PtyCannotBecomeAnotherSessionsControllingTerminal)
{
    for (bool guard : {true, false}) {
        std::vector<std::string> args;
        if (!guard)
            args.push_back("--no-ctty-guard");
        Start(args);
        const pid_t child = fork();
        if (child == 0) {
            setsid();
            const int fd = open(pty_.c_str(), O_RDWR | O_NONBLOCK);
            if (fd < 0)
                _exit(3);
            _exit(open("/dev/tty", O_RDWR) >= 0 ? 1 : 0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), guard ? 0 : 1) << "guard=" << guard;

        EXPECT_EQ(Ctl("quit"), 0);
        EXPECT_EQ(End(0), 0);
        fs::remove(dir_ / "ready");
    }
}

TEST_F(SimProgram, RefusesBadArgumentsAndAnAbsentControlPort)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--stations", "64"}, {"--inputs", "5=300"}, {"--bogus"}, {"--control-port", "x"}}) {
        pid_ = Spawn(args, dir_ / "sim.out", dir_ / "sim.err");
        EXPECT_EQ(End(0), 2) << args[0];
    }
    port_ = "1"; // nothing listens on port 1
    EXPECT_EQ(Ctl("state 5"), 2);
}

// The vorlan-sim program as scripts and the other test suites use it: the
// ready file, the link, the trace file, --ctl, and a clean end.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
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

#include "line/posix/PosixSerialLine.h"
#include "process_util.h"
#include "sim/FrameFinder.h"

using vorlan::line::PosixSerialLine;
namespace protocol = vorlan::protocol;

namespace {

using namespace testproc;
using Bytes = std::vector<std::uint8_t>;

const char kSim[] = VORLAN_SIM_PATH;

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err)
{
    return testproc::Spawn(kSim, args, out, err);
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
        ASSERT_GE(ready.size(), 2u);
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
    const protocol::Request r = protocol::MakeRequest(station, 0x10, "from the cli test");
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

// The tap carries the line as a listener on the wire hears it: the master's
// bytes once (junk too, no echo), each answer as the station sends it, right
// behind its request even when one read brings two requests, a late one
// after the exchange. A listener that comes late hears nothing older: not
// what went by before anyone listened, not what an earlier listener left.
TEST_F(SimProgram, TapCarriesEveryByteOnTheWireInOrder)
{
    const fs::path tapLink = dir_ / "tap";
    Start({"--stations", "5,6,7", "--tap-link", tapLink.string()});
    ASSERT_EQ(Ctl("fault 6 late"), 0);
    auto request = [](int station) { return protocol::MakeRequest(station, 0x10, "from the cli test").bytes; };
    PosixSerialLine line;
    std::string error;
    ASSERT_TRUE(line.Open(pty_, &error)) << error;
    EXPECT_EQ(Exchange(line, 5), (Bytes{0x25, 0x05, 0x25}));  // nobody listens
    const int early = open(tapLink.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(early, 0) << std::strerror(errno);
    EXPECT_EQ(Exchange(line, 7), (Bytes{0x27, 0x07, 0x27}));  // heard, never read
    close(early);

    const int tap = open(tapLink.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(tap, 0) << std::strerror(errno);
    Bytes heard;
    auto hear = [&](std::size_t count) {
        return WaitFor([&] {
            std::uint8_t buf[256];
            const ssize_t n = read(tap, buf, sizeof buf);
            if (n > 0)
                heard.insert(heard.end(), buf, buf + n);
            return heard.size() >= count;
        });
    };
    const Bytes junk = {0x55, 0x0A, 0x00};
    ASSERT_TRUE(line.Write(junk.data(), junk.size()));
    const auto r5 = request(5), r7 = request(7);
    Bytes two(r5.begin(), r5.end());
    two.insert(two.end(), r7.begin(), r7.end());
    ASSERT_TRUE(line.Write(two.data(), two.size()));
    Bytes back(2 * 47, 'x');
    ASSERT_TRUE(line.Read(back.data(), back.size()));
    EXPECT_EQ(Bytes(back.begin() + 44, back.begin() + 47), (Bytes{0x25, 0x05, 0x25}));
    EXPECT_EQ(Bytes(back.begin() + 91, back.end()), (Bytes{0x27, 0x07, 0x27}));
    EXPECT_EQ(Exchange(line, 6), (Bytes{'x', 'x', 'x'}));  // its answer comes too late for the read
    ASSERT_TRUE(hear(3 + 3 * 47)) << heard.size() << " bytes heard";
    std::uint8_t more[64];
    EXPECT_LE(read(tap, more, sizeof more), 0) << "more than the line carried";
    close(tap);

    Bytes want = junk;
    for (const auto& [station, answer] :
         {std::pair<int, Bytes>{5, {0x25, 0x05, 0x25}}, {7, {0x27, 0x07, 0x27}}, {6, {0x26, 0x06, 0x26}}}) {
        const auto r = request(station);
        want.insert(want.end(), r.begin(), r.end());
        want.insert(want.end(), answer.begin(), answer.end());
    }
    EXPECT_EQ(heard, want);
    const auto ready = Lines(ReadAll(dir_ / "ready"));
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready[2], "tap=" + fs::read_symlink(tapLink).string());
    EXPECT_EQ(End(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tapLink))) << "tap link left behind";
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

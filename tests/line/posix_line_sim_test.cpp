// PosixSerialLine on a real pseudo-terminal, against the simulator running
// in a thread of this process and driven over its control channel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "line/posix/PosixSerialLine.h"
#include "sim/ControlClient.h"
#include "sim/FrameFinder.h"
#include "sim/Simulator.h"

using vorlan::line::PosixSerialLine;
namespace protocol = vorlan::protocol;
namespace sim = vorlan::sim;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr char kReplyFill[] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{|}";
constexpr std::size_t kReplySize = 47;

class LineWithSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim_ = std::make_unique<sim::Simulator>(sim::SimConfig{});
        sim_->StationTable().At(5).input = 0xA5;
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        thread_ = std::thread([this] { sim_->Run(); });
        ASSERT_TRUE(ctl_.Connect(sim_->ControlPort(), &error)) << error;
    }

    void TearDown() override
    {
        sim_->RequestStop();
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<std::string> Ctl(const std::string& command)
    {
        const auto reply = ctl_.Command(command);
        EXPECT_TRUE(reply) << command;
        if (!reply)
            return {};
        EXPECT_EQ(reply->back(), "ok") << command;
        return *reply;
    }

    std::string State(int station)
    {
        const auto reply = Ctl("state " + std::to_string(station));
        return reply.size() == 2 ? reply[0] : std::string();
    }

    void Open(PosixSerialLine& line)
    {
        std::string error;
        ASSERT_TRUE(line.Open(sim_->LinePath(), &error)) << error;
    }

    // One exchange as the poll cycle makes it: header and text as two writes,
    // then the 47-byte read into the prefilled reply buffer.
    static Bytes Exchange(PosixSerialLine& line, const protocol::Request& r, Clock::duration* took = nullptr)
    {
        line.SetRts(false);
        EXPECT_TRUE(line.Write(r.bytes.data(), 4));
        EXPECT_TRUE(line.Write(r.bytes.data() + 4, 40));
        line.SetRts(true);
        Bytes reply(kReplyFill, kReplyFill + kReplySize);
        const auto start = Clock::now();
        EXPECT_TRUE(line.Read(reply.data(), kReplySize));
        if (took)
            *took = Clock::now() - start;
        return reply;
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::thread thread_;
    sim::ControlClient ctl_;
};

Bytes Tail(const Bytes& reply)
{
    return Bytes(reply.begin() + 44, reply.end());
}

} // namespace

TEST_F(LineWithSimulator, RequestReachesTheStationAndTheReadGetsEchoAndAnswer)
{
    PosixSerialLine line;
    Open(line);
    line.ClearDtr();
    line.ClearBreak();
    const protocol::Request r = protocol::MakeRequest(5, 0x03, "Line one            Line two");
    const Bytes reply = Exchange(line, r);

    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 44), Bytes(r.bytes.begin(), r.bytes.end()));
    EXPECT_EQ(Tail(reply), (Bytes{0x25, 0xA5, 0x25}));
    EXPECT_EQ(State(5), "station=5 present=1 fault=none inputs=0xA5 requests=1 stops=0 output=0x03 "
                        "line1=\"Line one            \" line2=\"Line two            \"");
}

TEST_F(LineWithSimulator, EachFaultShowsInTheReplyBlock)
{
    const Bytes fill = {'{', '|', '}'};
    struct Case {
        const char* setup;
        Bytes tail;          // reply bytes 44..46 after one read
        bool takesTimeout;   // the read waits its whole 200 ms
    };
    const std::vector<Case> cases = {
        {"fault 5 none", {0x25, 0xA5, 0x25}, false},
        {"fault 5 silent", fill, true},
        {"fault 5 short", {0x25, 0xA5, '}'}, true},
        {"fault 5 garbled", {0x25 ^ 0x55, 0xA5, 0x25 ^ 0x55}, false},
        {"fault 5 wrongaddr", {0x26, 0xA5, 0x26}, false},
        {"present 5 off", fill, true},
    };
    PosixSerialLine line;
    Open(line);
    const protocol::Request r = protocol::MakeRequest(5, 0x81, "x");
    for (const Case& c : cases) {
        Ctl("present 5 on");
        Ctl("fault 5 none");
        Ctl(c.setup);
        Clock::duration took{};
        const Bytes reply = Exchange(line, r, &took);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 44), Bytes(r.bytes.begin(), r.bytes.end())) << c.setup;
        EXPECT_EQ(Tail(reply), c.tail) << c.setup;
        if (c.takesTimeout) {
            EXPECT_GE(took, std::chrono::milliseconds(200)) << c.setup;
        }
    }
}

TEST_F(LineWithSimulator, LateAnswerMissesTheReadWindowAndArrivesAfterIt)
{
    PosixSerialLine line;
    Open(line);
    Ctl("fault 5 late");
    const protocol::Request r = protocol::MakeRequest(5, 0x00, "");
    Clock::duration took{};
    const Bytes reply = Exchange(line, r, &took);
    EXPECT_EQ(Tail(reply), (Bytes{'{', '|', '}'}));
    EXPECT_GE(took, std::chrono::milliseconds(200));

    Bytes late(3, 0);
    ASSERT_TRUE(line.Read(late.data(), late.size()));
    EXPECT_EQ(late, (Bytes{0x25, 0xA5, 0x25}));
}

TEST_F(LineWithSimulator, SecondOpenOfTheSameLineFailsUntilTheFirstCloses)
{
    PosixSerialLine first;
    Open(first);
    PosixSerialLine second;
    std::string error;
    EXPECT_FALSE(second.Open(sim_->LinePath(), &error));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(error, std::strerror(EBUSY));

    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.Open(sim_->LinePath(), &error)) << error;
}

TEST(PosixSerialLine, OpenOfAMissingDeviceGivesTheSystemText)
{
    PosixSerialLine line;
    std::string error;
    EXPECT_FALSE(line.Open("/dev/no-such-vorlan-port", &error));
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(error, std::strerror(ENOENT));
    std::uint8_t b = 0;
    EXPECT_FALSE(line.Write(&b, 1));
    EXPECT_FALSE(line.Read(&b, 1));
}

TEST_F(LineWithSimulator, HangupMakesWritesFailWhileReadsTimeOutQuietly)
{
    PosixSerialLine line;
    Open(line);
    Ctl("hangup");
    const protocol::Request r = protocol::MakeRequest(5, 0x01, "");
    EXPECT_FALSE(line.Write(r.bytes.data(), 4));

    Bytes reply(kReplyFill, kReplyFill + kReplySize);
    const auto start = Clock::now();
    EXPECT_TRUE(line.Read(reply.data(), kReplySize));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(reply, Bytes(kReplyFill, kReplyFill + kReplySize));
}

TEST_F(LineWithSimulator, StopRequestIsCountedTracedAndClearForgetsIt)
{
    PosixSerialLine line;
    Open(line);
    const protocol::Request stop = protocol::MakeRequest(63, 0x00, "VORLAN stopped");
    const Bytes reply = Exchange(line, stop);
    EXPECT_EQ(Tail(reply), (Bytes{'{', '|', '}'})); // station 63 is absent: echo only

    EXPECT_EQ(State(63), "station=63 present=0 fault=none inputs=0x3F requests=1 stops=1 output=0x00 "
                         "line1=\"VORLAN stopped      \" line2=\"                    \"");
    const auto trace = Ctl("trace");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_NE(trace[0].find(" station=63 out=0x00 line1=\"VORLAN stopped      \" line2=\"                    \" no answer STOP"),
              std::string::npos)
        << trace[0];

    Ctl("clear");
    EXPECT_EQ(Ctl("trace"), std::vector<std::string>{"ok"});
    EXPECT_EQ(State(63), "station=63 present=0 fault=none inputs=0x3F requests=0 stops=0 output=none line1=\"\" line2=\"\"");
}

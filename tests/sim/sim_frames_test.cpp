// The simulator's core without a line: finding requests in a byte stream,
// the stations' answers and faults, and the control commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/FrameFinder.h"
#include "sim/Simulator.h"
#include "sim/Stations.h"

using namespace vorlan::protocol;
using namespace vorlan::sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(const Request& r)
{
    return Bytes(r.bytes.begin(), r.bytes.end());
}

std::string StopText()
{
    return std::string("VORLAN stopped") + std::string(26, ' ');
}

// Feeds `stream` in pieces of the given sizes (cycled), all at one time.
std::vector<Request> FeedInPieces(FrameFinder& finder, const Bytes& stream, const std::vector<std::size_t>& sizes)
{
    std::vector<Request> found;
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < stream.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], stream.size() - pos);
        for (const Request& r : finder.Feed(stream.data() + pos, n, 1000))
            found.push_back(r);
        pos += n;
    }
    return found;
}

} // namespace

TEST(FrameFinder, FindsRequestsInAnyChunkingAfterJunk)
{
    const std::vector<Request> sent = {
        MakeRequest(5, 0x03, "Hello"),
        MakeRequest(0, 0xFF, std::string(40, 'A')),
        MakeRequest(63, 0x00, StopText()),
    };
    struct Junk {
        const char* what;
        Bytes bytes;
    };
    const std::vector<Junk> junks = {
        {"none", {}},
        {"plain bytes", {0x00, 0x41, 0xFF, 0x0D}},
        {"a third start byte", {0x0A}},
        {"start then no start", {0x0A, 0x41}},
        {"start pair, address too low", {0x0A, 0x0A, 31}},
        {"start pair, address too high", {0x0A, 0x0A, 96}},
    };
    const std::vector<std::vector<std::size_t>> chunkings = {
        {1}, {4, 40}, {2, 3, 39}, {44}, {7, 100}, {1000},
    };
    for (const Junk& junk : junks) {
        Bytes stream;
        for (const Request& r : sent) {
            stream.insert(stream.end(), junk.bytes.begin(), junk.bytes.end());
            const Bytes b = ToBytes(r);
            stream.insert(stream.end(), b.begin(), b.end());
        }
        for (const auto& sizes : chunkings) {
            FrameFinder finder;
            const std::vector<Request> found = FeedInPieces(finder, stream, sizes);
            ASSERT_EQ(found.size(), sent.size()) << junk.what << ", first chunk " << sizes[0];
            for (std::size_t i = 0; i < sent.size(); ++i)
                EXPECT_EQ(ToBytes(found[i]), ToBytes(sent[i])) << junk.what << ", request " << i;
            EXPECT_EQ(finder.Pending(), 0u) << junk.what;
            EXPECT_EQ(finder.JunkBytes(), junk.bytes.size() * sent.size()) << junk.what;
        }
    }
}

TEST(FrameFinder, GivesUpAStalledFalseStart)
{
    const Bytes falseStart = {0x0A, 0x0A, 0x25, 0x01};
    const Bytes real = ToBytes(MakeRequest(7, 0x42, "line one"));

    // Still waiting just before the stale time: a slow request is not lost.
    FrameFinder waiting(500);
    waiting.Feed(falseStart.data(), falseStart.size(), 0);
    waiting.Expire(499);
    EXPECT_EQ(waiting.Pending(), falseStart.size());
    EXPECT_EQ(waiting.MsUntilStale(499), 1);

    // The real request after a stall is found, whether or not the loop
    // called Expire in between.
    for (bool expireFirst : {true, false}) {
        FrameFinder finder(500);
        finder.Feed(falseStart.data(), falseStart.size(), 0);
        if (expireFirst) {
            finder.Expire(500);
            EXPECT_EQ(finder.Pending(), 0u);
            EXPECT_EQ(finder.MsUntilStale(500), -1);
        }
        const std::vector<Request> found = finder.Feed(real.data(), real.size(), 600);
        ASSERT_EQ(found.size(), 1u) << "expireFirst=" << expireFirst;
        EXPECT_EQ(ToBytes(found[0]), real);
    }
}

TEST(Request, StopIsOutputZeroAndTheExactStopText)
{
    struct Case {
        const char* what;
        std::uint8_t output;
        std::string text;
        bool stop;
    };
    const std::vector<Case> cases = {
        {"stop", 0x00, StopText(), true},
        {"stop text, output 1", 0x01, StopText(), false},
        {"other text", 0x00, "VORLAN running", false},
        {"stop text, last byte not a space", 0x00, StopText().substr(0, 39) + "x", false},
        {"stop text on line 2", 0x00, std::string(20, ' ') + "VORLAN stopped", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRequest(12, c.output, c.text).IsStop(), c.stop) << c.what;
}

TEST(Stations, AnswerBytesPerFault)
{
    struct Case {
        Fault fault;
        std::uint8_t address;
        Bytes answer;
    };
    const std::vector<Case> cases = {
        {Fault::None, 0x25, {0x25, 0xA5, 0x25}},
        {Fault::Late, 0x25, {0x25, 0xA5, 0x25}},
        {Fault::Silent, 0x25, {}},
        {Fault::Short, 0x25, {0x25, 0xA5}},
        {Fault::Garbled, 0x25, {0x25 ^ 0x55, 0xA5, 0x25 ^ 0x55}},
        {Fault::WrongAddr, 0x25, {0x26, 0xA5, 0x26}},
        {Fault::WrongAddr, 95, {32, 0xA5, 32}}, // wraps inside the address range
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnswerBytes(c.address, 0xA5, c.fault), c.answer) << FaultName(c.fault) << " at " << int(c.address);
}

TEST(Stations, RecordEveryRequestAndAnswerOnlyWhenPresent)
{
    Stations table;
    table.At(5).present = true;
    table.At(5).input = 0xA5;
    table.At(6).present = false;

    const Request toFive = MakeRequest(5, 0x03, "first line here!!!!!second");
    Response r = table.Handle(toFive);
    EXPECT_EQ(r.echo, ToBytes(toFive));
    EXPECT_EQ(r.answer, (Bytes{0x25, 0xA5, 0x25}));
    EXPECT_EQ(r.delayMs, 0);
    EXPECT_EQ(r.outcome, "in=0xA5");

    const Request toSix = MakeRequest(6, 0x00, StopText());
    r = table.Handle(toSix);
    EXPECT_EQ(r.echo, ToBytes(toSix)); // the line echoes, whoever listens
    EXPECT_TRUE(r.answer.empty());
    EXPECT_EQ(r.outcome, "no answer");
    EXPECT_EQ(table.At(6).requests, 1u);
    EXPECT_EQ(table.At(6).stops, 1u);

    table.At(5).fault = Fault::Late;
    r = table.Handle(toFive);
    EXPECT_EQ(r.delayMs, kLateAnswerMs);
    EXPECT_GT(kLateAnswerMs, 200); // outside the master's read window

    EXPECT_EQ(table.StateLine(5),
              "station=5 present=1 fault=late inputs=0xA5 requests=2 stops=0 output=0x03 "
              "line1=\"first line here!!!!!\" line2=\"second              \"");
    EXPECT_EQ(table.StateLine(6),
              "station=6 present=0 fault=none inputs=0x06 requests=1 stops=1 output=0x00 "
              "line1=\"VORLAN stopped      \" line2=\"                    \"");

    table.ClearRecords();
    EXPECT_EQ(table.StateLine(5),
              "station=5 present=1 fault=late inputs=0xA5 requests=0 stops=0 output=none line1=\"\" line2=\"\"");
}

TEST(Stations, InputLists)
{
    const auto inputs = ParseInputList("5=0xA5,7=255");
    ASSERT_TRUE(inputs);
    EXPECT_EQ(*inputs, (std::vector<std::pair<int, std::uint8_t>>{{5, 0xA5}, {7, 255}}));
    EXPECT_EQ(ParseInputList(""), (std::vector<std::pair<int, std::uint8_t>>{}));
    for (const char* bad : {"5", "5=256", "64=1", "5=0x100", "5=-1", "=3", "5=1,", "5=1,,7=2"})
        EXPECT_FALSE(ParseInputList(bad)) << bad;
}

TEST(Control, CommandsChangeStationsAndBadOnesAreRefused)
{
    Simulator sim(SimConfig{});
    struct Case {
        const char* command;
        const char* reply; // the last line, or its start for errors
    };
    const std::vector<Case> cases = {
        {"present 40 on", "ok"},
        {"inputs 40 0x5A", "ok"},
        {"fault 40 garbled", "ok"},
        {"present 2 off\r", "ok"},
        {"  inputs   2   7  ", "ok"},
        {"present 64 on", "error:"},
        {"present 4 maybe", "error:"},
        {"present 4", "error:"},
        {"inputs 4 256", "error:"},
        {"inputs 4 0x1FF", "error:"},
        {"fault 4 bogus", "error:"},
        {"state 64", "error:"},
        {"state", "error:"},
        {"trace now", "error:"},
        {"frobnicate", "error:"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> reply = sim.Execute(c.command);
        ASSERT_FALSE(reply.empty()) << c.command;
        EXPECT_EQ(reply.back().rfind(c.reply, 0), 0u) << c.command << " -> " << reply.back();
    }
    EXPECT_TRUE(sim.Execute("").empty());
    EXPECT_TRUE(sim.Execute("   ").empty());

    EXPECT_EQ(sim.Execute("state 40"),
              (std::vector<std::string>{
                  "station=40 present=1 fault=garbled inputs=0x5A requests=0 stops=0 output=none line1=\"\" line2=\"\"",
                  "ok"}));
    const std::vector<std::string> two = sim.Execute("state 2");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rfind("station=2 present=0 fault=none inputs=0x07 ", 0), 0u) << two[0];
}

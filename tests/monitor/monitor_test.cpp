// The line monitor: its decoder and judgement, statistics, capture files, the
// fixtures in the tree, and the program on a pty, on bad input, and on the
// simulator's tap while the engine polls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <regex>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>

#include "process_util.h"
#include "decode/Capture.h"
#include "decode/Decoder.h"
#include "Monitor.h"

namespace protocol = vorlan::protocol;

namespace {

using namespace testproc;
using namespace vorlan::decode;
using namespace vorlan::monitor;
using Bytes = std::vector<std::uint8_t>;

const char kMonitor[] = VORLAN_MONITOR_PATH;
const char kSim[] = VORLAN_SIM_PATH;
const char kHeadless[] = TARNOCK_HEADLESS_PATH;
const fs::path kFixtures = MONITOR_FIXTURES_DIR;

Bytes Request(int station, std::uint8_t output = 0, const std::string& text = "")
{
    const protocol::Request r = protocol::MakeRequest(station, output, text);
    return Bytes(r.bytes.begin(), r.bytes.end());
}

Bytes Answer(int station, std::uint8_t input)
{
    const auto a = static_cast<std::uint8_t>(station + 32);
    return {a, input, a};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Chunk {
    std::uint64_t ms;
    Bytes bytes;
};

struct Heard : DecoderSink {
    std::vector<Exchange> exchanges;
    std::vector<Exchange> late;
    std::vector<Garbage> garbage;
    void OnExchange(const Exchange& ex) override { exchanges.push_back(ex); }
    void OnLateAnswer(const Exchange& ex) override { late.push_back(ex); }
    void OnGarbage(const Garbage& g) override { garbage.push_back(g); }

    std::vector<int> Stations() const
    {
        std::vector<int> s;
        for (const Exchange& ex : exchanges)
            s.push_back(ex.request.Station());
        return s;
    }
};

// Decodes the chunks to the end and checks that every byte is accounted for.
Heard Decode(const std::vector<Chunk>& chunks)
{
    Heard heard;
    Decoder d(heard);
    std::uint64_t total = 0;
    for (const Chunk& c : chunks) {
        d.Feed(c.bytes.data(), c.bytes.size(), c.ms);
        total += c.bytes.size();
    }
    d.Finish();
    EXPECT_EQ(d.Pending(), 0u);
    EXPECT_EQ(d.BytesIn(), total);
    EXPECT_EQ(d.RequestBytes() + d.AnswerBytes() + d.GarbageBytes(), total);
    return heard;
}

Bytes AnswerOf(const Exchange& ex)
{
    return Bytes(ex.answer.begin(), ex.answer.begin() + static_cast<std::ptrdiff_t>(ex.answerCount));
}

} // namespace

// Answers and garbage may hold 0x0A, the first byte of a request: the
// frames come out the same however the reads cut the stream.
TEST(MonitorDecoder, FindsTheFramesWhateverTheReadsCut)
{
    const Bytes stream = Cat({
        {0x13, 0x0A, 0x37},                  // garbage, a lone 0x0A in it
        Request(1, 0x05, "Hello"), Answer(1, 0x0A), // input 0x0A, then a request
        Request(2), {0x22, 0x0A},            // short answer ending in 0x0A
        Request(63), {0x0A, 0x0A, 0x0A},     // station 63's addresses garbled to 0x0A
        Request(3), {0x0A, 0x0A, 0x01},      // garbage: 0x0A 0x0A without an address
        Request(1), Answer(1, 0xA5),
    });
    for (std::size_t size : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{45}}) {
        std::vector<Chunk> chunks;
        for (std::size_t i = 0; i < stream.size(); i += size)
            chunks.push_back({0, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(i),
                                       stream.begin() + static_cast<std::ptrdiff_t>(std::min(i + size, stream.size())))});
        const Heard h = Decode(chunks);
        ASSERT_EQ(h.Stations(), (std::vector<int>{1, 2, 63, 3, 1})) << "reads of " << size;
        EXPECT_EQ(AnswerOf(h.exchanges[0]), Answer(1, 0x0A));
        EXPECT_EQ(AnswerOf(h.exchanges[1]), (Bytes{0x22, 0x0A}));
        EXPECT_EQ(AnswerOf(h.exchanges[2]), (Bytes{0x0A, 0x0A, 0x0A}));
        EXPECT_EQ(AnswerOf(h.exchanges[3]), (Bytes{0x0A, 0x0A, 0x01}));
        EXPECT_EQ(AnswerOf(h.exchanges[4]), Answer(1, 0xA5));
        EXPECT_EQ(h.exchanges[0].request.Line1(), "Hello               ");
        ASSERT_EQ(h.garbage.size(), 1u);
        EXPECT_EQ(h.garbage[0].count, 3u);
    }
}

TEST(MonitorDecoder, ReSyncsAfterGarbageAndFalseStarts)
{
    const Heard h = Decode({
        {0, Cat({Request(1), Answer(1, 1)})},
        {40, {0xFF, 0x00, 0x0A, 0x13, 0x37}},
        {100, {0x0A, 0x0A, 0x22, 0x00, 0x41}}, // a start that never grows to a request
        {700, Cat({Request(2), Answer(2, 2)})},
    });
    EXPECT_EQ(h.Stations(), (std::vector<int>{1, 2}));
    ASSERT_EQ(h.garbage.size(), 2u);
    EXPECT_EQ(h.garbage[0].shown, (Bytes{0xFF, 0x00, 0x0A, 0x13, 0x37}));
    EXPECT_EQ(h.garbage[1].shown, (Bytes{0x0A, 0x0A, 0x22, 0x00, 0x41}));
    EXPECT_EQ(h.exchanges[1].quietMs, 600);
}

// The master keeps its quiet time before every request: a start after it
// ends a request that broke off, which is garbage. Without the quiet time,
// 0x0A 0x0A and an address are text of the request under way.
TEST(MonitorDecoder, ARequestThatBrokeOffEndsAtTheNextStart)
{
    const Bytes whole = Request(2, 0x22, "Broken off");
    const Bytes broken(whole.begin(), whole.begin() + 14);
    const Bytes next = Cat({Request(3, 0x33, "Station 3"), Answer(3, 3)});
    const Bytes nextFrom1(next.begin() + 1, next.end());
    const Bytes nextFrom3(next.begin() + 3, next.end());
    struct Case {
        const char* what;
        std::vector<Chunk> line;
    } cases[] = {
        {"after 15 ms", {{100, broken}, {115, next}}},
        {"after 30 ms, its start read alone", {{100, broken}, {130, {0x0A}}, {130, {0x0A, 0x23}}, {131, nextFrom3}}},
        {"its start split over reads", {{100, broken}, {130, {0x0A}}, {131, nextFrom1}}},
    };
    for (const Case& c : cases) {
        const Heard h = Decode(c.line);
        ASSERT_EQ(h.Stations(), (std::vector<int>{3})) << c.what;
        EXPECT_EQ(h.exchanges[0].request.Line1(), "Station 3           ") << c.what;
        EXPECT_EQ(AnswerOf(h.exchanges[0]), Answer(3, 3)) << c.what;
        EXPECT_EQ(h.exchanges[0].quietMs, static_cast<std::int64_t>(c.line[1].ms - 100)) << c.what;
        ASSERT_EQ(h.garbage.size(), 1u) << c.what;
        EXPECT_EQ(h.garbage[0].shown, broken) << c.what;
        EXPECT_EQ(h.garbage[0].start, 100u) << c.what;
    }
    // Text that holds a start, in the request's own read or up to 14 ms on.
    const Bytes request = Request(4, 0, "\n\n$ text");
    const Bytes header(request.begin(), request.begin() + 4);
    const Bytes text(request.begin() + 4, request.end());
    for (std::uint64_t gap : {0, 5, 14}) {
        const Heard h = Decode({{0, header}, {gap, Cat({text, Answer(4, 4)})}});
        ASSERT_EQ(h.Stations(), (std::vector<int>{4})) << "text " << gap << " ms after the header";
        EXPECT_EQ(h.exchanges[0].request.Line1(), "\n\n$ text            ");
        EXPECT_EQ(AnswerOf(h.exchanges[0]), Answer(4, 4));
        EXPECT_TRUE(h.garbage.empty());
    }
}

TEST(MonitorDecoder, AccountsForEveryByteOfRandomInput)
{
    std::mt19937 rng(20240517);
    // Mostly frame bytes, so that starts, answers and false starts all occur.
    const Bytes alphabet = {0x0A, 0x0A, 0x0A, 0x21, 0x25, 0x5F, 0x20, 0x00, 0xFF, 0x41};
    for (int run = 0; run < 200; ++run) {
        std::vector<Chunk> chunks;
        std::uint64_t t = 0;
        const int n = static_cast<int>(rng() % 40);
        for (int c = 0; c < n; ++c) {
            t += rng() % 3 == 0 ? rng() % 1500 : rng() % 5;
            Bytes b(rng() % 60);
            for (auto& x : b)
                x = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : alphabet[rng() % alphabet.size()];
            if (rng() % 3 == 0) {
                const Bytes r = Request(static_cast<int>(rng() % 64));
                b.insert(b.end(), r.begin(), r.end());
            }
            chunks.push_back({t, b});
        }
        Decode(chunks); // checks the accounting
        if (HasFailure())
            return;
    }
}

// Three bytes shaped as an answer, alone on the line, are the late answer of
// a station whose request went unanswered a moment ago; anything else is
// garbage.
TEST(MonitorDecoder, TellsALateAnswerFromGarbage)
{
    struct Case {
        const char* what;
        std::uint64_t at;
        Bytes bytes;
        bool late;
    } cases[] = {
        {"station 4's answer 300 ms on", 300, Answer(4, 0x04), true},
        {"at the limit", 2000, Answer(4, 0x04), true},
        {"past the limit", 2001, Answer(4, 0x04), false},
        {"station 1 was answered", 300, Answer(1, 0x01), false},
        {"addresses differ", 300, {0x24, 0x04, 0x25}, false},
        {"four bytes", 300, {0x24, 0x04, 0x24, 0x00}, false},
    };
    for (const Case& c : cases) {
        const Heard h = Decode({{0, Request(4)}, {215, Cat({Request(1), Answer(1, 1)})}, {c.at, c.bytes}});
        ASSERT_EQ(h.Stations(), (std::vector<int>{4, 1})) << c.what;
        EXPECT_EQ(h.exchanges[0].answerCount, 0u) << c.what;
        ASSERT_EQ(h.late.size(), c.late ? 1u : 0u) << c.what;
        EXPECT_EQ(h.garbage.size(), c.late ? 0u : 1u) << c.what;
        if (c.late) {
            EXPECT_EQ(h.late[0].request.Station(), 4);
            EXPECT_EQ(h.late[0].latencyMs, static_cast<std::int64_t>(c.at));
            EXPECT_EQ(AnswerOf(h.late[0]), c.bytes);
        }
    }
}

// An answer that begins within the master's read of the request just sent is
// that exchange's, whatever address it carries. Later, one shaped as the
// answer of a station still waiting for its own is that station's late answer.
TEST(MonitorDecoder, AnotherStationsAnswerInThisExchange)
{
    struct Case {
        const char* what;
        std::vector<Chunk> line;
        Bytes answer6;
        bool late4; // booked as station 4's late answer
    } cases[] = {
        {"at once", {{0, Request(4)}, {290, Request(6)}, {291, Answer(4, 4)}}, Answer(4, 4), false},
        {"at the latest end of the read", {{0, Request(4)}, {290, Request(6)}, {506, Answer(4, 4)}}, Answer(4, 4),
         false},
        {"after the read", {{0, Request(4)}, {290, Request(6)}, {507, Answer(4, 4)}}, {}, true},
        {"after the read, before this one's own",
         {{0, Request(4)}, {290, Request(6)}, {507, Cat({Answer(4, 4), Answer(6, 6)})}}, Answer(6, 6), true},
        {"after a short answer and a pause", {{0, Request(4)}, {215, Cat({Request(6), {0x26, 0x06}})}, {255, Answer(4, 4)}},
         {0x26, 0x06}, true},
        {"after a stop request, which the master reads nothing for",
         {{0, Request(4, 0, "VORLAN stopped")}, {20, Request(6, 0, "VORLAN stopped")}, {21, Answer(4, 4)}}, {}, true},
    };
    for (const Case& c : cases) {
        const Heard h = Decode(c.line);
        ASSERT_EQ(h.Stations(), (std::vector<int>{4, 6})) << c.what;
        EXPECT_EQ(AnswerOf(h.exchanges[0]), Bytes{}) << c.what;
        EXPECT_EQ(AnswerOf(h.exchanges[1]), c.answer6) << c.what;
        ASSERT_EQ(h.late.size(), c.late4 ? 1u : 0u) << c.what;
        if (c.late4) {
            EXPECT_EQ(h.late[0].request.Station(), 4) << c.what;
            EXPECT_EQ(AnswerOf(h.late[0]), Answer(4, 4)) << c.what;
        }
        EXPECT_TRUE(h.garbage.empty()) << c.what;
    }
    // A wrong address of a station not waiting for its answer stays this one's.
    const Heard h = Decode({{0, Cat({Request(5), Answer(6, 5)})}});
    EXPECT_EQ(AnswerOf(h.exchanges[0]), Answer(6, 5));
    EXPECT_TRUE(h.late.empty());
}

TEST(MonitorInspect, JudgesAnExchangeAsTheMasterWould)
{
    struct Case {
        const char* what;
        std::vector<Chunk> line;
        Result result;
        bool late;
        bool shortQuiet;
        int input;
        const char* reason;
    } cases[] = {
        {"answered at once", {{0, Request(5)}, {1, Answer(5, 0xA5)}}, Result::Accepted, false, false, 0xA5, ""},
        // The master's read ends 203 to 216 ms after the request, by its clock.
        {"read whatever the clock", {{0, Request(5)}, {203, Answer(5, 1)}}, Result::Accepted, false, false, 1, ""},
        {"read with a slow clock only", {{0, Request(5)}, {204, Answer(5, 1)}}, Result::Borderline, false, false, 1,
         ""},
        {"at the latest end of the read", {{0, Request(5)}, {216, Answer(5, 1)}}, Result::Borderline, false, false, 1,
         ""},
        {"begun in time, ended too late", {{0, Request(5)}, {216, {0x25, 1}}, {217, {0x25}}}, Result::Rejected, false,
         false, 1, "short"},
        {"after the latest end of the read", {{0, Request(5)}, {217, Answer(5, 1)}}, Result::Rejected, true, false, 1,
         "late"},
        {"borderline, but another station's address", {{0, Request(5)}, {210, Answer(6, 1)}}, Result::Rejected, false,
         false, -1, "wrong address"},
        {"another station's address", {{0, Request(5)}, {1, Answer(6, 1)}}, Result::Rejected, false, false, -1,
         "wrong address"},
        {"one address garbled", {{0, Request(5)}, {1, {0x25, 1, 0x70}}}, Result::Rejected, false, false, -1,
         "wrong address"},
        {"two bytes", {{0, Request(5)}, {1, {0x25, 1}}}, Result::Rejected, false, false, -1, "short"},
        {"no answer", {{0, Request(5)}}, Result::NoAnswer, false, false, -1, ""},
        {"a stop request, answered late", {{0, Request(5, 0, "VORLAN stopped")}, {300, Answer(5, 9)}},
         Result::NotRead, false, false, 9, ""},
        {"14 ms of quiet", {{0, Cat({Request(1), Answer(1, 1)})}, {14, Cat({Request(5), Answer(5, 2)})}},
         Result::Accepted, false, true, 2, ""},
        {"15 ms of quiet", {{0, Cat({Request(1), Answer(1, 1)})}, {15, Cat({Request(5), Answer(5, 2)})}},
         Result::Accepted, false, false, 2, ""},
    };
    for (const Case& c : cases) {
        const Heard h = Decode(c.line);
        ASSERT_FALSE(h.exchanges.empty()) << c.what;
        const Verdict v = Inspect(h.exchanges.back());
        EXPECT_EQ(ResultName(v.result), std::string(ResultName(c.result))) << c.what;
        EXPECT_EQ(v.late, c.late) << c.what;
        EXPECT_EQ(v.shortQuiet, c.shortQuiet) << c.what;
        EXPECT_EQ(v.input, c.input) << c.what;
        EXPECT_EQ(v.reason, c.reason) << c.what;
    }
}

TEST(MonitorStats, HistogramMedianMinAndMax)
{
    struct Case {
        std::vector<std::int64_t> values;
        std::int64_t min, median, max;
    } cases[] = {
        {{7}, 7, 7, 7},
        {{3, 1, 2}, 1, 2, 3},
        {{1, 2, 3, 4}, 1, 2, 4}, // the lower median
        {{0, 5000, 5000}, 0, 5000, 5000}, // past the limit: min and max exact, the median kept to it
        {{1, 1, 9000, 9000, 9000}, 1, 9000, 9000},
    };
    for (const Case& c : cases) {
        MsHistogram h(2000);
        for (std::int64_t v : c.values)
            h.Add(v);
        EXPECT_EQ(h.Min(), c.min);
        EXPECT_EQ(h.Max(), c.max);
        EXPECT_EQ(std::min<std::int64_t>(h.Median(), 2000), std::min<std::int64_t>(c.median, 2000));
        EXPECT_EQ(h.Count(), c.values.size());
    }
}

class MonitorFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorlan-monitor-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return dir_ / name;
    }

    fs::path dir_;
};

TEST_F(MonitorFiles, CaptureRoundTripAndBadCaptures)
{
    Bytes big(kMaxRecordBytes + 10);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    {
        CaptureWriter w;
        std::string error;
        ASSERT_TRUE(w.Open((dir_ / "a.cap").string(), 1700000000123, &error)) << error;
        ASSERT_TRUE(w.Write(5, Answer(1, 0x0A).data(), 3));
        ASSERT_TRUE(w.Write(9, big.data(), big.size()));
        ASSERT_TRUE(w.Close());
    }
    CaptureReader r;
    std::string error;
    ASSERT_TRUE(r.Open((dir_ / "a.cap").string(), &error)) << error;
    EXPECT_EQ(r.StartWallMs(), 1700000000123);
    CaptureRecord rec;
    Bytes again;
    ASSERT_EQ(r.Next(&rec, &error), CaptureReader::Result::Record) << error;
    EXPECT_EQ(rec.ms, 5u);
    EXPECT_EQ(rec.bytes, Answer(1, 0x0A));
    while (r.Next(&rec, &error) == CaptureReader::Result::Record) {
        EXPECT_EQ(rec.ms, 9u);
        again.insert(again.end(), rec.bytes.begin(), rec.bytes.end());
    }
    EXPECT_EQ(again, big);
    EXPECT_EQ(r.Next(&rec, &error), CaptureReader::Result::End);

    const std::string header = "VORLAN capture 1 0\n";
    struct Case {
        const char* what;
        std::string text;
        unsigned records; // read before the error
        const char* error;
    } cases[] = {
        {"comments and CR LF ends", header + "# note\r\n0 0a0A\r\n3 21\n", 2, nullptr},
        {"no header", "0 0A0A\n", 0, "not a VORLAN capture"},
        {"another version", "VORLAN capture 2 0\n", 0, "not a VORLAN capture"},
        {"empty file", "", 0, "not a VORLAN capture"},
        {"cut off", header + "0 0A0A\n5 0A0", 1, "line 3: the last record is cut off"},
        {"time goes back", header + "5 0A\n4 0A\n", 1, "line 3: time goes back"},
        {"odd hex digits", header + "0 0A0\n", 0, "line 2: a record holds 1 to 4096 bytes"},
        {"no bytes", header + "7 \n", 0, "line 2: a record holds"},
        {"not hex", header + "0 0G\n", 0, "line 2: not a hex digit"},
        {"no time", header + "x 0A\n", 0, "line 2: a record is"},
        {"a line without end", header + std::string(20000, 'A'), 0, "longer than a record can be"},
    };
    for (const Case& c : cases) {
        CaptureReader cr;
        std::string e;
        const fs::path p = Write("case.cap", c.text);
        unsigned records = 0;
        CaptureReader::Result res = CaptureReader::Result::Error;
        if (cr.Open(p.string(), &e)) {
            while ((res = cr.Next(&rec, &e)) == CaptureReader::Result::Record)
                ++records;
        }
        EXPECT_EQ(records, c.records) << c.what;
        if (c.error)
            EXPECT_NE(e.find(c.error), std::string::npos) << c.what << ": " << e;
        else
            EXPECT_EQ(res, CaptureReader::Result::End) << c.what << ": " << e;
    }
}

namespace {

struct StationWant {
    int station;
    std::uint64_t requests, stops, answers, noAnswer, rejected, late;
    int lastOutput, lastInput;
    std::uint64_t borderline = 0;
};

std::string Row(const StationStats& s)
{
    return "requests=" + std::to_string(s.requests) + " stops=" + std::to_string(s.stops) +
           " answers=" + std::to_string(s.answers) + " no-answer=" + std::to_string(s.noAnswer) +
           " rejected=" + std::to_string(s.rejected) + " late=" + std::to_string(s.late) +
           " borderline=" + std::to_string(s.borderline) + " out=" + std::to_string(s.lastOutput) +
           " in=" + std::to_string(s.lastInput);
}

std::string Row(const StationWant& w)
{
    return "requests=" + std::to_string(w.requests) + " stops=" + std::to_string(w.stops) +
           " answers=" + std::to_string(w.answers) + " no-answer=" + std::to_string(w.noAnswer) +
           " rejected=" + std::to_string(w.rejected) + " late=" + std::to_string(w.late) +
           " borderline=" + std::to_string(w.borderline) + " out=" + std::to_string(w.lastOutput) +
           " in=" + std::to_string(w.lastInput);
}

} // namespace

// The capture fixtures in the tree, replayed: the statistics and the lines
// of the trace that show each case.
TEST_F(MonitorFiles, FixturesReplay)
{
    struct Case {
        const char* fixture;
        std::vector<StationWant> stations;
        std::uint64_t garbageRuns, garbageBytes, shortQuiet;
        std::vector<std::string> traceHas;
    } cases[] = {
        {"healthy.cap",
         {{1, 2, 0, 2, 0, 0, 0, 0x05, 0xA5}, {2, 2, 0, 2, 0, 0, 0, 0x80, 0x02}},
         0, 0, 0,
         {" station=1 out=0x05 line1=\"Hello station 1     \" line2=\"Line two            \" in=0xA5 quiet=- latency=1"}},
        {"silent.cap",
         {{1, 2, 0, 2, 0, 0, 0, 0x00, 0x01}, {3, 2, 0, 0, 2, 0, 0, 0x01, -1}},
         0, 0, 0,
         {" station=3 out=0x01 line1=\"                    \" line2=\"                    \" no answer quiet=784"}},
        {"late.cap",
         {{1, 1, 0, 1, 0, 0, 0, 0x00, 0x01}, {4, 2, 0, 2, 0, 2, 2, 0x00, 0x04}},
         0, 0, 0,
         {" # late answer: station=4 in=0x04 after 300 ms (late)",
          " in=0x04 after 300 ms (late) quiet=700 latency=300",
          " # flag: station=4 answered 300 ms after its request (late: the master's read ends 203 to 216 ms after it)"}},
        {"garbage.cap",
         {{1, 1, 0, 1, 0, 0, 0, 0x00, 0x01}, {2, 1, 0, 1, 0, 0, 0, 0x00, 0x02}},
         2, 10, 0,
         {" # garbage: 5 bytes: 0xFF 0x00 0x0A 0x13 0x37", " # garbage: 5 bytes: 0x0A 0x0A 0x22 0x00 0x41"}},
        {"short-quiet.cap",
         {{1, 1, 0, 1, 0, 0, 0, 0x00, 0x01}, {2, 1, 0, 1, 0, 0, 0, 0x00, 0x02}},
         0, 0, 1,
         {" # flag: quiet time 4 ms before station=2 (below 15 ms)"}},
        {"stop.cap",
         {{1, 2, 1, 2, 0, 0, 0, 0x00, 0x01}, {2, 2, 1, 2, 0, 0, 0, 0x00, 0x02}},
         0, 0, 0,
         {" station=1 out=0x00 line1=\"VORLAN stopped      \" line2=\"                    \" in=0x01 STOP quiet=1983"}},
        {"rejected.cap",
         {{5, 1, 0, 1, 0, 1, 0, 0x00, -1}, {6, 1, 0, 1, 0, 1, 0, 0x00, -1}, {7, 1, 0, 1, 0, 1, 0, 0x00, -1}},
         0, 0, 0,
         {" answer=0x26 0x05 0x26 (wrong address)", " answer=0x26 0x06 (short)",
          " # flag: station=7 answer rejected by the master's check (wrong address)"}},
        {"broken-request.cap",
         {{1, 1, 0, 1, 0, 0, 0, 0x00, 0x01}, {3, 1, 0, 1, 0, 0, 0, 0x33, 0x03}},
         1, 14, 0,
         {" # garbage: 14 bytes: 0x0A 0x0A 0x22 0x22 0x42 0x72 0x6F 0x6B 0x65 0x6E 0x20 0x6F 0x66 0x66",
          " station=3 out=0x33 line1=\"Station 3           \" line2=\"                    \" in=0x03 quiet=30"}},
        {"wrong-address.cap",
         {{3, 2, 0, 0, 2, 0, 0, 0x00, -1}, {4, 2, 0, 2, 0, 2, 0, 0x00, -1}},
         0, 0, 0,
         {" no answer quiet=-", " answer=0x23 0x04 0x23 (wrong address) quiet=250 latency=1",
          " # flag: station=4 answer rejected by the master's check (wrong address)"}},
        {"read-window.cap",
         {{1, 1, 0, 1, 0, 0, 0, 0x00, 0x01},
          {2, 1, 0, 1, 0, 0, 0, 0x00, 0x02, 1},
          {3, 1, 0, 1, 0, 0, 0, 0x00, 0x03, 1},
          {4, 1, 0, 1, 0, 1, 1, 0x00, 0x04}},
         0, 0, 0,
         {" in=0x01 quiet=- latency=190", " in=0x02 after 205 ms (borderline) quiet=810 latency=205",
          " # flag: station=3 answered 215 ms after its request (borderline, read or not by the master's clock",
          " in=0x04 after 230 ms (late) quiet=785 latency=230"}},
    };
    for (const Case& c : cases) {
        Options o;
        o.replay = (kFixtures / c.fixture).string();
        o.trace = (dir_ / "trace.txt").string();
        CaptureReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(o.replay, &error)) << c.fixture << ": " << error;
        Monitor m(o);
        ASSERT_TRUE(m.Open(reader.StartWallMs(), &error)) << error;
        CaptureRecord rec;
        CaptureReader::Result r;
        while ((r = reader.Next(&rec, &error)) == CaptureReader::Result::Record)
            ASSERT_TRUE(m.Bytes(rec.bytes.data(), rec.bytes.size(), rec.ms, &error));
        ASSERT_EQ(r, CaptureReader::Result::End) << c.fixture << ": " << error;
        m.Finish(rec.ms);

        const Stats& s = m.Statistics();
        std::uint64_t heard = 0;
        for (int n = 0; n < protocol::kStationCount; ++n)
            heard += s.Station(n).requests;
        std::uint64_t wanted = 0;
        for (const StationWant& w : c.stations) {
            EXPECT_EQ(Row(s.Station(w.station)), Row(w)) << c.fixture << " station " << w.station;
            wanted += w.requests;
        }
        EXPECT_EQ(heard, wanted) << c.fixture << ": requests of other stations";
        EXPECT_EQ(s.Line().garbageRuns, c.garbageRuns) << c.fixture;
        EXPECT_EQ(s.Line().garbageBytes, c.garbageBytes) << c.fixture;
        EXPECT_EQ(s.Line().shortQuiet, c.shortQuiet) << c.fixture;
        const std::string trace = ReadAll(dir_ / "trace.txt");
        for (const std::string& want : c.traceHas)
            EXPECT_NE(trace.find(want), std::string::npos) << c.fixture << ": no \"" << want << "\" in\n" << trace;
    }
}

namespace {

struct ProgramRun {
    int rc;
    std::string out, err;
};

class MonitorProgram : public MonitorFiles {
protected:
    void TearDown() override
    {
        children_.KillAll();
        MonitorFiles::TearDown();
    }

    pid_t Start(const char* program, const std::vector<std::string>& args, const std::string& name)
    {
        const pid_t pid = children_.Start(program, args, dir_, name);
        EXPECT_GT(pid, 0);
        return pid;
    }

    int Wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) { return children_.Wait(pid, limit); }

    ProgramRun Monitor(const std::vector<std::string>& args)
    {
        const int rc = Wait(Start(kMonitor, args, "monitor"));
        return {rc, ReadAll(dir_ / "monitor.out"), ReadAll(dir_ / "monitor.err")};
    }

    testproc::Children children_;
};

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A pty of the test's own: the test writes the line's bytes to its master.
struct Pty {
    int master = -1;
    std::string slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    ~Pty() { Close(); }
    void Close()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }
    bool Send(const Bytes& b) { return write(master, b.data(), b.size()) == static_cast<ssize_t>(b.size()); }
};

} // namespace

TEST_F(MonitorProgram, RefusesBadCapturesClearlyAndNeverCrashes)
{
    const std::string healthy = ReadAll(kFixtures / "healthy.cap");
    std::mt19937 rng(7);
    std::string random(64 * 1024, '\0');
    for (char& c : random)
        c = static_cast<char>(rng());
    struct Case {
        const char* what;
        std::string text;
        const char* error;
        std::size_t requests; // trace lines before the error
    } cases[] = {
        {"cut off in its last record", healthy.substr(0, healthy.size() - 30), "the last record is cut off", 3},
        {"a bad header", "VORLAN capture one\n" + healthy.substr(healthy.find('\n') + 1), "not a VORLAN capture", 0},
        {"random bytes", random, "not a VORLAN capture", 0},
        {"random bytes behind a header", "VORLAN capture 1 0\n" + random, "line 2: ", 0},
    };
    for (const Case& c : cases) {
        const fs::path p = Write("bad.cap", c.text);
        const ProgramRun r = Monitor({"--replay", p.string()});
        EXPECT_EQ(r.rc, kExitInput) << c.what << ": " << r.err; // -2 would be a crash
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(Count(r.out, "STOP"), 0u);
        EXPECT_EQ(Count(r.out, " quiet="), c.requests) << c.what << ":\n" << r.out;
    }
    const ProgramRun missing = Monitor({"--replay", (dir_ / "none.cap").string()});
    EXPECT_EQ(missing.rc, kExitInput);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

// --every N prints the statistics every N seconds of line time: the healthy
// fixture spans a second, stamped from 22:13:20 on in UTC.
TEST_F(MonitorProgram, StatisticsEveryNSecondsOfLineTime)
{
    setenv("TZ", "UTC", 1);
    const ProgramRun r = Monitor({"--replay", (kFixtures / "healthy.cap").string(), "--every", "1", "--trace", ""});
    unsetenv("TZ");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Lines(r.out).front(), "-- statistics at 22:13:21.000") << r.out;
    EXPECT_EQ(Count(r.out, "-- statistics at "), 2u) << r.out;
    EXPECT_EQ(Count(r.out, " quiet="), 0u) << "no trace asked for";
}

TEST_F(MonitorProgram, UsageErrorsAndHelp)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"/dev/null", "--replay", "x"}, {"--realtime", "/dev/null"}, {"--every", "0", "/dev/null"},
             {"--count", "x", "/dev/null"}, {"--bogus"}, {"a", "b"}, {"--csv"}}) {
        const ProgramRun r = Monitor(args);
        EXPECT_EQ(r.rc, kExitUsage) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("see --help"), std::string::npos) << r.err;
    }
    const ProgramRun help = Monitor({"--help"});
    EXPECT_EQ(help.rc, 0);
    for (const char* topic : {"--replay FILE", "--realtime", "--csv FILE", "--jsonl FILE", "--capture FILE",
                              "--every N", "two-wire", "echo", "VORLAN capture 1 <wall-clock ms", "SIGUSR1"})
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    const ProgramRun notTty = Monitor({(dir_ / "plain").string()});
    EXPECT_EQ(notTty.rc, kExitInput);
}

// On a pty of its own: the monitor sets the line raw and only reads, so not
// one byte goes back (a terminal left in cooked mode would echo the line).
// CSV and JSON lines come out with the trace; --count ends the run.
TEST_F(MonitorProgram, ListensWithoutPuttingAByteOnTheLine)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    // Held open, so that the monitor's end is no hang-up on the master.
    const int held = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const pid_t mon = Start(kMonitor,
                            {pty.slave, "--count", "2", "--csv", (dir_ / "out.csv").string(), "--jsonl",
                             (dir_ / "out.jsonl").string()},
                            "monitor");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir_ / "monitor.err").find("listening on") != std::string::npos; }))
        << ReadAll(dir_ / "monitor.err");
    ASSERT_TRUE(pty.Send(Cat({Request(1, 0x05, "Hello\r"), Answer(1, 0x0A)})));
    ASSERT_TRUE(pty.Send(Cat({Request(2, 0x00, "VORLAN stopped"), Answer(2, 0x0D)})));
    EXPECT_EQ(Wait(mon), 0) << ReadAll(dir_ / "monitor.err");
    pollfd p{pty.master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 200), 0) << "the monitor wrote to the line";
    close(held);

    const std::string trace = ReadAll(dir_ / "monitor.out");
    EXPECT_NE(trace.find(" station=1 out=0x05 line1=\"Hello\\x0D              \" line2=\"                    \" in=0x0A quiet=- latency="),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" in=0x0D STOP quiet="), std::string::npos) << trace;
    const auto csv = Lines(ReadAll(dir_ / "out.csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0].rfind("time_ms,time,kind,station,output,stop,line1,line2,", 0), 0u);
    EXPECT_NE(csv[1].find(",request,1,5,0,\"Hello\r"), std::string::npos) << csv[1]; // quoted: it holds a line end
    EXPECT_NE(csv[2].find(",request,2,0,1,VORLAN stopped      ,"), std::string::npos) << csv[2];
    const auto jsonl = Lines(ReadAll(dir_ / "out.jsonl"));
    ASSERT_EQ(jsonl.size(), 3u);
    EXPECT_NE(jsonl[0].find("\"line1\":\"Hello\\u000D              \""), std::string::npos) << jsonl[0];
    EXPECT_NE(jsonl[0].find("\"result\":\"accepted\""), std::string::npos) << jsonl[0];
    EXPECT_NE(jsonl[1].find("\"stop\":true"), std::string::npos) << jsonl[1];
    EXPECT_EQ(jsonl[2].rfind("{\"type\":\"stats\"", 0), 0u) << jsonl[2];
}

// The device vanishes mid-run: a clear message, exit 1, and a capture that
// replays up to its last record.
TEST_F(MonitorProgram, DeviceThatVanishes)
{
    auto pty = std::make_unique<Pty>();
    ASSERT_FALSE(pty->slave.empty());
    const fs::path capture = dir_ / "run.cap";
    const pid_t mon = Start(kMonitor, {pty->slave, "--capture", capture.string()}, "monitor");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir_ / "monitor.err").find("listening on") != std::string::npos; }));
    for (int station : {1, 2, 3})
        ASSERT_TRUE(pty->Send(Cat({Request(station), Answer(station, 0x11)})));
    ASSERT_TRUE(WaitFor([&] { return Count(ReadAll(capture), "\n") >= 2 && Count(ReadAll(capture), "23") > 0; }));
    ASSERT_TRUE(WaitFor([&] { return Count(ReadAll(dir_ / "monitor.out"), " quiet=") == 3; }))
        << ReadAll(dir_ / "monitor.out");
    // The statistics on demand, then again at the end.
    kill(mon, SIGUSR1);
    ASSERT_TRUE(WaitFor([&] { return Count(ReadAll(dir_ / "monitor.out"), "-- statistics at ") == 1; }));
    const std::string slave = pty->slave;
    pty.reset();
    EXPECT_EQ(Wait(mon), kExitInput);
    const std::string err = ReadAll(dir_ / "monitor.err");
    EXPECT_NE(err.find(slave + ": the device is gone"), std::string::npos) << err;
    EXPECT_EQ(Count(ReadAll(dir_ / "monitor.out"), "-- statistics at "), 2u);

    const ProgramRun replay = Monitor({"--replay", capture.string()});
    EXPECT_EQ(replay.rc, 0) << replay.err;
    EXPECT_EQ(Count(replay.out, " in=0x11 "), 3u) << replay.out;
}

namespace {

struct SimCounts {
    std::uint64_t requests = 0, stops = 0, answers = 0, noAnswer = 0, rejected = 0, late = 0;
};

std::string Row(const SimCounts& c)
{
    return "requests=" + std::to_string(c.requests) + " stops=" + std::to_string(c.stops) +
           " answers=" + std::to_string(c.answers) + " no-answer=" + std::to_string(c.noAnswer) +
           " rejected=" + std::to_string(c.rejected) + " late=" + std::to_string(c.late);
}

// What the simulator's trace says of each station's requests.
std::map<int, SimCounts> CountsFromSimTrace(const std::string& trace, std::vector<int>* order)
{
    std::map<int, SimCounts> counts;
    const std::regex line(R"( station=(\d+) out=0x.. line1=".*" line2=".*" (.*?)( STOP)?$)");
    for (const std::string& l : Lines(trace)) {
        std::smatch m;
        if (!std::regex_search(l, m, line))
            continue;
        const int n = std::stoi(m[1]);
        order->push_back(n);
        const std::string outcome = m[2];
        const bool stop = m[3].matched;
        SimCounts& c = counts[n];
        ++c.requests;
        c.stops += stop;
        if (outcome.rfind("no answer", 0) == 0) {
            ++c.noAnswer;
            continue;
        }
        ++c.answers;
        if (stop)
            continue;
        const bool late = outcome.find("(late)") != std::string::npos;
        c.late += late;
        c.rejected += late || outcome.find("answer=") == 0;
    }
    return counts;
}

// The monitor's last statistics in its JSON lines, per station.
std::map<int, SimCounts> CountsFromMonitor(const std::string& jsonl, std::vector<int>* order)
{
    std::map<int, SimCounts> counts;
    std::string stats;
    const std::regex request(R"re(^\{"type":"request",.*"station":(\d+),)re");
    for (const std::string& l : Lines(jsonl)) {
        std::smatch m;
        if (std::regex_search(l, m, request))
            order->push_back(std::stoi(m[1]));
        if (l.rfind("{\"type\":\"stats\"", 0) == 0)
            stats = l;
    }
    const std::regex station(
        R"re(\{"station":(\d+),"requests":(\d+),"stops":(\d+),"answers":(\d+),"no_answer":(\d+),"rejected":(\d+),"late":(\d+))re");
    for (auto it = std::sregex_iterator(stats.begin(), stats.end(), station); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        counts[std::stoi(m[1])] = {std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[4]),
                                   std::stoull(m[5]), std::stoull(m[6]), std::stoull(m[7])};
    }
    return counts;
}

} // namespace

// The monitor on the simulator's tap while the engine polls stations with
// every kind of fault, in server mode and then with panels bound and a stop:
// its statistics agree with the simulator's own counts and trace, what it
// judged the master refused with the master's error log.
TEST_F(MonitorProgram, AgreesWithTheSimulatorWhileTheEnginePolls)
{
    const fs::path tap = dir_ / "tap";
    const fs::path simTrace = dir_ / "sim.trace";
    const pid_t sim = Start(kSim,
                            {"--stations", "1-8", "--tap-link", tap.string(), "--ready-file",
                             (dir_ / "ready").string(), "--trace", simTrace.string()},
                            "sim");
    ASSERT_TRUE(WaitForFile(dir_ / "ready")) << ReadAll(dir_ / "sim.err");
    const auto ready = Lines(ReadAll(dir_ / "ready"));
    ASSERT_EQ(ready.size(), 3u);
    const std::string line = ready[0].substr(4);
    const std::string control = ready[1].substr(8);
    auto ctl = [&](const std::string& command) {
        std::vector<std::string> args = {"--ctl", control};
        std::istringstream words(command);
        for (std::string w; words >> w;)
            args.push_back(w);
        const pid_t pid = Start(kSim, args, "ctl");
        EXPECT_EQ(Wait(pid), 0) << command << ": " << ReadAll(dir_ / "ctl.err");
        return ReadAll(dir_ / "ctl.out");
    };
    ctl("fault 3 silent");
    ctl("fault 4 late");
    ctl("fault 5 wrongaddr");
    ctl("fault 6 short");
    ctl("fault 7 garbled");
    ctl("present 9 off");

    const fs::path jsonl = dir_ / "monitor.jsonl";
    const pid_t mon = Start(kMonitor, {tap.string(), "--jsonl", jsonl.string()}, "monitor");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir_ / "monitor.err").find("listening on") != std::string::npos; }))
        << ReadAll(dir_ / "monitor.err");

    // Server mode: stations 2, 6, 7, 9 and 8. Then panels on 1, 3 and 5, and
    // the stop requests to those three. The late station on its own at the
    // end: its answer, 300 ms on, must meet no other request's read, for there
    // the master reads it as that station's answer (and so does the monitor),
    // where the simulator counts it as the late station's.
    std::string masterLog;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", line, "--server", "0x3C4", "--cycles", "3"},
             {"--port", line, "--bind", "1=1", "--bind", "2=3", "--bind", "3=5", "--output", "1=165", "--lines",
              "1=Hello|World", "--cycles", "3"},
             {"--port", line, "--bind", "1=4", "--cycles", "3"}}) {
        const pid_t engine = Start(kHeadless, args, "engine");
        ASSERT_EQ(Wait(engine, std::chrono::seconds(60)), 0) << ReadAll(dir_ / "engine.out");
        masterLog += ReadAll(dir_ / "engine.out");
    }

    std::uint64_t total = 0;
    for (int n = 0; n < 10; ++n) {
        const std::string state = ctl("state " + std::to_string(n));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(state, m, std::regex(" requests=(\\d+)"))) << state;
        total += std::stoull(m[1]);
    }
    ASSERT_TRUE(WaitFor([&] { return Count(ReadAll(jsonl), "{\"type\":\"request\"") == total; },
                        std::chrono::seconds(30)))
        << Count(ReadAll(jsonl), "{\"type\":\"request\"") << " of " << total << " requests heard";
    kill(mon, SIGTERM);
    ASSERT_EQ(Wait(mon), 0) << ReadAll(dir_ / "monitor.err");

    std::vector<int> simOrder, monOrder;
    const auto simCounts = CountsFromSimTrace(ReadAll(simTrace), &simOrder);
    const std::string heard = ReadAll(jsonl);
    const auto monCounts = CountsFromMonitor(heard, &monOrder);
    EXPECT_EQ(monOrder, simOrder);
    ASSERT_EQ(simCounts.size(), 9u); // stations 1 to 9
    for (const auto& [n, want] : simCounts) {
        const auto it = monCounts.find(n);
        ASSERT_NE(it, monCounts.end()) << "station " << n;
        EXPECT_EQ(Row(it->second), Row(want)) << "station " << n;
        const std::string state = ctl("state " + std::to_string(n));
        EXPECT_NE(state.find(" requests=" + std::to_string(want.requests) + " stops=" + std::to_string(want.stops) + " "),
                  std::string::npos)
            << state;
    }
    // Every fault showed up.
    EXPECT_GT(simCounts.at(3).noAnswer, 0u);
    EXPECT_GT(simCounts.at(4).late, 0u);
    EXPECT_GT(simCounts.at(5).rejected, 0u);
    EXPECT_EQ(simCounts.at(1).stops, 1u);

    // The master's error log, station by station. Not the late station:
    // whether its answer still falls into the master's read window hangs on
    // when the master's read began, which a listener cannot hear.
    for (int n : {2, 3, 5, 6, 7, 9}) {
        std::size_t logged = 0, refused = 0;
        for (const std::string& l : Lines(masterLog))
            logged += l.rfind("log ", 0) == 0 && l.find(":  Address number: " + std::to_string(n) + "  ") != std::string::npos;
        for (const std::string& l : Lines(heard))
            refused += l.rfind("{\"type\":\"request\"", 0) == 0 &&
                       l.find("\"station\":" + std::to_string(n) + ",") != std::string::npos &&
                       (l.find("\"result\":\"rejected\"") != std::string::npos ||
                        l.find("\"result\":\"no answer\"") != std::string::npos);
        EXPECT_EQ(refused, logged) << "station " << n;
        if (n == 2)
            EXPECT_EQ(logged, 0u) << "station 2 answers well";
        else
            EXPECT_GT(logged, 0u) << "station " << n;
    }
    EXPECT_NE(heard.find("\"garbage_bytes\":0,"), std::string::npos) << "the tap carried nothing but frames";
    kill(sim, SIGTERM);
    EXPECT_EQ(Wait(sim), 0);
}

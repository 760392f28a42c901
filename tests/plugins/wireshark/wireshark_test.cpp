// The Wireshark side: vorlan-monitor --pcapng read by tshark with
// plugins/wireshark/vorlan.lua gives what the monitor's own decode of the same
// bytes gives, for every capture fixture and a live capture on the
// simulator's tap; and the dissector survives hostile packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "process_util.h"
#include "decode/Capture.h"
#include "decode/Decoder.h"
#include "Output.h"
#include "decode/Pcapng.h"
#include "protocol/Trace.h"

namespace protocol = vorlan::protocol;

namespace {

using namespace testproc;
using namespace vorlan::decode;
using namespace vorlan::monitor;

const char kMonitor[] = VORLAN_MONITOR_PATH;
const char kSim[] = VORLAN_SIM_PATH;
const char kHeadless[] = TARNOCK_HEADLESS_PATH;
const char kTshark[] = "/usr/bin/tshark";
const fs::path kFixtures = MONITOR_FIXTURES_DIR;
const fs::path kDissector = VORLAN_DISSECTOR;

// One row per packet, as the test prints it from either side.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string Hex(const std::uint8_t* data, std::size_t n)
{
    return Lower(HexRun(data, n));
}

std::string Bool(bool b)
{
    return b ? "1" : "0";
}

std::string RequestRow(const Exchange& ex, const Verdict& v)
{
    return "request|" + std::to_string(ex.request.Station()) + "|" + Lower(protocol::Hex2(ex.request.Output())) + "|" +
           Bool(ex.request.IsStop()) + "|" + ex.request.Line1() + "|" + ex.request.Line2() + "|" +
           std::to_string(ex.quietMs) + "|" + ResultName(v.result);
}

std::string AnswerRow(const Exchange& ex, const Verdict& v, bool lateAnswer)
{
    return "answer|" + std::to_string(ex.request.Station()) + "|" + Hex(ex.answer.data(), ex.answerCount) + "|" +
           (v.input < 0 ? std::string() : Lower(protocol::Hex2(static_cast<unsigned>(v.input)))) + "|" +
           std::to_string(ex.latencyMs) + "|" + ResultName(v.result) + "|" + Bool(v.result == Result::Accepted) + "|" +
           (v.result == Result::Accepted   ? std::string()
            : v.result == Result::Rejected ? v.reason
                                           : ResultName(v.result)) +
           "|" + Bool(v.late) + "|" + Bool(lateAnswer);
}

std::string GarbageRow(const Garbage& g)
{
    return "garbage|" + std::to_string(g.count) + "|" + Hex(g.shown.data(), g.shown.size());
}

struct Expected {
    std::vector<std::string> rows;
    std::map<std::string, std::size_t> flags; // short-quiet, late, borderline, rejected, garbage
};

// The monitor's own decode of a capture, in process.
struct OwnDecode : DecoderSink {
    Expected want;
    void OnExchange(const Exchange& ex) override { Add(ex, false); }
    void OnLateAnswer(const Exchange& ex) override { Add(ex, true); }
    void OnGarbage(const Garbage& g) override
    {
        want.rows.push_back(GarbageRow(g));
        ++want.flags["garbage"];
    }
    void Add(const Exchange& ex, bool late)
    {
        const Verdict v = Inspect(ex);
        if (!late) {
            want.rows.push_back(RequestRow(ex, v));
            want.flags["short-quiet"] += v.shortQuiet;
        }
        if (ex.answerCount > 0) {
            want.rows.push_back(AnswerRow(ex, v, late));
            want.flags["late"] += v.late;
            want.flags["borderline"] += v.result == Result::Borderline;
            want.flags["rejected"] += v.result == Result::Rejected;
        }
    }
};

Expected DecodeCapture(const fs::path& cap)
{
    OwnDecode own;
    Decoder d(own);
    CaptureReader reader;
    std::string error;
    EXPECT_TRUE(reader.Open(cap.string(), &error)) << error;
    CaptureRecord rec;
    while (reader.Next(&rec, &error) == CaptureReader::Result::Record)
        d.Feed(rec.bytes.data(), rec.bytes.size(), rec.ms);
    d.Finish();
    std::sort(own.want.rows.begin(), own.want.rows.end());
    return own.want;
}

struct TsharkRun {
    int rc = -1;
    std::vector<std::vector<std::string>> packets;
    std::string err;
};

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// tshark in two passes (so that a request shows the frame of its answer),
// one row of the fields per packet.
TsharkRun Tshark(const fs::path& pcapng, const fs::path& dir, const std::vector<std::string>& fields)
{
    std::vector<std::string> args = {"-n", "-2", "-X", "lua_script:" + kDissector.string(), "-r", pcapng.string(),
                                     "-T", "fields", "-E", "separator=|", "-E", "occurrence=a", "-E", "aggregator=;"};
    for (const std::string& f : fields) {
        args.push_back("-e");
        args.push_back(f);
    }
    TsharkRun run;
    const pid_t pid = Spawn(kTshark, args, dir / "tshark.out", dir / "tshark.err");
    EXPECT_GT(pid, 0) << "tshark (scripts/setup.sh installs it)";
    if (pid <= 0)
        return run;
    run.rc = WaitExit(pid, std::chrono::seconds(60));
    run.err = ReadAll(dir / "tshark.err");
    for (const std::string& l : Lines(ReadAll(dir / "tshark.out")))
        run.packets.push_back(Split(l, '|'));
    return run;
}

const std::vector<std::string> kFields = {
    "vorlan.kind", "vorlan.station", "vorlan.output", "vorlan.stop", "vorlan.lcd.line1", "vorlan.lcd.line2",
    "vorlan.quiet_ms", "vorlan.result", "vorlan.answer", "vorlan.input", "vorlan.time", "vorlan.answer.valid",
    "vorlan.answer.invalid", "vorlan.late", "vorlan.late_answer", "vorlan.garbage.count", "vorlan.garbage",
    "vorlan.response_in", "vorlan.response_to", "frame.time_delta", "_ws.expert.message", "frame.number",
    "frame.p2p_dir", "_ws.col.Source", "_ws.col.Destination"};
enum Field {
    kKind, kStation, kOutput, kStop, kLine1, kLine2, kQuiet, kResult, kAnswer, kInput, kTime, kValid, kInvalid,
    kLate, kLateAnswer, kGarbageCount, kGarbage, kResponseIn, kResponseTo, kDelta, kExpert, kNumber, kDir, kSource,
    kDestination
};

// The same rows from tshark's fields; checks the links and the order.
Expected FromTshark(const TsharkRun& run)
{
    Expected got;
    std::map<std::string, std::string> requestOf; // answer frame -> its request frame
    std::map<std::string, std::string> answerOf;
    for (const std::vector<std::string>& p : run.packets) {
        if (p.size() != kFields.size()) {
            ADD_FAILURE() << "a row of " << p.size() << " fields";
            continue;
        }
        EXPECT_GE(std::stod(p[kDelta]), 0.0) << "frame " << p[kNumber] << " goes back in time";
        for (const std::string& m : Split(p[kExpert], ';')) {
            if (m.rfind("Quiet time", 0) == 0)
                ++got.flags["short-quiet"];
            else if (m.find("read or not by the master's clock") != std::string::npos)
                ++got.flags["borderline"];
            else if (m.find(" answered ") != std::string::npos)
                ++got.flags["late"];
            else if (m.find("rejected by the master's check") != std::string::npos)
                ++got.flags["rejected"];
            else if (m.rfind("garbage: ", 0) == 0)
                ++got.flags["garbage"];
            else if (!m.empty())
                ADD_FAILURE() << "frame " << p[kNumber] << ": " << m;
        }
        if (p[kKind] == "request") {
            EXPECT_EQ(p[kDir], "0") << "a request goes from the master";
            EXPECT_EQ(p[kSource] + " > " + p[kDestination], "master > station " + p[kStation])
                << "frame " << p[kNumber];
            got.rows.push_back("request|" + p[kStation] + "|" + p[kOutput] + "|" + p[kStop] + "|" + p[kLine1] + "|" +
                               p[kLine2] + "|" + p[kQuiet] + "|" + p[kResult]);
            if (!p[kResponseIn].empty())
                answerOf[p[kNumber]] = p[kResponseIn];
        } else if (p[kKind] == "answer") {
            EXPECT_EQ(p[kDir], "1") << "an answer goes to the master";
            EXPECT_EQ(p[kSource] + " > " + p[kDestination], "station " + p[kStation] + " > master")
                << "frame " << p[kNumber];
            const long ms = p[kTime].empty() ? -1 : std::lround(std::stod(p[kTime]) * 1000);
            got.rows.push_back("answer|" + p[kStation] + "|" + p[kAnswer] + "|" + p[kInput] + "|" + std::to_string(ms) +
                               "|" + p[kResult] + "|" + p[kValid] + "|" + p[kInvalid] + "|" + p[kLate] + "|" +
                               (p[kLateAnswer].empty() ? "0" : p[kLateAnswer]));
            EXPECT_FALSE(p[kResponseTo].empty()) << "answer in frame " << p[kNumber] << " has no request";
            requestOf[p[kNumber]] = p[kResponseTo];
        } else {
            got.rows.push_back("garbage|" + p[kGarbageCount] + "|" + p[kGarbage]);
        }
    }
    // Each answer's request names it as its response, and no other does.
    EXPECT_EQ(answerOf.size(), requestOf.size());
    for (const auto& [answer, request] : requestOf)
        EXPECT_EQ(answerOf[request], answer) << "request in frame " << request;
    std::sort(got.rows.begin(), got.rows.end());
    return got;
}

void ExpectSame(const Expected& got, const Expected& want, const std::string& what)
{
    EXPECT_EQ(got.rows, want.rows) << what;
    for (const char* flag : {"short-quiet", "late", "borderline", "rejected", "garbage"}) {
        const auto g = got.flags.find(flag), w = want.flags.find(flag);
        EXPECT_EQ(g == got.flags.end() ? 0 : g->second, w == want.flags.end() ? 0 : w->second)
            << what << ": expert items for " << flag;
    }
}

class Wireshark : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorlan-wireshark-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        children_.KillAll();
        fs::remove_all(dir_);
    }
    pid_t Start(const char* program, const std::vector<std::string>& args, const std::string& name)
    {
        const pid_t pid = children_.Start(program, args, dir_, name);
        EXPECT_GT(pid, 0);
        return pid;
    }
    int Wait(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) { return children_.Wait(pid, limit); }
    void CompareWithTshark(const fs::path& pcapng, const Expected& want, const std::string& what)
    {
        const TsharkRun run = Tshark(pcapng, dir_, kFields);
        ASSERT_EQ(run.rc, 0) << what << ": " << run.err;
        EXPECT_EQ(run.err.find("Lua"), std::string::npos) << what << ": " << run.err;
        ExpectSame(FromTshark(run), want, what);
    }

    fs::path dir_;
    testproc::Children children_;
};

} // namespace

TEST_F(Wireshark, EveryFixtureAsTheMonitorDecodesIt)
{
    std::size_t fixtures = 0;
    for (const auto& entry : fs::directory_iterator(kFixtures)) {
        if (entry.path().extension() != ".cap")
            continue;
        ++fixtures;
        const std::string name = entry.path().filename().string();
        const fs::path out = dir_ / (name + ".pcapng");
        const pid_t pid = Start(kMonitor, {"--replay", entry.path().string(), "--pcapng", out.string()}, "monitor");
        ASSERT_EQ(Wait(pid), 0) << name << ": " << ReadAll(dir_ / "monitor.err");
        EXPECT_EQ(ReadAll(dir_ / "monitor.out").find("station=") , std::string::npos)
            << name << ": --pcapng alone writes no trace";
        const Expected want = DecodeCapture(entry.path());
        EXPECT_FALSE(want.rows.empty()) << name;
        CompareWithTshark(out, want, name);
    }
    EXPECT_GE(fixtures, 7u);
}

// Live on the simulator's tap while the engine polls faulty stations: the
// pcapng written as it went against the monitor's decode of the raw capture
// it wrote beside it.
TEST_F(Wireshark, LiveCaptureOnTheTapAsTheMonitorDecodesIt)
{
    const fs::path tap = dir_ / "tap";
    Start(kSim, {"--stations", "1-8", "--tap-link", tap.string(), "--ready-file", (dir_ / "ready").string()}, "sim");
    ASSERT_TRUE(WaitForFile(dir_ / "ready")) << ReadAll(dir_ / "sim.err");
    const auto ready = Lines(ReadAll(dir_ / "ready"));
    ASSERT_EQ(ready.size(), 3u);
    const std::string line = ready[0].substr(4);
    const std::string control = ready[1].substr(8);
    for (const char* fault : {"3 silent", "4 late", "5 wrongaddr", "6 short", "7 garbled"}) {
        std::vector<std::string> args = {"--ctl", control, "fault"};
        std::istringstream words(fault);
        for (std::string w; words >> w;)
            args.push_back(w);
        ASSERT_EQ(Wait(Start(kSim, args, "ctl")), 0) << ReadAll(dir_ / "ctl.err");
    }
    const fs::path pcapng = dir_ / "live.pcapng";
    const fs::path cap = dir_ / "live.cap";
    const pid_t mon = Start(kMonitor, {tap.string(), "--pcapng", pcapng.string(), "--capture", cap.string()}, "monitor");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir_ / "monitor.err").find("listening on") != std::string::npos; }))
        << ReadAll(dir_ / "monitor.err");
    // Server mode (stations 2, 6, 7, 9 and 8), then panels on 1, 3, 5 and 4.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--port", line, "--server", "0x3C4", "--cycles", "3"},
             {"--port", line, "--bind", "1=1", "--bind", "2=3", "--bind", "3=5", "--bind", "4=4", "--lines",
              "1=Hello|World", "--cycles", "3"}})
        ASSERT_EQ(Wait(Start(kHeadless, args, "engine"), std::chrono::seconds(60)), 0) << ReadAll(dir_ / "engine.out");
    // The last answers settle before the monitor ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(mon, SIGTERM);
    ASSERT_EQ(Wait(mon), 0) << ReadAll(dir_ / "monitor.err");

    const Expected want = DecodeCapture(cap);
    std::size_t requests = 0;
    for (const std::string& r : want.rows)
        requests += r.rfind("request|", 0) == 0;
    EXPECT_GE(requests, 27u) << "3 cycles of 5 stations and 3 of 4";
    EXPECT_GT(want.flags.at("rejected"), 0u);
    EXPECT_GT(want.flags.at("late"), 0u);
    CompareWithTshark(pcapng, want, "live");
}

// Packets that no monitor writes: each is marked malformed or its answer
// invalid, and tshark goes through all of them.
TEST_F(Wireshark, HostilePacketsAreMarkedAndNeverStopTshark)
{
    std::vector<std::uint8_t> tags;
    EncodeFrame(Frame{}, &tags);
    tags.resize(tags.size() - kFrameHeader); // the export tags alone
    auto raw = [&](std::vector<std::uint8_t> pdu) {
        std::vector<std::uint8_t> data = tags;
        data.insert(data.end(), pdu.begin(), pdu.end());
        return data;
    };
    auto frame = [&](FrameKind kind, Result result, std::vector<std::uint8_t> bytes) {
        Frame f;
        f.kind = kind;
        f.result = result;
        f.station = 5;
        f.exchange = 1;
        f.lineBytes = static_cast<std::uint32_t>(bytes.size());
        f.bytes = std::move(bytes);
        std::vector<std::uint8_t> data;
        EncodeFrame(f, &data);
        return data;
    };
    std::vector<std::uint8_t> junk(44);
    for (std::size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<std::uint8_t> badAddress(44, ' ');
    badAddress[0] = badAddress[1] = 0x0A;
    badAddress[2] = 0x10;
    badAddress[3] = 0;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        const char* mark; // what tshark must show for it
    };
    const std::vector<Case> cases = {
        {"empty", raw({}), "Malformed"},
        {"one byte", raw({0x01}), "Malformed"},
        {"44 bytes of garbage", raw(junk), "Malformed"},
        {"a request with a bad address", frame(FrameKind::Request, Result::Accepted, badAddress), "Malformed"},
        {"an answer of 2 bytes", frame(FrameKind::Answer, Result::Accepted, {0x25, 0x01}), "invalid:short"},
        {"an answer garbled", frame(FrameKind::Answer, Result::Accepted, {0x25, 0x01, 0x26}), "invalid:garbled"},
        {"a request of 3 bytes", frame(FrameKind::Request, Result::Accepted, {0x0A, 0x0A, 0x25}), "Malformed"},
        {"no tags at all", {}, "Malformed"},
    };
    const fs::path file = dir_ / "hostile.pcapng";
    {
        PcapngWriter w;
        std::string error;
        ASSERT_TRUE(w.Open(file.string(), false, &error)) << error;
        std::uint64_t us = 1700000000000000ull;
        for (const Case& c : cases)
            ASSERT_TRUE(w.WritePacket(us += 1000, 0, c.data, c.data.size()));
        ASSERT_TRUE(w.Close());
    }
    const TsharkRun run = Tshark(file, dir_, {"frame.number", "vorlan.answer.valid", "vorlan.answer.invalid",
                                              "_ws.expert.message", "_ws.malformed", "_ws.col.Info"});
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.err.find("Lua"), std::string::npos) << run.err;
    ASSERT_EQ(run.packets.size(), cases.size()) << "tshark went through every packet";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::vector<std::string>& p = run.packets[i];
        ASSERT_EQ(p.size(), 6u);
        const std::string mark = cases[i].mark;
        if (mark == "Malformed") {
            EXPECT_TRUE(p[3].find("Malformed") != std::string::npos || !p[4].empty())
                << cases[i].what << ": " << p[3] << " | " << p[5];
        } else {
            EXPECT_EQ("invalid:" + p[2], mark) << cases[i].what << ": valid=" << p[1] << " " << p[5];
            EXPECT_EQ(p[1], "0") << cases[i].what;
        }
    }
}

// Station 4's late answer comes while station 1's exchange is still open:
// the monitor reports it first, the pcapng still holds the packets in time
// order (station 1's request before it).
TEST_F(Wireshark, ALateAnswerDuringAnotherExchangeKeepsTimeOrder)
{
    auto request = [](int station) {
        const protocol::Request r = protocol::MakeRequest(station, 0, "");
        return HexRun(r.bytes.data(), r.bytes.size());
    };
    const fs::path cap = dir_ / "late-during.cap";
    std::ofstream(cap) << "VORLAN capture 1 1700000000000\n0 " << request(4) << "\n230 " << request(1)
                       << "\n700 240424\n1500 " << request(2) << "\n1502 220222\n";
    const fs::path out = dir_ / "late-during.pcapng";
    ASSERT_EQ(Wait(Start(kMonitor, {"--replay", cap.string(), "--pcapng", out.string()}, "monitor")), 0)
        << ReadAll(dir_ / "monitor.err");
    const Expected want = DecodeCapture(cap);
    ASSERT_NE(std::find(want.rows.begin(), want.rows.end(), "answer|4|240424|0x04|700|rejected|0|late|1|1"),
              want.rows.end())
        << "the monitor tells station 4's late answer";
    CompareWithTshark(out, want, "late answer during another exchange");
}

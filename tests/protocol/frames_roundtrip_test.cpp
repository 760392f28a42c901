// The engine's requests as the simulator decodes them, and the simulator's
// answers as the engine checks them, over random stations, outputs and
// texts: both sides must agree on the place of every byte. The seed is
// printed; TARNOCK_FRAME_SEED=N replays a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "protocol/Frames.h"
#include "sim/FrameFinder.h"
#include "sim/Stations.h"

using namespace vorlan::protocol;
namespace protocol = vorlan::protocol;
namespace sim = vorlan::sim;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kFrames = 1000;

std::uint32_t Seed()
{
    const char* text = std::getenv("TARNOCK_FRAME_SEED");
    const std::uint32_t seed = text && *text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : 20020305u;
    std::cout << "frame round trip: seed " << seed << " (TARNOCK_FRAME_SEED=" << seed << " replays it)\n";
    return seed;
}

std::string Padded(std::string s, std::size_t size)
{
    s.resize(size, ' ');
    return s;
}

// A request as the engine sends it: header, then the 40-byte text block.
struct Sent {
    enum Kind { PanelLines, StationText, Stop } kind;
    int station;
    std::uint8_t output;
    std::string line1, line2;  // what the station should show
    Bytes bytes;
};

class FrameRoundTrip : public ::testing::Test {
protected:
    std::uint32_t seed_ = Seed();
    std::mt19937 rng_{seed_};

    unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

    // Any byte may travel in a text, the frame start and NUL included.
    std::string RandomText(std::size_t maxSize)
    {
        std::string s(Below(static_cast<unsigned>(maxSize) + 1), '\0');
        for (char& c : s)
            c = static_cast<char>(Below(256));
        return s;
    }

    Sent RandomRequest()
    {
        Sent s;
        s.kind = static_cast<Sent::Kind>(Below(3));
        s.station = static_cast<int>(Below(64));
        s.output = s.kind == Sent::Stop ? 0 : static_cast<std::uint8_t>(Below(256));
        std::uint8_t header[kHeaderSize];
        BuildHeader(header, AddressByte(s.station), s.output);
        char text[kTextSize + 1];
        switch (s.kind) {
        case Sent::PanelLines:  // a panel's two edits hold up to 20 characters each
            s.line1 = RandomText(20);
            s.line2 = RandomText(20);
            BuildTextFromLines(text, s.line1, s.line2);
            break;
        case Sent::StationText: {  // an automation client's text, shorter or longer than 40
            const std::string lcd = RandomText(48);
            const std::string shown = Padded(lcd.substr(0, kTextSize), kTextSize);
            s.line1 = shown.substr(0, 20);
            s.line2 = shown.substr(20);
            BuildTextFromStation(text, lcd);
            break;
        }
        case Sent::Stop:
            s.line1 = "VORLAN stopped";
            std::memcpy(text, kStopText, sizeof text);
            break;
        }
        s.line1 = Padded(s.line1, 20);
        s.line2 = Padded(s.line2, 20);
        s.bytes.assign(header, header + kHeaderSize);
        s.bytes.insert(s.bytes.end(), text, text + kTextSize);
        return s;
    }
};

TEST_F(FrameRoundTrip, TheSimulatorDecodesEveryRequestAsSent)
{
    std::vector<Sent> sent;
    Bytes stream;
    for (int i = 0; i < kFrames; ++i) {
        sent.push_back(RandomRequest());
        stream.insert(stream.end(), sent.back().bytes.begin(), sent.back().bytes.end());
    }
    // As the line delivers it: back to back, in pieces of any size.
    sim::FrameFinder finder;
    std::vector<protocol::Request> found;
    for (std::size_t pos = 0; pos < stream.size();) {
        const std::size_t n = std::min<std::size_t>(1 + Below(64), stream.size() - pos);
        for (const protocol::Request& r : finder.Feed(stream.data() + pos, n, 0))
            found.push_back(r);
        pos += n;
    }
    ASSERT_EQ(found.size(), sent.size()) << "seed " << seed_;
    EXPECT_EQ(finder.JunkBytes(), 0u) << "seed " << seed_;
    EXPECT_EQ(finder.Pending(), 0u) << "seed " << seed_;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        static const char* const kKinds[] = {"panel lines", "station text", "stop"};
        SCOPED_TRACE("seed " + std::to_string(seed_) + ", request " + std::to_string(i) + ", " + kKinds[sent[i].kind]);
        const protocol::Request& r = found[i];
        EXPECT_EQ(r.Station(), sent[i].station);
        EXPECT_EQ(r.Output(), sent[i].output);
        EXPECT_EQ(r.Line1(), sent[i].line1);
        EXPECT_EQ(r.Line2(), sent[i].line2);
        EXPECT_EQ(r.IsStop(), sent[i].kind == Sent::Stop);
        if (HasFailure())
            return;  // the first request that differs is the one to replay
    }
}

TEST_F(FrameRoundTrip, TheEngineAcceptsExactlyTheRightAnswers)
{
    struct Behaviour {
        bool present;
        sim::Fault fault;
        bool accepted;
    };
    const Behaviour behaviours[] = {
        {true, sim::Fault::None, true},       {false, sim::Fault::None, false}, {true, sim::Fault::Silent, false},
        {true, sim::Fault::WrongAddr, false}, {true, sim::Fault::Short, false}, {true, sim::Fault::Garbled, false},
    };
    for (int i = 0; i < kFrames; ++i) {
        const Sent s = RandomRequest();
        const Behaviour& b = behaviours[Below(sizeof behaviours / sizeof behaviours[0])];
        SCOPED_TRACE("seed " + std::to_string(seed_) + ", exchange " + std::to_string(i) + ": station " +
                     std::to_string(s.station) + " " + (b.present ? sim::FaultName(b.fault) : "absent"));
        sim::Stations stations;
        sim::Station& station = stations.At(s.station);
        station.present = b.present;
        station.fault = b.fault;
        station.input = static_cast<std::uint8_t>(Below(256));

        protocol::Request request;
        ASSERT_EQ(s.bytes.size(), request.bytes.size());
        std::copy(s.bytes.begin(), s.bytes.end(), request.bytes.begin());
        const sim::Response response = stations.Handle(request);
        EXPECT_EQ(response.echo, s.bytes);

        // The engine's read: what the line returns over the fill, the rest left as it was.
        std::uint8_t reply[kReplySize];
        std::memcpy(reply, kReplyFill, kReplySize);
        Bytes heard = response.echo;
        heard.insert(heard.end(), response.answer.begin(), response.answer.end());
        std::copy_n(heard.begin(), std::min(heard.size(), kReplySize), reply);

        const ReplyCheck check = CheckReplyBlock(AddressByte(s.station), reply);
        EXPECT_EQ(check.accepted, b.accepted);
        EXPECT_EQ(check.station, s.station);
        if (b.accepted) {
            EXPECT_EQ(check.input, static_cast<std::int8_t>(station.input));
        }
        if (HasFailure())
            return;
    }
}

}  // namespace

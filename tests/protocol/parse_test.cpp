// The values the programs' command lines share, and the trace's quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Parse.h"
#include "protocol/Trace.h"

using namespace vorlan::protocol;

TEST(Parse, StationListsAsEveryProgramReadsThem)
{
    struct Case {
        const char* text;
        std::vector<int> stations;
    };
    const std::vector<Case> good = {
        {"0-3,5,63", {0, 1, 2, 3, 5, 63}}, {"", {}},       {"  ", {}},      {"0-3, 7", {0, 1, 2, 3, 7}},
        {" 3 , 5 - 6 ", {3, 5, 6}},        {"0x3f", {63}}, {"7,2", {7, 2}},
    };
    for (const Case& c : good)
        EXPECT_EQ(ParseStationList(c.text), c.stations) << '"' << c.text << '"';
    for (const char* bad : {"64", "3-1", "a", "1,,2", "1,", ",1", "1-", "-1", "0x40", "1 2", "+1"})
        EXPECT_FALSE(ParseStationList(bad)) << bad;

    // What one program writes, another reads back the same.
    for (std::uint64_t mask : {std::uint64_t{0}, std::uint64_t{0x8F}, ~std::uint64_t{0}, std::uint64_t{1} << 63,
                               std::uint64_t{0x5555555555555555}}) {
        const std::string text = StationListText(mask);
        const auto back = ParseStationList(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(StationMask(*back), mask) << text;
    }
    EXPECT_EQ(StationListText(0x8F), "0-3,7");
    EXPECT_EQ(StationListText(0x1), "0");
}

TEST(Parse, NumbersAndEndpoints)
{
    EXPECT_EQ(ParseNumber("0x1f", 255), 31);
    EXPECT_EQ(ParseNumber("31", 255), 31);
    for (const char* bad : {"0x", "12a", "", " 1", "-1", "256"})
        EXPECT_FALSE(ParseNumber(bad, 255)) << bad;

    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1:1502", "127.0.0.1", 1502},
        {"[::1]:0", "::1", 0},
        {"broker.plant:65535", "broker.plant", 65535},
        {"::1:1502", nullptr, 0},
        {"host", nullptr, 0},
        {"host:65536", nullptr, 0},
        {":1502", nullptr, 0},
        {"host:", nullptr, 0},
        {"host:+80", nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto e = ParseEndpoint(c.text);
        EXPECT_EQ(e.has_value(), c.host != nullptr) << c.text;
        if (e && c.host) {
            EXPECT_EQ(e->host, c.host);
            EXPECT_EQ(e->port, c.port);
        }
    }
}

TEST(Trace, QuoteEscapesWhatWouldBreakALine)
{
    EXPECT_EQ(Quote("ab \"q\" \\"), "\"ab \\\"q\\\" \\\\\"");
    EXPECT_EQ(Quote(std::string("a\nb\x01\xE9", 5)), "\"a\\x0Ab\\x01\\xE9\"");
}

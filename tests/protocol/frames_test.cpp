#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "protocol/Frames.h"
#include "engine/Panels.h"

using namespace vorlan::protocol;
using namespace vorlan::engine;

TEST(Frames, AddressBytesAndHeader)
{
    std::uint8_t h[4];
    BuildHeader(h, AddressByte(0), 0x05);
    EXPECT_EQ(std::string("\x0A\x0A \x05", 4), std::string(reinterpret_cast<char*>(h), 4));
    BuildHeader(h, AddressByte(63), 0xFF);
    EXPECT_EQ(std::string("\x0A\x0A_\xFF", 4), std::string(reinterpret_cast<char*>(h), 4));
}

TEST(Frames, TextBlockFromTwoLines)
{
    struct Case {
        const char* line1;
        const char* line2;
        std::string block;
    } cases[] = {
        {"ab", "", "ab" + std::string(38, ' ')},
        {"", "cd", std::string(20, ' ') + "cd" + std::string(18, ' ')},
        {"AAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBB", "AAAAAAAAAAAAAAAAAAAABBBBBBBBBBBBBBBBBBBB"},
        {"Line 1:", "Line 2:", "Line 1:" + std::string(13, ' ') + "Line 2:" + std::string(13, ' ')},
        // Longer than the edits allow: still exactly 40 go out.
        {"0123456789012345678901234", "x", "0123456789012345678901234x" + std::string(14, ' ')},
    };
    for (const Case& c : cases) {
        char text[41];
        BuildTextFromLines(text, c.line1, c.line2);
        EXPECT_EQ(c.block, std::string(text, 40)) << c.line1 << "|" << c.line2;
        EXPECT_EQ('\0', text[40]);
    }
}

TEST(Frames, TextBlockFromStationTextIsCutOrPaddedTo40)
{
    char text[41];
    BuildTextFromStation(text, std::string(45, 'z'));
    EXPECT_EQ(std::string(40, 'z'), std::string(text, 40));
    BuildTextFromStation(text, "");
    EXPECT_EQ(std::string(40, ' '), std::string(text, 40));
    BuildTextFromStation(text, "Hello");
    EXPECT_EQ("Hello" + std::string(35, ' '), std::string(text, 40));
}

namespace {
std::string Reply(const std::string& tail)
{
    std::string r(kReplyFill, 47);
    r.replace(47 - tail.size(), tail.size(), tail);
    return r;
}
}  // namespace

TEST(Frames, ReplyCheck)
{
    struct Case {
        const char* what;
        std::uint8_t address;
        std::string reply;
        bool accepted;
        std::int32_t input;
        std::string logTail;
    } cases[] = {
        {"answer of station 5", 0x25, Reply("%\xA5%"), true, -91, ""},
        {"any byte 45", 0x25, Reply("%{%"), true, '{', ""},
        {"0xFF is -1", 0x5F, Reply("_\xFF_"), true, -1, ""},
        {"0x80", 0x20, Reply(" \x80 "), true, -128, ""},
        {"0x7F", 0x20, Reply(" \x7F "), true, 127, ""},
        {"no answer", 0x25, Reply(""), false, 0, ":  Address number: 5  {  }"},
        {"45 bytes only", 0x25, Reply("%\x01}"), false, 0, ":  Address number: 5  %  }"},
        {"another station", 0x25, Reply("&\x01&"), false, 0, ":  Address number: 5  &  &"},
        {"station 0", 0x20, Reply(""), false, 0, ":  Address number: 0  {  }"},
        // 0 and the other control bytes would cut or break the log line.
        {"a 0 byte", 0x25, Reply(std::string("%\x01\0", 3)), false, 0, ":  Address number: 5  %  \\x00"},
        {"line feed and DEL", 0x25, Reply("\n\x01\x7F"), false, 0, ":  Address number: 5  \\x0A  \\x7F"},
        {"0x1F shown, 0x80 kept", 0x25, Reply("\x1F\x01\x80"), false, 0, ":  Address number: 5  \\x1F  \x80"},
    };
    for (const Case& c : cases) {
        const ReplyCheck r = CheckReplyBlock(c.address, reinterpret_cast<const std::uint8_t*>(c.reply.data()));
        EXPECT_EQ(c.accepted, r.accepted) << c.what;
        EXPECT_EQ(c.address - 32, r.station) << c.what;
        if (c.accepted)
            EXPECT_EQ(c.input, r.input) << c.what;
        else
            EXPECT_EQ(c.logTail, r.logTail) << c.what;
    }
}

// A request heard on the line and the answer bytes that came in time: the
// master's block is its echo, those bytes and the fill.
TEST(Frames, HeardReplyIsCheckedAsTheMastersBlock)
{
    std::uint8_t request[kRequestSize];
    BuildHeader(request, AddressByte(5), 0x05);
    std::memset(request + kHeaderSize, ' ', kTextSize);
    struct Case {
        const char* what;
        std::string answer;
        bool accepted;
        std::int32_t input;
        std::string logTail;
    } cases[] = {
        {"whole answer", "%\xA5%", true, -91, ""},
        {"bytes past the block are not read", "%\x01%%%", true, 1, ""},
        {"no answer", "", false, 0, ":  Address number: 5  {  }"},
        {"short", "%\x01", false, 0, ":  Address number: 5  %  }"},
        {"another station's address", "&\x01&", false, 0, ":  Address number: 5  &  &"},
        {"one address garbled", "p\x05%", false, 0, ":  Address number: 5  p  %"},
    };
    for (const Case& c : cases) {
        const ReplyCheck r =
            CheckHeardReply(request, reinterpret_cast<const std::uint8_t*>(c.answer.data()), c.answer.size());
        EXPECT_EQ(c.accepted, r.accepted) << c.what;
        EXPECT_EQ(5, r.station) << c.what;
        if (c.accepted)
            EXPECT_EQ(c.input, r.input) << c.what;
        else
            EXPECT_EQ(c.logTail, r.logTail) << c.what;
    }
}

TEST(Panels, Rules)
{
    EXPECT_EQ(5, OutputValueAfterClick(OutputValueAfterClick(0, 0, true), 2, true));
    EXPECT_EQ(4, OutputValueAfterClick(5, 0, false));
    EXPECT_EQ(0, OutputValueAfterClick(4, 2, false));
    EXPECT_EQ(0x7F, OutputValueAfterClick(0x1FF, 7, false));  // clears every bit above 7 too

    std::array<std::string, 4> labels{"5", "X", "7", "X"};
    EXPECT_FALSE(StationFree("5", labels, 2));
    EXPECT_TRUE(StationFree("5", labels, 1));  // rebinding to its own station
    EXPECT_TRUE(StationFree("6", labels, 2));

    for (std::uint16_t key : {8, 13, 27, 0, 31})
        EXPECT_EQ(0, FilterLineKey(key)) << key;
    for (std::uint16_t key : {32, 65, 0x2E})
        EXPECT_EQ(key, FilterLineKey(key)) << key;

    const char* expected[8] = {"I0=1", "I1=0", "I2=1", "I3=0", "I4=0", "I5=1", "I6=0", "I7=1"};
    for (int bit = 0; bit < 8; ++bit)
        EXPECT_EQ(expected[bit], InputLabelText(bit, 0xA5));
}

#include "protocol/Frames.h"

#include <cstring>

namespace vorlan::protocol {

const char kReplyFill[kReplySize + 1] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{|}";
const char kStopText[kTextSize + 1] = "VORLAN stopped                          ";

static_assert(sizeof kReplyFill == 48, "reply fill is 47 characters");
static_assert(sizeof kStopText == 41, "stop text is 40 characters");

void BuildHeader(std::uint8_t header[kHeaderSize], std::uint8_t address, std::uint8_t output)
{
    header[0] = 0x0A;
    header[1] = 0x0A;
    header[2] = address;
    header[3] = output;
}

void BuildTextFromLines(char text[kTextSize + 1], const std::string& line1, const std::string& line2)
{
    std::string block = line1;
    while (block.size() < 20)
        block += ' ';
    block += line2;
    while (block.size() < kTextSize)
        block += ' ';
    std::memcpy(text, block.data(), kTextSize);
    text[kTextSize] = '\0';
}

void BuildTextFromStation(char text[kTextSize + 1], const std::string& lcdText)
{
    std::string block = lcdText.substr(0, kTextSize);
    block.resize(kTextSize, ' ');
    std::memcpy(text, block.data(), kTextSize);
    text[kTextSize] = '\0';
}

bool AnswerHeard(const std::uint8_t reply[kReplySize])
{
    return std::memcmp(reply + kEchoSize, kReplyFill + kEchoSize, kReplySize - kEchoSize) != 0;
}

std::string LogByte(std::uint8_t b)
{
    if (b >= 0x20 && b != 0x7F)
        return std::string(1, static_cast<char>(b));
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("\\x") + kHex[b >> 4] + kHex[b & 0x0F];
}

ReplyCheck CheckReplyBlock(std::uint8_t address, const std::uint8_t reply[kReplySize])
{
    ReplyCheck r;
    r.station = static_cast<std::int8_t>(address) - 32;
    r.accepted = reply[44] == address && reply[46] == address;
    r.input = static_cast<std::int8_t>(reply[45]);
    r.logTail =
        ":  Address number: " + std::to_string(r.station) + "  " + LogByte(reply[44]) + "  " + LogByte(reply[46]);
    return r;
}

ReplyCheck CheckHeardReply(const std::uint8_t request[kEchoSize], const std::uint8_t* answer, std::size_t count)
{
    std::uint8_t block[kReplySize];
    std::memcpy(block, kReplyFill, kReplySize);
    std::memcpy(block, request, kEchoSize);
    if (count > kReplySize - kEchoSize)
        count = kReplySize - kEchoSize;
    if (count > 0)
        std::memcpy(block + kEchoSize, answer, count);
    return CheckReplyBlock(request[2], block);
}

} // namespace vorlan::protocol

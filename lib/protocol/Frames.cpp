#include "protocol/Frames.h"

#include <cstring>

namespace vorlan::protocol {

const char kReplyFill[kReplySize + 1] = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{|}";
const char kStopText[kTextSize + 1] = "VORLAN stopped                          ";

static_assert(sizeof kReplyFill == kReplySize + 1, "reply fill is 47 characters");
static_assert(sizeof kStopText == kTextSize + 1, "stop text is 40 characters");

void BuildHeader(std::uint8_t header[kHeaderSize], std::uint8_t address, std::uint8_t output)
{
    header[0] = kFrameStart;
    header[1] = kFrameStart;
    header[2] = address;
    header[3] = output;
}

void BuildTextFromLines(char text[kTextSize + 1], const std::string& line1, const std::string& line2)
{
    std::string block = line1;
    while (block.size() < kLineSize)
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
    return std::memcmp(reply + kRequestSize, kReplyFill + kRequestSize, kReplySize - kRequestSize) != 0;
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
    const std::uint8_t* answer = reply + kRequestSize;
    r.station = static_cast<std::int8_t>(address) - kFirstAddress;
    r.accepted = answer[0] == address && answer[2] == address;
    r.input = static_cast<std::int8_t>(answer[1]);
    r.logTail =
        ":  Address number: " + std::to_string(r.station) + "  " + LogByte(answer[0]) + "  " + LogByte(answer[2]);
    return r;
}

ReplyCheck CheckHeardReply(const std::uint8_t request[kRequestSize], const std::uint8_t* answer, std::size_t count)
{
    std::uint8_t block[kReplySize];
    std::memcpy(block, kReplyFill, kReplySize);
    std::memcpy(block, request, kRequestSize);
    if (count > kReplySize - kRequestSize)
        count = kReplySize - kRequestSize;
    if (count > 0)
        std::memcpy(block + kRequestSize, answer, count);
    return CheckReplyBlock(request[2], block);
}

std::string Request::Line1() const
{
    return std::string(reinterpret_cast<const char*>(&bytes[kHeaderSize]), kLineSize);
}

std::string Request::Line2() const
{
    return std::string(reinterpret_cast<const char*>(&bytes[kHeaderSize + kLineSize]), kLineSize);
}

bool Request::IsStop() const
{
    return Output() == 0 && std::memcmp(&bytes[kHeaderSize], kStopText, kTextSize) == 0;
}

Request MakeRequest(int station, std::uint8_t output, const std::string& text)
{
    Request r;
    BuildHeader(r.bytes.data(), AddressByte(station), output);
    char block[kTextSize + 1];
    BuildTextFromStation(block, text);
    std::memcpy(&r.bytes[kHeaderSize], block, kTextSize);
    return r;
}

} // namespace vorlan::protocol

// The master's frame builders and reply check on any bytes: any 47-byte
// reply, any address byte, any LCD text.
//
// Input: address byte, output byte, 47 reply bytes, then the text; a 0 byte
// in the text splits line 1 from line 2.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bus/Frames.h"

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

// The block must be the given prefix of wanted, then spaces to 40.
void RequireBlock(const char text[kTextSize + 1], const std::string& wanted)
{
    Require(text[kTextSize] == '\0');
    for (std::size_t i = 0; i < kTextSize; ++i)
        Require(text[i] == (i < wanted.size() ? wanted[i] : ' '));
}

void CheckBuilders(std::uint8_t address, std::uint8_t output, const std::string& text)
{
    std::uint8_t header[kHeaderSize];
    BuildHeader(header, address, output);
    Require(header[0] == 0x0A && header[1] == 0x0A && header[2] == address && header[3] == output);

    // Sentinels past the end catch a write beyond the 41 bytes.
    char block[kTextSize + 8];
    std::memset(block, '#', sizeof block);
    BuildTextFromStation(block, text);
    RequireBlock(block, text.substr(0, kTextSize));
    Require(block[kTextSize + 1] == '#');

    const std::size_t split = text.find('\0');
    const std::string line1 = text.substr(0, split);
    const std::string line2 = split == std::string::npos ? std::string() : text.substr(split + 1);
    std::memset(block, '#', sizeof block);
    BuildTextFromLines(block, line1, line2);
    // Line 2 starts at column 20, or right behind a longer line 1.
    std::string wanted = line1;
    if (wanted.size() < 20)
        wanted.resize(20, ' ');
    RequireBlock(block, (wanted + line2).substr(0, kTextSize));
    Require(block[kTextSize + 1] == '#');
}

void CheckReply(std::uint8_t address, const std::uint8_t* reply)
{
    const ReplyCheck r = CheckReplyBlock(address, reply);
    Require(r.accepted == (reply[44] == address && reply[46] == address));
    Require(r.station == static_cast<std::int8_t>(address) - 32);
    Require(r.input == static_cast<std::int8_t>(reply[45]));
    const std::string tail =
        ":  Address number: " + std::to_string(r.station) + "  " + LogByte(reply[44]) + "  " + LogByte(reply[46]);
    Require(r.logTail == tail);

    // The engine fills the buffer with kReplyFill before it reads: an answer
    // cut short anywhere is refused for every station 0..63.
    if (address >= AddressByte(0) && address <= AddressByte(63)) {
        for (std::size_t got = 0; got < kReplySize; ++got) {
            std::uint8_t part[kReplySize];
            std::memcpy(part, kReplyFill, kReplySize);
            std::memcpy(part, reply, got);
            Require(!CheckReplyBlock(address, part).accepted);
        }
    }

    // A station's proper answer behind any echo is accepted with its input.
    std::uint8_t good[kReplySize];
    std::memcpy(good, reply, kReplySize);
    good[44] = good[46] = address;
    const ReplyCheck g = CheckReplyBlock(address, good);
    Require(g.accepted && g.input == static_cast<std::int8_t>(reply[45]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 + kReplySize)
        return -1;  // not worth keeping in the corpus
    const std::uint8_t address = data[0];
    const std::uint8_t output = data[1];
    const std::uint8_t* reply = data + 2;
    const std::string text(reinterpret_cast<const char*>(data + 2 + kReplySize), size - 2 - kReplySize);
    CheckBuilders(address, output, text);
    CheckReply(address, reply);
    return 0;
}

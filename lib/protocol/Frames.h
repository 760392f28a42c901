#pragma once
// What travels on the line: the request's header and text block, the block
// the master reads back and its reply check, and a request as a listener or
// a station sees it.
#include <array>
#include <cstdint>
#include <string>

#include "protocol/Wire.h"

namespace vorlan::protocol {

// 44 times "x", then "{|}": no address byte equals the last three, so a
// missing or short answer is always rejected.
extern const char kReplyFill[kReplySize + 1];
// "VORLAN stopped" and 26 spaces: with output byte 0, a stop request.
extern const char kStopText[kTextSize + 1];

void BuildHeader(std::uint8_t header[kHeaderSize], std::uint8_t address, std::uint8_t output);

// Line 1 padded to 20, line 2 right behind it, the whole padded to 40; first 40 sent.
void BuildTextFromLines(char text[kTextSize + 1], const std::string& line1, const std::string& line2);
// A station's LcdText entry: its first 40 characters; a shorter entry is padded
// with spaces, as a station showing two lines of 20 expects.
void BuildTextFromStation(char text[kTextSize + 1], const std::string& lcdText);

struct ReplyCheck {
    bool accepted = false;
    int station = 0;            // address byte (signed) - 32
    std::int32_t input = 0;     // byte 45, sign-extended
    std::string logTail;        // ":  Address number: n  " + byte 44 + "  " + byte 46, each as LogByte shows it
};

// True when any byte of the station answer (the last three) left the fill:
// something answered, whether or not the check accepts it.
bool AnswerHeard(const std::uint8_t reply[kReplySize]);

// One answer byte as the error log shows it: itself, or, for 0 and the other
// control bytes, which would cut the line short or break it, "\x" and two
// hex digits.
std::string LogByte(std::uint8_t b);

// Accepts the reply when bytes 44 and 46 both equal the request's address byte.
ReplyCheck CheckReplyBlock(std::uint8_t address, const std::uint8_t reply[kReplySize]);

// The check of a request as a listener heard it on the line, with the answer
// bytes that came within the master's read window: the master's own read
// gives back the echo of its request, then those bytes, and the rest of its
// block keeps the fill.
ReplyCheck CheckHeardReply(const std::uint8_t request[kRequestSize], const std::uint8_t* answer, std::size_t count);

// A request as it was on the line.
struct Request {
    std::array<std::uint8_t, kRequestSize> bytes{};

    std::uint8_t Address() const { return bytes[2]; }
    int Station() const { return bytes[2] - kFirstAddress; }
    std::uint8_t Output() const { return bytes[3]; }
    std::string Line1() const;
    std::string Line2() const;
    // Output 0 and the stop text.
    bool IsStop() const;
};

// Builds a request the way the master builds one from a station's text.
Request MakeRequest(int station, std::uint8_t output, const std::string& text);

}  // namespace vorlan::protocol

#pragma once
// What travels on the line: request header, text block, reply block, the reply check.
#include <cstdint>
#include <string>

namespace vorlan::protocol {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kTextSize = 40;
constexpr std::size_t kReplySize = 47;
constexpr std::size_t kEchoSize = kHeaderSize + kTextSize;

// 44 times "x", then "{|}": no address byte equals the last three, so a
// missing or short answer is always rejected.
extern const char kReplyFill[kReplySize + 1];
// "VORLAN stopped" and 26 spaces, sent as the text of a stop request.
extern const char kStopText[kTextSize + 1];

inline std::uint8_t AddressByte(int station) { return static_cast<std::uint8_t>(station + 32); }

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
ReplyCheck CheckHeardReply(const std::uint8_t request[kEchoSize], const std::uint8_t* answer, std::size_t count);

} // namespace vorlan::protocol

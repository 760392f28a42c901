#pragma once
// The trace line's parts that the simulator and the line monitor share:
// "station=N out=0xXX line1=\"...\" line2=\"...\"" of a request, quoted
// bytes, and the "HH:MM:SS.mmm" local-time stamp.
#include <cstdint>
#include <string>

#include "protocol/Frames.h"

namespace vorlan::protocol {

// Printable ASCII as is, '"' and '\' escaped with '\', any other byte as
// \xHH (or as byteFormat, a printf format of the byte, says).
std::string Quote(const std::string& bytes, const char* byteFormat = "\\x%02X");
// "0x" and two hex digits of the low byte.
std::string Hex2(unsigned v);

std::string RequestTraceText(const Request& r);
// A wall-clock time in ms since 1970, as local time.
std::string TraceTimeStamp(std::int64_t epochMs);

}  // namespace vorlan::protocol

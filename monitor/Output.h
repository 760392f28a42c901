#pragma once
// The monitor's outputs: the decoded trace (the simulator's line format),
// CSV and JSON lines.
#include <cstdint>
#include <string>
#include <vector>

#include "decode/Decoder.h"

namespace vorlan::monitor {

// The monitor is written in the decoder's terms.
using namespace decode;

enum class Kind { Request, LateAnswer };

// "0x25 0xA5 0x25"
std::string HexList(const std::uint8_t* data, std::size_t count);
// "25A525"
std::string HexRun(const std::uint8_t* data, std::size_t count);
std::string JsonString(const std::string& bytes);
std::string CsvField(const std::string& text);

// The trace's lines for an exchange: the request in the simulator's format
// (stamp, station, output, lines, outcome, STOP) with the quiet time and the
// latency behind it, then one "# flag: ..." line per problem found. A late
// answer gets a "# late answer: ..." line and its flags.
std::vector<std::string> TraceLines(Kind kind, const Exchange& ex, const Verdict& v, const std::string& stamp);
std::string GarbageTraceLine(const Garbage& g, const std::string& stamp);

extern const char kCsvHeader[];
std::string CsvRow(Kind kind, const Exchange& ex, const Verdict& v, const std::string& stamp);
std::string CsvGarbageRow(const Garbage& g, const std::string& stamp);

std::string JsonExchange(Kind kind, const Exchange& ex, const Verdict& v, const std::string& stamp);
std::string JsonGarbage(const Garbage& g, const std::string& stamp);

} // namespace vorlan::monitor

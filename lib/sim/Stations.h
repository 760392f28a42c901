#pragma once
// The stations on the simulated line: who is present, what each answers,
// the faults it can be told to show, and what it was last sent.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Frames.h"

namespace vorlan::sim {

enum class Fault { None, Silent, WrongAddr, Short, Garbled, Late };

const char* FaultName(Fault f);
std::optional<Fault> ParseFault(const std::string& name);

// Delay of a `late` answer: well past the master's 200 ms read window.
constexpr int kLateAnswerMs = 300;

struct Station {
    bool present = false;
    Fault fault = Fault::None;
    std::uint8_t input = 0;
    unsigned requests = 0;
    unsigned stops = 0;
    int lastOutput = -1; // -1: never sent anything
    std::string line1;   // 20 bytes as received, empty until the first request
    std::string line2;
};

// What the line carries back for one request.
struct Response {
    std::vector<std::uint8_t> echo;   // the master's own request, heard back
    std::vector<std::uint8_t> answer; // the station's answer, possibly empty
    int delayMs = 0;                  // the answer follows the echo after this
    std::string outcome;              // the trace's last field
};

class Stations {
public:
    // Stations 1 to 8 present; every station n answers input byte n.
    Stations();

    // Applies one request: records it for the addressed station and says what
    // the line returns. Every request is recorded, present station or not:
    // the line carries it either way.
    Response Handle(const protocol::Request& r);

    Station& At(int n) { return stations_[static_cast<std::size_t>(n)]; }
    const Station& At(int n) const { return stations_[static_cast<std::size_t>(n)]; }

    // Forgets counters and last values; presence, faults and inputs stay.
    void ClearRecords();

    // "station=5 present=1 fault=none inputs=0xA5 requests=12 stops=0 output=0x05 line1=\"...\" line2=\"...\""
    std::string StateLine(int n) const;

private:
    std::array<Station, protocol::kStationCount> stations_;
};

// The answer bytes a station with this fault gives (empty for silent).
std::vector<std::uint8_t> AnswerBytes(std::uint8_t address, std::uint8_t input, Fault fault);

// "5=0xA5,7=255" -> (station, input) pairs.
std::optional<std::vector<std::pair<int, std::uint8_t>>> ParseInputList(const std::string& text);

} // namespace vorlan::sim

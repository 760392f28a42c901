#pragma once
// Statistics per station and for the line, in memory that does not grow with
// the length of the run.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "decode/Decoder.h"

namespace vorlan::monitor {

// The monitor is written in the decoder's terms.
using namespace decode;

// Whole milliseconds from 0 to `limit`; larger values count in the top bin.
// Min and max are exact, the median to the millisecond below the limit.
class MsHistogram {
public:
    explicit MsHistogram(std::int64_t limit) : limit_(limit) {}
    void Add(std::int64_t ms);
    std::uint64_t Count() const { return count_; }
    std::int64_t Min() const { return min_; }
    std::int64_t Max() const { return max_; }
    std::int64_t Median() const;

private:
    std::int64_t limit_;
    std::vector<std::uint32_t> bins_; // allocated at the first value
    std::uint64_t count_ = 0;
    std::int64_t min_ = 0;
    std::int64_t max_ = 0;
};

struct StationStats {
    std::uint64_t requests = 0;
    std::uint64_t stops = 0;
    std::uint64_t answers = 0;   // requests that got answer bytes, late ones included
    std::uint64_t noAnswer = 0;
    std::uint64_t rejected = 0;  // answers the master's check refuses
    std::uint64_t late = 0;      // answers begun after the latest end of the master's read
    std::uint64_t borderline = 0; // answers the master reads or not, by its clock
    int lastOutput = -1;
    int lastInput = -1;
    std::string line1, line2;    // the last LCD text, as sent
    MsHistogram latency{kLateAnswerLimitMs};
};

struct LineStats {
    std::uint64_t bytes = 0;
    std::uint64_t requests = 0;
    std::uint64_t answers = 0;
    std::uint64_t garbageRuns = 0;
    std::uint64_t garbageBytes = 0;
    std::uint64_t shortQuiet = 0;
    std::uint64_t late = 0;
    std::uint64_t borderline = 0;
    std::uint64_t rejected = 0;
    // Between two polls (stop requests aside) of the same station.
    MsHistogram cyclePeriod{60000};
};

class Stats {
public:
    void OnBytes(std::uint64_t count) { line_.bytes += count; }
    void OnExchange(const Exchange& ex, const Verdict& v);
    // A late answer to an exchange already counted without one.
    void OnLateAnswer(const Exchange& ex, const Verdict& v);
    void OnGarbage(const Garbage& g);

    const StationStats& Station(int n) const { return stations_[static_cast<std::size_t>(n)]; }
    const LineStats& Line() const { return line_; }

    // The table for people: one row per station heard, then the line totals.
    std::string Table() const;
    // One JSON object (no line end): {"type":"stats","t":..,"line":{..},"stations":[..]}.
    std::string Json(std::uint64_t nowMs) const;

private:
    void CountAnswer(StationStats& st, const Exchange& ex, const Verdict& v);

    std::array<StationStats, protocol::kStationCount> stations_;
    std::array<std::int64_t, protocol::kStationCount> lastPoll_{};
    std::array<bool, protocol::kStationCount> polled_{};
    LineStats line_;
};

} // namespace vorlan::monitor

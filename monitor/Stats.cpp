#include "Stats.h"

#include <algorithm>
#include <cstdio>

#include "Output.h"
#include "protocol/Trace.h"

namespace vorlan::monitor {

void MsHistogram::Add(std::int64_t ms)
{
    if (ms < 0)
        ms = 0;
    if (bins_.empty())
        bins_.assign(static_cast<std::size_t>(limit_) + 1, 0);
    ++bins_[static_cast<std::size_t>(std::min(ms, limit_))];
    min_ = count_ == 0 ? ms : std::min(min_, ms);
    max_ = count_ == 0 ? ms : std::max(max_, ms);
    ++count_;
}

std::int64_t MsHistogram::Median() const
{
    if (count_ == 0)
        return 0;
    // The lower median: the value at place (count - 1) / 2, counted from 0.
    const std::uint64_t want = (count_ - 1) / 2;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
        seen += bins_[i];
        if (seen > want)
            return std::min(static_cast<std::int64_t>(i), max_);
    }
    return max_;
}

void Stats::CountAnswer(StationStats& st, const Exchange& ex, const Verdict& v)
{
    ++st.answers;
    ++line_.answers;
    st.latency.Add(ex.latencyMs);
    if (v.late) {
        ++st.late;
        ++line_.late;
    }
    if (v.result == Result::Borderline) {
        ++st.borderline;
        ++line_.borderline;
    }
    if (v.result == Result::Rejected) {
        ++st.rejected;
        ++line_.rejected;
    }
    if (v.input >= 0)
        st.lastInput = v.input;
}

void Stats::OnExchange(const Exchange& ex, const Verdict& v)
{
    const int n = ex.request.Station();
    StationStats& st = stations_[static_cast<std::size_t>(n)];
    ++st.requests;
    ++line_.requests;
    const bool stop = ex.request.IsStop();
    if (stop)
        ++st.stops;
    st.lastOutput = ex.request.Output();
    st.line1 = ex.request.Line1();
    st.line2 = ex.request.Line2();
    if (v.shortQuiet)
        ++line_.shortQuiet;
    if (ex.answerCount == 0)
        ++st.noAnswer;
    else
        CountAnswer(st, ex, v);
    if (!stop) {
        const std::size_t i = static_cast<std::size_t>(n);
        const std::int64_t start = static_cast<std::int64_t>(ex.start);
        if (polled_[i])
            line_.cyclePeriod.Add(start - lastPoll_[i]);
        polled_[i] = true;
        lastPoll_[i] = start;
    }
}

void Stats::OnLateAnswer(const Exchange& ex, const Verdict& v)
{
    StationStats& st = stations_[static_cast<std::size_t>(ex.request.Station())];
    if (st.noAnswer > 0)
        --st.noAnswer;
    CountAnswer(st, ex, v);
}

void Stats::OnGarbage(const Garbage& g)
{
    ++line_.garbageRuns;
    line_.garbageBytes += g.count;
}

namespace {

std::string Byte(int v)
{
    return v < 0 ? std::string("-") : protocol::Hex2(static_cast<unsigned>(v));
}

std::string Latency(const MsHistogram& h)
{
    if (h.Count() == 0)
        return "-";
    return std::to_string(h.Min()) + "/" + std::to_string(h.Median()) + "/" + std::to_string(h.Max());
}

std::string Plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string Stats::Table() const
{
    std::string out =
        "station requests stops answers no-answer rejected  late border  out   in   latency ms min/med/max  LCD text\n";
    char row[256];
    for (int n = 0; n < protocol::kStationCount; ++n) {
        const StationStats& st = Station(n);
        if (st.requests == 0)
            continue;
        std::snprintf(row, sizeof row, "%7d %8llu %5llu %7llu %9llu %8llu %5llu %6llu  %-4s  %-4s %-22s ", n,
                      static_cast<unsigned long long>(st.requests), static_cast<unsigned long long>(st.stops),
                      static_cast<unsigned long long>(st.answers), static_cast<unsigned long long>(st.noAnswer),
                      static_cast<unsigned long long>(st.rejected), static_cast<unsigned long long>(st.late),
                      static_cast<unsigned long long>(st.borderline), Byte(st.lastOutput).c_str(),
                      Byte(st.lastInput).c_str(), Latency(st.latency).c_str());
        out += row;
        out += protocol::Quote(st.line1) + " " + protocol::Quote(st.line2) + "\n";
    }
    const LineStats& l = line_;
    out += "line: " + Plural(l.bytes, "byte", "bytes") + ", " +
           Plural(l.requests + l.answers, "frame", "frames") + " (" + Plural(l.requests, "request", "requests") +
           ", " + Plural(l.answers, "answer", "answers") + "), garbage: " + Plural(l.garbageRuns, "run", "runs") +
           " of " + Plural(l.garbageBytes, "byte", "bytes") + "\n";
    out += "flags: " + std::to_string(l.shortQuiet) + " short quiet, " + std::to_string(l.late) + " late, " +
           std::to_string(l.borderline) + " borderline, " + std::to_string(l.rejected) + " rejected; cycle period: ";
    if (l.cyclePeriod.Count() == 0)
        out += "-\n";
    else
        out += std::to_string(l.cyclePeriod.Median()) + " ms (median; min " + std::to_string(l.cyclePeriod.Min()) +
               ", max " + std::to_string(l.cyclePeriod.Max()) + ")\n";
    return out;
}

std::string Stats::Json(std::uint64_t nowMs) const
{
    auto num = [](std::uint64_t v) { return std::to_string(v); };
    auto hist = [](const MsHistogram& h) {
        if (h.Count() == 0)
            return std::string("null");
        return "{\"min\":" + std::to_string(h.Min()) + ",\"median\":" + std::to_string(h.Median()) +
               ",\"max\":" + std::to_string(h.Max()) + ",\"count\":" + std::to_string(h.Count()) + "}";
    };
    auto byte = [](int v) { return v < 0 ? std::string("null") : std::to_string(v); };
    const LineStats& l = line_;
    std::string s = "{\"type\":\"stats\",\"t\":" + num(nowMs) + ",\"line\":{\"bytes\":" + num(l.bytes) +
                    ",\"frames\":" + num(l.requests + l.answers) + ",\"requests\":" + num(l.requests) +
                    ",\"answers\":" + num(l.answers) + ",\"garbage_runs\":" + num(l.garbageRuns) +
                    ",\"garbage_bytes\":" + num(l.garbageBytes) + ",\"short_quiet\":" + num(l.shortQuiet) +
                    ",\"late\":" + num(l.late) + ",\"borderline\":" + num(l.borderline) +
                    ",\"rejected\":" + num(l.rejected) + ",\"cycle_period_ms\":" + hist(l.cyclePeriod) +
                    "},\"stations\":[";
    bool first = true;
    for (int n = 0; n < protocol::kStationCount; ++n) {
        const StationStats& st = Station(n);
        if (st.requests == 0)
            continue;
        s += first ? "" : ",";
        first = false;
        s += "{\"station\":" + std::to_string(n) + ",\"requests\":" + num(st.requests) + ",\"stops\":" + num(st.stops) +
             ",\"answers\":" + num(st.answers) + ",\"no_answer\":" + num(st.noAnswer) +
             ",\"rejected\":" + num(st.rejected) + ",\"late\":" + num(st.late) +
             ",\"borderline\":" + num(st.borderline) + ",\"last_output\":" + byte(st.lastOutput) +
             ",\"last_input\":" + byte(st.lastInput) + ",\"line1\":" + JsonString(st.line1) +
             ",\"line2\":" + JsonString(st.line2) + ",\"latency_ms\":" + hist(st.latency) + "}";
    }
    return s + "]}";
}

} // namespace vorlan::monitor

#include "Output.h"

#include <cstdio>

#include "protocol/Trace.h"

namespace vorlan::monitor {

namespace {

const char kHex[] = "0123456789ABCDEF";

std::string Outcome(const Exchange& ex, const Verdict& v)
{
    if (ex.answerCount == 0)
        return "no answer";
    const std::string in = v.input >= 0 ? "in=" + protocol::Hex2(static_cast<unsigned>(v.input))
                                        : "answer=" + HexList(ex.answer.data(), ex.answerCount);
    if (v.late)
        return in + " after " + std::to_string(ex.latencyMs) + " ms (late)";
    if (v.result == Result::Borderline)
        return in + " after " + std::to_string(ex.latencyMs) + " ms (borderline)";
    if (v.result == Result::Rejected)
        return "answer=" + HexList(ex.answer.data(), ex.answerCount) + " (" + v.reason + ")";
    return in;
}

std::vector<std::string> FlagNames(const Verdict& v)
{
    std::vector<std::string> flags;
    if (v.shortQuiet)
        flags.emplace_back("short-quiet");
    if (v.late)
        flags.emplace_back("late");
    if (v.result == Result::Borderline)
        flags.emplace_back("borderline");
    if (v.result == Result::Rejected)
        flags.emplace_back("rejected");
    return flags;
}

std::string Station(const Exchange& ex)
{
    return "station=" + std::to_string(ex.request.Station());
}

// `why` leads the note on the master's read.
std::string LatencyFlag(const Exchange& ex, const std::string& why)
{
    return "# flag: " + Station(ex) + " answered " + std::to_string(ex.latencyMs) + " ms after its request (" + why +
           "the master's read ends " + std::to_string(kReadEndMinMs) + " to " + std::to_string(kReadEndMaxMs) +
           " ms after it)";
}

} // namespace

std::string HexList(const std::uint8_t* data, std::size_t count)
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            s += ' ';
        s += protocol::Hex2(data[i]);
    }
    return s;
}

std::string HexRun(const std::uint8_t* data, std::size_t count)
{
    std::string s;
    s.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        s += kHex[data[i] >> 4];
        s += kHex[data[i] & 0x0F];
    }
    return s;
}

std::string JsonString(const std::string& bytes)
{
    return protocol::Quote(bytes, "\\u%04X");
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string s = "\"";
    for (char c : text) {
        if (c == '"')
            s += '"';
        s += c;
    }
    return s + "\"";
}

std::vector<std::string> TraceLines(Kind kind, const Exchange& ex, const Verdict& v, const std::string& stamp)
{
    std::vector<std::string> lines;
    if (kind == Kind::LateAnswer) {
        lines.push_back(stamp + " # late answer: " + Station(ex) + " " + Outcome(ex, v));
    } else {
        std::string line = stamp + " " + protocol::RequestTraceText(ex.request) + " " + Outcome(ex, v);
        if (ex.request.IsStop())
            line += " STOP";
        line += " quiet=" + (ex.quietMs < 0 ? std::string("-") : std::to_string(ex.quietMs));
        if (ex.answerCount > 0)
            line += " latency=" + std::to_string(ex.latencyMs);
        lines.push_back(line);
        if (v.shortQuiet)
            lines.push_back(stamp + " # flag: quiet time " + std::to_string(ex.quietMs) + " ms before " + Station(ex) +
                            " (below " + std::to_string(protocol::kQuietMs) + " ms)");
    }
    if (v.late)
        lines.push_back(stamp + " " + LatencyFlag(ex, "late: "));
    if (v.result == Result::Borderline)
        lines.push_back(stamp + " " + LatencyFlag(ex, "borderline, read or not by the master's clock: "));
    if (v.result == Result::Rejected && !v.late)
        lines.push_back(stamp + " # flag: " + Station(ex) + " answer rejected by the master's check (" + v.reason + ")");
    return lines;
}

std::string GarbageTraceLine(const Garbage& g, const std::string& stamp)
{
    std::string line = stamp + " # garbage: " + std::to_string(g.count) + (g.count == 1 ? " byte: " : " bytes: ") +
                       HexList(g.shown.data(), g.shown.size());
    if (g.count > g.shown.size())
        line += " ...";
    return line;
}

const char kCsvHeader[] =
    "time_ms,time,kind,station,output,stop,line1,line2,quiet_ms,answer,input,latency_ms,result,flags,garbage_count,garbage";

std::string CsvRow(Kind kind, const Exchange& ex, const Verdict& v, const std::string& stamp)
{
    std::string flags;
    for (const std::string& f : FlagNames(v))
        flags += (flags.empty() ? "" : " ") + f;
    std::string row = std::to_string(kind == Kind::LateAnswer ? ex.answerTimes[0] : ex.start) + "," + stamp + ",";
    row += kind == Kind::LateAnswer ? "late-answer," : "request,";
    row += std::to_string(ex.request.Station()) + "," + std::to_string(ex.request.Output()) + ",";
    row += std::string(ex.request.IsStop() ? "1" : "0") + ",";
    row += CsvField(ex.request.Line1()) + "," + CsvField(ex.request.Line2()) + ",";
    row += (ex.quietMs < 0 ? std::string() : std::to_string(ex.quietMs)) + ",";
    row += HexRun(ex.answer.data(), ex.answerCount) + ",";
    row += (v.input < 0 ? std::string() : std::to_string(v.input)) + ",";
    row += (ex.answerCount == 0 ? std::string() : std::to_string(ex.latencyMs)) + ",";
    row += std::string(ResultName(v.result)) + "," + flags + ",,";
    return row;
}

std::string CsvGarbageRow(const Garbage& g, const std::string& stamp)
{
    return std::to_string(g.start) + "," + stamp + ",garbage,,,,,,,,,,,," + std::to_string(g.count) + "," +
           HexRun(g.shown.data(), g.shown.size());
}

std::string JsonExchange(Kind kind, const Exchange& ex, const Verdict& v, const std::string& stamp)
{
    std::string s = "{\"type\":";
    s += kind == Kind::LateAnswer ? "\"late-answer\"" : "\"request\"";
    s += ",\"t\":" + std::to_string(kind == Kind::LateAnswer ? ex.answerTimes[0] : ex.start);
    s += ",\"time\":\"" + stamp + "\"";
    s += ",\"station\":" + std::to_string(ex.request.Station());
    s += ",\"output\":" + std::to_string(ex.request.Output());
    s += std::string(",\"stop\":") + (ex.request.IsStop() ? "true" : "false");
    s += ",\"line1\":" + JsonString(ex.request.Line1());
    s += ",\"line2\":" + JsonString(ex.request.Line2());
    s += ",\"quiet_ms\":" + (ex.quietMs < 0 ? std::string("null") : std::to_string(ex.quietMs));
    s += ",\"answer\":\"" + HexRun(ex.answer.data(), ex.answerCount) + "\"";
    s += ",\"input\":" + (v.input < 0 ? std::string("null") : std::to_string(v.input));
    s += ",\"latency_ms\":" + (ex.answerCount == 0 ? std::string("null") : std::to_string(ex.latencyMs));
    s += ",\"result\":\"" + std::string(ResultName(v.result)) + "\"";
    s += ",\"flags\":[";
    const std::vector<std::string> flags = FlagNames(v);
    for (std::size_t i = 0; i < flags.size(); ++i)
        s += (i ? ",\"" : "\"") + flags[i] + "\"";
    return s + "]}";
}

std::string JsonGarbage(const Garbage& g, const std::string& stamp)
{
    return "{\"type\":\"garbage\",\"t\":" + std::to_string(g.start) + ",\"time\":\"" + stamp +
           "\",\"count\":" + std::to_string(g.count) + ",\"bytes\":\"" + HexRun(g.shown.data(), g.shown.size()) + "\"}";
}

} // namespace vorlan::monitor

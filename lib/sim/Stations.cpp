#include "sim/Stations.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace vorlan::sim {

namespace {

const char* const kFaultNames[] = {"none", "silent", "wrongaddr", "short", "garbled", "late"};

std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!text.empty() && text.back() == sep)
        parts.emplace_back();
    return parts;
}

std::string AnswerText(const std::vector<std::uint8_t>& bytes)
{
    std::string s = "answer=";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += Hex2(bytes[i]);
    }
    return s;
}

} // namespace

const char* FaultName(Fault f)
{
    return kFaultNames[static_cast<int>(f)];
}

std::optional<Fault> ParseFault(const std::string& name)
{
    for (int i = 0; i < 6; ++i)
        if (name == kFaultNames[i])
            return static_cast<Fault>(i);
    return std::nullopt;
}

std::string Hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFFu);
    return buf;
}

std::string Quote(const std::string& bytes, const char* byteFormat)
{
    std::string s = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, byteFormat, c);
            s += buf;
        }
    }
    return s + "\"";
}

std::string RequestTraceText(const Request& r)
{
    return "station=" + std::to_string(r.Station()) + " out=" + Hex2(r.Output()) + " line1=" + Quote(r.Line1()) +
           " line2=" + Quote(r.Line2());
}

std::string TraceTimeStamp(std::int64_t epochMs)
{
    const std::time_t secs = static_cast<std::time_t>(epochMs / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &secs);
#else
    localtime_r(&secs, &local);
#endif
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(epochMs % 1000));
    return buf;
}

std::vector<std::uint8_t> AnswerBytes(std::uint8_t address, std::uint8_t input, Fault fault)
{
    switch (fault) {
    case Fault::Silent:
        return {};
    case Fault::WrongAddr: {
        // The next station's address, wrapping inside 32..95.
        const std::uint8_t other = static_cast<std::uint8_t>(
            kFirstAddress + (address - kFirstAddress + 1) % kStationCount);
        return {other, input, other};
    }
    case Fault::Short:
        return {address, input};
    case Fault::Garbled:
        return {static_cast<std::uint8_t>(address ^ 0x55), input, static_cast<std::uint8_t>(address ^ 0x55)};
    case Fault::None:
    case Fault::Late:
        break;
    }
    return {address, input, address};
}

Stations::Stations()
{
    for (int n = 0; n < kStationCount; ++n) {
        Station& st = stations_[static_cast<std::size_t>(n)];
        st.present = n >= 1 && n <= 8;
        st.input = static_cast<std::uint8_t>(n);
    }
}

Response Stations::Handle(const Request& r)
{
    Response resp;
    resp.echo.assign(r.bytes.begin(), r.bytes.end());
    Station& st = At(r.Station());
    ++st.requests;
    if (r.IsStop())
        ++st.stops;
    st.lastOutput = r.Output();
    st.line1 = r.Line1();
    st.line2 = r.Line2();

    if (!st.present) {
        resp.outcome = "no answer";
        return resp;
    }
    resp.answer = AnswerBytes(r.Address(), st.input, st.fault);
    switch (st.fault) {
    case Fault::None:
        resp.outcome = "in=" + Hex2(st.input);
        break;
    case Fault::Silent:
        resp.outcome = "no answer (silent)";
        break;
    case Fault::Late:
        resp.delayMs = kLateAnswerMs;
        resp.outcome = "in=" + Hex2(st.input) + " after " + std::to_string(kLateAnswerMs) + " ms (late)";
        break;
    default:
        resp.outcome = AnswerText(resp.answer) + " (" + FaultName(st.fault) + ")";
        break;
    }
    return resp;
}

void Stations::ClearRecords()
{
    for (Station& st : stations_) {
        st.requests = 0;
        st.stops = 0;
        st.lastOutput = -1;
        st.line1.clear();
        st.line2.clear();
    }
}

std::string Stations::StateLine(int n) const
{
    const Station& st = At(n);
    std::string s = "station=" + std::to_string(n);
    s += " present=" + std::string(st.present ? "1" : "0");
    s += " fault=" + std::string(FaultName(st.fault));
    s += " inputs=" + Hex2(st.input);
    s += " requests=" + std::to_string(st.requests);
    s += " stops=" + std::to_string(st.stops);
    s += " output=" + (st.lastOutput < 0 ? std::string("none") : Hex2(static_cast<unsigned>(st.lastOutput)));
    s += " line1=" + Quote(st.line1);
    s += " line2=" + Quote(st.line2);
    return s;
}

std::optional<long> ParseNumber(const std::string& text, long max)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < 0 || v > max)
        return std::nullopt;
    return v;
}

std::optional<std::vector<int>> ParseStationList(const std::string& text)
{
    std::vector<int> out;
    if (text.empty())
        return out;
    for (const std::string& item : Split(text, ',')) {
        const auto dash = item.find('-');
        if (dash == std::string::npos) {
            const auto n = ParseNumber(item, kStationCount - 1);
            if (!n)
                return std::nullopt;
            out.push_back(static_cast<int>(*n));
            continue;
        }
        const auto a = ParseNumber(item.substr(0, dash), kStationCount - 1);
        const auto b = ParseNumber(item.substr(dash + 1), kStationCount - 1);
        if (!a || !b || *a > *b)
            return std::nullopt;
        for (long n = *a; n <= *b; ++n)
            out.push_back(static_cast<int>(n));
    }
    return out;
}

std::optional<std::vector<std::pair<int, std::uint8_t>>> ParseInputList(const std::string& text)
{
    std::vector<std::pair<int, std::uint8_t>> out;
    if (text.empty())
        return out;
    for (const std::string& item : Split(text, ',')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const auto n = ParseNumber(item.substr(0, eq), kStationCount - 1);
        const auto v = ParseNumber(item.substr(eq + 1), 255);
        if (!n || !v)
            return std::nullopt;
        out.emplace_back(static_cast<int>(*n), static_cast<std::uint8_t>(*v));
    }
    return out;
}

} // namespace vorlan::sim

#include "sim/Stations.h"

#include "protocol/Parse.h"
#include "protocol/Trace.h"

namespace vorlan::sim {

using namespace protocol;

namespace {

const char* const kFaultNames[] = {"none", "silent", "wrongaddr", "short", "garbled", "late"};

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

std::optional<std::vector<std::pair<int, std::uint8_t>>> ParseInputList(const std::string& text)
{
    std::vector<std::pair<int, std::uint8_t>> out;
    if (text.empty())
        return out;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto eq = item.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        const auto n = ParseNumber(item.substr(0, eq), kStationCount - 1);
        const auto v = ParseNumber(item.substr(eq + 1), 255);
        if (!n || !v)
            return std::nullopt;
        out.emplace_back(static_cast<int>(*n), static_cast<std::uint8_t>(*v));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

} // namespace vorlan::sim

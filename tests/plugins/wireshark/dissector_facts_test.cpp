// The dissector cannot include the C++ headers, so it restates the line's and
// the record's facts in Lua: each must be the libraries' own, and a fact the
// Lua file names without a counterpart here fails too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "decode/Decoder.h"
#include "decode/Pcapng.h"
#include "protocol/Wire.h"

namespace {

using namespace vorlan;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `local A, B = 1, 0x2` lines: upper-case names with numbers.
std::map<std::string, long> NumberConstants(const std::string& lua)
{
    std::map<std::string, long> out;
    const std::regex line(
        R"(^local ([A-Z][A-Z0-9_]*(?:, [A-Z][A-Z0-9_]*)*) = ([-0-9A-Fa-fx]+(?:, [-0-9A-Fa-fx]+)*)\s*$)");
    std::istringstream in(lua);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        std::istringstream names(m[1].str()), values(m[2].str());
        std::string name, value;
        while (std::getline(names, name, ',') && std::getline(values, value, ',')) {
            name.erase(0, name.find_first_not_of(' '));
            value.erase(0, value.find_first_not_of(' '));
            out[name] = std::stol(value, nullptr, 0);
        }
    }
    return out;
}

// `local NAME = { [K] = "v", ... }`, K a number or one of the constants.
std::map<long, std::string> Table(const std::string& lua, const std::string& name,
                                  const std::map<std::string, long>& constants)
{
    std::map<long, std::string> out;
    std::smatch m;
    if (!std::regex_search(lua, m, std::regex("\nlocal " + name + R"( = \{([^}]*)\})")))
        return out;
    const std::string body = m[1].str();
    const std::regex entry(R"re(\[([A-Z0-9_]+)\] = "([^"]*)")re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[1].str();
        const auto c = constants.find(key);
        out[c != constants.end() ? c->second : std::stol(key)] = (*it)[2].str();
    }
    return out;
}

long N(decode::FrameKind k)
{
    return static_cast<long>(k);
}
long N(decode::FrameReason r)
{
    return static_cast<long>(r);
}
long N(decode::Result r)
{
    return static_cast<long>(r);
}

}  // namespace

TEST(Dissector, FactsAreTheLibrariesOwn)
{
    const std::string lua = ReadText(VORLAN_DISSECTOR);
    ASSERT_FALSE(lua.empty()) << VORLAN_DISSECTOR;
    const std::map<std::string, long> constants = NumberConstants(lua);

    const std::map<std::string, long> facts = {
        {"VERSION", decode::kFrameVersion},
        {"HEADER", static_cast<long>(decode::kFrameHeader)},
        {"REQUEST", N(decode::FrameKind::Request)},
        {"ANSWER", N(decode::FrameKind::Answer)},
        {"GARBAGE", N(decode::FrameKind::Garbage)},
        {"ACCEPTED", N(decode::Result::Accepted)},
        {"REJECTED", N(decode::Result::Rejected)},
        {"BORDERLINE", N(decode::Result::Borderline)},
        {"NO_ANSWER", N(decode::Result::NoAnswer)},
        {"NOT_READ", N(decode::Result::NotRead)},
        {"FLAG_SHORT_QUIET", decode::kFlagShortQuiet},
        {"FLAG_LATE", decode::kFlagLate},
        {"FLAG_LATE_ANSWER", decode::kFlagLateAnswer},
        {"FRAME_START", protocol::kFrameStart},
        {"HEADER_SIZE", static_cast<long>(protocol::kHeaderSize)},
        {"LINE_SIZE", static_cast<long>(protocol::kLineSize)},
        {"REQUEST_SIZE", static_cast<long>(protocol::kRequestSize)},
        {"ANSWER_SIZE", static_cast<long>(protocol::kAnswerSize)},
        {"FIRST_ADDRESS", protocol::kFirstAddress},
        {"LAST_ADDRESS", protocol::kLastAddress},
        {"STATION_COUNT", protocol::kStationCount},
        {"MIN_QUIET_MS", static_cast<long>(protocol::kQuietMs)},
        {"READ_END_MIN_MS", static_cast<long>(decode::kReadEndMinMs)},
        {"READ_END_MAX_MS", static_cast<long>(decode::kReadEndMaxMs)},
    };
    for (const auto& [name, value] : facts) {
        const auto it = constants.find(name);
        ASSERT_NE(it, constants.end()) << name << " is not defined in " << VORLAN_DISSECTOR;
        EXPECT_EQ(it->second, value) << name;
    }
    for (const auto& [name, value] : constants)
        EXPECT_TRUE(facts.count(name)) << name << " = " << value << " in the dissector has no counterpart here";

    const std::map<long, std::string> results = Table(lua, "RESULT", constants);
    for (decode::Result r : {decode::Result::Accepted, decode::Result::Rejected, decode::Result::Borderline,
                             decode::Result::NoAnswer, decode::Result::NotRead})
        EXPECT_EQ(results.count(N(r)) ? results.at(N(r)) : "(none)", decode::ResultName(r));
    EXPECT_EQ(results.size(), 5u);

    const std::map<long, std::string> kinds = Table(lua, "KIND", constants);
    EXPECT_EQ(kinds, (std::map<long, std::string>{{N(decode::FrameKind::Request), "request"},
                                                  {N(decode::FrameKind::Answer), "answer"},
                                                  {N(decode::FrameKind::Garbage), "garbage"}}));
    // The reasons as the monitor's verdicts name them; "garbled" stands for any other.
    const std::map<long, std::string> reasons = Table(lua, "REASON", constants);
    EXPECT_EQ(reasons, (std::map<long, std::string>{{N(decode::FrameReason::None), ""},
                                                    {N(decode::FrameReason::Late), "late"},
                                                    {N(decode::FrameReason::Short), "short"},
                                                    {N(decode::FrameReason::WrongAddress), "wrong address"},
                                                    {N(decode::FrameReason::Other), "garbled"}}));
}

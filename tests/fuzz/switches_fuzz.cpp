// The server's command-line switch matcher on any parameters.
//
// Input: parameters separated by '\n'.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bus/ServerRules.h"

using namespace serverrules;

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

const char* const kSwitches[] = {"REGSERVER", "UNREGSERVER", "AUTOMATION", "EMBEDDING"};

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// What a switch is: '-' or '/', then the name, ASCII letters in any case,
// nothing more. Other bytes (UTF-8, NUL) must match exactly.
bool IsSwitch(const std::string& param, const std::string& name)
{
    if (param.size() != name.size() + 1 || (param[0] != '-' && param[0] != '/'))
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (AsciiUpper(param[i + 1]) != name[i])
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> params;
    std::string cur;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            params.push_back(cur);
            cur.clear();
        } else {
            cur += static_cast<char>(data[i]);
        }
    }
    params.push_back(cur);

    bool has[4] = {};
    for (const std::string& p : params) {
        for (int s = 0; s < 4; ++s) {
            const bool match = MatchesSwitch(p, kSwitches[s]);
            Require(match == IsSwitch(p, kSwitches[s]));
            has[s] = has[s] || match;
        }
        // The name's case does not matter either.
        std::string lower = kSwitches[0];
        for (char& c : lower)
            c = static_cast<char>(c - 'A' + 'a');
        Require(MatchesSwitch(p, lower.c_str()) == MatchesSwitch(p, kSwitches[0]));
    }
    for (int s = 0; s < 4; ++s)
        Require(HasSwitch(params, kSwitches[s]) == has[s]);

    // First applicable row wins, whatever else the line holds.
    const ServerAction action = ChooseServerAction(params);
    const ServerAction wanted = has[0]            ? ServerAction::Register
                                : has[1]          ? ServerAction::Unregister
                                : has[2] || has[3] ? ServerAction::Serve
                                                   : ServerAction::RegisterAndServe;
    Require(action == wanted);
    Require(KeepsRunning(action) == (!has[0] && !has[1]));
    // Only a program that COM started for automation quits on its last unlock.
    Require(QuitOnUnlock(0, true, params) == has[2]);
    Require(!QuitOnUnlock(1, true, params) && !QuitOnUnlock(0, false, params));
    return 0;
}

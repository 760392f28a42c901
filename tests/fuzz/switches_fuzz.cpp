// The server's command-line switch matcher on any parameters.
//
// Input: parameters separated by '\n'.
//
// Held to what a switch is for its users, not to the matcher's own rule: a
// switch matches whatever the case of its letters and whichever of '-' and
// '/' leads it, and what follows a matched switch on the line takes nothing
// from it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ServerRules.h"

using namespace vorlan::engine::serverrules;

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

const char* const kSwitches[] = {"RegServer", "UnregServer", "Automation", "Embedding"};

// Everything the line decides.
struct Decision {
    bool has[4];
    ServerAction action;
    bool quits;
    bool operator==(const Decision& o) const
    {
        for (int s = 0; s < 4; ++s)
            if (has[s] != o.has[s])
                return false;
        return action == o.action && quits == o.quits;
    }
};

Decision Decide(const std::vector<std::string>& params)
{
    Decision d{};
    for (int s = 0; s < 4; ++s)
        d.has[s] = HasSwitch(params, kSwitches[s]);
    d.action = ChooseServerAction(params);
    d.quits = QuitOnUnlock(0, true, params);
    return d;
}

// The other spelling of a parameter: ASCII letters' case flipped where the
// mask says, a leading '-' made '/' and the other way round.
std::string Respelled(const std::string& p, std::uint32_t mask)
{
    std::string r = p;
    for (std::size_t i = 0; i < r.size(); ++i) {
        const char c = r[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (letter && (mask >> (i % 32) & 1))
            r[i] = static_cast<char>(c ^ 0x20);
    }
    if (!r.empty() && (r[0] == '-' || r[0] == '/'))
        r[0] = r[0] == '-' ? '/' : '-';
    return r;
}

std::uint32_t Mask(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t m = 0x9e3779b9u;
    for (std::size_t i = 0; i < size; ++i)
        m = (m ^ data[i]) * 16777619u;
    return m;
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
    const std::uint32_t mask = Mask(data, size);
    const Decision line = Decide(params);

    // Each switch, spelled any way a user may, leads a line of anything.
    for (int s = 0; s < 4; ++s) {
        const std::string spelled = Respelled(std::string("-") + kSwitches[s], mask >> s);
        for (const std::string& sw : {spelled, Respelled(spelled, ~mask)}) {
            Require(MatchesSwitch(sw, kSwitches[s]));
            std::vector<std::string> withSwitch = {sw};
            withSwitch.insert(withSwitch.end(), params.begin(), params.end());
            Require(HasSwitch(withSwitch, kSwitches[s]));
        }
    }

    std::vector<std::string> respelled;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        const std::string q = Respelled(p, mask + static_cast<std::uint32_t>(i));
        respelled.push_back(q);
        for (int s = 0; s < 4; ++s) {
            const char* name = kSwitches[s];
            const bool match = MatchesSwitch(p, name);
            // Case and prefix, of the parameter or of the name, change nothing.
            Require(MatchesSwitch(q, name) == match);
            Require(MatchesSwitch(p, Respelled(name, mask).c_str()) == match);
            if (!match)
                continue;
            // What follows a matched switch takes nothing from it: the line
            // cut right behind it decides the same with any text after it
            // that is no switch (a parameter that does not start with '-' or
            // '/'), and as the whole line when the tail holds no switch.
            const std::vector<std::string> head(params.begin(), params.begin() + static_cast<long>(i) + 1);
            const Decision cut = Decide(head);
            Require(cut.has[s] && line.has[s]);
            std::vector<std::string> plain = head;
            bool tailHasSwitch = false;
            for (std::size_t j = i + 1; j < params.size(); ++j) {
                plain.push_back("x" + params[j]);
                for (const char* other : kSwitches)
                    tailHasSwitch = tailHasSwitch || MatchesSwitch(params[j], other);
            }
            Require(Decide(plain) == cut);
            if (!tailHasSwitch)
                Require(cut == line);
        }
    }
    Require(Decide(respelled) == line);
    return 0;
}

#pragma once
// What the bench programs share: their command lines and the spread of a set
// of samples.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "protocol/Parse.h"

namespace bench {

// "HOST:PORT" as the programs read it, with a port of 1..65535.
inline bool ParseEndpoint(const std::string& text, vorlan::protocol::Endpoint* out)
{
    const auto ep = vorlan::protocol::ParseEndpoint(text);
    if (!ep || ep->port == 0)
        return false;
    *out = *ep;
    return true;
}

// Reads "--NAME VALUE" pairs from argv[first] on into the string that
// `targets` names for each. Returns -1 to go on, 0 after --help (usage
// printed), 2 on an unknown option or a missing value (reason printed).
inline int ReadOptions(int argc, char** argv, int first, const char* program, const char* usage,
                       const std::map<std::string, std::string*>& targets)
{
    for (int i = first; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        const auto target = name.compare(0, 2, "--") == 0 ? targets.find(name.substr(2)) : targets.end();
        if (target == targets.end() || i + 1 >= argc) {
            std::fprintf(stderr, "%s: %s %s\n%s", program, target == targets.end() ? "unknown option" : "no value for",
                         name.c_str(), usage);
            return 2;
        }
        *target->second = argv[++i];
    }
    return -1;
}

// The nearest-rank q-quantile (0..1) of samples, sorted here; 0 when empty.
template <typename T>
T Quantile(std::vector<T>& samples, double q)
{
    if (samples.empty())
        return T{};
    std::sort(samples.begin(), samples.end());
    std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(samples.size()) + 0.999999);
    rank = std::min(std::max<std::size_t>(rank, 1), samples.size());
    return samples[rank - 1];
}

}  // namespace bench

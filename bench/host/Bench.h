#pragma once
// What the bench programs share: "ADDR:PORT" on their command lines and the
// spread of a set of samples.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct Endpoint {
    std::string host;
    int port = 0;
};

// False on a missing colon or a port outside 1..65535.
inline bool ParseEndpoint(const std::string& text, Endpoint* out)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || end == text.c_str() + colon + 1 || port < 1 || port > 65535)
        return false;
    out->host = text.substr(0, colon);
    out->port = static_cast<int>(port);
    return true;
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

#include "protocol/Parse.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "protocol/Wire.h"

namespace vorlan::protocol {

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits at sep; a trailing sep leaves an empty last part, which no item accepts.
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

std::optional<long> Station(const std::string& text)
{
    return ParseNumber(Trim(text), kStationCount - 1);
}

}  // namespace

std::optional<long> ParseNumber(const std::string& text, long max)
{
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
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
    if (Trim(text).empty())
        return out;
    for (const std::string& item : Split(text, ',')) {
        const auto dash = item.find('-');
        if (dash == std::string::npos) {
            const auto n = Station(item);
            if (!n)
                return std::nullopt;
            out.push_back(static_cast<int>(*n));
            continue;
        }
        const auto a = Station(item.substr(0, dash));
        const auto b = Station(item.substr(dash + 1));
        if (!a || !b || *a > *b)
            return std::nullopt;
        for (long n = *a; n <= *b; ++n)
            out.push_back(static_cast<int>(n));
    }
    return out;
}

std::uint64_t StationMask(const std::vector<int>& stations)
{
    std::uint64_t mask = 0;
    for (int n : stations)
        if (IsStation(n))
            mask |= std::uint64_t{1} << n;
    return mask;
}

std::string StationListText(std::uint64_t mask)
{
    std::string text;
    for (int n = 0; n < kStationCount;) {
        if (!(mask >> n & 1)) {
            ++n;
            continue;
        }
        int last = n;
        while (last + 1 < kStationCount && (mask >> (last + 1) & 1))
            ++last;
        if (!text.empty())
            text += ',';
        text += std::to_string(n);
        if (last > n)
            text += '-' + std::to_string(last);
        n = last + 1;
    }
    return text;
}

std::optional<Endpoint> ParseEndpoint(const std::string& text)
{
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        return std::nullopt;
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 9)
        return std::nullopt;
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    const long p = std::strtol(port.c_str(), nullptr, 10);
    if (p > 65535)
        return std::nullopt;
    return Endpoint{host, static_cast<int>(p)};
}

}  // namespace vorlan::protocol

#include "protocol/Trace.h"

#include <cstdio>
#include <ctime>

namespace vorlan::protocol {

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

}  // namespace vorlan::protocol

#include "Log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace vorlan::gateway {

void Log(Level level, int station, const std::string& text)
{
    // Debug lines (each Modbus client coming and going) only when asked.
    static const bool debug = std::getenv("VORLAN_GATEWAY_DEBUG") != nullptr;
    if (level == Level::Debug && !debug)
        return;
    static const char* const kNames[] = {"debug", "info", "warning", "error"};
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string line = std::string(stamp) + "." + std::to_string(1000 + ms).substr(1) + "Z " +
                       kNames[static_cast<int>(level)];
    if (station >= 0)
        line += " station=" + std::to_string(station);
    line += " " + text + "\n";
    // One write: lines of threads logging at once do not interleave.
    const ssize_t done = write(2, line.data(), line.size());
    (void)done;
}

}  // namespace vorlan::gateway

#pragma once
// Log lines on standard error: time, level, station (when one is concerned),
// text. One line per call, whole even when threads log at once.
#include <string>

namespace vorlan::gateway {

enum class Level { Debug, Info, Warning, Error };

void Log(Level level, int station, const std::string& text);
inline void Log(Level level, const std::string& text) { Log(level, -1, text); }

}  // namespace vorlan::gateway

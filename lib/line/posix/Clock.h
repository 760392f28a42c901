#pragma once
// POSIX clocks beside SystemTickClock (line/TickClock.h).
#include "line/TickClock.h"

namespace vorlan::line {

// The same tick count, whose waits sleep out their remaining time instead
// of spinning: for a program that runs the line unattended next to other
// work (the gateway), where a spinning poll thread would burn a core. A wait
// still lasts at least its time: the sleep never outlasts what is left.
TickClock& SleepingTickClock();

} // namespace vorlan::line

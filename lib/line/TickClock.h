#pragma once
// The millisecond tick count every busy wait of the line timing spins on.
#include <cstdint>

namespace vorlan::line {

class TickClock {
public:
    virtual ~TickClock() = default;
    virtual std::uint32_t Now() = 0;
    // Called inside a wait with the milliseconds still to go: a clock may
    // give the processor away for at most that long. The default keeps
    // spinning, as the line timing on Windows does.
    virtual void Idle(std::uint32_t /*left*/) {}
};

// Waits until the tick count has advanced by at least `ms` (wrap-around
// safe), reading the clock between its Idle calls.
inline void SpinFor(TickClock& clock, std::uint32_t ms)
{
    const std::uint32_t start = clock.Now();
    for (std::uint32_t gone; (gone = clock.Now() - start) < ms;)
        clock.Idle(ms - gone);
}

// The system's clock: GetTickCount on Windows, a monotonic clock elsewhere.
TickClock& SystemTickClock();

} // namespace vorlan::line

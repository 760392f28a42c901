#pragma once
// The millisecond tick count every busy wait of the line timing spins on.
#include <cstdint>

class TickClock {
public:
    virtual ~TickClock() = default;
    virtual std::uint32_t Now() = 0;
};

// Busy-waits until the tick count has advanced by at least `ms`
// (wrap-around safe). The line timing relies on spinning, not sleeping.
inline void SpinFor(TickClock& clock, std::uint32_t ms)
{
    const std::uint32_t start = clock.Now();
    while (clock.Now() - start < ms) {
    }
}

// The system's clock: GetTickCount on Windows, a monotonic clock elsewhere.
TickClock& SystemTickClock();

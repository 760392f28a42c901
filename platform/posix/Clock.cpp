// The host's tick count: milliseconds of the monotonic clock, wrapping at 32 bits
// like GetTickCount.
#include "bus/TickClock.h"

#include <time.h>

namespace {

class MonotonicTickClock : public TickClock {
public:
    std::uint32_t Now() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);
    }
};

} // namespace

TickClock& SystemTickClock()
{
    static MonotonicTickClock clock;
    return clock;
}

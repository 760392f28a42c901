// The host's tick count: milliseconds of the monotonic clock, wrapping at 32 bits
// like GetTickCount.
#include "line/posix/Clock.h"

#include <cerrno>
#include <time.h>

namespace vorlan::line {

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

class SleepingClock : public MonotonicTickClock {
public:
    void Idle(std::uint32_t left) override
    {
        // `left` whole milliseconds of sleep move the tick count on by at
        // least `left`; the wait reads the clock again after it.
        timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

} // namespace

TickClock& SystemTickClock()
{
    static MonotonicTickClock clock;
    return clock;
}

TickClock& SleepingTickClock()
{
    static SleepingClock clock;
    return clock;
}

} // namespace vorlan::line

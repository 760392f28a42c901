// The line timing spins on the system's millisecond tick count.
#include <windows.h>

#include "line/TickClock.h"

namespace vorlan::line {

namespace {
class Win32TickClock : public TickClock {
public:
    std::uint32_t Now() override { return GetTickCount(); }
};
}  // namespace

TickClock& SystemTickClock()
{
    static Win32TickClock clock;
    return clock;
}

} // namespace vorlan::line

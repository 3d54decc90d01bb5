#include "common/monotonic_clock.h"

#include <windows.h>

namespace {

// Read on first use (the frequency is fixed at boot), and not in a
// function-local static: its guard would allocate on that first camera update.
double ticksPerSecond = 0.0;

}  // namespace

std::int64_t ClockTicks()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double ClockTicksPerSecond()
{
    if (ticksPerSecond == 0.0) {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        ticksPerSecond = frequency.QuadPart > 0 ? static_cast<double>(frequency.QuadPart) : 1.0;
    }
    return ticksPerSecond;
}

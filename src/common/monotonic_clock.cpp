#include "common/monotonic_clock.h"

#include <windows.h>

std::int64_t ClockTicks()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double ClockTicksPerSecond()
{
    // Read once: the frequency is fixed at boot.
    static const double ticksPerSecond = [] {
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        return frequency.QuadPart > 0 ? static_cast<double>(frequency.QuadPart) : 1.0;
    }();
    return ticksPerSecond;
}

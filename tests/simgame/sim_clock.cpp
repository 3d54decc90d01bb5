/*
 * Answers the plugin's two performance-counter imports from one process-wide Clock, whose time
 * stands still between calls to Advance however often it is read.
 */
#include "sim_clock.h"

#include <cmath>

#include "sim_imports.h"

namespace sim {
namespace {

BOOL WINAPI SimQueryPerformanceCounter(LARGE_INTEGER* count)
{
    count->QuadPart = Clock::Get().Read();
    return TRUE;
}

BOOL WINAPI SimQueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = Clock::Get().ticksPerSecond();
    return TRUE;
}

}  // namespace

Clock& Clock::Get()
{
    static Clock clock;
    return clock;
}

bool Clock::InstallIn(HMODULE plugin)
{
    const void* counter = RedirectImport(plugin, "KERNEL32.dll", "QueryPerformanceCounter",
                                         reinterpret_cast<const void*>(&SimQueryPerformanceCounter));
    const void* frequency = RedirectImport(plugin, "KERNEL32.dll", "QueryPerformanceFrequency",
                                           reinterpret_cast<const void*>(&SimQueryPerformanceFrequency));
    return counter != nullptr && frequency != nullptr;
}

void Clock::Advance(double seconds)
{
    // Each call rounds to whole ticks on its own: at 10 MHz, 1/144 s adds 69444 ticks, so 144 such
    // frames make 9999936, not 10000000.
    m_ticks += static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(m_ticksPerSecond)));
}

}  // namespace sim

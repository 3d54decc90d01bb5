/*
 * Holds a timed thread on one CPU, turns performance-counter ticks into nanoseconds, and reduces
 * repeated samples to their median.
 */
#include "timing.h"

#include <windows.h>

#include <algorithm>

namespace bench {

int PinThisThread()
{
    DWORD_PTR processMask = 0;
    DWORD_PTR systemMask = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
    int cpu = 0;
    for (int bit = 0; bit < 64; ++bit) {
        // The last set bit wins: mask 0b1011 gives CPU 3.
        if ((processMask >> bit) & 1) cpu = bit;
    }
    SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    return cpu;
}

double NowNs()
{
    // Worked out on the first call only; 10,000,000 ticks per second gives 100 ns per tick.
    static const double nsPerTick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * nsPerTick;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    double median = values[middle];
    if (values.size() % 2 == 0) {
        // nth_element leaves nothing larger before the middle, so the largest there is the lower
        // middle value: {4, 1, 3, 2} gives (3 + 2) / 2 = 2.5.
        median = (median + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle))) / 2;
    }
    return median;
}

}  // namespace bench

// Timing for the benchmark: the timed thread pinned to one CPU, a
// monotonic clock in nanoseconds, and the median of repeated samples.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// Pins the calling thread to the highest CPU the process may use and raises
// its priority; returns that CPU's number.
int PinThisThread();

// Nanoseconds of the performance counter.
double NowNs();

double Median(std::vector<double> values);

// Time per call of `run(i)` over `calls` calls, in ns.
template <typename Run>
double NsPerCall(Run&& run, int calls)
{
    const double start = NowNs();
    for (int i = 0; i < calls; ++i) {
        run(i);
    }
    return (NowNs() - start) / calls;
}

}  // namespace bench

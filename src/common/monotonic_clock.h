// The platform's performance counter: a monotonic clock fine enough to time
// the intervals between the game's camera updates.
#pragma once

#include <cstdint>

// Now, in ticks of the counter.
std::int64_t ClockTicks();

// Ticks per second; fixed while the system runs.
double ClockTicksPerSecond();

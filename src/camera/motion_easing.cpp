#include "camera/motion_easing.h"

#include <algorithm>

double Smoothstep(double q)
{
    const double x = std::clamp(q, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

namespace {

// The frames of turning counted from the opening to `clock` frames into it:
// R · (x³ − x⁴/2) with x = clock / R inside the ramp (the integral of the
// smoothstep 3x² − 2x³), and R / 2 + (clock − R) beyond it.
double CountedSinceOpening(double clock)
{
    if (clock >= kTurnRampFrames) {
        return kTurnRampFrames / 2.0 + (clock - kTurnRampFrames);
    }
    const double x = std::max(clock, 0.0) / kTurnRampFrames;
    return kTurnRampFrames * x * x * x * (1.0 - x / 2.0);
}

}  // namespace

double TurnRampFrames(double rampClock, double frames)
{
    if (rampClock >= kTurnRampFrames) {
        return frames;
    }
    return CountedSinceOpening(rampClock + frames) - CountedSinceOpening(rampClock);
}

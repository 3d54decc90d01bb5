// The pace of the dialogue camera per camera update. The settings describe it
// at 60 updates a second: the FOV blend takes N updates, and each turn step
// covers 1/k of the remaining angle. Per update, that pace follows the game's
// frame rate. In time (bFrameRateIndependent), an update goes as far as the
// time since the last one takes at 60 updates a second: the same pace at any
// frame rate.
#pragma once

#include <cstdint>

// The reference rate the settings describe.
constexpr double kReferenceUpdatesPerSecond = 60.0;

// An interval taken in time counts as at least this and at most that: a
// loading screen, a pause or a hitch is never one giant step.
constexpr double kShortestInterval = 1.0 / 1000.0;
constexpr double kLongestInterval = 1.0 / 15.0;

// Seconds between the camera update at `nowTicks` and the one before it at
// `lastTicks` (or the dialogue event that began the blend), within the bounds
// above; an update with no time before it (0: the setting was switched on
// since) counts as one 60 Hz frame.
float UpdateInterval(std::int64_t lastTicks, std::int64_t nowTicks, double ticksPerSecond);

// How far one turn step goes.
struct TurnPace {
    float cameraSpeed;  // unscaled: the first-person turn record's rate
    float k;            // per update: a step covers 1/k of the remaining angle
    bool byFraction;    // in time, or on the turn's ramp: a step covers `fraction` of it
    float fraction;     //   instead, 1 - (1 - 1/k)^frames for the 60 Hz frames it counts,
    double toOneFrame;  //   and a step's size times this, 1 / (k * fraction), is the
                        //   step a 60 Hz frame would take from the same angle

    // The step out of a remaining angle difference.
    float Step(float remaining) const { return byFraction ? remaining * fraction : remaining / k; }
    // A step's size as it would be in a 60 Hz frame from the same remaining
    // angle, for the tests of a turn that has arrived: so a turn ends on the
    // same remaining angle at any frame rate, and on the ramp as after it.
    double AtOneFrame(float step) const
    {
        return byFraction ? static_cast<double>(step) * toOneFrame : static_cast<double>(step);
    }
};

// One step per update: k = cameraSpeed * 60 / 2000.
TurnPace PacePerUpdate(float cameraSpeed);

// ln(1 - 1/k) for the camera speed: the share of the remaining angle that one
// 60 Hz step leaves, as a logarithm. It depends on the speed alone, so the
// caller keeps it until the speed changes.
double LogShareLeftPerFrame(float cameraSpeed);

// One step for `seconds` of time, with LogShareLeftPerFrame(cameraSpeed).
TurnPace PaceInTime(float cameraSpeed, float seconds, double logShareLeftPerFrame);

// One step that counts `frames` 60 Hz frames (a step on the turn's ramp counts
// fewer than it runs for), with LogShareLeftPerFrame(cameraSpeed).
TurnPace PaceOverFrames(float cameraSpeed, double frames, double logShareLeftPerFrame);

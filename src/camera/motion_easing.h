// The eased motion of bEasedMotion: the curve the FOV blend follows from rest
// to rest, and the ramp that lets a turn build up to its pace. Both work from
// where the camera is at each update, so that switching the setting in the
// middle of a blend or a turn moves nothing by itself.
#pragma once

// The smoothstep of a blend's share of time still to run: q²(3 − 2q), for q
// from 1 (the blend starts) to 0 (it ends). An eased blend keeps, of the way
// still to go, Smoothstep(q after) / Smoothstep(q before) on each update, so
// the FOV at share q is target − (target − start) × Smoothstep(q): it leaves
// and reaches its targets with no speed at all, fastest half way.
double Smoothstep(double q);

// The turn's ramp, in 60 Hz frames of turning from the opening: over its
// first quarter second a turn step counts only part of the frames it runs
// for, the smoothstep of how far into the ramp it is, so the turn starts
// from rest. From the ramp's end on, each frame counts in full, as without
// the setting.
constexpr double kTurnRampFrames = 15.0;

// The frames of turning a step counts that runs `frames` 60 Hz frames
// (1 per update, or its seconds × 60 in time) from `rampClock` frames into
// the turn: the integral of the ramp's smoothstep over that stretch. It is
// `frames` itself once the step begins past the ramp's end.
double TurnRampFrames(double rampClock, double frames);

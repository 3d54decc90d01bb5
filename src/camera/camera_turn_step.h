// One turn step toward the speaker's look-at point.
#pragma once

#include "camera/frame_pace.h"

// A step at most this large (radians, compared as a double, as a step of a
// 60 Hz frame) is a turn that has arrived: the turning after the FOV blend
// ends on such a step unless bLockOn is set, and on the restricted
// first-person path a step within it counts as no yaw at all.
constexpr double kNegligibleTurnStep = 0.0005;

// Moves the view toward `speaker` by the share of the remaining heading and
// pitch difference that `pace` gives; returns the step's size in radians, or
// 0 when no look-at point can be computed (or the game's values it would work
// from are not finite).
float TurnCameraStep(void* speaker, const TurnPace& pace);

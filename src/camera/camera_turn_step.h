// One turn step toward the speaker's look-at point.
#pragma once

// Moves the view a fixed fraction of the way toward the speaker; returns the
// step size in radians, or 0 when no look-at point can be computed.
float TurnCameraStep();

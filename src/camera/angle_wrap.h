// Angle wrapping for the turn step. Finite angles wrap by repeated addition of
// +-2pi exactly as the game's own arithmetic does (bit-identical results);
// infinite, NaN or huge angles end in bounded time.
#pragma once

// Into [-pi, pi].
float WrapToPlusMinusPi(float angle);

// Into [0, 2pi].
float WrapToZeroTwoPi(float angle);

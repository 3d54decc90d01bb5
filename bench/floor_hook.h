// The least hook of the plugin's design, built only to measure against: a
// second copy of the game's camera-update routine whose call is turned into
// a call of a 14-byte jump entry leading to a body that only asks whether
// dialogue-camera work is pending before it tail-calls the game's function.
// Whatever the plugin's idle path costs beyond this floor is the price of its
// own code.
#pragma once

#include <cstdint>

#include "simgame/sim_code_sites.h"

namespace bench {

// Copies the game's camera-update routine so that its call lands on a site
// with the same alignment as the real one. Must run before the plugin
// patches the real site (the copy is taken from it).
void PlaceFloorRoutineCopy();

// Patches the copy's call through a jump entry of its own. Needs
// the copy in place; the plugin's blocks below the image may already exist.
void InstallFloorHook();

// Runs the copy (unpatched until InstallFloorHook) the way the game runs its
// camera-update routine.
std::uint64_t RunFloorCameraUpdate(std::uint64_t rdiValue, sim::RegisterSnapshot* after);

}  // namespace bench

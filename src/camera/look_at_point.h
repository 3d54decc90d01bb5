// Where the camera should look: the speaker's race node (neck or head), or a
// point three quarters up its bounding box.
#pragma once

#include <cstdint>

#include "host/game_objects.h"

// The skeleton node name looked at for a race form id.
const char* LookAtNodeNameForRace(std::uint32_t raceFormId);

// Vector from the camera position to the look-at point of target. False, with
// out untouched, when target is absent, not an actor, or has no loaded model.
bool ComputeLookVector(void* target, game::Vec3* out);

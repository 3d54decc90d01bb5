// Which of its views the player camera shows: the current camera state is
// its first-person state (entry 0) or its third-person state (entry 9).
#pragma once

#include <cstdint>

#include "host/game_objects.h"

// Whether the player camera exists and its current state is its state entry
// `id`. Pointer comparisons, not state ids; no current state is no view at
// all, even where the table has no entry.
inline bool CurrentViewIs(std::uint32_t id)
{
    const game::PlayerCamera camera = game::GetPlayerCamera();
    if (!camera) {
        return false;
    }
    void* const current = camera.currentState();
    return current != nullptr && current == camera.stateEntry(id);
}

inline bool IsFirstPersonView() { return CurrentViewIs(game::kFirstPersonStateId); }
inline bool IsThirdPersonView() { return CurrentViewIs(game::kThirdPersonStateId); }

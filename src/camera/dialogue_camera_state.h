// The one process-wide record of the dialogue camera, shared by the menu event
// handler and the per-frame hook bodies. Who writes what, by event:
//
//   dialogue menu closes       speaker = null (every closing, even an ignored one)
//   accepted open or close     fovBlendDone = false
//   accepted open              inDialogue, savedCameraStateId, speaker
//                              (dialogue_menu_event_handler.cpp)
//   blend start / step / end   blendFramesLeft, fovTarget1/2, fovBlendDone = true
//                              (fov_blend.cpp)
//   turning converged          speaker = null, fovBlendDone = false
//                              (camera_hooks.cpp, without bLockOn)
#pragma once

#include <cstdint>

#include "host/game_objects.h"

struct DialogueCameraState {
    void* speaker;                   // actor to turn toward; null = no turning
    std::int32_t blendFramesLeft;    // FOV blend frames still to run
    float fovTarget1;
    float fovTarget2;
    bool fovBlendDone;               // set on the frame that completes a blend
    std::int32_t savedCameraStateId; // 0 or 9, seen at the last actor dialogue open
    bool inDialogue;                 // an actor speaker was found at the last open
};

extern DialogueCameraState dialogueCameraState;

// Whether the player camera exists and its current state is its state entry
// `id`. Pointer comparisons, not state ids; no current state is no view at
// all, even where the table has no entry. Inline: the table-slot hook asks on
// every camera update of the game.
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

// The one process-wide record of the dialogue camera, shared by the menu event
// handler and the per-frame hook bodies.
#pragma once

#include <cstdint>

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

// Whether the player camera exists and its current state is its state entry 0
// (first person) or 9 (third person). Pointer comparisons, not state ids.
bool IsFirstPersonView();
bool IsThirdPersonView();

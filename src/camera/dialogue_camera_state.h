// The one process-wide record of the dialogue camera, kept between the
// game's calls. Only the two entry points the game drives read and write it,
// each field by one writer per event:
//
//   dialogue menu event (dialogue_menu_event_handler.cpp)
//     every closing, even an ignored one   speaker = null
//     accepted open or close               fovBlendDone = false, lastUpdateTicks = now in time;
//                                          fovTarget1/2, blendFramesLeft, blendSecondsLeft,
//                                          blendLength = a new blend
//     accepted open                        inDialogue, savedCameraStateId, speaker; turnRampClock = 0
//   camera update (camera_hooks.cpp)
//     each update with work                lastUpdateTicks = now in time, 0 per update
//     each blend frame                     blendFramesLeft, blendSecondsLeft = what is left
//     each update with a turn step         turnRampClock grows by the update's frames, up to the ramp's end
//     the blend's last frame               fovBlendDone = true
//     turning converged (without bLockOn)  speaker = null, fovBlendDone = false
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
    float blendSecondsLeft;          // the blend's time left, at 60 frames a second
    std::int64_t lastUpdateTicks;    // clock of the last update (or the dialogue event) in time; 0 = none
    std::int32_t blendLength;        // the updates the running blend started with
    double turnRampClock;            // 60 Hz frames of turning since the opening, up to kTurnRampFrames
};

extern DialogueCameraState dialogueCameraState;

/*
 * Gives the shared dialogue camera record its single definition.
 */
#include "camera/dialogue_camera_state.h"

// Starts all zero: no speaker, no blend running.
DialogueCameraState dialogueCameraState{};

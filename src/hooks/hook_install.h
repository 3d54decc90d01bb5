// Puts the hook bodies into the game's control flow, once, from the load entry.
// The caller chooses the variant and hands over the bodies; this folder knows
// only where and how the game is patched.
#pragma once

// Which game code the camera-move hook attaches to.
enum class CameraMoveHook {
    // The game's camera update call: a generated stub calls the body with
    // RCX = the game's RDI and DL = 0, then resumes after the call.
    CallSite,
    // Slot 3 of the two camera-state tables: the body takes the slot's place.
    TableSlots,
};

// False when a site or slot could not be written or the stub not generated;
// each failure is logged where it happens.
bool InstallCameraMoveHook(CameraMoveHook variant, const void* body);

// The look-flag stub, calling `body` with CL = the game's AL.
bool InstallLookHook(const void* body);

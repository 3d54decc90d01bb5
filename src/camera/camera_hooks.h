// Bodies the game runs through the hooks: the per-frame FOV blend and turn
// step, and the look-flag store.
#pragma once

#include <cstdint>

void AdvanceDialogueCamera();

// Where OnCameraMoveCall passes control: the game's camera update, or the
// function another plugin had already redirected the game's call to, which
// calls the game's in turn. Set before the call site is patched.
void ChainCameraUpdateTo(std::uintptr_t target);

// Entered from the camera-move stub (RCX = the game's RDI, DL = 0); tail-calls
// the camera update chained above and returns its result.
std::uintptr_t OnCameraMoveCall(void* first, std::uint8_t flag);

// Slot 3 of the two camera-state tables; forwards to the first-person or the
// other camera-state update and returns its result.
std::uintptr_t OnCameraMoveSlot(void* first, void* second);

// Entered from the look stub with the byte meant for the look flag; writes the
// flag and returns the byte written.
std::uint8_t DisablePlayerLook(std::uint8_t value);

// Bodies the game runs through the hooks: the per-frame FOV blend and turn
// step, and the look-flag store.
#pragma once

#include <cstddef>
#include <cstdint>

void AdvanceDialogueCamera();

// Where OnCameraMoveCall passes control: the game's camera update, or the
// function another plugin had already redirected the game's call to, which
// calls the game's in turn. Set before the call site is patched.
void ChainCameraUpdateTo(std::uintptr_t target);

// Entered from the camera-move stub in place of the game's camera update:
// with the game's RDI and a false flag when the game's own call led there,
// with what it passed when a plugin that redirected the call later calls it
// in turn. Tail-calls the camera update chained above with those arguments
// and returns its result to the caller.
std::uintptr_t OnCameraMoveCall(void* first, std::uint8_t flag);

// Where the body in slot 3 of camera-state table `table` passes control: the
// hook another plugin had put there, which calls the game's in turn, or 0 for
// the game's own update. Set before the slot is replaced.
void ChainCameraStateUpdateTo(std::size_t table, std::uintptr_t hook);

// The body for slot 3 of camera-state table `table` (kFirstPersonStateTable
// or kThirdPersonStateTable). It passes control, with the game's two
// arguments, to the hook chained for its table, else to the game's
// first-person update when the object is the player camera's first-person
// state and to the other update for any other object, and returns its result.
using CameraMoveSlotFn = std::uintptr_t (*)(void* state, void* second);
CameraMoveSlotFn CameraMoveSlotBody(std::size_t table);

// Entered from the look stub with the byte meant for the look flag; writes the
// flag and returns the byte written.
std::uint8_t DisablePlayerLook(std::uint8_t value);

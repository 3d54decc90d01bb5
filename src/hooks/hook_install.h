// Puts the hook bodies into the game's control flow, once, from the load entry.
#pragma once

// Call-site stub (bLegacyHook set) or camera-state table slots (clear).
// False when the branch write failed.
bool InstallCameraMoveHook();

// Look-flag stub. False when the branch write failed.
bool InstallLookHook();

// What the game code at the two patched sites holds, read before anything is
// written. Other plugins may have patched the same code, and a game build that
// reports the same runtime may hold other code there: only the game's own
// instructions, or a call another plugin redirected in the usual way, are
// patched over.
#pragma once

#include <cstdint>

struct PatchSites {
    // False when a site holds anything else; the line saying which site and
    // what it holds is logged, and nothing may be written at either site.
    bool usable;
    // Where the call at the camera-update call site goes: the game's camera
    // update, or the function another plugin redirected the call to (which
    // calls the game's in turn). Only read when the call site is patched.
    std::uintptr_t cameraUpdateTarget;
};

// Reads the look-flag site, and the camera-update call site when it is to be
// patched (`callSitePatched`).
PatchSites ReadPatchSites(bool callSitePatched);

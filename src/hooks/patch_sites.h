// What the game code and tables the plugin patches hold, read before
// anything is written, and what can be hooked therefore. Other plugins may
// have patched the same places, and a game build that reports the same
// runtime may hold other code there: only the game's own code, or another
// plugin's hook put there in the usual way (a call redirected, a table entry
// replaced), is patched over, and such a hook is called in turn. A place
// found taken otherwise is left as it is and costs one feature where the
// game offers another way: the camera update call gives way to the
// camera-state tables, and the look-flag store to a camera without the look
// lock.
#pragma once

#include <cstdint>

#include "host/game_address_table.h"

// Which game code the camera-move hook attaches to.
enum class CameraMoveHook {
    // The game's camera update call: it calls the body instead, through a
    // jump entry, and the body returns to the game.
    CallSite,
    // Slot 3 of the two camera-state tables: the body takes the slot's place.
    TableSlots,
};

struct PatchSites {
    // False when the camera-move hook has no place it can take; the line
    // saying which place holds what is logged, and nothing may be written
    // anywhere.
    bool usable;
    CameraMoveHook cameraHook;
    // False when the look-flag store is taken: the look hook is left out (the
    // line saying so is logged) and nothing is written at its site.
    bool lookHook;
    // Where the call at the camera-update call site goes: the game's camera
    // update, or the function another plugin redirected the call to (which
    // calls the game's in turn). Only read for the call-site hook.
    std::uintptr_t cameraUpdateTarget;
    // Per camera-state table: the hook another plugin put into slot 3 (which
    // calls the game's update in turn), or 0 where the slot holds the game's
    // own entry. Only read for the table-slot hook.
    std::uintptr_t chainedStateUpdate[kCameraStateTableCount];
};

// Reads the places `preferred` patches (the camera update call site, or slot
// 3 of both camera-state tables), the tables too when the call site is
// taken, and the look-flag site.
PatchSites ReadPatchSites(CameraMoveHook preferred);

// One line for each hook of another plugin that is now called in turn; the
// installer logs them once its own hook is in place.
void LogChainedHooks(const PatchSites& sites);

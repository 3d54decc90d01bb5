// Puts the hook bodies into the game's control flow, once, from the load entry.
// The caller reads the places first (patch_sites.h) and hands over what was
// found with the bodies; this folder knows only where and how the game is
// patched.
#pragma once

#include "hooks/patch_sites.h"

// The camera-move hook's bodies: the one the camera-move stub behind the
// game's camera update call leads to, and the one for slot 3 of each
// camera-state table.
struct CameraMoveBodies {
    const void* callSite;
    const void* tableSlot[kCameraStateTableCount];
};

// Installs the variant `sites` names, then logs the hooks of other plugins
// it calls in turn and which variant is used. False when a site or slot
// could not be written or the stub not generated; each failure is logged
// where it happens.
bool InstallCameraMoveHook(const PatchSites& sites, const CameraMoveBodies& bodies);

// The look-flag stub, calling `body` with CL = the game's AL.
bool InstallLookHook(const void* body);

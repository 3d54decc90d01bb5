/* The library of another plugin: where the game's camera update call leads
 * once that plugin redirected it into a DLL of its own. Each copy is linked to
 * load right above the game image of one launcher, within a 32-bit call of
 * the game's code (tests/CMakeLists.txt). What the hook does is given by the
 * simulation's side of the plugin (sim_other_plugin.cpp). */
#include <stdint.h>

typedef uintptr_t (*CameraUpdateFn)(void* first, uint8_t flag);

static CameraUpdateFn cameraUpdateHook;

__declspec(dllexport) void OtherPluginSetCameraUpdateHook(CameraUpdateFn hook)
{
    cameraUpdateHook = hook;
}

/* The game's calling convention: the game's object and flag in, the camera
 * update's result out. */
__declspec(dllexport) uintptr_t OtherPluginCameraUpdate(void* first, uint8_t flag)
{
    return cameraUpdateHook(first, flag);
}

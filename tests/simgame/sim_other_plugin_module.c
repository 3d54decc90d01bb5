/* The library of another plugin: where the game's camera update call, or
 * slot 3 of a camera-state table, leads once that plugin redirected it into
 * a DLL of its own. Each copy is linked to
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

typedef uintptr_t (*CameraStateUpdateFn)(void* state, void* second);

static CameraStateUpdateFn cameraStateUpdateHooks[2];

/* Per camera-state table: 0 the first-person state's, 1 the other. */
__declspec(dllexport) void OtherPluginSetCameraStateUpdateHook(int table, CameraStateUpdateFn hook)
{
    cameraStateUpdateHooks[table] = hook;
}

__declspec(dllexport) uintptr_t OtherPluginFirstPersonStateUpdate(void* state, void* second)
{
    return cameraStateUpdateHooks[0](state, second);
}

__declspec(dllexport) uintptr_t OtherPluginOtherStateUpdate(void* state, void* second)
{
    return cameraStateUpdateHooks[1](state, second);
}

// The game functions the plugin calls, typed as the game's x64 calling
// convention passes them, and called through the address table.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "host/game_address_table.h"

namespace game {

template <typename Fn>
inline Fn FunctionAt(std::uintptr_t address)
{
    return reinterpret_cast<Fn>(address);
}

inline void AddMenuEventSink(void* eventSource, void* sink)
{
    FunctionAt<void (*)(void*, void*)>(gameAddresses.addMenuEventSink)(eventSource, sink);
}

inline bool PlayerDialogueSkipTest(void* player)
{
    return FunctionAt<bool (*)(void*)>(gameAddresses.playerDialogueSkipTest)(player);
}

// Fills *reference when the handle resolves; leaves it as it was otherwise.
inline void LookupReferenceByHandle(const std::uint32_t* handle, void** reference)
{
    FunctionAt<void* (*)(const std::uint32_t*, void**)>(gameAddresses.lookupReferenceByHandle)(handle, reference);
}

inline void EnterFirstPerson(void* playerCamera)
{
    FunctionAt<void (*)(void*)>(gameAddresses.enterFirstPerson)(playerCamera);
}

inline void SwitchCameraState(void* playerCamera, void* cameraState)
{
    FunctionAt<void (*)(void*, void*)>(gameAddresses.switchCameraState)(playerCamera, cameraState);
}

// The game's interned name: an 8-byte slot the game fills.
struct FixedString {
    const void* data;
};

inline void MakeFixedString(FixedString* slot, const char* name)
{
    FunctionAt<void* (*)(FixedString*, const char*)>(gameAddresses.makeFixedString)(slot, name);
}

inline void SetHeading(void* reference, float radians)
{
    FunctionAt<void (*)(void*, float)>(gameAddresses.setHeading)(reference, radians);
}

inline void SetPitch(void* reference, float radians)
{
    FunctionAt<void (*)(void*, float)>(gameAddresses.setPitch)(reference, radians);
}

// The functions behind the camera-move hook; their result passes back untouched.
using CameraUpdateCalleeFn = std::uintptr_t (*)(void* first, std::uint8_t flag);
using CameraStateUpdateFn = std::uintptr_t (*)(void* first, void* second);

inline void ConsolePrint(void* console, const char* format, std::va_list args)
{
    FunctionAt<void (*)(void*, const char*, std::va_list)>(gameAddresses.consolePrint)(console, format, args);
}

}  // namespace game

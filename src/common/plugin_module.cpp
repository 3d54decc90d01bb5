/*
 * Finds the module this code runs in by the address of one of its own constants, so the plugin's
 * file name does not matter.
 */
#include "common/plugin_module.h"

namespace {

// Any address inside this module identifies it.
const char kModuleAnchor = 0;

HMODULE LookUpPluginModule(DWORD flags)
{
    HMODULE self = nullptr;
    // With the FROM_ADDRESS flag the name parameter carries an address, hence the cast.
    const auto anchor = reinterpret_cast<LPCWSTR>(&kModuleAnchor);
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags, anchor, &self) ? self : nullptr;
}

}  // namespace

HMODULE PluginModule() { return LookUpPluginModule(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT); }

bool PinPluginModule() { return LookUpPluginModule(GET_MODULE_HANDLE_EX_FLAG_PIN) != nullptr; }

// The plugin's own module, found by an address inside it.
#pragma once

#include <windows.h>

// The plugin's module, its reference count unchanged; null when the platform
// cannot tell.
HMODULE PluginModule();

// Keeps the plugin's module mapped until the process ends, whatever the host
// asks; false (the reason in GetLastError) when the platform refuses.
bool PinPluginModule();

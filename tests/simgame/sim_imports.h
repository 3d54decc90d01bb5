// Redirects a function a loaded module imports from a system DLL to a
// replacement of the test's, by rewriting the module's import address table.
// This is how the simulated game injects platform faults (a refused
// VirtualAlloc, a failing folder lookup) into the real plugin, or counts the
// plugin's calls, without changing the plugin.
#pragma once

#include <windows.h>

namespace sim {

// Replaces the import `function` of `module` from `dll` (case-insensitive
// DLL name) and returns the original entry, or null when the module does
// not import it.
void* RedirectImport(HMODULE module, const char* dll, const char* function, const void* replacement);

// Whether `module` imports `function` from `dll`.
bool ImportsFunction(HMODULE module, const char* dll, const char* function);

}  // namespace sim

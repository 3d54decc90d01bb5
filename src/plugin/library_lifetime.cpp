// What happens when the library is mapped into and out of the game process.
#include "plugin/library_lifetime.h"

#include <windows.h>

#include "camera/dialogue_menu_event_handler.h"
#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "common/game_image.h"
#include "host/game_address_table.h"
#include "settings/settings.h"

namespace {

// Any address inside this module identifies it.
const char kModuleAnchor = 0;

void OnLibraryLoad()
{
    // The game's image base first: every address of the table is formed from it.
    ResolveGameAddressTable(GameImageBase());
}

// Game code and tables patched at load stay patched; only the plugin's own
// resources go, the log last so that it stays usable to the end.
void OnLibraryUnload()
{
    codeBuffer.Release();
    branchTrampoline.Release();
    Settings::FreeIniPath();
    DestroyDialogueMenuEventHandler();
    IDebugLog::Close();
}

}  // namespace

void PinLibraryInProcess()
{
    HMODULE self = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kModuleAnchor), &self)) {
        IDebugLog::Message("couldn't pin the plugin in the process (%08X): it must not be unloaded before the game ends",
                           static_cast<unsigned>(GetLastError()));
    }
}

// The C runtime has run the static constructors before this is called on
// attach, and runs the static destructors after it returns on detach, so the
// unload sequence above runs first and in its own order.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        OnLibraryLoad();
    } else if (reason == DLL_PROCESS_DETACH) {
        OnLibraryUnload();
    }
    return TRUE;
}

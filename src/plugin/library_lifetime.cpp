// What happens when the library is mapped into and out of the game process.
#include "plugin/library_lifetime.h"

#include <windows.h>

#include "camera/dialogue_menu_event_handler.h"
#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "common/game_image.h"
#include "common/plugin_module.h"
#include "hooks/stub_unwind_data.h"
#include "host/game_address_table.h"
#include "settings/settings.h"

namespace {

void OnLibraryLoad()
{
    // The game's image base first: every address of the table is formed from it.
    ResolveGameAddressTable(GameImageBase());
}

// Game code and tables patched at load stay patched; only the plugin's own
// resources go, the log last so that it stays usable to the end.
void OnLibraryUnload()
{
    ForgetStubFrames();
    codeBuffer.Release();
    branchTrampoline.Release();
    Settings::FreeIniPath();
    DestroyDialogueMenuEventHandler();
    IDebugLog::Close();
}

}  // namespace

void PinLibraryInProcess()
{
    if (!PinPluginModule()) {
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

#include "plugin/plugin_entry.h"

#include "camera/camera_hooks.h"
#include "camera/dialogue_menu_event_handler.h"
#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "host/game_functions.h"
#include "host/game_objects.h"
#include "hooks/console_command_install.h"
#include "hooks/hook_install.h"
#include "hooks/patch_sites.h"
#include "plugin/library_lifetime.h"
#include "settings/console_command.h"
#include "settings/settings.h"

namespace {

std::uint32_t pluginHandle = 0;

// Load's work is done once per process, whatever its outcome: a second run
// would find its own hooks at the places it patches and take them for
// another plugin's.
bool loadStarted = false;

// The camera hook where the game code allows one, and the look hook with it
// unless its store is taken. bLegacyHook, read once here, picks the game code
// the camera hook attaches to first.
bool InstallHooks()
{
    const PatchSites sites =
        ReadPatchSites(Settings::bLegacyHook ? CameraMoveHook::CallSite : CameraMoveHook::TableSlots);
    if (!sites.usable) {
        return false;
    }
    // What the bodies call in turn is in place before the game can reach them.
    ChainCameraUpdateTo(sites.cameraUpdateTarget);
    CameraMoveBodies bodies{reinterpret_cast<const void*>(&OnCameraMoveCall), {}};
    for (std::size_t table = 0; table < kCameraStateTableCount; ++table) {
        ChainCameraStateUpdateTo(table, sites.chainedStateUpdate[table]);
        bodies.tableSlot[table] = reinterpret_cast<const void*>(CameraMoveSlotBody(table));
    }
    PinLibraryInProcess();
    return InstallCameraMoveHook(sites, bodies) &&
           (!sites.lookHook || InstallLookHook(reinterpret_cast<const void*>(&DisablePlayerLook)));
}

void FillIdentity(host::PluginIdentity* info)
{
    info->recordVersion = kIdentityRecordVersion;
    info->name = kPluginName;
    info->pluginVersion = kPluginVersion;
}

}  // namespace

extern "C" bool TarnexPlugin_Query(const host::HostLoadInterface* hostInterface, host::PluginIdentity* info)
{
    IDebugLog::Open();
    FillIdentity(info);
    pluginHandle = hostInterface->getPluginHandle();

    if (hostInterface->isEditor != 0) {
        IDebugLog::Message("loaded in editor, marking as incompatible");
        return false;
    }
    if (hostInterface->runtimeVersion != kRequiredRuntimeVersion) {
        IDebugLog::Message("This plugin is not compatible with this versin of game.");
        return false;
    }
    if (!branchTrampoline.CreateNearImage(kTrampolineBlockSize)) {
        IDebugLog::Message("couldn't create branch trampoline. this is fatal. skipping remainder of init process.");
        return false;
    }
    if (!codeBuffer.CreateNearImage(kTrampolineBlockSize)) {
        IDebugLog::Message("couldn't create codegen buffer. this is fatal. skipping remainder of init process.");
        return false;
    }
    return true;
}

extern "C" bool TarnexPlugin_Load(const host::HostLoadInterface* hostInterface)
{
    if (loadStarted) {
        IDebugLog::Message("Load called again: Calveth loads once per process, nothing changed");
        return false;
    }
    loadStarted = true;
    IDebugLog::Message("Load");
    Settings::Load();

    if (!InstallHooks()) {
        return false;
    }
    ConsoleCommand::Register(reinterpret_cast<const void*>(&ConsoleCommand::Execute));

    auto* messaging =
        static_cast<host::HostMessaging*>(hostInterface->queryInterface(host::kMessagingInterfaceId));
    if (messaging == nullptr) {
        // The host offers no messaging: the menu event sink can never be
        // registered, so the dialogue camera would stay inert.
        IDebugLog::Message("couldn't get messaging interface");
        return false;
    }
    return messaging->registerListener(pluginHandle, host::kHostSenderName, OnHostMessage);
}

void OnHostMessage(host::HostMessage* message)
{
    if (message->type != host::kMessageTypeGameDataReady) {
        return;
    }
    void* menuManager = game::GetMenuManager();
    if (menuManager == nullptr) {
        return;
    }
    game::AddMenuEventSink(game::MenuEventSource(menuManager), GetDialogueMenuEventHandler());
}

#include "hooks/hook_install.h"

#include <windows.h>

#include <new>

#include "camera/camera_hooks.h"
#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "hooks/game_address_table.h"
#include "hooks/hook_stubs.h"
#include "settings/settings.h"

namespace {

constexpr std::size_t kCameraUpdateSlot = 3;

void ReplaceTableSlot(std::uintptr_t table, std::size_t slot, const void* function)
{
    auto* entry = reinterpret_cast<const void**>(table + slot * sizeof(void*));
    DWORD previous = 0;
    VirtualProtect(entry, sizeof(void*), PAGE_EXECUTE_READWRITE, &previous);
    *entry = function;
    DWORD ignored = 0;
    VirtualProtect(entry, sizeof(void*), previous, &ignored);
}

// Generates a stub of type Stub into the code buffer and returns its start,
// or 0 when the generator could not be built (it throws only when out of memory).
template <typename Stub>
std::uintptr_t GenerateStub(std::uintptr_t body)
{
    void* buffer = codeBuffer.OpenAllocation();
    if (buffer == nullptr) {
        return 0;
    }
    try {
        Stub stub(buffer, body);
        codeBuffer.CloseAllocation(stub.getCurr());
        FlushInstructionCache(GetCurrentProcess(), stub.getCode(), stub.getSize());
        return reinterpret_cast<std::uintptr_t>(stub.getCode());
    } catch (const std::exception&) {
        codeBuffer.CloseAllocation(buffer);
        return 0;
    }
}

bool InstallCallSiteHook()
{
    const std::uintptr_t stub =
        GenerateStub<InstallHookOnCameraMove_Code>(reinterpret_cast<std::uintptr_t>(&OnCameraMoveCall));
    if (stub == 0 || !branchTrampoline.WriteJump5(gameAddresses.cameraUpdateCallSite, stub)) {
        return false;
    }
    IDebugLog::Message("Legacy Hook is used");
    return true;
}

bool InstallTableSlotHook()
{
    const void* body = reinterpret_cast<const void*>(&OnCameraMoveSlot);
    ReplaceTableSlot(gameAddresses.cameraStateVtableA, kCameraUpdateSlot, body);
    ReplaceTableSlot(gameAddresses.cameraStateVtableB, kCameraUpdateSlot, body);
    IDebugLog::Message("Legacy Hook is not used");
    return true;
}

}  // namespace

bool InstallCameraMoveHook()
{
    return Settings::bLegacyHook ? InstallCallSiteHook() : InstallTableSlotHook();
}

bool InstallLookHook()
{
    const std::uintptr_t stub =
        GenerateStub<InstallHookDisablePlayerLook_Code>(reinterpret_cast<std::uintptr_t>(&DisablePlayerLook));
    return stub != 0 && branchTrampoline.WriteJump6(gameAddresses.lookFlagSite, stub);
}

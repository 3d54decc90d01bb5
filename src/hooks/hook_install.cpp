#include "hooks/hook_install.h"

#include <windows.h>

#include <cstdint>
#include <exception>

#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "common/game_memory_write.h"
#include "hooks/hook_stubs.h"
#include "host/game_address_table.h"

namespace {

constexpr std::size_t kCameraUpdateSlot = 3;

bool ReplaceTableSlot(std::uintptr_t table, std::size_t slot, const void* function)
{
    auto* entry = reinterpret_cast<void*>(table + slot * sizeof(void*));
    return WriteGameMemory(entry, &function, sizeof function, "slot 3 of a camera-state table");
}

// Generates a stub of type Stub into the code buffer and returns its start,
// or 0 when the generator failed (it throws only when out of memory).
template <typename Stub>
std::uintptr_t GenerateStub(const void* body, const char* name)
{
    void* buffer = codeBuffer.OpenAllocation();
    if (buffer == nullptr) {
        return 0;
    }
    try {
        Stub stub(buffer, reinterpret_cast<std::uintptr_t>(body));
        codeBuffer.CloseAllocation(stub.getCurr());
        FlushInstructionCache(GetCurrentProcess(), stub.getCode(), stub.getSize());
        return reinterpret_cast<std::uintptr_t>(stub.getCode());
    } catch (const std::exception& error) {
        codeBuffer.CloseAllocation(buffer);
        IDebugLog::Message("couldn't generate the %s stub: %s", name, error.what());
        return 0;
    }
}

bool InstallCallSiteHook(const void* body)
{
    const std::uintptr_t stub = GenerateStub<InstallHookOnCameraMove_Code>(body, "camera-move");
    if (stub == 0 || !branchTrampoline.WriteJump5(gameAddresses.cameraUpdateCallSite, stub)) {
        return false;
    }
    IDebugLog::Message("Legacy Hook is used");
    return true;
}

bool InstallTableSlotHook(const void* body)
{
    if (!ReplaceTableSlot(gameAddresses.cameraStateVtableA, kCameraUpdateSlot, body) ||
        !ReplaceTableSlot(gameAddresses.cameraStateVtableB, kCameraUpdateSlot, body)) {
        return false;
    }
    IDebugLog::Message("Legacy Hook is not used");
    return true;
}

}  // namespace

bool InstallCameraMoveHook(CameraMoveHook variant, const void* body)
{
    return variant == CameraMoveHook::CallSite ? InstallCallSiteHook(body) : InstallTableSlotHook(body);
}

bool InstallLookHook(const void* body)
{
    const std::uintptr_t stub = GenerateStub<InstallHookDisablePlayerLook_Code>(body, "look");
    return stub != 0 && branchTrampoline.WriteJump6(gameAddresses.lookFlagSite, stub);
}

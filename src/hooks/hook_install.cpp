#include "hooks/hook_install.h"

#include <windows.h>

#include <cstdint>
#include <exception>

#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "common/game_memory_write.h"
#include "hooks/hook_stubs.h"
#include "hooks/stub_unwind_data.h"
#include "host/game_address_table.h"

namespace {

// A site's instruction is replaced whole: the branch written there must be
// exactly as long, or the game would run into the rest of it.
static_assert(kRel32BranchLength == kCameraUpdateCallLength, "the call site takes a rel32 call");
static_assert(kIndirectBranchLength == kLookFlagStoreLength, "the look-flag site takes an indirect call");

bool ReplaceStateUpdateSlot(std::size_t table, const void* function)
{
    auto* entry = reinterpret_cast<void*>(TableSlotAddress(CameraStateTableAddress(table), kCameraStateUpdateSlot));
    return WriteGameMemory(entry, &function, sizeof function, "slot 3 of a camera-state table");
}

// A stub in the code buffer: where it starts (0 when it could not be
// generated) and the frame it keeps.
struct GeneratedStub {
    std::uintptr_t start;
    StubFrame frame;
};

// Generates a stub into the code buffer; the generator throws only when out
// of memory. `what` names the stub in the log line.
template <typename Generator>
GeneratedStub GenerateStub(const void* body, const char* what)
{
    void* buffer = codeBuffer.OpenAllocation();
    if (buffer == nullptr) {
        return GeneratedStub{};
    }
    try {
        Generator stub(buffer, reinterpret_cast<std::uintptr_t>(body));
        codeBuffer.CloseAllocation(stub.getCurr());
        FlushInstructionCache(GetCurrentProcess(), stub.getCode(), stub.getSize());
        return GeneratedStub{reinterpret_cast<std::uintptr_t>(stub.getCode()), stub.Frame()};
    } catch (const std::exception& error) {
        codeBuffer.CloseAllocation(buffer);
        IDebugLog::Message("couldn't generate the %s stub: %s", what, error.what());
        return GeneratedStub{};
    }
}

// The game's call stays a call, now through a jump entry to the camera-move
// stub: a plugin that redirects the call later finds a call target it can
// call in turn, and the stub tells the game's own call from such a chained
// one by where it returns to.
bool InstallCallSiteHook(const PatchSites& sites, const void* body)
{
    const GeneratedStub stub = GenerateStub<InstallHookOnCameraMove_Code>(body, "camera-move");
    if (stub.start == 0 || !branchTrampoline.WriteCall5(gameAddresses.cameraUpdateCallSite, stub.start)) {
        return false;
    }
    LogChainedHooks(sites);
    IDebugLog::Message("Legacy Hook is used");
    return true;
}

bool InstallTableSlotHook(const PatchSites& sites, const CameraMoveBodies& bodies)
{
    for (std::size_t table = 0; table < kCameraStateTableCount; ++table) {
        if (!ReplaceStateUpdateSlot(table, bodies.tableSlot[table])) {
            return false;
        }
    }
    LogChainedHooks(sites);
    IDebugLog::Message("Legacy Hook is not used");
    return true;
}

}  // namespace

bool InstallCameraMoveHook(const PatchSites& sites, const CameraMoveBodies& bodies)
{
    return sites.cameraHook == CameraMoveHook::CallSite ? InstallCallSiteHook(sites, bodies.callSite)
                                                        : InstallTableSlotHook(sites, bodies);
}

// The store becomes a call of the look stub, so the stub returns behind it
// with a `ret` its call came from. The stub is described to the system
// unwinder before the game can reach it; a stub the unwinder cannot be told
// of still works.
bool InstallLookHook(const void* body)
{
    const GeneratedStub stub = GenerateStub<InstallHookDisablePlayerLook_Code>(body, "look");
    if (stub.start == 0) {
        return false;
    }
    DescribeStubFrame(stub.start, stub.frame, "look");
    return branchTrampoline.WriteCall6(gameAddresses.lookFlagSite, stub.start);
}

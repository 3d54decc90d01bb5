#include "hooks/patch_sites.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/debug_log.h"
#include "host/game_address_table.h"

namespace {

constexpr std::size_t kCallLength = 5;       // E8 rel32
constexpr std::size_t kLookStoreLength = 6;  // 88 /0 disp32

std::uintptr_t GameOffset(std::uintptr_t address) { return address - gameAddresses.imageBase; }

void LogUnexpectedCode(std::uintptr_t site, std::size_t length, const char* expected)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(site);
    // The first byte takes two characters, every later one three.
    char shown[3 * 8] = {};
    std::size_t used = 0;
    for (std::size_t i = 0; i < length; ++i) {
        used += static_cast<std::size_t>(
            std::snprintf(shown + used, sizeof shown - used, i == 0 ? "%02X" : " %02X", bytes[i]));
    }
    IDebugLog::Message("unexpected code at game offset 0x%I64X: %s (expected %s); no hooks installed",
                       static_cast<unsigned long long>(GameOffset(site)), shown, expected);
}

// The game's call at the site, or a call to where another plugin sent it.
bool IsCall(std::uintptr_t site, std::uintptr_t* target)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(site);
    if (bytes[0] != 0xE8) {
        return false;
    }
    std::int32_t displacement = 0;
    std::memcpy(&displacement, bytes + 1, sizeof displacement);
    *target = site + kCallLength + static_cast<std::intptr_t>(displacement);
    return true;
}

// A call the plugin would make in turn must land on code: anything else is
// not a call another plugin redirected, whatever its first byte says.
bool IsExecutable(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) {
        return false;
    }
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & executable) != 0;
}

// mov byte ptr [base + 0x1D8], al: opcode 88, ModRM with mod 10 and reg AL
// (000), any base register that needs no SIB byte (r/m not 100), disp32.
bool IsLookFlagStore(std::uintptr_t site)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(site);
    const unsigned char modrm = bytes[1];
    const unsigned char displacement[4] = {0xD8, 0x01, 0x00, 0x00};
    return bytes[0] == 0x88 && (modrm & 0xF8) == 0x80 && (modrm & 0x07) != 0x04 &&
           std::memcmp(bytes + 2, displacement, sizeof displacement) == 0;
}

// "OtherPlugin.dll+0x1A30", or the raw address outside every module.
void DescribeAddress(std::uintptr_t address, char* text, std::size_t size)
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    char path[MAX_PATH];
    if (GetModuleHandleExA(flags, reinterpret_cast<const char*>(address), &module) &&
        GetModuleFileNameA(module, path, sizeof path) != 0) {
        const char* name = std::strrchr(path, '\\');
        std::snprintf(text, size, "%s+0x%llX", name != nullptr ? name + 1 : path,
                      static_cast<unsigned long long>(address - reinterpret_cast<std::uintptr_t>(module)));
        return;
    }
    std::snprintf(text, size, "%016llX", static_cast<unsigned long long>(address));
}

}  // namespace

PatchSites ReadPatchSites(bool callSitePatched)
{
    PatchSites sites{false, gameAddresses.cameraUpdateCallee};
    if (callSitePatched) {
        const std::uintptr_t site = gameAddresses.cameraUpdateCallSite;
        if (!IsCall(site, &sites.cameraUpdateTarget) || !IsExecutable(sites.cameraUpdateTarget)) {
            LogUnexpectedCode(site, kCallLength, "the camera update call");
            return sites;
        }
    }
    if (!IsLookFlagStore(gameAddresses.lookFlagSite)) {
        LogUnexpectedCode(gameAddresses.lookFlagSite, kLookStoreLength, "the store of the look flag");
        return sites;
    }
    if (sites.cameraUpdateTarget != gameAddresses.cameraUpdateCallee) {
        char target[MAX_PATH + 32];
        DescribeAddress(sites.cameraUpdateTarget, target, sizeof target);
        IDebugLog::Message("the camera update call at game offset 0x%I64X was already redirected to %s; "
                           "it is called in turn",
                           static_cast<unsigned long long>(GameOffset(gameAddresses.cameraUpdateCallSite)), target);
    }
    sites.usable = true;
    return sites;
}

#include "hooks/patch_sites.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/debug_log.h"
#include "common/game_image.h"

namespace {

constexpr std::size_t kCallLength = 5;       // E8 rel32
constexpr std::size_t kLookStoreLength = 6;  // 88 /0 disp32

// "E9 12 34 56 78": each byte as two hex digits, spaced, as many as fit.
void FormatBytes(const unsigned char* bytes, std::size_t count, char* text, std::size_t size)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t needed = (i == 0 ? 2 : 3) + 1;  // digits, separator, terminator
        if (used + needed > size) {
            break;
        }
        if (i != 0) {
            text[used++] = ' ';
        }
        text[used++] = kHex[bytes[i] >> 4];
        text[used++] = kHex[bytes[i] & 0x0F];
    }
    text[used] = '\0';
}

// What the plugin does about a place it found taken, the end of its line.
constexpr char kStaysOut[] = "no hooks installed";
constexpr char kTablesInstead[] = "the camera-state tables are hooked instead";
constexpr char kNoLookLock[] = "the player's look input is not held back during conversations";

constexpr char kCallExpected[] = "the camera update call";
constexpr char kLookStoreExpected[] = "the store of the look flag";

void LogUnexpectedCode(std::uintptr_t site, std::size_t length, const char* expected, const char* consequence)
{
    char shown[3 * kLookStoreLength];
    FormatBytes(reinterpret_cast<const unsigned char*>(site), length, shown, sizeof shown);
    IDebugLog::Message("unexpected code at game offset 0x%I64X: %s (expected %s); %s",
                       static_cast<unsigned long long>(GameOffsetOf(site)), shown, expected, consequence);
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

// Whether the game could be led to `address`: committed memory that may be
// executed.
bool IsCode(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) {
        return false;
    }
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return region.State == MEM_COMMIT && (region.Protect & executable) != 0;
}

// The game's call at the site, or a call to where another plugin sent it. A
// call the plugin would make in turn must land on code: anything else is not
// a call another plugin redirected, whatever its first byte says.
bool ReadCameraUpdateCall(std::uintptr_t* target)
{
    const std::uintptr_t site = gameAddresses.cameraUpdateCallSite;
    const auto* bytes = reinterpret_cast<const unsigned char*>(site);
    if (bytes[0] != 0xE8) {
        return false;
    }
    std::int32_t displacement = 0;
    std::memcpy(&displacement, bytes + 1, sizeof displacement);
    *target = site + kCallLength + static_cast<std::intptr_t>(displacement);
    return IsCode(*target);
}

// mov byte ptr [base + 0x1D8], al: opcode 88, ModRM with mod 10 and reg AL
// (000), disp32. Any base register that needs no SIB byte (r/m not 100)
// will do, except RAX (r/m 000): with AL as the value that stores the low
// byte of the object's own address, which is not the look flag.
bool IsLookFlagStore(std::uintptr_t site)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(site);
    const unsigned char modrm = bytes[1];
    const unsigned char base = modrm & 0x07;
    const unsigned char displacement[4] = {0xD8, 0x01, 0x00, 0x00};
    return bytes[0] == 0x88 && (modrm & 0xF8) == 0x80 && base != 0x04 && base != 0x00 &&
           std::memcmp(bytes + 2, displacement, sizeof displacement) == 0;
}

std::uintptr_t StateUpdateSlotAddress(std::size_t table)
{
    return TableSlotAddress(CameraStateTableAddress(table), kCameraStateUpdateSlot);
}

// The game's own entry in slot 3 of a camera-state table.
std::uintptr_t GameStateUpdate(std::size_t table)
{
    return table == kFirstPersonStateTable ? gameAddresses.firstPersonStateUpdate
                                           : gameAddresses.thirdPersonStateUpdate;
}

// Slot 3 of a camera-state table: the game's own update, or code anywhere
// else, which is another plugin's hook (in its library, a block of its own,
// or a code cave of the game's image), kept in `chained`. False for anything
// that is no code (null, data, free or non-executable memory), which the
// game could not be led to.
bool ReadStateUpdateSlot(std::size_t table, std::uintptr_t* chained)
{
    const auto entry = *reinterpret_cast<const std::uintptr_t*>(StateUpdateSlotAddress(table));
    const bool code = IsCode(entry);
    *chained = code && entry != GameStateUpdate(table) ? entry : 0;
    return code;
}

void LogUnexpectedSlotEntry(std::size_t table)
{
    const std::uintptr_t slot = StateUpdateSlotAddress(table);
    IDebugLog::Message("unexpected entry in slot 3 of the camera-state table at game offset 0x%I64X: %016I64X "
                       "(expected the camera state's update); no hooks installed",
                       static_cast<unsigned long long>(GameOffsetOf(CameraStateTableAddress(table))),
                       static_cast<unsigned long long>(*reinterpret_cast<const std::uintptr_t*>(slot)));
}

// Slot 3 of both tables; the first one that holds no code is logged when
// `logRefusal`.
bool ReadStateUpdateSlots(PatchSites& sites, bool logRefusal)
{
    for (std::size_t table = 0; table < kCameraStateTableCount; ++table) {
        if (!ReadStateUpdateSlot(table, &sites.chainedStateUpdate[table])) {
            if (logRefusal) {
                LogUnexpectedSlotEntry(table);
            }
            return false;
        }
    }
    return true;
}

// The camera update call, or the tables in its place when another plugin
// took the call in a way that cannot be shared.
bool ReadCameraUpdateCallOrTables(PatchSites& sites)
{
    if (ReadCameraUpdateCall(&sites.cameraUpdateTarget)) {
        return true;
    }
    const std::uintptr_t site = gameAddresses.cameraUpdateCallSite;
    if (!ReadStateUpdateSlots(sites, false)) {
        LogUnexpectedCode(site, kCallLength, kCallExpected, kStaysOut);
        return false;
    }
    LogUnexpectedCode(site, kCallLength, kCallExpected, kTablesInstead);
    sites.cameraHook = CameraMoveHook::TableSlots;
    sites.cameraUpdateTarget = gameAddresses.cameraUpdateCallee;
    return true;
}

}  // namespace

PatchSites ReadPatchSites(CameraMoveHook preferred)
{
    PatchSites sites{};
    sites.cameraHook = preferred;
    sites.cameraUpdateTarget = gameAddresses.cameraUpdateCallee;
    const bool camera = preferred == CameraMoveHook::CallSite ? ReadCameraUpdateCallOrTables(sites)
                                                              : ReadStateUpdateSlots(sites, true);
    if (!camera) {
        return sites;
    }
    sites.usable = true;
    sites.lookHook = IsLookFlagStore(gameAddresses.lookFlagSite);
    if (!sites.lookHook) {
        LogUnexpectedCode(gameAddresses.lookFlagSite, kLookStoreLength, kLookStoreExpected, kNoLookLock);
    }
    return sites;
}

void LogChainedHooks(const PatchSites& sites)
{
    char target[MAX_PATH + 32];
    if (sites.cameraHook == CameraMoveHook::CallSite) {
        if (sites.cameraUpdateTarget != gameAddresses.cameraUpdateCallee) {
            DescribeAddress(sites.cameraUpdateTarget, target, sizeof target);
            IDebugLog::Message("the camera update call at game offset 0x%I64X was already redirected to %s; "
                               "it is called in turn",
                               static_cast<unsigned long long>(GameOffsetOf(gameAddresses.cameraUpdateCallSite)),
                               target);
        }
        return;
    }
    for (std::size_t table = 0; table < kCameraStateTableCount; ++table) {
        if (sites.chainedStateUpdate[table] != 0) {
            DescribeAddress(sites.chainedStateUpdate[table], target, sizeof target);
            IDebugLog::Message("slot 3 of the camera-state table at game offset 0x%I64X was already replaced by %s; "
                               "it is called in turn",
                               static_cast<unsigned long long>(GameOffsetOf(CameraStateTableAddress(table))), target);
        }
    }
}

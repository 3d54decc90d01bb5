#include "hooks/patch_sites.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/branch_trampoline.h"
#include "common/debug_log.h"
#include "common/game_image.h"
#include "common/plugin_module.h"

namespace {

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
    char shown[3 * std::max(kCameraUpdateCallLength, kLookFlagStoreLength)];
    FormatBytes(reinterpret_cast<const unsigned char*>(site), length, shown, sizeof shown);
    IDebugLog::Message("unexpected code at game offset 0x%I64X: %s (expected %s); %s",
                       static_cast<unsigned long long>(GameOffsetOf(site)), shown, expected, consequence);
}

// The module an address lies in, or null outside every module.
HMODULE ModuleContaining(std::uintptr_t address)
{
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return GetModuleHandleExW(flags, reinterpret_cast<const wchar_t*>(address), &module) ? module : nullptr;
}

// "OtherPlugin.dll+0x1A30", or the raw address outside every module.
void DescribeAddress(std::uintptr_t address, char* text, std::size_t size)
{
    const HMODULE module = ModuleContaining(address);
    char path[MAX_PATH];
    if (module != nullptr && GetModuleFileNameA(module, path, sizeof path) != 0) {
        const char* name = std::strrchr(path, '\\');
        std::snprintf(text, size, "%s+0x%llX", name != nullptr ? name + 1 : path,
                      static_cast<unsigned long long>(address - reinterpret_cast<std::uintptr_t>(module)));
        return;
    }
    std::snprintf(text, size, "%016llX", static_cast<unsigned long long>(address));
}

// Where an entry at a patched place leads: what a call made in turn would
// run.
enum class EntryLeadsTo {
    NoCode,        // nothing that could be executed: the game could not be led there
    GameImage,     // code of the game executable's own image
    Calveth,       // this plugin's own module or one of its two blocks
    OtherPlugin,   // code anywhere else: another plugin's hook
};

// An entry that leads back into Calveth was written by Calveth itself:
// taking it for another plugin's hook and calling it in turn would have the
// hook call itself for ever.
bool IsCalvethCode(std::uintptr_t address)
{
    if (branchTrampoline.Contains(address) || codeBuffer.Contains(address)) {
        return true;
    }
    const HMODULE plugin = PluginModule();
    return plugin != nullptr && ModuleContaining(address) == plugin;
}

EntryLeadsTo ExamineEntry(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0) {
        return EntryLeadsTo::NoCode;
    }
    const DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    if (region.State != MEM_COMMIT || (region.Protect & executable) == 0) {
        return EntryLeadsTo::NoCode;
    }
    if (reinterpret_cast<std::uintptr_t>(region.AllocationBase) == gameAddresses.imageBase) {
        return EntryLeadsTo::GameImage;
    }
    return IsCalvethCode(address) ? EntryLeadsTo::Calveth : EntryLeadsTo::OtherPlugin;
}

void LogLeadsIntoCalveth(const char* place, std::uintptr_t placeAddress, std::uintptr_t entry)
{
    char target[MAX_PATH + 32];
    DescribeAddress(entry, target, sizeof target);
    IDebugLog::Message("%s at game offset 0x%I64X already leads into Calveth (%s); no hooks installed", place,
                       static_cast<unsigned long long>(GameOffsetOf(placeAddress)), target);
}

// What the call at the camera-update call site leads to: the game's call, or
// a call to where another plugin sent it; NoCode for anything that is not a
// call another plugin redirected, whatever its first byte says.
EntryLeadsTo ReadCameraUpdateCall(std::uintptr_t* target)
{
    const std::uintptr_t site = gameAddresses.cameraUpdateCallSite;
    const auto* bytes = reinterpret_cast<const unsigned char*>(site);
    if (bytes[0] != 0xE8) {
        return EntryLeadsTo::NoCode;
    }
    std::int32_t displacement = 0;
    std::memcpy(&displacement, bytes + 1, sizeof displacement);
    *target = site + kCameraUpdateCallLength + static_cast<std::intptr_t>(displacement);
    return ExamineEntry(*target);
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
// else but Calveth, which is another plugin's hook (in its library, a block
// of its own, or a code cave of the game's image), kept in `chained`.
EntryLeadsTo ReadStateUpdateSlot(std::size_t table, std::uintptr_t* chained)
{
    const auto entry = *reinterpret_cast<const std::uintptr_t*>(StateUpdateSlotAddress(table));
    EntryLeadsTo leadsTo = ExamineEntry(entry);
    if (leadsTo == EntryLeadsTo::GameImage && entry != GameStateUpdate(table)) {
        leadsTo = EntryLeadsTo::OtherPlugin;
    }
    *chained = leadsTo == EntryLeadsTo::OtherPlugin ? entry : 0;
    return leadsTo;
}

void LogUnexpectedSlotEntry(std::size_t table)
{
    const std::uintptr_t slot = StateUpdateSlotAddress(table);
    IDebugLog::Message("unexpected entry in slot 3 of the camera-state table at game offset 0x%I64X: %016I64X "
                       "(expected the camera state's update); no hooks installed",
                       static_cast<unsigned long long>(GameOffsetOf(CameraStateTableAddress(table))),
                       static_cast<unsigned long long>(*reinterpret_cast<const std::uintptr_t*>(slot)));
}

enum class SlotsRead {
    Usable,
    NoCode,   // a slot leads to no code; logged when asked to
    Calveth,  // a slot already leads into Calveth; logged
};

// Slot 3 of both tables; the first one that holds no code is logged when
// `logNoCode`.
SlotsRead ReadStateUpdateSlots(PatchSites& sites, bool logNoCode)
{
    for (std::size_t table = 0; table < kCameraStateTableCount; ++table) {
        switch (ReadStateUpdateSlot(table, &sites.chainedStateUpdate[table])) {
        case EntryLeadsTo::NoCode:
            if (logNoCode) {
                LogUnexpectedSlotEntry(table);
            }
            return SlotsRead::NoCode;
        case EntryLeadsTo::Calveth:
            LogLeadsIntoCalveth("slot 3 of the camera-state table", CameraStateTableAddress(table),
                                *reinterpret_cast<const std::uintptr_t*>(StateUpdateSlotAddress(table)));
            return SlotsRead::Calveth;
        case EntryLeadsTo::GameImage:
        case EntryLeadsTo::OtherPlugin:
            break;
        }
    }
    return SlotsRead::Usable;
}

// The camera update call, or the tables in its place when another plugin
// took the call in a way that cannot be shared.
bool ReadCameraUpdateCallOrTables(PatchSites& sites)
{
    const std::uintptr_t site = gameAddresses.cameraUpdateCallSite;
    switch (ReadCameraUpdateCall(&sites.cameraUpdateTarget)) {
    case EntryLeadsTo::GameImage:
    case EntryLeadsTo::OtherPlugin:
        return true;
    case EntryLeadsTo::Calveth:
        LogLeadsIntoCalveth("the camera update call", site, sites.cameraUpdateTarget);
        return false;
    case EntryLeadsTo::NoCode:
        break;
    }
    switch (ReadStateUpdateSlots(sites, false)) {
    case SlotsRead::NoCode:
        LogUnexpectedCode(site, kCameraUpdateCallLength, kCallExpected, kStaysOut);
        return false;
    case SlotsRead::Calveth:
        return false;
    case SlotsRead::Usable:
        break;
    }
    LogUnexpectedCode(site, kCameraUpdateCallLength, kCallExpected, kTablesInstead);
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
    const bool camera = preferred == CameraMoveHook::CallSite
                            ? ReadCameraUpdateCallOrTables(sites)
                            : ReadStateUpdateSlots(sites, true) == SlotsRead::Usable;
    if (!camera) {
        return sites;
    }
    sites.usable = true;
    sites.lookHook = IsLookFlagStore(gameAddresses.lookFlagSite);
    if (!sites.lookHook) {
        LogUnexpectedCode(gameAddresses.lookFlagSite, kLookFlagStoreLength, kLookStoreExpected, kNoLookLock);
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

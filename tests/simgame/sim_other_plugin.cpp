/*
 * Plays a second plugin that hooks the same simulated game, through a call it redirects, a jump
 * over an instruction, a swapped slot of a camera-state table or an instruction moved into a
 * trampoline. A patch method reads what the site or slot holds now, writes its entry code into one
 * code page or takes the entry from a library, and only then changes the game's bytes to lead
 * there. The hooks are plain functions without a context, so they find the chained targets and
 * leave their records in the single OtherPlugin object. Where the code lives is settled by the
 * first placement, and later patches must name the same place. Jumps and calls with a 32-bit
 * displacement are range-checked before they are written, and what goes into the code page is
 * mirrored so that it can be compared with the live bytes.
 */
#include "sim_other_plugin.h"

#include <windows.h>

#include <xbyak/xbyak.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "sim_image.h"
#include "sim_world.h"

namespace sim {
namespace {

constexpr std::size_t kPageSize = 0x1000;
constexpr std::size_t kBlockSize = 0x10000;
// One 64 KB block short of 2 GB (0x80000000 - 0x10000), so that a block found within it still lies
// in the span of a signed 32-bit displacement. Rel32 checks the exact distance again for each
// instruction.
constexpr std::uintptr_t kReach = 0x7FFF0000;

// Where each piece sits in its code page.
constexpr std::size_t kRedirectEntry = 0x000;  // FF 25 00000000 <hook>
// The offsets must leave each piece room up to the next one: WriteCode checks only against
// kCodeUsed, not against the neighbouring piece. This stub has 0x40 bytes before the look stub
// begins.
constexpr std::size_t kCallJumpStub = 0x040;   // reached by the E9 over the call
constexpr std::size_t kLookStub = 0x080;       // reached through the look slot
// Each entry is a 6-byte jump and the 8-byte address it reads, 14 bytes in all, so 16 bytes apart
// is enough.
constexpr std::size_t kSlotEntries[2] = {0x0C0, 0x0D0};  // FF 25 00000000 <hook>, one per camera-state table
constexpr std::size_t kLookSlot = 0x100;       // the address the FF 25 at the look site reads
// Per site it moved an instruction aside from (the call site, then the
// look-flag site): its stub, then its trampoline.
constexpr std::size_t kDetours[2] = {0x110, 0x1A0};
constexpr std::size_t kDetourTrampoline = 0x60;
// Stub and trampoline together. The areas lie end to end: 0x110 + 0x90 = 0x1A0, and 0x1A0 + 0x90 =
// 0x230, which is kCodeUsed; a larger detour needs all three values moved.
constexpr std::size_t kDetourSize = 0x90;
constexpr std::size_t kCodeUsed = 0x230;

// Ends the process, so a setup that cannot be built stops the run at once. Being noreturn, it also
// lets functions such as IndexOf end in it without a return value.
[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "simgame: other plugin: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// `from` is the address behind the instruction, not its start, because the processor adds the
// displacement to the address of the next instruction. For a 5-byte call at 0x1000 to 0x1105,
// `from` is 0x1005 and the result 0x100.
std::int32_t Rel32(std::uintptr_t from, std::uintptr_t to)
{
    // The unsigned difference wraps when the target lies lower; read as signed it becomes the
    // negative distance, which the range test then judges correctly.
    const auto displacement = static_cast<std::int64_t>(to - from);
    if (displacement < INT32_MIN || displacement > INT32_MAX) Fail("target out of 32-bit reach");
    return static_cast<std::int32_t>(displacement);
}

// Appends the displacement in memory order, which on x86 is the little-endian order the
// instruction needs. It must be the last field of the instruction.
Bytes WithRel32(Bytes opcode, std::int32_t displacement)
{
    const auto* raw = reinterpret_cast<const unsigned char*>(&displacement);
    opcode.insert(opcode.end(), raw, raw + sizeof displacement);
    return opcode;
}

Bytes Address(std::uintptr_t address)
{
    const auto* raw = reinterpret_cast<const unsigned char*>(&address);
    return Bytes(raw, raw + sizeof address);
}

// The hooks of the other plugin, with the game's calling convention.
std::uintptr_t OtherPluginCameraUpdate(void* first, std::uint8_t flag)
{
    OtherPlugin& plugin = OtherPlugin::Get();
    // Taken before the chained function runs, so the record tells which of the world's calls came
    // before this pass and which were made during or after it.
    const std::size_t before = World::Get().calls().size();
    using CameraUpdateFn = std::uintptr_t (*)(void*, std::uint8_t);
    // The chained target is looked up on each pass, so it must be stored before the call site is
    // patched.
    const std::uintptr_t result = reinterpret_cast<CameraUpdateFn>(plugin.chainedCameraUpdate())(first, flag);
    plugin.RecordUpdate(OtherPlugin::HookedUpdate{first, flag, result, before});
    return result;
}

// Which of two places `offset` names: 0 for `first`, 1 for `second`.
std::size_t IndexOf(std::uintptr_t offset, std::uintptr_t first, std::uintptr_t second, const char* otherwise)
{
    if (offset == first) return 0;
    if (offset == second) return 1;
    Fail(otherwise);
}

// Which of the two camera-state tables (first-person, then the other).
std::size_t TableIndex(std::uintptr_t tableOffset)
{
    return IndexOf(tableOffset, gameoffset::kCameraStateTableA, gameoffset::kCameraStateTableB,
                   "not a camera-state table");
}

std::uintptr_t TableOffsetOf(std::size_t index)
{
    return index == 0 ? gameoffset::kCameraStateTableA : gameoffset::kCameraStateTableB;
}

// The game passes a slot's function only the state and a second argument, not the table it came
// from. One instance per table fixes the index at compile time, and through it the right chained
// function.
template <std::size_t table>
std::uintptr_t OtherPluginStateUpdate(void* state, void* second)
{
    OtherPlugin& plugin = OtherPlugin::Get();
    const std::uintptr_t tableOffset = TableOffsetOf(table);
    const std::size_t before = World::Get().calls().size();
    using StateUpdateFn = std::uintptr_t (*)(void*, void*);
    const std::uintptr_t result =
        reinterpret_cast<StateUpdateFn>(plugin.chainedStateUpdate(tableOffset))(state, second);
    plugin.RecordStateUpdate(OtherPlugin::HookedStateUpdate{tableOffset, state, second, result, before});
    return result;
}

// Only notes the value: the stub has already run the game's store and restores RAX itself, so what
// is returned here does not reach the game.
std::uint8_t OtherPluginLookStore(std::uint8_t value)
{
    OtherPlugin::Get().RecordLookStore(value);
    return value;
}

// At the call site RSP is 16-byte aligned and RCX, EDX hold the game's
// arguments: the hook is called with them, and its result left in RAX.
Bytes CallJumpStub(std::uintptr_t resume)
{
    std::vector<unsigned char> buffer(kPageSize);
    Xbyak::CodeGenerator code(kPageSize, buffer.data());
    Xbyak::Label hook;
    Xbyak::Label back;
    // The stub is reached by a jump, so no return address was pushed and RSP is still aligned.
    // Taking 0x20 bytes gives the callee its shadow space and keeps the alignment the calling
    // convention asks for at a call.
    code.sub(code.rsp, 0x20);
    code.call(code.ptr[code.rip + hook]);
    code.add(code.rsp, 0x20);
    // Jumps through an address stored in the stub, so going back has no distance limit and changes
    // no register; RAX still holds the hook's result.
    code.jmp(code.ptr[code.rip + back]);
    code.L(hook);
    code.dq(reinterpret_cast<std::uintptr_t>(&OtherPluginCameraUpdate));
    code.L(back);
    code.dq(resume);
    return Bytes(code.getCode(), code.getCode() + code.getSize());
}

// The store it replaced runs first, as it was; RAX, which the game goes on
// with, is kept across the hook.
Bytes LookStub(const Bytes& replacedStore, std::uintptr_t resume)
{
    std::vector<unsigned char> buffer(kPageSize);
    Xbyak::CodeGenerator code(kPageSize, buffer.data());
    Xbyak::Label hook;
    Xbyak::Label back;
    // Copied byte for byte without relocation, so the store must address its target through a
    // register, as mov [rcx+0x1D8], al does, and not relative to RIP.
    for (unsigned char byte : replacedStore) code.db(byte);
    code.push(code.rax);
    // The push took 8 bytes; 0x28 more make 0x30, a multiple of 16, so RSP is as aligned at the
    // call as it was at the site, with shadow space included.
    code.sub(code.rsp, 0x28);
    code.movzx(code.ecx, code.al);
    code.call(code.ptr[code.rip + hook]);
    code.add(code.rsp, 0x28);
    code.pop(code.rax);
    code.jmp(code.ptr[code.rip + back]);
    code.L(hook);
    code.dq(reinterpret_cast<std::uintptr_t>(&OtherPluginLookStore));
    code.L(back);
    code.dq(resume);
    return Bytes(code.getCode(), code.getCode() + code.getSize());
}

// Which of the two sites an instruction may be moved aside from.
std::size_t MovableSiteIndex(std::uintptr_t siteOffset)
{
    return IndexOf(siteOffset, gameoffset::kCameraUpdateCallSite, gameoffset::kLookFlagSite,
                   "no instruction is moved aside from there");
}

// Takes the index from MovableSiteIndex, not an offset: 5 bytes for the call site, 6 for the
// look-flag site.
std::size_t MovableSiteLength(std::size_t site)
{
    return site == 0 ? sitelength::kCameraUpdateCall : sitelength::kLookFlagStore;
}

void OtherPluginMovedAsideHook(std::size_t site)
{
    OtherPlugin::Get().RecordMovedAsidePass(site);
}

// Saves what the game may still need (the volatile registers, the flags),
// calls the hook from an aligned frame, gives it all back and jumps to the
// trampoline.
Bytes DetourStub(std::size_t site, std::uintptr_t trampoline)
{
    std::vector<unsigned char> buffer(kPageSize);
    Xbyak::CodeGenerator code(kPageSize, buffer.data());
    Xbyak::Label hook;
    Xbyak::Label moved;
    const Xbyak::Reg64* saved[] = {&code.rax, &code.rcx, &code.rdx, &code.r8, &code.r9, &code.r10, &code.r11};
    code.pushf();
    for (const Xbyak::Reg64* reg : saved) code.push(*reg);
    // RBP holds the stack pointer across the call. The hook must preserve RBP by the calling
    // convention, so the exact old RSP can be recovered however much the alignment took away.
    code.push(code.rbp);
    code.mov(code.rbp, code.rsp);
    // Nothing is assumed about RSP at the site: an RSP ending in 8 is lowered to one ending in 0,
    // an aligned one stays.
    code.and_(code.rsp, -16);
    code.sub(code.rsp, 0x20);
    code.mov(code.ecx, static_cast<std::uint32_t>(site));
    code.call(code.ptr[code.rip + hook]);
    // Undoes the alignment and the shadow space in one step, whatever their sum was.
    code.mov(code.rsp, code.rbp);
    code.pop(code.rbp);
    // Pops in the reverse order of the pushes. The flags were pushed first and so come back last,
    // after the instructions above that change them.
    for (auto it = std::rbegin(saved); it != std::rend(saved); ++it) code.pop(**it);
    code.popf();
    code.jmp(code.ptr[code.rip + moved]);
    code.L(hook);
    code.dq(reinterpret_cast<std::uintptr_t>(&OtherPluginMovedAsideHook));
    code.L(moved);
    code.dq(trampoline);
    return Bytes(code.getCode(), code.getCode() + code.getSize());
}

// The instruction at `from`, `length` bytes, as it must read at `to`: a
// rel32 call or jump (E8, E9), or an FF or 88 whose ModRM names
// [rip+disp32], keeps its target; anything else is copied as it is.
Bytes Relocated(std::uintptr_t from, std::size_t length, std::uintptr_t to)
{
    const auto* at = reinterpret_cast<const unsigned char*>(from);
    Bytes bytes(at, at + length);
    std::size_t displacementAt = 0;
    if (bytes[0] == 0xE8 || bytes[0] == 0xE9) {
        displacementAt = 1;
    } else if ((bytes[0] == 0xFF || bytes[0] == 0x88) && (bytes[1] & 0xC7) == 0x05) {
        displacementAt = 2;
    } else {
        return bytes;
    }
    std::int32_t displacement = 0;
    std::memcpy(&displacement, &bytes[displacementAt], sizeof displacement);
    // The target is found from the old place and the displacement computed anew for the new one. A
    // 5-byte call at 0x1000 with displacement 0x100 goes to 0x1105; moved to 0x3000 it needs
    // 0x1105 - 0x3005 = -0x1F00.
    const std::uintptr_t target = from + length + static_cast<std::intptr_t>(displacement);
    const std::int32_t moved = Rel32(to + length, target);
    std::memcpy(&bytes[displacementAt], &moved, sizeof moved);
    return bytes;
}

// Writes into code the way a plugin does: lifts the protection, writes,
// puts it back.
void WriteCodeBytes(std::uintptr_t address, const Bytes& bytes)
{
    void* at = reinterpret_cast<void*>(address);
    DWORD previous = 0;
    if (!VirtualProtect(at, bytes.size(), PAGE_EXECUTE_READWRITE, &previous)) Fail("VirtualProtect failed");
    std::memcpy(at, bytes.data(), bytes.size());
    // VirtualProtect needs somewhere to store the protection it replaces, so `previous` is passed
    // again; its old content has already been handed over by value.
    VirtualProtect(at, bytes.size(), previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), at, bytes.size());
}

std::uintptr_t GameAddress(std::uintptr_t offset)
{
    return reinterpret_cast<std::uintptr_t>(AtOffset(offset));
}

// The highest free 64 KB below the image.
std::uintptr_t AllocateBlockBelowImage()
{
    // The block is executable but not writable; its pieces go in through WriteCodeBytes, which
    // lifts the protection for each write.
    void* block = AllocateBelowImage(kBlockSize, PAGE_EXECUTE_READ, kReach);
    if (block == nullptr) Fail("no free 64 KB below the image");
    return reinterpret_cast<std::uintptr_t>(block);
}

}  // namespace

// Two upper-case digits per byte with single spaces between, so {0xE8, 0x0A} gives "E8 0A"; no
// bytes give an empty text.
std::string HexBytes(const Bytes& bytes)
{
    std::string text;
    char byte[4];
    for (unsigned char value : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", value);
        if (!text.empty()) text += ' ';
        text += byte;
    }
    return text;
}

// Copies the bytes as they read at this moment, patches included; later writes do not change the
// result.
Bytes GameBytes(std::uintptr_t offset, std::size_t count)
{
    const unsigned char* at = AtOffset(offset);
    return Bytes(at, at + count);
}

OtherPlugin& OtherPlugin::Get()
{
    static OtherPlugin plugin;
    return plugin;
}

const char* OtherPlugin::Name(Place place)
{
    switch (place) {
    case Place::ImageSpareRoom: return "ImageSpareRoom";
    case Place::BlockNearImage: return "BlockNearImage";
    case Place::OwnLibrary: return "OwnLibrary";
    }
    return "?";
}

// The first call chooses the place and prepares the page; later calls return the same page and
// stop the run if another place is named. All pieces can therefore share one base and fixed
// offsets.
std::uintptr_t OtherPlugin::CodePage(Place place)
{
    if (m_placed) {
        if (place != m_place) Fail("its code already lives elsewhere");
        return m_codeBase;
    }
    if (place == Place::OwnLibrary) Fail("its library holds its entries, not a code page");
    if (place == Place::ImageSpareRoom) {
        m_codeBase = GameAddress(spareoffset::kOtherPluginArea);
        DWORD previous = 0;
        if (!VirtualProtect(reinterpret_cast<void*>(m_codeBase), kPageSize, PAGE_EXECUTE_READ, &previous)) {
            Fail("cannot make its spare room executable");
        }
    } else {
        m_codeBase = AllocateBlockBelowImage();
    }
    const auto* page = reinterpret_cast<const unsigned char*>(m_codeBase);
    // Starts the mirror with what the page already holds, so the gaps between the pieces match as
    // well when it is compared with CodeNow.
    m_codeWritten.assign(page, page + kCodeUsed);
    m_place = place;
    m_placed = true;
    return m_codeBase;
}

// Needs a page from CodePage first. It updates the page and the mirror together; writing to the
// page by another way would make CodeNow differ from the mirror.
void OtherPlugin::WriteCode(std::size_t at, const Bytes& bytes)
{
    if (at + bytes.size() > kCodeUsed) Fail("code piece too large");
    WriteCodeBytes(m_codeBase + at, bytes);
    std::copy(bytes.begin(), bytes.end(), m_codeWritten.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads as many bytes as the mirror holds: kCodeUsed for a code page, 16 for a library entry.
// Before anything is placed the result is empty.
Bytes OtherPlugin::CodeNow() const
{
    if (!m_placed) return Bytes();
    const auto* code = reinterpret_cast<const unsigned char*>(m_codeBase);
    return Bytes(code, code + m_codeWritten.size());
}

// The copy of the library linked for this launcher's image base lies in
// bin/other-plugin/near-<image base>/ beside the launcher.
void OtherPlugin::LoadItsLibrary()
{
    if (m_placed) {
        if (m_place != Place::OwnLibrary) Fail("its code already lives elsewhere");
        return;
    }
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring library(path);
    // Cuts the launcher's file name and keeps the last backslash, so the relative folder can be
    // appended directly.
    library.erase(library.find_last_of(L'\\') + 1);
    wchar_t folder[64];
    std::swprintf(folder, 64, L"other-plugin\\near-%llX\\OtherPlugin.dll", static_cast<unsigned long long>(ImageBase()));
    library += folder;
    m_library = LoadLibraryW(library.c_str());
    if (m_library == nullptr) Fail("cannot load its library (error " + std::to_string(GetLastError()) + ")");
    // Marks the place as taken but leaves m_codeBase alone; the callers set it once they know the
    // entry they use.
    m_place = Place::OwnLibrary;
    m_placed = true;
}

std::uintptr_t OtherPlugin::LibraryExport(const char* name) const
{
    const auto entry = reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(GetProcAddress(m_library, name)));
    if (entry == 0) Fail(std::string("its library lacks ") + name);
    return entry;
}

// Refuses even when the library is already loaded, unlike LoadItsLibrary. With OwnLibrary the
// camera-update call must therefore be redirected before a camera-state slot is replaced, not
// after.
std::uintptr_t OtherPlugin::LoadLibraryEntry()
{
    if (m_placed) Fail("its code already lives elsewhere");
    LoadItsLibrary();
    using SetHookFn = void (*)(std::uintptr_t (*)(void*, std::uint8_t));
    const auto setHook = reinterpret_cast<SetHookFn>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "OtherPluginSetCameraUpdateHook")));
    const auto entry = reinterpret_cast<std::uintptr_t>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "OtherPluginCameraUpdate")));
    if (setHook == nullptr || entry == 0) Fail("its library lacks its exports");
    // The library's entry must know its hook before the caller leads the game to it.
    setHook(&OtherPluginCameraUpdate);
    constexpr std::size_t kEntryBytes = 16;
    const auto* code = reinterpret_cast<const unsigned char*>(entry);
    m_codeBase = entry;
    m_codeWritten.assign(code, code + kEntryBytes);
    return entry;
}

void OtherPlugin::RedirectCameraUpdateCall(Place place)
{
    const std::uintptr_t site = GameAddress(gameoffset::kCameraUpdateCallSite);
    if (*reinterpret_cast<const unsigned char*>(site) != 0xE8) Fail("the call site holds no call to redirect");
    std::int32_t old = 0;
    std::memcpy(&old, reinterpret_cast<const void*>(site + 1), sizeof old);
    // Decodes where the call goes now, so a hook that was there earlier stays in the chain. With
    // the game's own call the site ends at offset 0x69EE5F and the callee is at 0x626360, so the
    // displacement is -0x78AFF.
    m_chainedCameraUpdate = site + sitelength::kCameraUpdateCall + static_cast<std::intptr_t>(old);

    std::uintptr_t entry = 0;
    if (place == Place::OwnLibrary) {
        entry = LoadLibraryEntry();
    } else {
        entry = CodePage(place) + kRedirectEntry;
        // A jump through memory with displacement 0 reads the 8 bytes right behind itself, where
        // the hook's full address follows. The hook may thus lie farther away than the site's
        // 32-bit displacement reaches.
        Bytes jump = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
        const Bytes hook = Address(reinterpret_cast<std::uintptr_t>(&OtherPluginCameraUpdate));
        jump.insert(jump.end(), hook.begin(), hook.end());
        WriteCode(kRedirectEntry, jump);
    }
    // The site is written last, when the entry and the chained target are both in place.
    WriteCodeBytes(site, WithRel32({0xE8}, Rel32(site + sitelength::kCameraUpdateCall, entry)));
    m_callSiteTarget = entry;
}

// Puts a jump where the call was, of the same 5 bytes. The stub makes the call to the hook itself
// and goes on behind the site, so no return address points to the site during the update.
void OtherPlugin::JumpOverCameraUpdateCall(Place place)
{
    const std::uintptr_t site = GameAddress(gameoffset::kCameraUpdateCallSite);
    if (*reinterpret_cast<const unsigned char*>(site) != 0xE8) Fail("the call site holds no call to jump over");
    std::int32_t old = 0;
    std::memcpy(&old, reinterpret_cast<const void*>(site + 1), sizeof old);
    m_chainedCameraUpdate = site + sitelength::kCameraUpdateCall + static_cast<std::intptr_t>(old);

    const std::uintptr_t stub = CodePage(place) + kCallJumpStub;
    WriteCode(kCallJumpStub, CallJumpStub(GameAddress(gameoffset::kCameraUpdateCallSiteResume)));
    WriteCodeBytes(site, WithRel32({0xE9}, Rel32(site + sitelength::kCameraUpdateCall, stub)));
    m_callSiteTarget = stub;
}

// Only rewrites the call and the noted target; the chained function stays as it was. The target
// must lie within 32-bit reach of the site.
void OtherPlugin::CallFromCallSiteTo(std::uintptr_t target)
{
    const std::uintptr_t site = GameAddress(gameoffset::kCameraUpdateCallSite);
    WriteCodeBytes(site, WithRel32({0xE8}, Rel32(site + sitelength::kCameraUpdateCall, target)));
    m_callSiteTarget = target;
}

std::uintptr_t OtherPlugin::chainedStateUpdate(std::uintptr_t tableOffset) const
{
    return m_chainedStateUpdate[TableIndex(tableOffset)];
}

std::uintptr_t OtherPlugin::slotEntry(std::uintptr_t tableOffset) const
{
    return m_slotEntry[TableIndex(tableOffset)];
}

void OtherPlugin::ReplaceCameraStateUpdateSlot(std::uintptr_t tableOffset, Place place)
{
    const std::size_t table = TableIndex(tableOffset);
    // For slot 3 this is 0x18 bytes into the table, so offset 0x16C3ED8 for the first-person
    // table.
    const std::uintptr_t slot = GameAddress(tableOffset + sizeof(void*) * gameslot::kCameraStateUpdate);
    // The old function must be saved before the slot is overwritten, since the hook calls it from
    // its first pass on.
    std::memcpy(&m_chainedStateUpdate[table], reinterpret_cast<const void*>(slot), sizeof(std::uintptr_t));

    const auto hook = table == 0 ? &OtherPluginStateUpdate<0> : &OtherPluginStateUpdate<1>;
    std::uintptr_t entry = 0;
    if (place == Place::OwnLibrary) {
        LoadItsLibrary();
        using SetHookFn = void (*)(int, std::uintptr_t (*)(void*, void*));
        reinterpret_cast<SetHookFn>(LibraryExport("OtherPluginSetCameraStateUpdateHook"))(static_cast<int>(table), hook);
        entry = LibraryExport(table == 0 ? "OtherPluginFirstPersonStateUpdate" : "OtherPluginOtherStateUpdate");
        // The mirror follows one library entry only: the first one used. If the camera-update
        // entry or the other table's entry was taken earlier, it is kept.
        if (m_codeBase == 0) {
            constexpr std::size_t kEntryBytes = 16;
            const auto* code = reinterpret_cast<const unsigned char*>(entry);
            m_codeBase = entry;
            m_codeWritten.assign(code, code + kEntryBytes);
        }
    } else {
        // A code page of its own below the image, or a code cave in the
        // game's image itself.
        entry = CodePage(place) + kSlotEntries[table];
        Bytes jump = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
        const Bytes target = Address(reinterpret_cast<std::uintptr_t>(hook));
        jump.insert(jump.end(), target.begin(), target.end());
        WriteCode(kSlotEntries[table], jump);
    }
    // A slot holds a full 8-byte address, so the entry need not be near the table.
    WriteCodeBytes(slot, Address(entry));
    m_slotEntry[table] = entry;
}

// Writes the bare value and leaves the chained function and the noted slot entry untouched.
void OtherPlugin::WriteCameraStateUpdateSlot(std::uintptr_t tableOffset, std::uintptr_t value)
{
    WriteCodeBytes(GameAddress(tableOffset + sizeof(void*) * gameslot::kCameraStateUpdate), Address(value));
}

void OtherPlugin::JumpOverLookStore(Place place)
{
    const std::uintptr_t site = GameAddress(gameoffset::kLookFlagSite);
    // Read before the site is patched, because the stub must run the bytes that stood there.
    const Bytes replaced = LookSiteBytes();
    const std::uintptr_t page = CodePage(place);
    WriteCode(kLookStub, LookStub(replaced, GameAddress(gameoffset::kLookFlagSiteResume)));
    WriteCode(kLookSlot, Address(page + kLookStub));
    // This indirect jump is 6 bytes long and so replaces the store whole. Its displacement leads
    // to the slot in the code page, and the slot holds the stub's full address; both must be
    // written before the site.
    WriteCodeBytes(site, WithRel32({0xFF, 0x25}, Rel32(site + sitelength::kLookFlagStore, page + kLookSlot)));
    m_jumpsOverLookStore = true;
}

void OtherPlugin::RearrangeLookRoutine(LookStoreBase base)
{
    PlaceLookRoutine(base);
}

void OtherPlugin::WriteAtSite(std::uintptr_t siteOffset, const Bytes& bytes)
{
    WriteCodeBytes(GameAddress(siteOffset), bytes);
}

// Unlike the jumps over a site, this keeps the instruction alive: the site jumps to the stub, the
// stub calls the hook and jumps to the trampoline, which runs the moved instruction and returns
// behind the site. It takes whatever stands at the site now, so it can follow an earlier patch.
void OtherPlugin::MoveInstructionAside(std::uintptr_t siteOffset, Place place, JumpBack back)
{
    const std::size_t index = MovableSiteIndex(siteOffset);
    const std::size_t length = MovableSiteLength(index);
    const std::uintptr_t site = GameAddress(siteOffset);
    const std::uintptr_t stub = CodePage(place) + kDetours[index];
    const std::uintptr_t trampoline = stub + kDetourTrampoline;

    // If the moved instruction is a call, its return address lies in the trampoline, right where
    // the jump back follows.
    Bytes moved = Relocated(site, length, trampoline);
    const std::uintptr_t resume = site + length;
    if (back == JumpBack::Rel32) {
        // The jump sits behind the moved instruction and is 5 bytes long: for a 6-byte store it
        // starts at trampoline + 6 and its displacement counts from trampoline + 11.
        const Bytes jump = WithRel32({0xE9}, Rel32(trampoline + length + 5, resume));
        moved.insert(moved.end(), jump.begin(), jump.end());
    } else {
        const Bytes jump = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
        const Bytes target = Address(resume);
        moved.insert(moved.end(), jump.begin(), jump.end());
        moved.insert(moved.end(), target.begin(), target.end());
    }
    const Bytes detour = DetourStub(index, trampoline);
    if (detour.size() > kDetourTrampoline || kDetourTrampoline + moved.size() > kDetourSize) Fail("detour too large");
    WriteCode(kDetours[index], detour);
    WriteCode(kDetours[index] + kDetourTrampoline, moved);

    Bytes jump = WithRel32({0xE9}, Rel32(site + 5, stub));
    // The jump is 5 bytes, so at the look-flag site one NOP fills the sixth; at the call site
    // nothing is added. The trampoline returns behind the filler.
    jump.resize(length, 0x90);
    WriteCodeBytes(site, jump);
    m_movedInstruction[index] = trampoline;
}

std::uintptr_t OtherPlugin::movedInstruction(std::uintptr_t siteOffset) const
{
    return m_movedInstruction[MovableSiteIndex(siteOffset)];
}

// Counts from the code page's base, so it has a meaning only after a detour was placed there.
std::uintptr_t OtherPlugin::detourBegin(std::uintptr_t siteOffset) const
{
    return m_codeBase + kDetours[MovableSiteIndex(siteOffset)];
}

// One past the reserved area, not the last byte written: for the call site the range is 0x110 up
// to, but not including, 0x1A0 in the page.
std::uintptr_t OtherPlugin::detourEnd(std::uintptr_t siteOffset) const
{
    return detourBegin(siteOffset) + kDetourSize;
}

std::size_t OtherPlugin::movedAsidePasses(std::uintptr_t siteOffset) const
{
    return m_movedAsidePasses[MovableSiteIndex(siteOffset)];
}

// Walks the address space region by region from the image upwards and returns the start of the
// first free one. It reserves nothing, so the address stays free only until something else is
// allocated there.
std::uintptr_t FreeAddressAboveImage()
{
    const std::uintptr_t base = ImageBase();
    std::uintptr_t query = base;
    while (query < base + kReach) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<void*>(query), &region, sizeof region) == 0) break;
        const auto regionBase = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
        if (region.State == MEM_FREE) return regionBase;
        // Steps to the end of the region just seen, so each turn moves forward and the loop ends
        // at the reach limit at the latest.
        query = regionBase + region.RegionSize;
    }
    Fail("no free address above the image within reach");
}

}  // namespace sim

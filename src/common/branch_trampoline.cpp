/*
 * Finds executable memory within reach of the game image and patches game code to branch into it.
 * CreateNearImage has to succeed first; from then on one cursor, m_used, hands out the block,
 * either as pieces of known length or as one open piece whose length is settled when it is closed.
 * The branch writers take a piece, store the full 64-bit target in it and overwrite the site last,
 * so a site never leads to a piece that is not filled in.
 */
#include "common/branch_trampoline.h"

#include <windows.h>

#include <cstring>

#include "common/debug_log.h"
#include "common/game_image.h"
#include "common/game_memory_write.h"

// Each instance needs its own CreateNearImage call; until then requests for memory are refused and
// logged.
BranchTrampoline branchTrampoline;
BranchTrampoline codeBuffer;

namespace {

// Broken preconditions are reported with the line number of their check; the
// numbers are part of the log text, so they are kept here, not taken from the
// source layout.
struct Precondition {
    int line;
    const char* text;
};

constexpr Precondition kOpenNeedsBase{90, "m_base"};
constexpr Precondition kOpenNeedsNoOpenAllocation{91, "!m_curAlloc"};
constexpr Precondition kCloseNeedsBase{100, "m_base"};
constexpr Precondition kCloseNeedsOpenAllocation{101, "m_curAlloc"};
constexpr Precondition kCloseNeedsRoom{104, "len <= Remain()"};
constexpr Precondition kTakeNeedsBase{112, "m_base"};
constexpr Precondition kJump6Result{174, "result"};
constexpr Precondition kJump5DisplacementFits{232, "(trampolineDispl >= _I32_MIN) && (trampolineDispl <= _I32_MAX)"};
constexpr Precondition kJump5Result{242, "result"};

// Reports the check when it failed; returns whether it held.
bool Check(bool holds, const Precondition& check)
{
    // A failed check only logs and execution goes on, so callers have to act on the returned
    // value.
    if (!holds) {
        IDebugLog::AssertionFailed("BranchTrampoline", check.line, check.text);
    }
    return holds;
}

// A rel32 branch reaches 0x80000000 bytes back. Stopping the search 0x8000000 bytes (128 MB) short
// of that leaves room for sites that lie well inside the image.
constexpr std::uint64_t kLowerLimitBelowImage = 0x78000000;

bool FitsRel32(std::int64_t displacement)
{
    return displacement >= INT32_MIN && displacement <= INT32_MAX;
}

}  // namespace

bool BranchTrampoline::CreateNearImage(std::size_t size)
{
    // A repeated call keeps the existing block, whatever size it asks for.
    if (m_base != nullptr) {
        return true;
    }
    const std::uintptr_t imageBase = GameImageBase();
    const std::uintptr_t lowerLimit = imageBase - kLowerLimitBelowImage;
    // One byte below the base, so the first query describes the region under the image and not the
    // image itself.
    std::uintptr_t queryAddress = imageBase - 1;

    // Walk down region by region from just below the image; the first free
    // region with room gives its highest `size` bytes.
    for (;;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<void*>(queryAddress), &region, sizeof region) == 0) {
            IDebugLog::Message("VirtualQuery failed: %08X", static_cast<unsigned>(GetLastError()));
            return false;
        }
        const auto regionBase = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
        if (region.State == MEM_FREE && region.RegionSize >= size) {
            // The top end is nearest to the image: a free region at 0x13F000000 of 0x1000000 bytes
            // gives 0x13FFF0000 for a size of 0x10000.
            const std::uintptr_t candidate = regionBase + region.RegionSize - size;
            void* block = VirtualAlloc(reinterpret_cast<void*>(candidate), size, MEM_COMMIT | MEM_RESERVE,
                                       PAGE_EXECUTE_READWRITE);
            if (block != nullptr) {
                m_base = block;
                m_capacity = size;
                m_used = 0;
                return true;
            }
            IDebugLog::Message("trampoline alloc %016I64Xx%016I64X failed (%08X)",
                               static_cast<unsigned long long>(candidate), static_cast<unsigned long long>(size),
                               static_cast<unsigned>(GetLastError()));
        }
        // A region that is in use, too small or refused by VirtualAlloc is skipped whole by
        // querying the last byte below it.
        queryAddress = regionBase - 1;
        if (queryAddress < lowerLimit) {
            IDebugLog::Message("couldn't allocate trampoline, no free space before image");
            return false;
        }
    }
}

void BranchTrampoline::Release()
{
    if (m_base != nullptr) {
        // MEM_RELEASE requires a size of 0 and frees the whole reservation.
        VirtualFree(m_base, 0, MEM_RELEASE);
        m_base = nullptr;
    }
}

void* BranchTrampoline::OpenAllocation()
{
    if (!Check(m_base != nullptr, kOpenNeedsBase) || !Check(m_curAlloc == nullptr, kOpenNeedsNoOpenAllocation)) {
        return nullptr;
    }
    // Nothing is reserved yet: m_used moves only in CloseAllocation, so TakeBytes must not be
    // called on the same block while a piece is open.
    m_curAlloc = static_cast<unsigned char*>(m_base) + m_used;
    return m_curAlloc;
}

void BranchTrampoline::CloseAllocation(const void* end)
{
    if (!Check(m_base != nullptr, kCloseNeedsBase) || !Check(m_curAlloc != nullptr, kCloseNeedsOpenAllocation)) {
        return;
    }
    // `end` is one past the last byte written. Passing the start itself uses up nothing, which is
    // how a caller abandons a piece; an `end` before the start wraps to a huge length and fails
    // the room check.
    const auto length = static_cast<std::uint64_t>(static_cast<const unsigned char*>(end) -
                                                   static_cast<const unsigned char*>(m_curAlloc));
    // Cleared before the room check, so that a piece that proves too long does not block the next
    // OpenAllocation.
    m_curAlloc = nullptr;
    if (!Check(length <= Remain(), kCloseNeedsRoom)) {
        return;
    }
    m_used += length;
}

void* BranchTrampoline::TakeBytes(std::size_t length)
{
    // A lack of room returns null without a log line of its own; the branch writers report it as
    // their failed result.
    if (!Check(m_base != nullptr, kTakeNeedsBase) || Remain() < length) {
        return nullptr;
    }
    void* piece = static_cast<unsigned char*>(m_base) + m_used;
    m_used += length;
    return piece;
}

// Site: E8 or E9 rel32 -> 14-byte entry in the block: FF 25 00 00 00 00 <target:8>
bool BranchTrampoline::WriteBranch5(std::uintptr_t site, std::uintptr_t target, unsigned char opcode, const char* what)
{
    // The piece stays used even if a later step fails.
    auto* entry = static_cast<unsigned char*>(TakeBytes(14));
    if (entry == nullptr) {
        return Check(false, kJump5Result);
    }
    // With a displacement of zero the jump reads its target from the 8 bytes right behind it, so
    // it reaches any address and changes no register.
    const unsigned char indirectJump[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(entry, indirectJump, sizeof indirectJump);
    std::memcpy(entry + 6, &target, 8);

    // Displacements count from the end of the branch: a site at 0x140001000 and an entry at
    // 0x13FFF0000 give -0x11005.
    const auto displacement =
        static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(entry) - (site + kRel32BranchLength));
    if (!Check(FitsRel32(displacement), kJump5DisplacementFits)) {
        return Check(false, kJump5Result);
    }
    unsigned char branch[kRel32BranchLength] = {opcode};
    const auto rel32 = static_cast<std::int32_t>(displacement);
    std::memcpy(branch + 1, &rel32, 4);
    if (!WriteGameMemory(reinterpret_cast<void*>(site), branch, sizeof branch, what)) {
        return Check(false, kJump5Result);
    }
    return true;
}

bool BranchTrampoline::WriteJump5(std::uintptr_t site, std::uintptr_t target)
{
    return WriteBranch5(site, target, 0xE9, "the 5-byte jump");
}

bool BranchTrampoline::WriteCall5(std::uintptr_t site, std::uintptr_t target)
{
    return WriteBranch5(site, target, 0xE8, "the 5-byte call");
}

// Site: FF <modrm> disp32 -> 8-byte address slot in the block holding the
// target; modrm 25 jumps through the slot, 15 calls through it.
bool BranchTrampoline::WriteIndirectBranch6(std::uintptr_t site, std::uintptr_t target, unsigned char modrm,
                                            const char* what)
{
    auto* slot = static_cast<unsigned char*>(TakeBytes(8));
    if (slot == nullptr) {
        return Check(false, kJump6Result);
    }
    const auto displacement =
        static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(slot) - (site + kIndirectBranchLength));
    // The site reads the slot directly, so only the slot has to be in reach; the target may lie
    // anywhere.
    if (!FitsRel32(displacement)) {
        return Check(false, kJump6Result);
    }
    // Filled before the site is patched, since the new instruction reads its destination from
    // here.
    std::memcpy(slot, &target, 8);

    unsigned char branch[kIndirectBranchLength] = {0xFF, modrm};
    const auto disp32 = static_cast<std::int32_t>(displacement);
    std::memcpy(branch + 2, &disp32, 4);
    if (!WriteGameMemory(reinterpret_cast<void*>(site), branch, sizeof branch, what)) {
        return Check(false, kJump6Result);
    }
    return true;
}

bool BranchTrampoline::WriteJump6(std::uintptr_t site, std::uintptr_t target)
{
    return WriteIndirectBranch6(site, target, 0x25, "the 6-byte jump");
}

bool BranchTrampoline::WriteCall6(std::uintptr_t site, std::uintptr_t target)
{
    return WriteIndirectBranch6(site, target, 0x15, "the 6-byte call");
}

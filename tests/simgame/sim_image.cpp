/*
 * Turns game offsets into addresses in the launcher's reserved space, writes jumps and machine
 * code there, and gives marked ranges their page protection. Offsets pass through AtOffset, which
 * aborts outside the space the launcher's exports describe. The placing functions write first and
 * mark afterwards. Marks collect in one list until SealImage applies them; after that, a new mark
 * takes effect at once. The list and the seal flag have no lock, so callers must not place or mark
 * from several threads at once.
 */
#include "sim_image.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sim {
namespace {

enum class PageRole { Code, ReadOnly };

// Mark rejects size 0, so offset + size - 1 is a listed range's last byte.
struct MarkedRange {
    std::uintptr_t offset;
    std::size_t size;
    PageRole role;
};

std::vector<MarkedRange>& MarkedRanges()
{
    static std::vector<MarkedRange> ranges;
    return ranges;
}

// While false, Mark only records ranges and their pages stay as they were.
bool imageSealed = false;

// A broken fixture must stop the test at once and say why; carrying on would
// only produce a confusing access violation somewhere else.
[[noreturn]] void Fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("simgame: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}

struct ReservedSpace {
    std::uintptr_t firstOffset;
    std::uintptr_t endOffset;
};

// The launcher exports where its reserved space lies, so that an offset can
// be checked against memory the process really owns.
ReservedSpace FindReservedSpace()
{
    HMODULE launcher = GetModuleHandleA(nullptr);
    using SpaceFn = unsigned char* (*)();
    using SizeFn = std::size_t (*)();
    auto spaceFn = reinterpret_cast<SpaceFn>(reinterpret_cast<void*>(GetProcAddress(launcher, "SimGameImageSpace")));
    auto sizeFn = reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(launcher, "SimGameImageSpaceSize")));
    if (spaceFn == nullptr || sizeFn == nullptr) {
        Fail("the main module is not the simulated game's launcher (no SimGameImageSpace export)");
    }
    // Uses ImageBase() directly: AtOffset would call Space(), whose static is still being
    // initialised by this very function.
    std::uintptr_t first = reinterpret_cast<std::uintptr_t>(spaceFn()) - ImageBase();
    return ReservedSpace{first, first + sizeFn()};
}

const ReservedSpace& Space()
{
    static const ReservedSpace space = FindReservedSpace();
    return space;
}

std::uintptr_t PageOf(std::uintptr_t offset)
{
    return offset & ~static_cast<std::uintptr_t>(0xFFF);
}

DWORD ProtectionFor(PageRole role)
{
    return role == PageRole::Code ? PAGE_EXECUTE_READ : PAGE_READONLY;
}

bool IsWritable(DWORD protection)
{
    return (protection & (PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// VirtualProtect changes whole pages, so neighbours of the range on its first and last page change
// too. It also fails without somewhere to store the old protection, hence the local for callers
// that pass null.
void Protect(std::uintptr_t offset, std::size_t size, DWORD protection, DWORD* previous)
{
    DWORD ignored = 0;
    if (!VirtualProtect(AtOffset(offset), size, protection, previous != nullptr ? previous : &ignored)) {
        Fail("VirtualProtect(offset 0x%llX, 0x%llX bytes, 0x%lX) failed: error %lu",
             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(size),
             static_cast<unsigned long>(protection), GetLastError());
    }
}

// Writes into the image even after it has been sealed, the way a debugger
// would: the protection is lifted for the write and put back afterwards.
void WriteImage(std::uintptr_t offset, const void* bytes, std::size_t size)
{
    // Called only for its bounds check on the last byte; size must be at least 1. A 14-byte jump
    // at 0x1FF8 ends at 0x2005, so both ends can lie on different pages and both are tested below.
    AtOffset(offset + size - 1);
    if (IsWritable(ProtectionAt(offset)) && IsWritable(ProtectionAt(offset + size - 1))) {
        std::memcpy(AtOffset(offset), bytes, size);
        return;
    }
    DWORD previous = 0;
    // Execute access stays on during the write, because other code on the same page may be
    // running.
    Protect(offset, size, PAGE_EXECUTE_READWRITE, &previous);
    std::memcpy(AtOffset(offset), bytes, size);
    Protect(offset, size, previous, nullptr);
    FlushInstructionCache(GetCurrentProcess(), AtOffset(offset), size);
}

// A page can have only one protection; code and a read-only table sharing a
// page would silently get one of them wrong.
void CheckNoSharedPage(const MarkedRange& added)
{
    for (const MarkedRange& other : MarkedRanges()) {
        if (other.role == added.role) {
            continue;
        }
        // Compares the pages of the last bytes, not of the ends. Code at 0x1000 of size 0x1000
        // ends at 0x1FFF and leaves page 0x2000 free for a table; one byte more would reach 0x2000
        // and fail.
        bool disjoint = PageOf(other.offset + other.size - 1) < PageOf(added.offset) ||
                        PageOf(added.offset + added.size - 1) < PageOf(other.offset);
        if (!disjoint) {
            Fail("offset 0x%llX (code/table) shares a page with offset 0x%llX of the other kind",
                 static_cast<unsigned long long>(added.offset), static_cast<unsigned long long>(other.offset));
        }
    }
}

void ApplyProtection(const MarkedRange& range)
{
    Protect(range.offset, range.size, ProtectionFor(range.role), nullptr);
}

void Mark(std::uintptr_t offset, std::size_t size, PageRole role)
{
    if (size == 0) {
        Fail("empty range marked at offset 0x%llX", static_cast<unsigned long long>(offset));
    }
    AtOffset(offset);
    AtOffset(offset + size - 1);
    MarkedRange range{offset, size, role};
    // Checked before the range is listed. Overlaps and duplicates of the same role pass, since
    // they ask for the same protection.
    CheckNoSharedPage(range);
    MarkedRanges().push_back(range);
    if (imageSealed) {
        ApplyProtection(range);
    }
}

}  // namespace

std::uintptr_t ImageBase()
{
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

unsigned char* AtOffset(std::uintptr_t offset)
{
    const ReservedSpace& space = Space();
    // The end is exclusive, so callers check a range by its last byte; offset + size may equal
    // endOffset.
    if (offset < space.firstOffset || offset >= space.endOffset) {
        Fail("game offset 0x%llX lies outside the reserved image space [0x%llX, 0x%llX)",
             static_cast<unsigned long long>(offset), static_cast<unsigned long long>(space.firstOffset),
             static_cast<unsigned long long>(space.endOffset));
    }
    return reinterpret_cast<unsigned char*>(ImageBase() + offset);
}

void PlaceFunction(std::uintptr_t offset, const void* impl)
{
    // jmp qword ptr [rip+0] followed by the absolute target: reaches the
    // implementation wherever the driver DLL was mapped.
    unsigned char thunk[14] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    std::uint64_t target = reinterpret_cast<std::uintptr_t>(impl);
    // The target fills bytes 6 to 13, lowest byte first: 0x00007FF612345678 is stored as 78 56 34
    // 12 F6 7F 00 00.
    std::memcpy(thunk + 6, &target, sizeof target);
    WriteImage(offset, thunk, sizeof thunk);
    MarkCode(offset, sizeof thunk);
}

void PlaceCode(std::uintptr_t offset, const void* code, std::size_t size)
{
    WriteImage(offset, code, size);
    MarkCode(offset, size);
}

void MarkCode(std::uintptr_t offset, std::size_t size)
{
    Mark(offset, size, PageRole::Code);
}

void MarkReadOnly(std::uintptr_t offset, std::size_t size)
{
    Mark(offset, size, PageRole::ReadOnly);
}

void SealImage()
{
    for (const MarkedRange& range : MarkedRanges()) {
        ApplyProtection(range);
    }
    // Flushes the whole process, because WriteImage does not flush when it copies straight into
    // writable pages.
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
    imageSealed = true;
}

std::uint32_t ProtectionAt(std::uintptr_t offset)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(AtOffset(offset), &info, sizeof info) != sizeof info) {
        Fail("VirtualQuery at offset 0x%llX failed: error %lu", static_cast<unsigned long long>(offset),
             GetLastError());
    }
    return info.Protect;
}

// Walks down from the image. VirtualQuery measures a region from the queried page upwards, so a
// free run appears to grow page by page until it holds `size`. With base 0x140000000, size 0x3000
// and free memory below, the third query finds 0x3000 bytes at 0x13FFFD000. The caller owns the
// block.
void* AllocateBelowImage(std::size_t size, std::uint32_t protection, std::uintptr_t span)
{
    const std::uintptr_t base = ImageBase();
    std::uintptr_t query = base - 1;
    while (query > base - span) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<void*>(query), &region, sizeof region) == 0) break;
        const auto regionBase = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
        if (region.State == MEM_FREE && region.RegionSize >= size) {
            // Reserving rounds the address down to the allocation granularity, so the block may
            // start lower than requested. If that runs into used memory the call fails and the
            // walk goes on.
            void* block = VirtualAlloc(reinterpret_cast<void*>(regionBase + region.RegionSize - size), size,
                                       MEM_COMMIT | MEM_RESERVE, protection);
            if (block != nullptr) return block;
        }
        query = regionBase - 1;
    }
    return nullptr;
}

}  // namespace sim

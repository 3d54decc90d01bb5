#include "common/game_memory_write.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "common/debug_log.h"
#include "common/game_image.h"

namespace {

constexpr std::uintptr_t kPageSize = 0x1000;

// The longest write is the console record (0x50 bytes): it spans two pages at
// most. Longer writes are refused rather than half protected.
constexpr std::size_t kMaxPages = 2;

// The part of [address, address + length) that lies on one page.
struct PagePiece {
    void* start;
    std::size_t length;
};

std::size_t SplitIntoPages(void* address, std::size_t length, PagePiece (&pieces)[kMaxPages])
{
    auto at = reinterpret_cast<std::uintptr_t>(address);
    const std::uintptr_t end = at + length;
    std::size_t count = 0;
    while (at < end && count < kMaxPages) {
        const std::uintptr_t pageEnd = (at & ~(kPageSize - 1)) + kPageSize;
        const std::uintptr_t pieceEnd = pageEnd < end ? pageEnd : end;
        pieces[count++] = PagePiece{reinterpret_cast<void*>(at), pieceEnd - at};
        at = pieceEnd;
    }
    return at == end ? count : 0;
}

// Gives each page the protection it had; a page that cannot be given it back
// stays writable, which harms nothing but its protection.
void RestorePages(const PagePiece* pieces, const DWORD* previous, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        DWORD ignored = 0;
        VirtualProtect(pieces[i].start, pieces[i].length, previous[i], &ignored);
    }
}

}  // namespace

bool WriteGameMemory(void* address, const void* bytes, std::size_t length, const char* what)
{
    PagePiece pieces[kMaxPages];
    const std::size_t pages = SplitIntoPages(address, length, pieces);
    const auto offset = static_cast<unsigned long long>(GameOffsetOf(reinterpret_cast<std::uintptr_t>(address)));
    if (pages == 0) {
        IDebugLog::Message("couldn't write %s at game offset 0x%I64X: %I64u bytes span more than %u pages", what,
                           offset, static_cast<unsigned long long>(length), static_cast<unsigned>(kMaxPages));
        return false;
    }
    // Each page is made writable on its own: pages of one write may differ in
    // protection, and each gets its own back afterwards.
    DWORD previous[kMaxPages] = {};
    for (std::size_t i = 0; i < pages; ++i) {
        if (!VirtualProtect(pieces[i].start, pieces[i].length, PAGE_EXECUTE_READWRITE, &previous[i])) {
            const DWORD error = GetLastError();
            RestorePages(pieces, previous, i);
            IDebugLog::Message("couldn't write %s at game offset 0x%I64X: VirtualProtect failed (%08X)", what, offset,
                               static_cast<unsigned>(error));
            return false;
        }
    }
    std::memcpy(address, bytes, length);
    RestorePages(pieces, previous, pages);
    FlushInstructionCache(GetCurrentProcess(), address, length);
    return true;
}

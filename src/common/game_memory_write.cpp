#include "common/game_memory_write.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "common/debug_log.h"

namespace {

// Game addresses are logged by their offset in the game image, which is the
// same from run to run and names the place in the game's own terms.
std::uintptr_t GameOffsetOf(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr));
}

}  // namespace

bool WriteGameMemory(void* address, const void* bytes, std::size_t length, const char* what)
{
    DWORD previous = 0;
    if (!VirtualProtect(address, length, PAGE_EXECUTE_READWRITE, &previous)) {
        IDebugLog::Message("couldn't write %s at game offset 0x%I64X: VirtualProtect failed (%08X)", what,
                           static_cast<unsigned long long>(GameOffsetOf(address)),
                           static_cast<unsigned>(GetLastError()));
        return false;
    }
    std::memcpy(address, bytes, length);
    DWORD ignored = 0;
    VirtualProtect(address, length, previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), address, length);
    return true;
}

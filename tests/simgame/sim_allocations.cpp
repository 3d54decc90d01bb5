/*
 * Counts a plugin's memory calls by putting forwarders in place of the functions it imports.
 * CountPluginAllocations walks one table, redirects each import it can and keeps what
 * RedirectImport returned. From then on a forwarder bumps a file-wide counter and passes the call
 * on unchanged through that kept pointer. The counters run on across calls until
 * ResetAllocationCounts, so a measurement resets them first and reads them afterwards.
 */
#include "sim_allocations.h"

#include <cstdlib>
#include <cstring>

#include "sim_imports.h"

namespace sim {
namespace {

long long allocations = 0;
long long frees = 0;

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using FreeFn = void (*)(void*);
using StrdupFn = char* (*)(const char*);
using VirtualAllocFn = LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

// Null until CountPluginAllocations fills them; the forwarders call through them unchecked, so a
// forwarder must not be called directly.
MallocFn originalMalloc = nullptr;
CallocFn originalCalloc = nullptr;
ReallocFn originalRealloc = nullptr;
FreeFn originalFree = nullptr;
StrdupFn originalStrdup = nullptr;
VirtualAllocFn originalVirtualAlloc = nullptr;
HeapAllocFn originalHeapAlloc = nullptr;
HeapReAllocFn originalHeapReAlloc = nullptr;

// The forwarders must not allocate themselves: plain counters only.
void* CountingMalloc(std::size_t size)
{
    // Counted before the call, so a request that fails counts too.
    ++allocations;
    return originalMalloc(size);
}

void* CountingCalloc(std::size_t count, std::size_t size)
{
    ++allocations;
    return originalCalloc(count, size);
}

void* CountingRealloc(void* block, std::size_t size)
{
    // One allocation per call, even when the block is resized in place, and never a free;
    // allocations minus frees is therefore not the number of live blocks.
    ++allocations;
    return originalRealloc(block, size);
}

void CountingFree(void* block)
{
    // free(NULL) is legal and releases nothing, so it is passed on but not counted.
    if (block != nullptr) ++frees;
    originalFree(block);
}

char* CountingStrdup(const char* text)
{
    ++allocations;
    return originalStrdup(text);
}

LPVOID WINAPI CountingVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protection)
{
    ++allocations;
    return originalVirtualAlloc(address, size, type, protection);
}

LPVOID WINAPI CountingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size)
{
    ++allocations;
    return originalHeapAlloc(heap, flags, size);
}

LPVOID WINAPI CountingHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size)
{
    ++allocations;
    return originalHeapReAlloc(heap, flags, block, size);
}

struct Redirection {
    const char* dll;
    const char* function;
    const void* replacement;
    void** original;
};

// Gives the differently typed function pointers one type, so that a single table can hold them
// all.
template <typename Fn>
void** Slot(Fn* original)
{
    return reinterpret_cast<void**>(original);
}

const Redirection kRedirections[] = {
    {"msvcrt.dll", "malloc", reinterpret_cast<const void*>(&CountingMalloc), Slot(&originalMalloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<const void*>(&CountingCalloc), Slot(&originalCalloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<const void*>(&CountingRealloc), Slot(&originalRealloc)},
    {"msvcrt.dll", "free", reinterpret_cast<const void*>(&CountingFree), Slot(&originalFree)},
    {"msvcrt.dll", "_strdup", reinterpret_cast<const void*>(&CountingStrdup), Slot(&originalStrdup)},
    {"KERNEL32.dll", "VirtualAlloc", reinterpret_cast<const void*>(&CountingVirtualAlloc), Slot(&originalVirtualAlloc)},
    {"KERNEL32.dll", "HeapAlloc", reinterpret_cast<const void*>(&CountingHeapAlloc), Slot(&originalHeapAlloc)},
    {"KERNEL32.dll", "HeapReAlloc", reinterpret_cast<const void*>(&CountingHeapReAlloc), Slot(&originalHeapReAlloc)},
};

}  // namespace

std::string CountPluginAllocations(HMODULE plugin)
{
    std::string redirected;
    for (const Redirection& entry : kRedirections) {
        void* original = RedirectImport(plugin, entry.dll, entry.function, entry.replacement);
        // An import that could not be redirected leaves its pointer null and its name out of the
        // result.
        if (original == nullptr) continue;
        *entry.original = original;
        // With only malloc and free redirected the result is "malloc,free", in table order; with
        // none it is empty.
        if (!redirected.empty()) redirected += ",";
        redirected += entry.function;
    }
    return redirected;
}

long long PluginAllocations() { return allocations; }
long long PluginFrees() { return frees; }

void ResetAllocationCounts()
{
    // The redirections stay in place. Blocks allocated before a reset may be freed after it, so
    // frees can exceed allocations.
    allocations = 0;
    frees = 0;
}

}  // namespace sim

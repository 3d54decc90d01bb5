/*
 * Swaps eight of the plugin's imports for forwarders that call the real function and add up how
 * often and how long it ran. TimePluginPlatformCalls installs them and keeps the addresses they
 * replaced; from then on each forwarder holds a Timed object around the real call, which books
 * into one shared table. PlatformCallFields prints that table as fields of the start-up sample.
 * The redirection needs a loaded plugin and must come before Query, or early calls go uncounted.
 * The table has no lock, so its sums rely on calls that do not overlap across threads.
 */
#include "platform_call_timer.h"

#include <cstdio>
#include <cstdlib>

#include "simgame/sim_imports.h"
#include "timing.h"

namespace bench {
namespace {

struct CallTime {
    const char* name;
    int calls;
    double ns;
};

// Indexes callTimes, so both must keep the same order; kTimedCallCount stays last because it sizes
// the table.
enum TimedCall {
    kProfileString,
    kFolderPath,
    kOpenLog,
    kCreateDirectory,
    kFlush,
    kQueryRegion,
    kAllocate,
    kProtect,
    kTimedCallCount
};

CallTime callTimes[kTimedCallCount] = {
    {"GetPrivateProfileStringW", 0, 0.0},
    {"SHGetFolderPathA", 0, 0.0},
    {"_fsopen", 0, 0.0},
    {"CreateDirectoryW", 0, 0.0},
    {"fflush", 0, 0.0},
    {"VirtualQuery", 0, 0.0},
    {"VirtualAlloc", 0, 0.0},
    {"VirtualProtect", 0, 0.0},
};

using ProfileStringFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, DWORD, LPCWSTR);
using FolderPathFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
using OpenFn = FILE* (*)(const char*, const char*, int);
using CreateDirectoryFn = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
using FlushFn = int (*)(FILE*);
using QueryRegionFn = SIZE_T(WINAPI*)(LPCVOID, PMEMORY_BASIC_INFORMATION, SIZE_T);
using AllocateFn = LPVOID(WINAPI*)(LPVOID, SIZE_T, DWORD, DWORD);
using ProtectFn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);

// Null until Redirect fills them; the forwarders call through these pointers without a check.
ProfileStringFn originalProfileString = nullptr;
FolderPathFn originalFolderPath = nullptr;
OpenFn originalOpen = nullptr;
CreateDirectoryFn originalCreateDirectory = nullptr;
FlushFn originalFlush = nullptr;
QueryRegionFn originalQueryRegion = nullptr;
AllocateFn originalAllocate = nullptr;
ProtectFn originalProtect = nullptr;

// Adds the time of one call to its entry.
class Timed {
public:
    explicit Timed(TimedCall call) : m_call(call), m_start(NowNs()) {}
    ~Timed()
    {
        callTimes[m_call].calls += 1;
        // The destructor runs after the forwarder's return value has been computed, so the
        // interval covers the whole real call, plus a little of the clock reading itself.
        callTimes[m_call].ns += NowNs() - m_start;
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    TimedCall m_call;
    double m_start;
};

DWORD WINAPI TimedProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR text, DWORD size,
                                LPCWSTR path)
{
    Timed timed(kProfileString);
    return originalProfileString(section, key, defaultText, text, size, path);
}

HRESULT WINAPI TimedFolderPath(HWND window, int folder, HANDLE token, DWORD flags, LPSTR path)
{
    Timed timed(kFolderPath);
    return originalFolderPath(window, folder, token, flags, path);
}

FILE* TimedOpen(const char* path, const char* mode, int share)
{
    Timed timed(kOpenLog);
    return originalOpen(path, mode, share);
}

BOOL WINAPI TimedCreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    Timed timed(kCreateDirectory);
    return originalCreateDirectory(path, security);
}

int TimedFlush(FILE* stream)
{
    Timed timed(kFlush);
    return originalFlush(stream);
}

SIZE_T WINAPI TimedQueryRegion(LPCVOID address, PMEMORY_BASIC_INFORMATION region, SIZE_T size)
{
    Timed timed(kQueryRegion);
    return originalQueryRegion(address, region, size);
}

LPVOID WINAPI TimedAllocate(LPVOID address, SIZE_T size, DWORD type, DWORD protection)
{
    Timed timed(kAllocate);
    return originalAllocate(address, size, type, protection);
}

BOOL WINAPI TimedProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
{
    Timed timed(kProtect);
    return originalProtect(address, size, protection, previous);
}

// Fn is deduced from both the forwarder and the pointer for the original, so a pair with differing
// signatures does not compile.
template <typename Fn>
void Redirect(HMODULE plugin, const char* dll, const char* name, Fn replacement, Fn* original)
{
    *original = reinterpret_cast<Fn>(sim::RedirectImport(plugin, dll, name, reinterpret_cast<const void*>(replacement)));
    // A missing import ends the sample with a failing exit code; otherwise its row would show zero
    // calls as if it had been measured.
    if (*original == nullptr) {
        std::fprintf(stderr, "bench: the plugin does not import %s from %s\n", name, dll);
        std::exit(2);
    }
}

}  // namespace

void TimePluginPlatformCalls(HMODULE plugin)
{
    Redirect(plugin, "KERNEL32.dll", "GetPrivateProfileStringW", &TimedProfileString, &originalProfileString);
    Redirect(plugin, "SHELL32.dll", "SHGetFolderPathA", &TimedFolderPath, &originalFolderPath);
    Redirect(plugin, "msvcrt.dll", "_fsopen", &TimedOpen, &originalOpen);
    Redirect(plugin, "KERNEL32.dll", "CreateDirectoryW", &TimedCreateDirectory, &originalCreateDirectory);
    Redirect(plugin, "msvcrt.dll", "fflush", &TimedFlush, &originalFlush);
    Redirect(plugin, "KERNEL32.dll", "VirtualQuery", &TimedQueryRegion, &originalQueryRegion);
    Redirect(plugin, "KERNEL32.dll", "VirtualAlloc", &TimedAllocate, &originalAllocate);
    Redirect(plugin, "KERNEL32.dll", "VirtualProtect", &TimedProtect, &originalProtect);
}

std::string PlatformCallFields()
{
    std::string fields;
    // The longest name has 24 characters and appears twice; with the fixed text and the terminator
    // that takes 62 bytes, leaving 66 for the two numbers.
    char field[128];
    for (const CallTime& call : callTimes) {
        // Three flushes of 45600 ns in total give `fflush_calls=3 fflush_us=45.6 `; the trailing
        // space separates the fields.
        std::snprintf(field, sizeof field, "%s_calls=%d %s_us=%.1f ", call.name, call.calls, call.name,
                      call.ns / 1000.0);
        fields += field;
    }
    return fields;
}

}  // namespace bench

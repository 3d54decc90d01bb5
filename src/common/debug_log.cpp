#include "common/debug_log.h"

#include <windows.h>
#include <shlobj.h>
#include <share.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLogSuffix = "\\My Games\\Veldmark Special Edition\\Tarnex\\Calveth.log";
constexpr int kDocumentsFolderId = 5;  // CSIDL_PERSONAL
constexpr int kFallbackNames = 5;      // Calveth.log0 .. Calveth.log4

std::FILE* logFile = nullptr;
char formatBuffer[8192];

// Creates each directory named by the text before a separator; most exist already.
void CreateDirectoryChain(const char* path)
{
    wchar_t partial[MAX_PATH];
    for (std::size_t i = 0; path[i] != '\0' && i < MAX_PATH; ++i) {
        if (path[i] == '\\' || path[i] == '/') {
            const int length = MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(i), partial, MAX_PATH - 1);
            partial[length] = L'\0';
            CreateDirectoryW(partial, nullptr);
        }
    }
}

std::FILE* OpenDenyWrite(const char* path) { return _fsopen(path, "w", _SH_DENYWR); }

std::FILE* OpenFirstFree(const char* path)
{
    if (std::FILE* file = OpenDenyWrite(path)) {
        return file;
    }
    char fallback[1024];
    for (int n = 0; n < kFallbackNames; ++n) {
        std::snprintf(fallback, sizeof fallback, "%s%d", path, n);
        if (std::FILE* file = OpenDenyWrite(fallback)) {
            return file;
        }
    }
    return nullptr;
}

}  // namespace

namespace IDebugLog {

// Once per process: a second start of the plugin (the host calling Query
// again) writes on in the log that is open instead of opening another, which
// the first, held against other writers, would push to a fallback name.
void Open()
{
    if (logFile != nullptr) {
        return;
    }
    char path[MAX_PATH];
    const HRESULT result = SHGetFolderPathA(nullptr, kDocumentsFolderId | CSIDL_FLAG_CREATE, nullptr, 0, path);
    if (FAILED(result)) {
        const auto code = static_cast<std::int64_t>(static_cast<std::int32_t>(result));
        Message("SHGetFolderPath %08X failed (result = %08X lasterr = %08X)", kDocumentsFolderId,
                static_cast<unsigned>(result), static_cast<unsigned>(GetLastError()));
        char detail[64];
        std::snprintf(detail, sizeof detail, " (code = %16llX (%lld))", static_cast<unsigned long long>(code),
                      static_cast<long long>(code));
        AssertionFailed("IDebugLog", 64, "SUCCEEDED(err)", detail);
        return;
    }
    // A path cut short by the buffer would name some other file: stay closed.
    if (std::strlen(path) + std::strlen(kLogSuffix) >= sizeof path) {
        return;
    }
    std::strcat(path, kLogSuffix);
    CreateDirectoryChain(path);
    logFile = OpenFirstFree(path);
}

void Message(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    // vsnprintf cuts an overlong line at the buffer's end.
    std::vsnprintf(formatBuffer, sizeof formatBuffer, format, args);
    va_end(args);

    if (logFile != nullptr) {
        std::fputs(formatBuffer, logFile);
        std::fflush(logFile);
        std::fputc('\n', logFile);
        std::fflush(logFile);
    }
    std::printf("%s\n", formatBuffer);
    std::fflush(stdout);
}

void Close()
{
    if (logFile != nullptr) {
        std::fclose(logFile);
        logFile = nullptr;
    }
}

bool IsOpen() { return logFile != nullptr; }

void AssertionFailed(const char* source, int line, const char* condition, const char* detail)
{
    Message("Assertion failed in %s (%d): %s%s", source, line, condition, detail);
}

}  // namespace IDebugLog

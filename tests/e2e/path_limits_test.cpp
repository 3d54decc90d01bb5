// Paths that do not fit the plugin's buffers: a documents folder too long
// for the log's path, and a plugin path too long for the settings file's.
// The plugin must then go without a log or without its settings file, never
// open or write a path that was cut short.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

// 220 characters: fits the 260-character buffer alone, not with the log's
// 53-character suffix behind it.
const std::string kLongDocuments = "C:\\" + std::string(217, 'd');

HRESULT WINAPI LongDocumentsFolder(HWND, int, HANDLE, DWORD, LPSTR path)
{
    lstrcpyA(path, kLongDocuments.c_str());
    return S_OK;
}

// What GetModuleFileNameW does when the name does not fit: the buffer filled
// and cut, the full size returned.
DWORD WINAPI TooLongModuleFileName(HMODULE, LPWSTR name, DWORD size)
{
    for (DWORD i = 0; i + 1 < size; ++i) name[i] = L'p';
    name[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(PathLimits, DocumentsFolderTooLongForTheLogPathLeavesTheLogClosed)
{
    sim::Session session;
    sim::Host& host = session.host();
    ASSERT_TRUE(host.Load());
    ASSERT_NE(sim::RedirectImport(host.Module(), "SHELL32.dll", "SHGetFolderPathA",
                                  reinterpret_cast<const void*>(&LongDocumentsFolder)),
              nullptr);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(host.Query());
    EXPECT_TRUE(host.LoadPlugin());
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, sim::JoinLines(sim::HealthyStartLog(), "\n")) << "lines still reach stdout";
    EXPECT_FALSE(Exists(kLongDocuments)) << "no directory of the cut path is created";
    EXPECT_FALSE(sim::LogFileExists()) << "the log is not opened anywhere else";
}

TEST(PathLimits, PluginPathTooLongKeepsTheDefaultsAndWritesNoFile)
{
    const std::string windowsIni = "C:\\windows\\Calveth.ini";
    DeleteFileA(windowsIni.c_str());
    sim::Session session;
    sim::Host& host = session.host();
    const std::string ini = "[Settings]\r\nbLegacyHook=0\r\nbLockOn=0\r\n";
    host.WriteIni(ini);
    ASSERT_TRUE(host.Load());
    ASSERT_NE(sim::RedirectImport(host.Module(), "KERNEL32.dll", "GetModuleFileNameW",
                                  reinterpret_cast<const void*>(&TooLongModuleFileName)),
              nullptr);
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::CallSite))
        << "the file beside the plugin is not read: bLegacyHook keeps its default";
    sim::RegisterSnapshot registers{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &registers) & 0xFF, 0u) << "bLockOn keeps its default";

    EXPECT_EQ(sim::EnterCommand("bLockOn", 0), 1);
    EXPECT_EQ(sim::RunLookFlagStore(1, &registers) & 0xFF, 1u) << "the change applies in memory";
    EXPECT_EQ(host.ReadIni(), ini);
    EXPECT_FALSE(Exists(windowsIni)) << "an empty path must not send the write to the Windows folder";
}

}  // namespace

// Paths that do not fit the plugin's buffers: a documents folder too long
// for the log's path, and a plugin path too long for the settings file's.
// The plugin must then go without a log or without its settings file, never
// open or write a path that was cut short.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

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

// The folder the plugin appends to the documents folder, and the file in it.
const std::string kLogSuffix = sim::LogPathBelowDocuments();
constexpr std::size_t kPathBuffer = MAX_PATH;  // characters, the terminator included

// The documents folder the plugin is told of.
std::string documentsFolder;

HRESULT WINAPI DocumentsFolder(HWND, int, HANDLE, DWORD, LPSTR path)
{
    lstrcpyA(path, documentsFolder.c_str());
    return S_OK;
}

// Starts the plugin with `folder` as the documents folder; returns what it
// printed on standard output.
std::string StartWithDocumentsFolder(sim::Host& host, const std::string& folder)
{
    documentsFolder = folder;
    if (!host.Load()) {
        ADD_FAILURE() << "LoadLibrary error " << host.LoadError();
        return {};
    }
    EXPECT_NE(sim::RedirectImport(host.Module(), "SHELL32.dll", "SHGetFolderPathA",
                                  reinterpret_cast<const void*>(&DocumentsFolder)),
              nullptr);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(host.Query());
    EXPECT_TRUE(host.LoadPlugin());
    return testing::internal::GetCapturedStdout();
}

// A documents folder under C:\ whose log path is `logPathLength` characters long.
std::string DocumentsForLogPathOf(std::size_t logPathLength)
{
    const std::string root = "C:\\calveth-edge\\";
    return root + std::string(logPathLength - kLogSuffix.size() - root.size(), 'd');
}

TEST(PathLimits, DocumentsFolderTooLongForTheLogPathLeavesTheLogClosed)
{
    // Fits the buffer alone, but not with the log's suffix behind it: half
    // the suffix too long.
    const std::string longDocuments = DocumentsForLogPathOf(kPathBuffer + kLogSuffix.size() / 2);
    ASSERT_LT(longDocuments.size(), kPathBuffer);
    sim::Session session;
    const std::string printed = StartWithDocumentsFolder(session.host(), longDocuments);

    EXPECT_EQ(printed, sim::JoinLines(sim::HealthyStartLog(), "\n")) << "lines still reach stdout";
    EXPECT_FALSE(Exists(longDocuments)) << "no directory of the cut path is created";
    EXPECT_FALSE(sim::LogFileExists()) << "the log is not opened anywhere else";
}

// The whole log path, terminator included, must fit the buffer: 259
// characters still do, 260 no longer.
struct EdgeCase {
    const char* name;
    std::size_t logPathLength;
    bool opens;
};

class LogPathEdge : public testing::TestWithParam<EdgeCase> {};

TEST_P(LogPathEdge, FitsTheBufferWithItsTerminatorOrStaysClosed)
{
    const std::string documents = DocumentsForLogPathOf(GetParam().logPathLength);
    const std::string logPath = documents + kLogSuffix;
    ASSERT_EQ(logPath.size(), GetParam().logPathLength);
    std::error_code ignored;
    std::filesystem::remove_all("C:\\calveth-edge", ignored);

    sim::Session session;
    EXPECT_EQ(StartWithDocumentsFolder(session.host(), documents), sim::JoinLines(sim::HealthyStartLog(), "\n"));

    if (GetParam().opens) {
        EXPECT_EQ(sim::SplitLogLines(sim::ReadLogFile(logPath)), sim::HealthyStartLog());
    } else {
        EXPECT_FALSE(Exists(documents)) << "no directory of a path that does not fit is created";
        EXPECT_FALSE(Exists(logPath));
    }
    session.host().Unload();
    std::filesystem::remove_all("C:\\calveth-edge", ignored);
}

INSTANTIATE_TEST_SUITE_P(PathLimits, LogPathEdge,
                         testing::Values(EdgeCase{"OneUnderTheLimit", kPathBuffer - 1, true},
                                         EdgeCase{"AtTheLimit", kPathBuffer, false}),
                         [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// The plugin's path too long to find Calveth.ini: the log says so at the
// start and again at the first console change, and the console says the
// change is not saved, every time.
TEST(PathLimits, PluginPathTooLongKeepsTheDefaultsWritesNoFileAndSaysSo)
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

    const std::string noFile = "couldn't find Calveth.ini: the plugin's own path is too long (259 characters at most); ";
    std::vector<std::string> log = sim::HealthyStartLog(sim::Hook::CallSite);
    log.insert(log.begin() + 1, noFile + "the built-in settings are used");
    EXPECT_EQ(sim::ReadLogLines(), log) << "the file beside the plugin is not read: bLegacyHook keeps its default";
    sim::RegisterSnapshot registers{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &registers) & 0xFF, 0u) << "bLockOn keeps its default";

    const std::string notSaved = "> not saved to Calveth.ini: this change holds until the game ends (see Calveth.log)";
    EXPECT_EQ(sim::EnterCommand("bLockOn", 0), 1);
    EXPECT_EQ(sim::PrintedTexts(), (std::vector<std::string>{"> set Settings::bLockOn = 0", notSaved}));
    EXPECT_EQ(sim::RunLookFlagStore(1, &registers) & 0xFF, 1u) << "the change applies in memory";
    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 900), 1);
    EXPECT_EQ(sim::PrintedTexts(), (std::vector<std::string>{"> set Settings::bLockOn = 0", notSaved,
                                                             "> set Settings::fCameraSpeed = 900", notSaved}));
    log.insert(log.end(), {"  bLockOn = 0", noFile + "console changes hold until the game ends", "  fCameraSpeed = 900"});
    EXPECT_EQ(sim::ReadLogLines(), log) << "the log says it once more at the first change only";
    EXPECT_EQ(host.ReadIni(), ini);
    EXPECT_FALSE(Exists(windowsIni)) << "an empty path must not send the write to the Windows folder";
}

}  // namespace

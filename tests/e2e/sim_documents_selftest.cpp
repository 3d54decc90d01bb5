// Checks of the documents folder each simulated game process takes
// (simgame/sim_host.cpp), where a mistake would let tests running side by
// side read one another's log, or a test's second process (a restart of the
// game) miss the log of the first. The test starts the launcher again with
// itself alone, told by CALVETH_DOCUMENTS_SELFTEST to print its documents
// folder and whether a file this process left in its own is there: once as a
// process of this test (it inherits the environment), once as an unrelated
// process (without this process's choice of folder). Two names for one
// folder (Wine links a documents folder it makes to the Linux user's home)
// show as the file seen where it must not be.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "simgame/sim_host.h"

namespace {

constexpr char kPrintVariable[] = "CALVETH_DOCUMENTS_SELFTEST";
constexpr char kChosenUserVariable[] = "CALVETH_DOCUMENTS_USER";
constexpr char kPrintedPrefix[] = "documents folder: ";
constexpr char kMarkerFile[] = "\\documents-selftest.marker";

struct SeenByAnotherProcess {
    std::string folder;  // empty when it printed none
    bool marker = false;
};

std::string CurrentTestName()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// Runs this test again in a new process, with or without this process's
// choice of documents folder in its environment; what it printed.
SeenByAnotherProcess DocumentsFolderOfAProcessStarted(bool inheritingTheChoice)
{
    char chosen[MAX_PATH] = {};
    GetEnvironmentVariableA(kChosenUserVariable, chosen, sizeof chosen);
    if (!inheritingTheChoice) SetEnvironmentVariableA(kChosenUserVariable, nullptr);
    SetEnvironmentVariableA(kPrintVariable, "1");

    wchar_t launcher[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, launcher, MAX_PATH);
    const std::string filter = CurrentTestName();
    std::wstring command =
        L"\"" + std::wstring(launcher) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inheritable, 0);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(writeEnd);
    SetEnvironmentVariableA(kPrintVariable, nullptr);
    SetEnvironmentVariableA(kChosenUserVariable, chosen);

    std::string output;
    char chunk[4096];
    DWORD read = 0;
    while (started && ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0) output.append(chunk, read);
    CloseHandle(readEnd);
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    SeenByAnotherProcess seen;
    const std::size_t at = output.find(kPrintedPrefix);
    if (at == std::string::npos) return seen;
    const std::size_t begin = at + std::size(kPrintedPrefix) - 1;
    const std::size_t end = output.find_first_of("\r\n", begin);
    seen.folder = output.substr(begin, end - begin);
    seen.marker = output.find("marker: seen") != std::string::npos;
    return seen;
}

TEST(SimDocumentsFolder, BelongsToThisProcessAndTheProcessesItStarts)
{
    const std::string mine = sim::DocumentsFolderPath();
    const std::string marker = mine + kMarkerFile;
    if (GetEnvironmentVariableA(kPrintVariable, nullptr, 0) > 0) {
        const bool seen = GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
        std::printf("%s%s\nmarker: %s\n", kPrintedPrefix, mine.c_str(), seen ? "seen" : "not there");
        return;
    }
    FILE* file = std::fopen(marker.c_str(), "w");
    ASSERT_NE(file, nullptr) << marker;
    std::fclose(file);
    // Below a user profile this process made for itself, named after it.
    const std::string ownProfile = "\\calveth-" + std::to_string(GetCurrentProcessId());
    EXPECT_NE(mine.find(ownProfile), std::string::npos) << mine;
    EXPECT_EQ(mine.substr(mine.size() - 10), "\\Documents") << mine;
    EXPECT_NE(GetFileAttributesA(mine.c_str()), INVALID_FILE_ATTRIBUTES) << mine << " does not exist";
    EXPECT_EQ(sim::LogFolderPath(), mine + sim::kLogFolderBelowDocuments);
    // In the prefix's C:, whatever folder the repository lies in: the
    // plugin's longest log name keeps well below Windows' 260 characters.
    EXPECT_EQ(mine.rfind("C:\\users\\", 0), 0u) << mine;
    EXPECT_LT(sim::LogFallbackPath(sim::kLogFallbackNames - 1).size(), 100u);

    const SeenByAnotherProcess child = DocumentsFolderOfAProcessStarted(true);
    EXPECT_EQ(child.folder, mine);
    EXPECT_TRUE(child.marker) << "a process this test started does not see its documents folder";
    const SeenByAnotherProcess unrelated = DocumentsFolderOfAProcessStarted(false);
    EXPECT_FALSE(unrelated.folder.empty()) << "the unrelated process printed no documents folder";
    EXPECT_NE(unrelated.folder, mine);
    EXPECT_FALSE(unrelated.marker) << unrelated.folder << " is the same folder as " << mine;
}

}  // namespace

// Checks of the documents folder each simulated game process takes
// (simgame/sim_host.cpp), where a mistake would let tests running side by
// side read one another's log, or a test's second process (a restart of the
// game) miss the log of the first. The test starts the launcher again with
// itself alone, told by CALVETH_DOCUMENTS_SELFTEST to print its documents
// folder: once as a process of this test (it inherits the environment), once
// as an unrelated process (without this process's choice of folder).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "simgame/sim_host.h"

namespace {

constexpr char kPrintVariable[] = "CALVETH_DOCUMENTS_SELFTEST";
constexpr char kChosenUserVariable[] = "CALVETH_DOCUMENTS_USER";
constexpr char kPrintedPrefix[] = "documents folder: ";

std::string CurrentTestName()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

// Runs this test again in a new process, with or without this process's
// choice of documents folder in its environment; the folder it printed,
// empty when it printed none.
std::string DocumentsFolderOfAProcessStarted(bool inheritingTheChoice)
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
    const std::size_t at = output.find(kPrintedPrefix);
    if (at == std::string::npos) return std::string();
    const std::size_t begin = at + std::size(kPrintedPrefix) - 1;
    return output.substr(begin, output.find_first_of("\r\n", begin) - begin);
}

TEST(SimDocumentsFolder, BelongsToThisProcessAndTheProcessesItStarts)
{
    const std::string mine = sim::DocumentsFolderPath();
    if (GetEnvironmentVariableA(kPrintVariable, nullptr, 0) > 0) {
        std::printf("%s%s\n", kPrintedPrefix, mine.c_str());
        return;
    }
    // Below a user profile this process made for itself, named after it.
    const std::string ownProfile = "\\calveth-" + std::to_string(GetCurrentProcessId());
    EXPECT_NE(mine.find(ownProfile), std::string::npos) << mine;
    EXPECT_EQ(mine.substr(mine.size() - 10), "\\Documents") << mine;
    EXPECT_NE(GetFileAttributesA(mine.c_str()), INVALID_FILE_ATTRIBUTES) << mine << " does not exist";
    EXPECT_EQ(sim::LogFolderPath(), mine + sim::kLogFolderBelowDocuments);

    EXPECT_EQ(DocumentsFolderOfAProcessStarted(true), mine);
    const std::string unrelated = DocumentsFolderOfAProcessStarted(false);
    EXPECT_FALSE(unrelated.empty()) << "the unrelated process printed no documents folder";
    EXPECT_NE(unrelated, mine);
}

}  // namespace

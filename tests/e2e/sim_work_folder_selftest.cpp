// Checks of the work folder each test's Host takes (simgame/sim_host.cpp):
// its name must stay short whatever the test's name, or the plugin's path
// passes Windows' 260 characters from a clone folder deep enough and the
// plugin runs without the test's Calveth.ini; and it must say which test
// it belongs to, as its own name no longer does.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "simgame/sim_host.h"

namespace {

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string LauncherName()
{
    wchar_t path[MAX_PATH * 4] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring name(path);
    name = name.substr(name.rfind(L'\\') + 1);
    name = name.substr(0, name.rfind(L'.'));
    return std::string(name.begin(), name.end());
}

std::string ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return bytes;
    char chunk[512];
    std::size_t read = 0;
    while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, read);
    std::fclose(file);
    return bytes;
}

class SimWorkFolder : public testing::TestWithParam<const char*> {};

TEST_P(SimWorkFolder, IsShortWhateverTheTestsNameAndNamesTheTest)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string testName = std::string(test->test_suite_name()) + "." + test->name();
    ASSERT_GT(testName.size(), 200u) << "this test needs a name longer than any work folder may be";

    sim::Host host;
    const std::wstring folder = host.WorkFolder();
    EXPECT_EQ(folder, sim::WorkFolderOfThisTest());

    // bin\work\<run>\<12 hex digits>
    const char* run = std::getenv("CALVETH_RUN_NAME");
    const std::wstring runFolder = L"\\bin\\work\\" + Widen(run != nullptr && *run != '\0' ? run : "default") + L"\\";
    const std::size_t id = folder.rfind(L'\\') + 1;
    ASSERT_GE(id, runFolder.size());
    EXPECT_EQ(folder.substr(id - runFolder.size(), runFolder.size()), runFolder)
        << std::string(folder.begin(), folder.end());
    const std::wstring name = folder.substr(id);
    EXPECT_EQ(name.size(), 12u);
    EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);

    const std::string owner = LauncherName() + " " + testName;
    EXPECT_EQ(ReadFileBytes(folder + L"\\test-name.txt"), owner + "\n");
    EXPECT_NE(GetFileAttributesW(host.PluginPath().c_str()), INVALID_FILE_ATTRIBUTES) << "no Calveth.dll in it";
    EXPECT_NE(sim::FoldersInUse().find(" made for " + owner + ", documents folder "), std::string::npos)
        << sim::FoldersInUse();
}

// A name longer than the work folder's whole path may be.
INSTANTIATE_TEST_SUITE_P(
    AWorkFolderOfATestWhoseFullNameIsLongerThanTheLimit, SimWorkFolder,
    testing::Values("AParameterNameLongEnoughThatTheTestsFullNameAlone"
                    "WouldPushThePluginsPathPastWindowsLimitFromADeepClone"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace

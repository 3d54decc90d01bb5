#include "settings/settings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

// The settings file of the module these tests run in: Calveth.ini beside it.
std::wstring IniBesideThisModule()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text = path;
    return text.substr(0, text.find_last_of(L'\\') + 1) + L"Calveth.ini";
}

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteText(const std::wstring& path, const std::string& text)
{
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file << text;
}

// Every test of this fixture uses the same file, so ctest runs them one at a
// time (tests/CMakeLists.txt locks the fixture's name): a test that reads or
// writes Calveth.ini belongs here.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        DeleteFileW(ini.c_str());
        ResetToDefaults();
    }
    void TearDown() override { DeleteFileW(ini.c_str()); }

    static void ResetToDefaults()
    {
        for (std::size_t i = 0; i < Settings::kSettingCount; ++i) {
            const Settings::SettingRow& row = Settings::kSettingRows[i];
            if (row.flag != nullptr) {
                *row.flag = row.defaultValue != 0;
            } else {
                *row.number = static_cast<float>(row.defaultValue);
            }
        }
    }

    // Runs a setter and returns what it logged.
    template <typename Setter>
    static std::string Logged(Setter setter)
    {
        testing::internal::CaptureStdout();
        setter();
        return testing::internal::GetCapturedStdout();
    }

    const std::wstring ini = IniBesideThisModule();
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing)
{
    Settings::fCameraSpeed = 1;
    Settings::bLockOn = false;
    Settings::Load();
    EXPECT_EQ(Settings::iniPath, ini);
    EXPECT_TRUE(Settings::bLockOn);
    EXPECT_TRUE(Settings::bForceFirstPerson);
    EXPECT_TRUE(Settings::bLegacyHook);
    EXPECT_EQ(Settings::fCameraSpeed, 700.0f);
    EXPECT_EQ(Settings::f1stFOV, 65.0f);
    EXPECT_EQ(Settings::f6thFOV, 30.0f);
    EXPECT_EQ(GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsFile, ValuesAreReadAsSignedWholeNumbers)
{
    WriteText(ini,
              "[Settings]\r\n"
              "bLockOn=0\r\n"
              "bForceFirstPerson=7\r\n"
              "bLegacyHook=0\r\n"
              "f1stFOV=72.9\r\n"
              "f2ndFOV=-1\r\n"
              "f3rdFOV=70.000000\r\n"
              "f4thFOV=abc\r\n"
              "f6thFOV=\r\n");
    Settings::Load();
    EXPECT_FALSE(Settings::bLockOn);
    EXPECT_TRUE(Settings::bForceFirstPerson);
    EXPECT_FALSE(Settings::bLegacyHook);
    EXPECT_EQ(Settings::f1stFOV, 72.0f);
    EXPECT_EQ(Settings::f2ndFOV, -1.0f);
    EXPECT_EQ(Settings::f3rdFOV, 70.0f);
    EXPECT_EQ(Settings::f4thFOV, 0.0f);
    EXPECT_EQ(Settings::f5thFOV, 40.0f);  // missing key keeps its default
    EXPECT_EQ(Settings::f6thFOV, 30.0f);  // so does an empty value
}

// A flag is on for any number but 0, read as the console takes a number: a
// value beyond the console's range is the nearer end of it, so never 0.
TEST_F(SettingsFile, FlagsReadTheirNumberAsTheConsoleTakesIt)
{
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"0", false},         {"1", true},          {"-1", true},         {"7", true},
                 {"0.9", false},       {"1.000000", true},   {"0x10", true},       {"abc", false},
                 {"4294967296", true}, {"-4294967296", true}, {"99999999999", true}, {"", true}};
    for (const auto& c : cases) {
        WriteText(ini, std::string("[Settings]\r\nbLockOn=") + c.text + "\r\n");
        Settings::Load();
        EXPECT_EQ(Settings::bLockOn, c.on) << "bLockOn=" << c.text;
    }
}

// A number reads as the console takes one, the floor of fCameraSpeed applied
// the same way to both: below 100 counts as 100, a negative value too.
TEST_F(SettingsFile, CameraSpeedBelowTheFloorIsRaisedOnLoad)
{
    const struct {
        const char* text;
        float speed;
    } cases[] = {{"0", 100},
                 {"99", 100},
                 {"99.999999", 100},
                 {"100", 100},
                 {"-0", 100},
                 {"101", 101},
                 {"-700", 100},
                 {"-700.000000", 100},
                 {"-1", 100},
                 {"-2147483648.000000", 100},
                 // Beyond the console's range: the nearer end, not the low 32 bits.
                 {"4294966528", 2147483648.0f},
                 {"2147483648", 2147483648.0f},
                 {"2147483647", 2147483648.0f},
                 {"99999999999", 2147483648.0f}};
    for (const auto& c : cases) {
        WriteText(ini, std::string("[Settings]\r\nfCameraSpeed=") + c.text + "\r\n");
        Settings::Load();
        EXPECT_EQ(Settings::fCameraSpeed, c.speed) << c.text;
    }
}

// Every number of the table keeps the signed number as written, or its floor
// where that is larger: the FOV keys have none (the camera takes them within
// 1 to 179 degrees where a blend starts), fCameraSpeed's is 100. Each key is
// read alone; the others keep their defaults.
TEST_F(SettingsFile, NumbersKeepTheSignedNumberAsWrittenOrTheirFloor)
{
    const struct {
        const char* text;
        float number;
    } readings[] = {{"-1", -1.0f},
                    {"-20.000000", -20.0f},
                    {"-700", -700.0f},
                    {"4294967276", 2147483648.0f},
                    {"-4294967276", -2147483648.0f}};
    for (std::size_t i = 0; i < Settings::kSettingCount; ++i) {
        const Settings::SettingRow& row = Settings::kSettingRows[i];
        if (row.number == nullptr) continue;
        for (const auto& reading : readings) {
            WriteText(ini, std::string("[Settings]\r\n") + row.name + "=" + reading.text + "\r\n");
            Settings::Load();
            EXPECT_EQ(*row.number, std::max(reading.number, row.floor)) << row.name << "=" << reading.text;
            for (std::size_t other = 0; other < Settings::kSettingCount; ++other) {
                const Settings::SettingRow& untouched = Settings::kSettingRows[other];
                if (other != i && untouched.number != nullptr) {
                    EXPECT_EQ(*untouched.number, static_cast<float>(untouched.defaultValue))
                        << untouched.name << " was not in the file";
                }
            }
        }
    }
}

TEST_F(SettingsFile, SetFloatStoresWritesAndLogs)
{
    Settings::Load();
    const struct {
        const char* name;
        float value;
        float* setting;
        float stored;
        const char* line;
        const char* log;
    } cases[] = {
        {"fCameraSpeed", 50, &Settings::fCameraSpeed, 100, "fCameraSpeed=100.000000", "  fCameraSpeed = 100\n"},
        {"fCameraSpeed", 100, &Settings::fCameraSpeed, 100, "fCameraSpeed=100.000000", "  fCameraSpeed = 100\n"},
        {"fCameraSpeed", 700, &Settings::fCameraSpeed, 700, "fCameraSpeed=700.000000", "  fCameraSpeed = 700\n"},
        {"F1STFOV", 70, &Settings::f1stFOV, 70, "f1stFOV=70.000000", "  F1STFOV = 70\n"},
        {"f1stFOV", -5, &Settings::f1stFOV, -5, "f1stFOV=-5.000000", "  f1stFOV = -5\n"},
        {"f6thfov", 20, &Settings::f6thFOV, 20, "f6thFOV=20.000000", "  f6thfov = 20\n"},
        // Beyond the 32-bit range the log shows what the processor's truncation gives.
        {"f5thFOV", 2147483648.0f, &Settings::f5thFOV, 2147483648.0f, "f5thFOV=2147483648.000000",
         "  f5thFOV = -2147483648\n"},
    };
    for (const auto& c : cases) {
        Settings::SetResult result{};
        EXPECT_EQ(Logged([&] { result = Settings::SetFloat(c.name, c.value); }), c.log);
        EXPECT_TRUE(result.taken) << c.name;
        EXPECT_TRUE(result.saved) << c.name;
        EXPECT_EQ(*c.setting, c.stored) << c.name;
        EXPECT_NE(ReadText(ini).find(c.line), std::string::npos) << c.name << "\n" << ReadText(ini);
    }
    // What each setter wrote reads back as the value it stored.
    Settings::Load();
    EXPECT_EQ(Settings::fCameraSpeed, 700.0f);
    EXPECT_EQ(Settings::f1stFOV, -5.0f);
    EXPECT_EQ(Settings::f5thFOV, 2147483648.0f);
}

// A change whose write fails (here: another program holds the file open and
// lets nobody write it) stays in force, and the log names the key and the
// file; the file keeps its text.
TEST_F(SettingsFile, AFailedWriteKeepsTheChangeAndTheLogNamesKeyAndFile)
{
    const std::string text = "[Settings]\r\nfCameraSpeed=900\r\nbLockOn=1\r\n";
    WriteText(ini, text);
    Settings::Load();
    const HANDLE held = CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string path(ini.begin(), ini.end());
    const std::string holds = " (00000020): the change holds until the game ends\n";

    Settings::SetResult result{};
    EXPECT_EQ(Logged([&] { result = Settings::SetFloat("fcameraspeed", 300); }),
              "  fcameraspeed = 300\ncouldn't write fCameraSpeed to " + path + holds);
    EXPECT_TRUE(result.taken);
    EXPECT_FALSE(result.saved);
    EXPECT_EQ(Settings::fCameraSpeed, 300.0f);
    EXPECT_EQ(Logged([&] { result = Settings::SetBool("bLockOn", false); }),
              "  bLockOn = 0\ncouldn't write bLockOn to " + path + holds);
    EXPECT_TRUE(result.taken);
    EXPECT_FALSE(result.saved);
    EXPECT_FALSE(Settings::bLockOn);
    CloseHandle(held);
    EXPECT_EQ(ReadText(ini), text);

    // Once the file is free again, a write says nothing more.
    EXPECT_EQ(Logged([&] { result = Settings::SetFloat("fCameraSpeed", 400); }), "  fCameraSpeed = 400\n");
    EXPECT_TRUE(result.saved);
    EXPECT_NE(ReadText(ini).find("fCameraSpeed=400.000000"), std::string::npos);
}

// Each setter takes the table's settings of its own type that the console
// may change, under any letter case, and no other name.
TEST_F(SettingsFile, SettersTakeTheConsoleSettingsOfTheirTypeAndNoOther)
{
    Settings::Load();
    for (std::size_t i = 0; i < Settings::kSettingCount; ++i) {
        const Settings::SettingRow& row = Settings::kSettingRows[i];
        const bool console = row.change == Settings::Change::Console;
        std::string upper = row.name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(Settings::SetBool(upper.c_str(), row.defaultValue == 0).taken, console && row.flag != nullptr)
            << row.name;
        EXPECT_EQ(Settings::SetFloat(upper.c_str(), 1000.0f).taken, console && row.number != nullptr) << row.name;
        // Off its default when it was taken, at its default when refused.
        if (row.flag != nullptr) {
            EXPECT_EQ(*row.flag, (row.defaultValue == 0) == console) << row.name;
        } else {
            EXPECT_EQ(*row.number, console ? 1000.0f : static_cast<float>(row.defaultValue)) << row.name;
        }
    }

    bool accepted = false;
    EXPECT_EQ(Logged([&] { accepted = Settings::SetBool("blockon", false).taken; }), "  blockon = 0\n");
    EXPECT_TRUE(accepted);
    EXPECT_FALSE(Settings::bLockOn);
    EXPECT_NE(ReadText(ini).find("bLockOn=0"), std::string::npos);

    for (const char* refused : {"bLegacyHook", "bLockOnX", "", "fCameraSpeed"}) {
        EXPECT_EQ(Logged([&] { accepted = Settings::SetBool(refused, false).taken; }), "") << refused;
        EXPECT_FALSE(accepted) << refused;
    }
    EXPECT_TRUE(Settings::bLegacyHook);
    EXPECT_FALSE(Settings::SetFloat("f7thFOV", 1).taken);
    EXPECT_EQ(ReadText(ini).find("bLegacyHook"), std::string::npos);
}

TEST_F(SettingsFile, AWriteKeepsTheUsersCommentsAndOtherKeys)
{
    WriteText(ini,
              "; tuned for my setup\r\n"
              "[Settings]\r\n"
              "; speed of the turn\r\n"
              "fCameraSpeed=900\r\n"
              "bLockOn=1\r\n"
              "[Other]\r\n"
              "keep=me\r\n");
    Settings::Load();
    ASSERT_TRUE(Settings::SetFloat("fCameraSpeed", 300).saved);
    const std::string text = ReadText(ini);
    EXPECT_NE(text.find("; tuned for my setup"), std::string::npos);
    EXPECT_NE(text.find("; speed of the turn"), std::string::npos);
    EXPECT_NE(text.find("fCameraSpeed=300.000000"), std::string::npos);
    EXPECT_NE(text.find("bLockOn=1"), std::string::npos);
    EXPECT_NE(text.find("keep=me"), std::string::npos);
}

TEST_F(SettingsFile, TheShippedFileHoldsExactlyTheTablesDefaults)
{
    const std::string shipped = ReadText(std::wstring(L"" CALVETH_SHIPPED_INI));
    ASSERT_FALSE(shipped.empty());
    WriteText(ini, shipped);
    // Every value away from its default first, so that the load must set it.
    for (std::size_t i = 0; i < Settings::kSettingCount; ++i) {
        const Settings::SettingRow& row = Settings::kSettingRows[i];
        if (row.flag != nullptr) {
            *row.flag = row.defaultValue == 0;
        } else {
            *row.number = static_cast<float>(row.defaultValue) + 1.0f;
        }
    }

    Settings::Load();

    for (std::size_t i = 0; i < Settings::kSettingCount; ++i) {
        const Settings::SettingRow& row = Settings::kSettingRows[i];
        if (row.flag != nullptr) {
            EXPECT_EQ(*row.flag, row.defaultValue != 0) << row.name;
        } else {
            EXPECT_EQ(*row.number, static_cast<float>(row.defaultValue)) << row.name;
        }
        // Every key is there to be found, each with its comment above it.
        const std::size_t at = shipped.find("\r\n" + std::string(row.name) + "=");
        ASSERT_NE(at, std::string::npos) << row.name;
        const std::size_t lineStart = shipped.rfind("\r\n", at - 1);
        EXPECT_EQ(shipped[lineStart + 2], ';') << "no comment above " << row.name;
    }
}

}  // namespace

#include "settings/settings.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/debug_log.h"
#include "common/plugin_module.h"
#include "settings/ini_edits.h"
#include "settings/ini_file.h"
#include "settings/whole_number_text.h"

namespace Settings {

#define CALVETH_DEFINE_SETTING(key, type, defaultValue, floor, change, comment) \
    type key = static_cast<type>(defaultValue);
CALVETH_SETTINGS(CALVETH_DEFINE_SETTING)
#undef CALVETH_DEFINE_SETTING

namespace {

constexpr bool* FlagOf(bool* value) { return value; }
constexpr bool* FlagOf(float*) { return nullptr; }
constexpr float* NumberOf(float* value) { return value; }
constexpr float* NumberOf(bool*) { return nullptr; }

}  // namespace

const SettingRow kSettingRows[] = {
#define CALVETH_SETTING_ROW(key, type, defaultValue, floor, change, comment) \
    {#key, L"" #key, FlagOf(&key), NumberOf(&key), defaultValue, floor, Change::change},
    CALVETH_SETTINGS(CALVETH_SETTING_ROW)
#undef CALVETH_SETTING_ROW
};
const std::size_t kSettingCount = sizeof kSettingRows / sizeof kSettingRows[0];

std::wstring iniPath;

namespace {

constexpr const wchar_t* kSection = L"Settings";
constexpr const wchar_t* kIniFileName = L"Calveth.ini";

// Why Calveth.ini beside the plugin could not be found, for the log.
char noIniFileReason[96];

// The directory of this plugin's own file; false, with the reason noted,
// when it cannot be found or does not fit the buffer (a cut path would name
// another folder).
bool FindPluginDirectory(std::wstring& directory)
{
    const HMODULE self = PluginModule();
    wchar_t path[MAX_PATH];
    const DWORD length = self != nullptr ? GetModuleFileNameW(self, path, MAX_PATH) : 0;
    if (length == 0) {
        std::snprintf(noIniFileReason, sizeof noIniFileReason, "the plugin's own file is unknown (%08X)",
                      static_cast<unsigned>(GetLastError()));
        return false;
    }
    if (length >= MAX_PATH) {
        std::snprintf(noIniFileReason, sizeof noIniFileReason,
                      "the plugin's own path is too long (%d characters at most)", MAX_PATH - 1);
        return false;
    }
    PathRemoveFileSpecW(path);
    if (path[0] == L'\0') {
        std::snprintf(noIniFileReason, sizeof noIniFileReason, "the plugin's own folder is unknown");
        return false;
    }
    directory = path;
    return true;
}

// Said once at start-up and once more at the first console change, which
// is where a player who wonders why changes are lost looks.
void LogNoIniFile(const char* consequence)
{
    IDebugLog::Message("couldn't find Calveth.ini: %s; %s", noIniFileReason, consequence);
}
bool noIniFileLoggedAtAChange = false;

std::wstring IniPathInDirectory(const std::wstring& directory)
{
    if (directory.empty()) {
        return directory;
    }
    std::wstring path = directory;
    if (path.back() != L'\\') {
        path += L'\\';
    }
    return path + kIniFileName;
}

// A number below its floor takes the floor. The turn step divides by a
// quantity proportional to fCameraSpeed, so its floor keeps a 0 or a negative
// value from the file away from that division.
float AtLeastFloor(float value, const SettingRow& row) { return value < row.floor ? row.floor : value; }

// The whole number a row's text states, read as the console takes one (see
// whole_number_text.h); a missing key or an empty value gives the default.
// A value longer than the text's buffer is read from its first 63
// characters, which hold every digit a number within the console's range has.
std::int32_t WholeNumberOfText(const SettingRow& row, const KeyText& text)
{
    return text.present ? WholeNumberOf(text.text) : static_cast<std::int32_t>(row.defaultValue);
}

// The INI path as the log's narrow text: in the ANSI code page, as Windows
// names files there.
std::string IniPathForLog()
{
    const int size = WideCharToMultiByte(CP_ACP, 0, iniPath.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string path(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, iniPath.c_str(), -1, path.data(), size, nullptr, nullptr);
    path.resize(static_cast<std::size_t>(size - 1));
    return path;
}

// Writes the row's value into the file; whether it is there. A write that
// fails (a read-only file, a folder the player may not write to, the file
// held open by another program) leaves the change in force until the game
// ends; the log says so, for the player who finds the value gone after a
// restart. Nothing is written without a known file: an empty path would land
// in the Windows directory.
bool WriteValue(const SettingRow& row, const wchar_t* text)
{
    if (iniPath.empty()) {
        if (!noIniFileLoggedAtAChange) {
            noIniFileLoggedAtAChange = true;
            LogNoIniFile("console changes hold until the game ends");
        }
        return false;
    }
    const bool fileWasAsKnown = IniIsAsKnown();
    if (!WritePrivateProfileStringW(kSection, row.key, text, iniPath.c_str())) {
        const DWORD error = GetLastError();
        IDebugLog::Message("couldn't write %s to %s (%08X): the change holds until the game ends", row.name,
                           IniPathForLog().c_str(), static_cast<unsigned>(error));
        return false;
    }
    // Calveth's own write is no edit for the next opening to take up.
    NoteOwnWrite(row, text, fileWasAsKnown);
    return true;
}

// Windows' profile functions do not know a UTF-8 byte-order mark: they take it
// for part of the first line, so right before "[Settings]" it hides the
// section, every key reads as its default and a console change appends a
// second section. The player sees nothing of this but this line in the log.
void WarnOfMarkBeforeSection()
{
    std::FILE* file = _wfopen(iniPath.c_str(), L"rb");
    if (file == nullptr) {
        return;
    }
    static constexpr char kMark[] = "\xEF\xBB\xBF";
    static constexpr char kSectionLine[] = "[Settings]";
    char head[sizeof kMark - 1 + sizeof kSectionLine - 1];
    const std::size_t length = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (length == sizeof head && std::memcmp(head, kMark, sizeof kMark - 1) == 0 &&
        _strnicmp(head + sizeof kMark - 1, kSectionLine, sizeof kSectionLine - 1) == 0) {
        IDebugLog::Message(
            "Calveth.ini starts with a UTF-8 byte-order mark right before [Settings], which hides the section from "
            "Windows: save the file without the mark, or begin it with a comment line");
    }
}

// The stored value for the log line, truncated toward zero; values beyond the
// 32-bit range give the processor's "integer indefinite", as the conversion
// instruction does.
int TruncateForLog(float value)
{
    if (!(value > -2147483649.0f && value < 2147483648.0f)) {
        return INT32_MIN;
    }
    return static_cast<int>(value);
}

// The console may change this row under this name (ASCII case ignored).
bool ConsoleNames(const SettingRow& row, const char* name)
{
    return row.change == Change::Console && _stricmp(name, row.name) == 0;
}

}  // namespace

void Load()
{
    std::wstring directory;
    if (FindPluginDirectory(directory)) {
        iniPath = IniPathInDirectory(directory);
    }
    // Without the plugin's own file the built-in defaults stay.
    if (iniPath.empty()) {
        LogNoIniFile("the built-in settings are used");
        return;
    }
    const IniStamp versionRead = StampOf(iniPath);
    WarnOfMarkBeforeSection();
    for (const SettingRow& row : kSettingRows) {
        const KeyText text = ReadKeyText(iniPath, row.key);
        NoteKeyRead(row, text);
        ApplyText(row, text);
    }
    NoteIniRead(versionRead);
}

namespace {

// What a row's text makes of its value: a flag 1 for any number but 0, the
// number read as for the numbers (4294967296 is a large number from the file
// as from the console, not the 0 its low 32 bits would be); a number at least
// its floor.
float ValueOfText(const SettingRow& row, const KeyText& text)
{
    const std::int32_t number = WholeNumberOfText(row, text);
    if (row.flag != nullptr) {
        return number != 0 ? 1.0f : 0.0f;
    }
    return AtLeastFloor(static_cast<float>(number), row);
}

int LoggedValueOf(const SettingRow& row, float value)
{
    return row.flag != nullptr ? static_cast<int>(value) : TruncateForLog(value);
}

}  // namespace

void ApplyText(const SettingRow& row, const KeyText& text)
{
    const float value = ValueOfText(row, text);
    if (row.flag != nullptr) {
        *row.flag = value != 0.0f;
    } else {
        *row.number = value;
    }
}

int LoggedValue(const SettingRow& row)
{
    return LoggedValueOf(row, row.flag != nullptr ? (*row.flag ? 1.0f : 0.0f) : *row.number);
}

int LoggedValueOfText(const SettingRow& row, const KeyText& text) { return LoggedValueOf(row, ValueOfText(row, text)); }

SetResult SetBool(const char* name, bool value)
{
    for (const SettingRow& row : kSettingRows) {
        if (row.flag != nullptr && ConsoleNames(row, name)) {
            *row.flag = value;
            IDebugLog::Message("  %s = %d", name, value ? 1 : 0);
            return SetResult{true, WriteValue(row, value ? L"1" : L"0")};
        }
    }
    return SetResult{false, false};
}

SetResult SetFloat(const char* name, float value)
{
    for (const SettingRow& row : kSettingRows) {
        if (row.number != nullptr && ConsoleNames(row, name)) {
            value = AtLeastFloor(value, row);
            *row.number = value;
            wchar_t text[64];
            std::swprintf(text, sizeof text / sizeof text[0], L"%.6f", static_cast<double>(value));
            IDebugLog::Message("  %s = %d", name, TruncateForLog(value));
            return SetResult{true, WriteValue(row, text)};
        }
    }
    return SetResult{false, false};
}

void FreeIniPath() { std::wstring().swap(iniPath); }

}  // namespace Settings

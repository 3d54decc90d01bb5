#include "settings/ini_edits.h"

#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "common/debug_log.h"

namespace Settings {

namespace {

#define CALVETH_COUNT_SETTING(key, type, defaultValue, floor, change, comment) +1
constexpr std::size_t kRowCount = 0 CALVETH_SETTINGS(CALVETH_COUNT_SETTING);
#undef CALVETH_COUNT_SETTING

// The version of the file Calveth last read or wrote, and each key's text in
// it (a key that vanished since keeps the text it had).
IniStamp knownVersion;
KeyText knownText[kRowCount];

// The version of the file that could not be read, once said in the log.
IniStamp unreadableVersion;
bool unreadableLogged = false;

std::size_t IndexOf(const SettingRow& row) { return static_cast<std::size_t>(&row - kSettingRows); }

// A text of the file for the log, in the ANSI code page as the log's other
// lines.
void NarrowText(const wchar_t* text, char (&narrow)[256])
{
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr) == 0) {
        narrow[0] = '\0';
    }
}

// The file changed but cannot be read now (deleted, held by a program that
// lets nobody read it, no permission): the settings stay, the log says so
// once for this version, and the next opening tries again.
void LogUnreadableOnce(const IniStamp& version, std::uint32_t error)
{
    if (unreadableLogged && SameVersion(version, unreadableVersion)) {
        return;
    }
    unreadableVersion = version;
    unreadableLogged = true;
    IDebugLog::Message("couldn't read Calveth.ini (%08X): every setting stays as it is", static_cast<unsigned>(error));
}

// What became of one key whose text changed.
enum class Outcome { Unchanged, Applied, Refused, AtNextStart };

Outcome TakeUpKey(const SettingRow& row, const KeyText& text)
{
    if (!text.present || SameText(text, knownText[IndexOf(row)])) {
        return Outcome::Unchanged;
    }
    if (row.change == Change::StartupOnly) {
        return Outcome::AtNextStart;
    }
    // At start-up such a text reads as 0, there being no value before it;
    // here it is more likely a line still being typed, and the value stays.
    if (!StatesANumber(text.text)) {
        return Outcome::Refused;
    }
    ApplyText(row, text);
    return Outcome::Applied;
}

// Applies each key whose text changed, then logs one line naming each with
// its value before and after (or that none was applied), and a line for
// each key refused or read at the next start only.
void TakeUpKeys(const KeyText (&texts)[kRowCount])
{
    Outcome outcomes[kRowCount];
    int before[kRowCount];
    char line[1024] = "Calveth.ini changed:";
    std::size_t length = std::strlen(line);
    bool applied = false;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const SettingRow& row = kSettingRows[i];
        before[i] = row.change == Change::StartupOnly ? LoggedValueOfText(row, knownText[i]) : LoggedValue(row);
        outcomes[i] = TakeUpKey(row, texts[i]);
        if (outcomes[i] == Outcome::Applied && length < sizeof line) {
            length += static_cast<std::size_t>(std::snprintf(line + length, sizeof line - length, "%s %s %d -> %d",
                                                             applied ? "," : "", row.name, before[i],
                                                             LoggedValue(row)));
            applied = true;
        }
    }
    IDebugLog::Message("%s%s", line, applied ? "" : " no setting applied");
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const SettingRow& row = kSettingRows[i];
        if (outcomes[i] == Outcome::Refused) {
            char text[256];
            NarrowText(texts[i].text, text);
            IDebugLog::Message("Calveth.ini: %s=%s is no number; %s stays %d", row.name, text, row.name, before[i]);
        } else if (outcomes[i] == Outcome::AtNextStart) {
            IDebugLog::Message("Calveth.ini: %s %d -> %d takes effect at the next start", row.name, before[i],
                               LoggedValueOfText(row, texts[i]));
        }
        if (outcomes[i] != Outcome::Unchanged) {
            knownText[i] = texts[i];
        }
    }
}

}  // namespace

void NoteKeyRead(const SettingRow& row, const KeyText& text) { knownText[IndexOf(row)] = text; }

void NoteIniRead(const IniStamp& versionRead)
{
    knownVersion = versionRead;
    unreadableLogged = false;
}

bool IniIsAsKnown() { return SameVersion(StampOf(iniPath), knownVersion); }

void NoteOwnWrite(const SettingRow& row, const wchar_t* text, bool fileWasAsKnown)
{
    KeyText& known = knownText[IndexOf(row)];
    known.present = text[0] != L'\0';
    std::wcsncpy(known.text, text, sizeof known.text / sizeof known.text[0] - 1);
    if (fileWasAsKnown) {
        knownVersion = StampOf(iniPath);
    }
}

// Only the file's stamp is looked at while it stays the version Calveth
// knows: a conversation's opening costs one look at the folder's entry.
void TakeUpIniEdits()
{
    if (iniPath.empty()) {
        return;
    }
    const IniStamp version = StampOf(iniPath);
    if (SameVersion(version, knownVersion)) {
        return;
    }
    const std::uint32_t error = version.found ? ReadErrorOf(iniPath) : version.error;
    if (error != 0) {
        LogUnreadableOnce(version, error);
        return;
    }
    KeyText texts[kRowCount];
    bool holdsAKey = false;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        texts[i] = ReadKeyText(iniPath, kSettingRows[i].key);
        holdsAKey = holdsAKey || texts[i].present;
    }
    NoteIniRead(version);
    // An editor may leave the file empty for a moment while it saves; a
    // player who empties it means no setting in particular.
    if (!holdsAKey) {
        IDebugLog::Message("Calveth.ini changed and holds no settings: every setting stays as it is");
        return;
    }
    TakeUpKeys(texts);
}

}  // namespace Settings

// Between the load and the re-read at a conversation's opening
// (ini_edits.cpp), inside settings/: what Calveth knows of Calveth.ini,
// the version it last read or wrote and each key's text then, and how a
// key's text becomes its value.
#pragma once

#include "settings/ini_file.h"
#include "settings/settings.h"

namespace Settings {

// In settings.cpp: a row's value from its text by the start-up rules (a
// missing key its default; a flag on for any number but 0, a number at
// least its floor), and a value as the log shows it (a flag 0 or 1, a number
// truncated toward zero).
void ApplyText(const SettingRow& row, const KeyText& text);
int LoggedValue(const SettingRow& row);
int LoggedValueOfText(const SettingRow& row, const KeyText& text);

// In ini_edits.cpp. The load notes each key's text, then the version of the
// file it took before reading (an edit made while it read is a newer one).
void NoteKeyRead(const SettingRow& row, const KeyText& text);
void NoteIniRead(const IniStamp& versionRead);

// Whether the file is still the version Calveth last read or wrote: taken
// before a console change is written. After the write, Calveth's own text
// for the key is noted, and the written file becomes the known version
// only if nobody else changed it before: an edit not yet taken up is then
// still seen at the next opening.
bool IniIsAsKnown();
void NoteOwnWrite(const SettingRow& row, const wchar_t* text, bool fileWasAsKnown);

}  // namespace Settings

// The settings (declared by settings/setting_table.h), their INI file beside
// the plugin, and the setters used by the console command. Readers use the
// values directly.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/setting_table.h"

namespace Settings {

// The table's types and markers.
using Bool = bool;
using Float = float;
constexpr float kNoFloor = -INFINITY;
enum class Change { Console, StartupOnly };

#define CALVETH_DECLARE_SETTING(key, type, defaultValue, floor, change, comment) extern type key;
CALVETH_SETTINGS(CALVETH_DECLARE_SETTING)
#undef CALVETH_DECLARE_SETTING

// One row of the table, for code that goes over every setting.
struct SettingRow {
    const char* name;
    const wchar_t* key;
    bool* flag;     // the value of a Bool, else null
    float* number;  // the value of a Float, else null
    std::uint32_t defaultValue;
    float floor;
    Change change;
};
extern const SettingRow kSettingRows[];
extern const std::size_t kSettingCount;

// Full path of Calveth.ini; empty until Load finds the plugin's directory,
// and empty for good when its path is too long to find it.
extern std::wstring iniPath;

void Load();

// What a setter did: whether it took the name (a setting of its type the
// console may change, under any letter case), and whether the new value is
// in Calveth.ini. A value taken but not saved holds until the game ends; the
// log says why.
struct SetResult {
    bool taken;
    bool saved;
};
SetResult SetBool(const char* name, bool value);
SetResult SetFloat(const char* name, float value);

// At a counted opening of the dialogue menu: when Calveth.ini is no longer
// the version Calveth last read or wrote (its last-write time or size
// differ), reads it again and applies each key whose text changed since, by
// the start-up rules; a key that vanished keeps its value, a text that
// states no number is refused, bLegacyHook waits for the next start. The log
// names what changed. While the file stays the same, nothing of it is read.
void TakeUpIniEdits();

// Releases the INI path at unload.
void FreeIniPath();

}  // namespace Settings

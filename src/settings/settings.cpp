#include "settings/settings.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/debug_log.h"

namespace Settings {

bool bLockOn = true;
bool bForceFirstPerson = true;
bool bLegacyHook = true;
float fCameraSpeed = 700.0f;
float f1stFOV = 65.0f;
float f2ndFOV = 60.0f;
float f3rdFOV = 55.0f;
float f4thFOV = 50.0f;
float f5thFOV = 40.0f;
float f6thFOV = 30.0f;

std::wstring iniPath;

namespace {

constexpr const wchar_t* kSection = L"Settings";
constexpr const wchar_t* kIniFileName = L"Calveth.ini";

struct BoolKey {
    const char* name;
    const wchar_t* key;
    bool* value;
};

struct FloatKey {
    const char* name;
    const wchar_t* key;
    float* value;
};

const BoolKey kSettableBools[] = {
    {"bLockOn", L"bLockOn", &bLockOn},
    {"bForceFirstPerson", L"bForceFirstPerson", &bForceFirstPerson},
};

const FloatKey kFloats[] = {
    {"fCameraSpeed", L"fCameraSpeed", &fCameraSpeed},
    {"f1stFOV", L"f1stFOV", &f1stFOV},
    {"f2ndFOV", L"f2ndFOV", &f2ndFOV},
    {"f3rdFOV", L"f3rdFOV", &f3rdFOV},
    {"f4thFOV", L"f4thFOV", &f4thFOV},
    {"f5thFOV", L"f5thFOV", &f5thFOV},
    {"f6thFOV", L"f6thFOV", &f6thFOV},
};

// Any address inside this module identifies it.
const char kModuleAnchor = 0;

// The directory of this plugin's own file; false when it cannot be found or
// does not fit the buffer (a cut path would name another folder).
bool FindPluginDirectory(std::wstring& directory)
{
    HMODULE self = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&kModuleAnchor), &self)) {
        return false;
    }
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    PathRemoveFileSpecW(path);
    directory = path;
    return true;
}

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

float ReadFloat(const wchar_t* key, unsigned defaultValue)
{
    const UINT raw = GetPrivateProfileIntW(kSection, key, static_cast<INT>(defaultValue), iniPath.c_str());
    return static_cast<float>(static_cast<std::uint32_t>(raw));
}

bool ReadBool(const wchar_t* key) { return GetPrivateProfileIntW(kSection, key, 1, iniPath.c_str()) != 0; }

// Nothing is written without a known file: an empty path would land in the
// Windows directory.
void WriteValue(const wchar_t* key, const wchar_t* text)
{
    if (!iniPath.empty()) {
        WritePrivateProfileStringW(kSection, key, text, iniPath.c_str());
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

}  // namespace

void Load()
{
    std::wstring directory;
    if (FindPluginDirectory(directory)) {
        iniPath = IniPathInDirectory(directory);
    }
    // Without the plugin's own file the built-in defaults stay.
    if (iniPath.empty()) {
        return;
    }
    bLockOn = ReadBool(L"bLockOn");
    bForceFirstPerson = ReadBool(L"bForceFirstPerson");
    fCameraSpeed = ReadFloat(L"fCameraSpeed", 700);
    f1stFOV = ReadFloat(L"f1stFOV", 65);
    f2ndFOV = ReadFloat(L"f2ndFOV", 60);
    f3rdFOV = ReadFloat(L"f3rdFOV", 55);
    f4thFOV = ReadFloat(L"f4thFOV", 50);
    f5thFOV = ReadFloat(L"f5thFOV", 40);
    f6thFOV = ReadFloat(L"f6thFOV", 30);
    bLegacyHook = ReadBool(L"bLegacyHook");

    // The turn step divides by a quantity proportional to the speed: keep the
    // console's floor here too, so a 0 in the file cannot stall the game.
    if (fCameraSpeed < kMinCameraSpeed) {
        fCameraSpeed = kMinCameraSpeed;
    }
}

bool SetBool(const char* name, bool value)
{
    for (const BoolKey& entry : kSettableBools) {
        if (_stricmp(name, entry.name) == 0) {
            *entry.value = value;
            WriteValue(entry.key, value ? L"1" : L"0");
            IDebugLog::Message("  %s = %d", name, value ? 1 : 0);
            return true;
        }
    }
    return false;
}

bool SetFloat(const char* name, float value)
{
    for (const FloatKey& entry : kFloats) {
        if (_stricmp(name, entry.name) == 0) {
            if (entry.value == &fCameraSpeed && value < kMinCameraSpeed) {
                value = kMinCameraSpeed;
            }
            *entry.value = value;
            wchar_t text[64];
            std::swprintf(text, sizeof text / sizeof text[0], L"%.6f", static_cast<double>(value));
            WriteValue(entry.key, text);
            IDebugLog::Message("  %s = %d", name, TruncateForLog(value));
            return true;
        }
    }
    return false;
}

void FreeIniPath() { std::wstring().swap(iniPath); }

}  // namespace Settings

// The ten settings, their INI file beside the plugin, and the setters used by
// the console command. Readers use the values directly.
#pragma once

#include <string>

namespace Settings {

extern bool bLockOn;
extern bool bForceFirstPerson;
extern bool bLegacyHook;
extern float fCameraSpeed;
extern float f1stFOV;
extern float f2ndFOV;
extern float f3rdFOV;
extern float f4thFOV;
extern float f5thFOV;
extern float f6thFOV;

// Full path of Calveth.ini; empty until Load finds the plugin's directory.
extern std::wstring iniPath;

constexpr float kMinCameraSpeed = 100.0f;

void Load();
bool SetBool(const char* name, bool value);
bool SetFloat(const char* name, float value);

// Releases the INI path at unload.
void FreeIniPath();

}  // namespace Settings

// The settings, described once. Loading, the console setters, the INI
// files shipped in the release (generated at build time from the rows below
// by cmake/SettingsIni.cmake, which also writes the list the end-to-end tests
// go over, calveth_settings.h) and the settings tests all follow this table.
//
// One row per line, in the order the settings are read and written to a new
// INI file:
//   X(key, type, default, floor, who may change it, comment in the shipped INI)
// - type: Bool (0 or 1 in the file) or Float (a whole number in the file);
// - default: a whole number;
// - floor: for a Float, the least value it takes, both from the file and from
//   the console (a smaller one becomes the floor); kNoFloor when any value goes;
// - Console: the console command may change it; StartupOnly: read at load only.
#pragma once

#define CALVETH_SETTINGS(X) \
    X(bLockOn,           Bool,  1,   kNoFloor, Console,     "1: keep facing the speaker for the whole conversation and hold back mouse look; 0: stop once faced (0 or 1)") \
    X(bForceFirstPerson, Bool,  1,   kNoFloor, Console,     "1: switch a third-person camera to first person while talking, and back afterwards (0 or 1)") \
    X(fCameraSpeed,      Float, 700, 100,      Console,     "pace of the turn and of the FOV blend, larger is slower; 700 gives a 42-frame blend (below 100 counts as 100)") \
    X(f1stFOV,           Float, 65,  kNoFloor, Console,     "FOV for a speaker closer than 50 units, first person (degrees, e.g. 20-120; below 1 counts as 1, above 179 as 179)") \
    X(f2ndFOV,           Float, 60,  kNoFloor, Console,     "FOV for a speaker 50 to 75 units away (degrees, e.g. 20-120; below 1 counts as 1, above 179 as 179)") \
    X(f3rdFOV,           Float, 55,  kNoFloor, Console,     "FOV for a speaker 75 to 100 units away (degrees, e.g. 20-120; below 1 counts as 1, above 179 as 179)") \
    X(f4thFOV,           Float, 50,  kNoFloor, Console,     "FOV for a speaker 100 to 125 units away (degrees, e.g. 20-120; below 1 counts as 1, above 179 as 179)") \
    X(f5thFOV,           Float, 40,  kNoFloor, Console,     "FOV for a speaker 125 to 150 units away (degrees, e.g. 20-120; below 1 counts as 1, above 179 as 179)") \
    X(f6thFOV,           Float, 30,  kNoFloor, Console,     "FOV beyond 150 units, and for conversations held in third person (degrees, e.g. 20-120; below 1 counts as 1, above 179 as 179)") \
    X(bLegacyHook,       Bool,  1,   kNoFloor, StartupOnly, "1: hook the camera update call, 0: hook the camera states instead; read at start-up only (0 or 1)") \
    X(bFrameRateIndependent, Bool, 0, kNoFloor, Console,   "1: the turn and the FOV blend keep their pace at 60 frames per second from 15 to 1000 fps (below 15 a frame counts as 1/15 s, so slower; above 1000 faster; in first person each turn step goes through the game's own turn, which the game may pace as well); 0: one step per camera update (0 or 1)") \
    X(bEasedMotion,      Bool,  0,   kNoFloor, Console,     "1: the FOV change starts and stops gently (a smoothstep over the same length) and the turn builds up to its pace over its first quarter second; 0: the FOV changes at a constant speed and the turn starts at full pace (0 or 1)")

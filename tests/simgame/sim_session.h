// Driving the simulated game, the one way the end-to-end tests, the settings
// preview and the benchmark share: lay out a scene, start the real plugin
// through the host with an INI text, open and close the dialogue menu, run
// the game's camera update through whichever hook the plugin installed while
// checking that the game's side held, and carry out the first-person turns
// the plugin leaves to the game. The player's console commands come from
// sim_console.h (EnterCommand), which this header brings along.
//
// A check answers with a problem as text, empty when all held, so that a
// test can assert on it and a tool can print it.
//
//     sim::Session session;                        // game built, default scene
//     ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", 100}})), "");
//     sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand)});  // straight ahead
//     EXPECT_EQ(sim::OpenDialogue(), 0);
//     EXPECT_EQ(session.Updates(6), "");           // the blend of fCameraSpeed 100
//     EXPECT_EQ(sim::World::Get().fov1(), 50.0f);  // f4thFOV
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_code_sites.h"
#include "sim_console.h"
#include "sim_fov_bands.h"
#include "sim_host.h"
#include "sim_world.h"

namespace sim {

// The host message after which the plugin adds its menu event sink.
constexpr std::uint32_t kMenuManagerReadyMessage = 6;
// The handle the dialogue topic manager names a speaker by.
constexpr std::uint32_t kSpeakerHandle = 0x1001;

// Where the plugin hooks the game's camera update.
enum class Hook {
    CallSite,   // the call at the camera-update call site (bLegacyHook=1)
    TableSlot,  // slot 3 of both camera-state tables (bLegacyHook=0)
};

// --- The plugin's log ------------------------------------------------------------

// The lines a healthy start logs, in order; the second names the hook.
std::vector<std::string> HealthyStartLog(Hook hook = Hook::CallSite);
// The lines, each ended by `end` ("\r\n" in the log file, "\n" on stdout).
std::string JoinLines(const std::vector<std::string>& lines, const char* end);

// --- The settings file ---------------------------------------------------------------

struct IniValue {
    std::string key;
    long long value;
};

// "[Settings]" and one "key=value" line per value, CR LF line ends.
std::string SettingsIni(const std::vector<IniValue>& values);
// An ASCII text as UTF-16 LE behind its byte-order mark (an editor's "Unicode").
std::string Utf16LeWithBom(const std::string& ascii);

// --- The scene -----------------------------------------------------------------------

struct Scene {
    Vec3 eye{0.0f, 0.0f, 100.0f};  // where every camera state reports the camera
    std::uint32_t cameraState = kThirdPersonStateId;
    Vec3 playerPosition{0.0f, 0.0f, 0.0f};
    float playerHeading = 0.0f;
    float playerPitch = 0.0f;
};

// Lays out the world's default scene again (World::Reset), then `scene`.
void ResetScene(const Scene& scene = Scene{});

// The point `distance` from `from` along `bearing` (radians clockwise from
// the game's heading 0, which faces +y), `rise` above it.
Vec3 PointFrom(Vec3 from, double bearing, float distance, float rise = 0.0f);

// An actor at `position` that the dialogue topic manager names as its
// primary speaker through `handle`; the secondary handle is left invalid.
Ref AddSpeaker(Vec3 position, std::uint32_t handle = kSpeakerHandle);

// A speaker placed as seen from the player; in a distance band with
// {DistanceInBand(band)}, on an edge with {FarEdgeOf(band)} (sim_fov_bands.h).
struct SpeakerPlacement {
    float distance = DistanceInBand(kSecondBand);  // along the ground
    double bearing = 0.0;    // radians from heading 0, clockwise
    float rise = 0.0f;       // its feet above the player's
    std::uint32_t raceId = kUnlistedRaceId;
    const char* node = nullptr;  // a model node of this name, when given,
    float nodeHeight = 0.0f;     // this high above its feet
};
Ref PlaceSpeaker(const SpeakerPlacement& placement, std::uint32_t handle = kSpeakerHandle);

// --- Menus -------------------------------------------------------------------------------

// Delivers the opening or closing of `menuName` to the plugin's sink (the
// first one registered) as the game does; returns the sink's answer, which
// the game expects to be 0.
std::int32_t SendMenuEvent(const char* menuName, bool opening);
std::int32_t OpenDialogue();
std::int32_t CloseDialogue();

// --- Camera updates ----------------------------------------------------------------------

// The hook the plugin installed: the table slot when it replaced slot 3 of
// the first-person camera-state table, the call site otherwise (where the
// game's camera update runs, patched or not).
Hook InstalledHook();
// What slot 3, the state's update, of the camera-state table at
// `tableOffset` holds now.
void* CameraStateUpdateSlot(std::uintptr_t tableOffset);

struct UpdateReport {
    std::string problem;          // empty when the game's side held
    std::vector<GameCall> calls;  // made during the update, the game's own function last
                                  // (none while the world does not record)
};

// What the game's camera update must receive from one run of a
// camera-update routine.
enum class CalleeGets {
    // The game's RDI at the call site and a false flag, whatever RCX and EDX
    // held there: the game's own call reached Calveth's hook.
    GameRdiAndFalse,
    // RCX and EDX as the routine loaded them (ArgumentsLoadedAtCallSite):
    // the game's own call with nobody in between, or a hook of another
    // plugin that passes on what it was called with.
    WhatTheSiteLoaded,
};

// One run of a camera-update routine (the game's, or its unpatched copy)
// with RDI = first. The game's side holds when the callee's result comes
// back, the non-volatile registers and the stack pointer are as they were,
// and, while the world records, the callee ran last with the arguments
// `expected` names.
UpdateReport RunCallSiteUpdate(std::uint64_t first, CalleeGets expected = CalleeGets::GameRdiAndFalse,
                               std::uint64_t (*routine)(std::uint64_t, RegisterSnapshot*) = &RunCameraUpdate);

// One call through slot 3 of the current camera state's table (the
// first-person state's while the camera has none, see
// World::cameraStateBeingUpdated), as the game makes it. The game's side
// holds when the state's own update (A for the player camera's first-person
// state; B for any other state, and for every state while there is no
// player camera) gives its result back and, while the world records, ran
// last with the state and `second`.
UpdateReport RunTableSlotUpdate(void* second);
// The same for `state`, whether or not it is the current one.
UpdateReport RunTableSlotUpdateOf(void* state, void* second);

// --- The game's first-person controller ---------------------------------------------------

// The one model of what the game does with the first-person turn record.
// The flag at +0x1C says whether a turn waits for the controller: the plugin
// sets it to 1 whenever it works out where to look and to 0 when it leaves a
// turn in the record (first person, player not restricted). The controller
// carries out a waiting turn (flag 0) only while the camera is in first
// person: the player takes the goal heading and pitch at once, within the
// frame, and the flag goes back to 1, so a turn is carried out once.
// Returns whether it turned the player.
//
// The real game is free to pace such a turn itself: with a `share` below 1
// the controller moves the player only that share of the way from where it
// faces toward the goal (the short way round), and the turn counts as
// carried out all the same.
bool RunFirstPersonController(float share = 1.0f);

// --- A run of the plugin -------------------------------------------------------------------

// The plugin in the game for one process: builds the game (once per process)
// with the given console table, lays out the default scene, owns the host
// and counts the camera updates it runs.
class Session {
public:
    explicit Session(CommandTableKind consoleTable = CommandTableKind::Standard);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Host& host() { return m_host; }

    // Writes `ini` beside the plugin (no file when empty), then loads the
    // library and calls Query and Load.
    std::string StartPlugin(const std::string& ini);
    // Sends the menu-manager message; the plugin must add exactly one sink.
    std::string Listen();
    // StartPlugin, then Listen.
    std::string Start(const std::string& ini);

    // Whether RunFirstPersonController follows every update (off at first).
    void SetFirstPersonController(bool on) { m_firstPersonController = on; }
    // What the game's camera update must receive on updates through the call
    // site (GameRdiAndFalse at first).
    void SetCallSiteCallee(CalleeGets expected) { m_callSiteCallee = expected; }

    // One camera update through InstalledHook(), with a first argument of
    // its own each time.
    UpdateReport Update();
    // `count` updates; the first problem, empty when every update held.
    std::string Updates(int count);
    std::uint64_t updates() const { return m_updates; }

private:
    Host m_host;
    std::uint64_t m_updates = 0;
    bool m_firstPersonController = false;
    CalleeGets m_callSiteCallee = CalleeGets::GameRdiAndFalse;
};

}  // namespace sim

#include "samples.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simgame/sim_allocations.h"
#include "floor_hook.h"
#include "platform_call_timer.h"
#include "simgame/sim_clock.h"
#include "simgame/sim_image.h"
#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"
#include "timing.h"

namespace bench {
namespace {

using sim::World;

constexpr std::uint32_t kHumanRaceId = 0x00013492;
constexpr const char* kHumanNeckNode = "NPC NeckHub";

// Interleaved rounds: every variant is timed once per round, so a slow
// stretch of the machine hits all of them alike; the median drops the rest.
constexpr int kRounds = 31;
constexpr int kCallsPerBatch = 200000;
constexpr int kWarmUpCalls = 500000;
constexpr int kConversationsPerRound = 100;
// Frames of a default blend (42) that still run the turn step inside it.
constexpr int kTurningFramesPerOpen = 41;
// Of those, per frame, the ones on the turn's ramp with bEasedMotion (its
// first 15); the rest turn at the full pace.
constexpr int kRampFramesPerOpen = 15;
constexpr int kAllocationFrames = 100000;

std::string Settings(sim::Hook hook)
{
    return sim::SettingsIni({{"bLockOn", 1},
                             {"bForceFirstPerson", 1},
                             {"fCameraSpeed", 700},
                             {"bLegacyHook", hook == sim::Hook::CallSite}});
}

sim::RegisterSnapshot snapshot{};
constexpr std::uint64_t kFirstArgument = 0x5EED00000000ull;

[[noreturn]] void FailSample(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    std::fflush(stderr);
    std::exit(2);
}

void Check(const std::string& problem)
{
    if (!problem.empty()) FailSample(problem.c_str());
}

// bFrameRateIndependent, changed from the console as a player would.
void SetFrameRateIndependent(bool inTime)
{
    if (sim::EnterCommand("bFrameRateIndependent", inTime ? 1 : 0) != 1) {
        FailSample("the console did not change bFrameRateIndependent");
    }
}

// bEasedMotion, changed from the console as a player would.
void SetEasedMotion(bool eased)
{
    if (sim::EnterCommand("bEasedMotion", eased ? 1 : 0) != 1) {
        FailSample("the console did not change bEasedMotion");
    }
}

// Where the plugin's reads of the performance counter go: to the platform
// (under Wine a call of some hundred ns, on Windows a few dozen), or to the
// simulated clock, a plain function, so that what a frame in time adds is
// the plugin's own work.
struct CounterImports {
    HMODULE plugin = nullptr;
    const void* platform = nullptr;
    const void* simulated = nullptr;

    void Use(const void* counter) const
    {
        sim::RedirectImport(plugin, "KERNEL32.dll", "QueryPerformanceCounter", counter);
    }
};
CounterImports counterImports;

void FindCounterImports(HMODULE plugin)
{
    counterImports.plugin = plugin;
    if (!sim::Clock::Get().InstallIn(plugin)) FailSample("the plugin does not import the performance counter");
    counterImports.platform = reinterpret_cast<const void*>(&QueryPerformanceCounter);
    counterImports.simulated = sim::RedirectImport(plugin, "KERNEL32.dll", "QueryPerformanceCounter",
                                                   counterImports.platform);
}

// A speaker in front of the player, a little to the right, whose race's
// neck node the plugin finds (the camera at the scene's default eye).
void PrepareSpeaker()
{
    const sim::Ref speaker = sim::AddSpeaker({30.0f, 80.0f, 0.0f});
    speaker.SetRaceFormId(kHumanRaceId);
    speaker.AddNode(kHumanNeckNode, {30.0f, 80.0f, 110.0f});
}

void RunBaseline(int i) { sim::RunBaselineCameraUpdate(kFirstArgument + i, &snapshot); }
void RunPatched(int i) { sim::RunCameraUpdate(kFirstArgument + i, &snapshot); }
void RunFloor(int i) { RunFloorCameraUpdate(kFirstArgument + i, &snapshot); }
// The game's look routine, its store of the look flag through the look stub.
void RunLookStore(int i) { sim::RunLookFlagStore(static_cast<std::uint8_t>(i & 1), &snapshot); }

// What one pair of clock reads costs, to take off short timed intervals.
double ClockReadNs()
{
    constexpr int kPairs = 20000;
    double total = 0.0;
    for (int i = 0; i < kPairs; ++i) {
        const double start = NowNs();
        total += NowNs() - start;
    }
    return total / kPairs;
}

struct CallSiteRound {
    double baseline;
    double idle;
    double floor;
    double look;
};

CallSiteRound TimeIdleRound()
{
    CallSiteRound round{};
    round.baseline = NsPerCall(RunBaseline, kCallsPerBatch);
    round.idle = NsPerCall(RunPatched, kCallsPerBatch);
    round.floor = NsPerCall(RunFloor, kCallsPerBatch);
    round.look = NsPerCall(RunLookStore, kCallsPerBatch);
    return round;
}

// Every conversation re-opens the dialogue, which restarts the blend and
// the turn's ramp: the timed frames all run a blend step and a turn step. In
// time the plugin reads the platform's performance counter on each of them;
// the frames come far faster than the shortest interval it counts, so each is
// a 1/1000 s step and 41 of them stay within the blend as well. The frames
// are timed in two stretches: those on the turn's ramp (per frame, with
// bEasedMotion) and those after it.
struct TurningStretches {
    double ramp;
    double afterRamp;
    double all;
};

TurningStretches TimeTurningStretchesRound(double clockReadNs)
{
    double ramp = 0.0;
    double afterRamp = 0.0;
    for (int conversation = 0; conversation < kConversationsPerRound; ++conversation) {
        sim::OpenDialogue();
        const double start = NowNs();
        for (int frame = 0; frame < kRampFramesPerOpen; ++frame) RunPatched(frame);
        const double middle = NowNs();
        for (int frame = kRampFramesPerOpen; frame < kTurningFramesPerOpen; ++frame) RunPatched(frame);
        const double end = NowNs();
        ramp += middle - start - clockReadNs;
        afterRamp += end - middle - clockReadNs;
    }
    constexpr int kAfterRampFramesPerOpen = kTurningFramesPerOpen - kRampFramesPerOpen;
    return TurningStretches{ramp / (kRampFramesPerOpen * kConversationsPerRound),
                            afterRamp / (kAfterRampFramesPerOpen * kConversationsPerRound),
                            (ramp + afterRamp) / (kTurningFramesPerOpen * kConversationsPerRound)};
}

void WarmUp()
{
    for (int i = 0; i < kWarmUpCalls; ++i) {
        RunBaseline(i);
        RunPatched(i);
        RunFloor(i);
        RunLookStore(i);
    }
}

void PrintSample(const char* kind, const std::string& fields)
{
    std::printf("%s%s %s\n", kSampleLinePrefix, kind, fields.c_str());
    std::fflush(stdout);
}

std::string Field(const char* key, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s=%.3f ", key, value);
    return text;
}

// The game's side of one turning frame, called as the plugin calls it (first
// person, the race's node found): get 3D root twice, the bounding box, the
// fixed string and the node search, the camera position. Timed alone, it
// shows how much of a turning frame is the simulated game's own work.
template <typename Fn>
Fn Slot(void* object, std::size_t slot)
{
    return reinterpret_cast<Fn>((*static_cast<void* const* const*>(object))[slot]);
}

struct GameCallsOfTurnStep {
    void* speaker;
    void* cameraState;
    void* (*makeFixedString)(void**, const char*);
};

[[gnu::noinline]] float RunGameCallsOfTurnStep(const GameCallsOfTurnStep& game)
{
    sim::Vec3 maximum{}, minimum{}, camera{};
    using namespace sim::gameslot;
    Slot<void* (*)(void*)>(game.speaker, kGet3DRoot)(game.speaker);
    Slot<sim::Vec3* (*)(void*, sim::Vec3*)>(game.speaker, kBoundMax)(game.speaker, &maximum);
    Slot<sim::Vec3* (*)(void*, sim::Vec3*)>(game.speaker, kBoundMin)(game.speaker, &minimum);
    void* root = Slot<void* (*)(void*)>(game.speaker, kGet3DRoot)(game.speaker);
    void* name = nullptr;
    game.makeFixedString(&name, kHumanNeckNode);
    void* node = Slot<void* (*)(void*, void**)>(root, kFindNodeByName)(root, &name);
    Slot<void (*)(void*, sim::Vec3*)>(game.cameraState, kCameraStatePosition)(game.cameraState, &camera);
    return maximum.z + minimum.z + camera.z + (node != nullptr ? 1.0f : 0.0f);
}

// The C runtime's atan2f (msvcrt.dll, as the plugin calls it), twice per
// turn step; opaque inputs keep the compiler from folding it.
extern "C" float (*__imp_atan2f)(float y, float x);
volatile float atan2Input = 0.5f;

[[gnu::noinline]] float RunTwoAtan2f()
{
    return __imp_atan2f(atan2Input, 1.5f) + __imp_atan2f(-atan2Input, 2.5f);
}

GameCallsOfTurnStep GameCallsOfCurrentScene()
{
    World& world = World::Get();
    GameCallsOfTurnStep game{};
    game.speaker = world.Resolve(sim::kSpeakerHandle);
    game.cameraState = world.currentCameraState();
    game.makeFixedString = reinterpret_cast<void* (*)(void**, const char*)>(
        sim::AtOffset(sim::gameoffset::kMakeFixedString));
    return game;
}

// A direct call of the game's camera-state update, and the same call made
// through slot 3 of the state's table as the game makes it.
using CameraStateUpdateFn = std::uintptr_t (*)(void*, void*);
CameraStateUpdateFn directCameraStateUpdate = nullptr;

[[gnu::noinline]] std::uintptr_t CallGameFunctionDirectly(void* state, void* second)
{
    return directCameraStateUpdate(state, second);
}

[[gnu::noinline]] std::uintptr_t CallThroughSlot3(void* state, void* second)
{
    CameraStateUpdateFn const* table = *static_cast<CameraStateUpdateFn const* const*>(state);
    return table[sim::gameslot::kCameraStateUpdate](state, second);
}

std::string MeasureIdleVariants()
{
    std::vector<double> baseline, idle, floor, look;
    for (int round = 0; round < kRounds; ++round) {
        const CallSiteRound times = TimeIdleRound();
        baseline.push_back(times.baseline);
        idle.push_back(times.idle);
        floor.push_back(times.floor);
        look.push_back(times.look);
    }
    return Field("baseline_ns", Median(baseline)) + Field("idle_ns", Median(idle)) + Field("floor_ns", Median(floor)) +
           Field("look_ns", Median(look));
}

// Turning frames by turns per frame and in time (bFrameRateIndependent), in
// time once with the simulated clock and once with the platform's counter,
// and with bEasedMotion off and on per frame and with the simulated clock;
// then for scale the game calls and the atan2f pair a turn step makes, each
// timed on its own, and one read of the platform's counter (which a frame in
// time makes).
std::string MeasureTurning()
{
    const double clockReadNs = ClockReadNs();
    std::vector<double> turning, turningInTime, turningInPlatformTime, gameCalls, atan2Pairs;
    std::vector<double> straightRamp, straightAfterRamp, easedAll, easedRamp, easedAfterRamp, easedInTime;
    for (int round = 0; round < kRounds; ++round) {
        SetFrameRateIndependent(false);
        // bEasedMotion off and on by turns, each timed on the ramp's frames
        // and after them.
        const TurningStretches straight = TimeTurningStretchesRound(clockReadNs);
        SetEasedMotion(true);
        const TurningStretches eased = TimeTurningStretchesRound(clockReadNs);
        SetEasedMotion(false);
        turning.push_back(straight.all);
        easedAll.push_back(eased.all);
        straightRamp.push_back(straight.ramp);
        straightAfterRamp.push_back(straight.afterRamp);
        easedRamp.push_back(eased.ramp);
        easedAfterRamp.push_back(eased.afterRamp);
        SetFrameRateIndependent(true);
        counterImports.Use(counterImports.simulated);
        turningInTime.push_back(TimeTurningStretchesRound(clockReadNs).all);
        // In time each frame is 1/1000 s, so all 41 lie on the ramp.
        SetEasedMotion(true);
        easedInTime.push_back(TimeTurningStretchesRound(clockReadNs).all);
        SetEasedMotion(false);
        counterImports.Use(counterImports.platform);
        turningInPlatformTime.push_back(TimeTurningStretchesRound(clockReadNs).all);
    }
    SetFrameRateIndependent(false);
    const GameCallsOfTurnStep game = GameCallsOfCurrentScene();
    for (int round = 0; round < kRounds; ++round) {
        gameCalls.push_back(NsPerCall([&game](int) { RunGameCallsOfTurnStep(game); }, kCallsPerBatch / 10));
        atan2Pairs.push_back(NsPerCall([](int) { RunTwoAtan2f(); }, kCallsPerBatch / 10));
    }
    return Field("turn_ns", Median(turning)) + Field("turn_in_time_ns", Median(turningInTime)) +
           Field("turn_in_platform_time_ns", Median(turningInPlatformTime)) +
           Field("turn_eased_ns", Median(easedAll)) +
           Field("turn_ramp_straight_ns", Median(straightRamp)) +
           Field("turn_after_ramp_straight_ns", Median(straightAfterRamp)) +
           Field("turn_ramp_eased_ns", Median(easedRamp)) + Field("turn_after_ramp_eased_ns", Median(easedAfterRamp)) +
           Field("turn_in_time_eased_ns", Median(easedInTime)) +
           Field("turn_game_calls_ns", Median(gameCalls)) + Field("turn_atan2f_ns", Median(atan2Pairs)) +
           Field("clock_read_ns", clockReadNs);
}

}  // namespace

int RunCallSiteSample()
{
    sim::Session session;
    World::Get().SetRecording(false);
    PlaceFloorRoutineCopy();
    Check(session.Start(Settings(sim::Hook::CallSite)));
    InstallFloorHook();
    FindCounterImports(session.host().Module());
    PrepareSpeaker();
    // The timed loops call the bare routine; its game side is checked once.
    Check(session.Update().problem);
    const int cpu = PinThisThread();

    WarmUp();
    const std::string idleFields = MeasureIdleVariants();
    const std::string turningFields = MeasureTurning();
    PrintSample("call_site", idleFields + turningFields + Field("cpu", cpu));
    return 0;
}

int RunTableSlotSample()
{
    sim::Session session;
    World& world = World::Get();
    world.SetRecording(false);
    Check(session.Start(Settings(sim::Hook::TableSlot)));
    Check(session.Update().problem);
    void* state = world.currentCameraState();
    if (world.InFirstPerson()) FailSample("the idle scene is meant to be in third person");
    directCameraStateUpdate =
        reinterpret_cast<CameraStateUpdateFn>(sim::AtOffset(sim::gameoffset::kCameraStateUpdateB));
    const int cpu = PinThisThread();

    auto direct = [state](int i) { CallGameFunctionDirectly(state, reinterpret_cast<void*>(kFirstArgument + i)); };
    auto slot = [state](int i) { CallThroughSlot3(state, reinterpret_cast<void*>(kFirstArgument + i)); };
    NsPerCall(direct, kWarmUpCalls);
    NsPerCall(slot, kWarmUpCalls);
    std::vector<double> directTimes, slotTimes;
    for (int round = 0; round < kRounds; ++round) {
        directTimes.push_back(NsPerCall(direct, kCallsPerBatch));
        slotTimes.push_back(NsPerCall(slot, kCallsPerBatch));
    }
    PrintSample("table_slot", Field("direct_ns", Median(directTimes)) + Field("slot_idle_ns", Median(slotTimes)) +
                                  Field("cpu", cpu));
    return 0;
}

namespace {

// The opening event as the game delivers it to the plugin's sink: with the
// file as the plugin last read it (it looks at the file's time and size), and
// with the file saved anew before each opening (it reads the file again,
// applies fCameraSpeed, 700 and 710 by turns, and logs the change). Each
// opening is followed by an untimed close; the save is untimed too.
constexpr int kOpeningsPerRound = 50;

void SaveIniEdit(const sim::Host& host, int edit)
{
    host.WriteIni(sim::SettingsIni(
        {{"bLockOn", 1}, {"bForceFirstPerson", 1}, {"fCameraSpeed", edit % 2 == 0 ? 710 : 700}, {"bLegacyHook", 1}}));
    // A time of its own for each save, however fast they come.
    const HANDLE file = CreateFileW(host.IniPath().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    const std::uint64_t ticks = 126227808000000000ull + static_cast<std::uint64_t>(edit);
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    if (file == INVALID_HANDLE_VALUE || !SetFileTime(file, nullptr, nullptr, &time)) FailSample("cannot date the INI");
    CloseHandle(file);
}

double TimeOpeningsUs(const sim::Host* editedIni, int& edits, double clockReadNs)
{
    double total = 0.0;
    for (int opening = 0; opening < kOpeningsPerRound; ++opening) {
        if (editedIni != nullptr) SaveIniEdit(*editedIni, edits++);
        const double start = NowNs();
        sim::OpenDialogue();
        total += NowNs() - start - clockReadNs;
        sim::CloseDialogue();
    }
    return total / kOpeningsPerRound / 1000.0;
}

}  // namespace

int RunOpeningSample()
{
    sim::Session session;
    World::Get().SetRecording(false);
    Check(session.Start(Settings(sim::Hook::CallSite)));
    PrepareSpeaker();
    PinThisThread();
    const double clockReadNs = ClockReadNs();
    int edits = 0;
    TimeOpeningsUs(nullptr, edits, clockReadNs);
    TimeOpeningsUs(&session.host(), edits, clockReadNs);
    std::vector<double> unchanged, edited;
    for (int round = 0; round < kRounds; ++round) {
        unchanged.push_back(TimeOpeningsUs(nullptr, edits, clockReadNs));
        edited.push_back(TimeOpeningsUs(&session.host(), edits, clockReadNs));
    }
    PrintSample("opening", Field("opening_us", Median(unchanged)) + Field("opening_edited_us", Median(edited)));
    return 0;
}

// Query and Load are timed one by one, so the host's steps are taken here.
int RunStartupSample()
{
    sim::Session session;
    sim::Host& host = session.host();
    host.WriteIni(Settings(sim::Hook::CallSite));
    if (!host.Load()) FailSample("the plugin library did not load");
    TimePluginPlatformCalls(host.Module());
    PinThisThread();

    const double start = NowNs();
    const bool queried = host.Query();
    const double afterQuery = NowNs();
    const bool loaded = queried && host.LoadPlugin();
    const double end = NowNs();
    if (!loaded) FailSample("Query or Load failed");

    PrintSample("startup", Field("query_us", (afterQuery - start) / 1000.0) +
                               Field("load_us", (end - afterQuery) / 1000.0) +
                               Field("startup_us", (end - start) / 1000.0) + PlatformCallFields());
    return 0;
}

int RunAllocationSample()
{
    sim::Session session;
    sim::Host& host = session.host();
    World::Get().SetRecording(false);
    host.WriteIni(Settings(sim::Hook::CallSite));
    if (!host.Load()) FailSample("the plugin library did not load");
    const std::string redirected = sim::CountPluginAllocations(host.Module());
    if (!host.Query() || !host.LoadPlugin()) FailSample("Query or Load failed");
    const long long startupAllocations = sim::PluginAllocations();
    Check(session.Listen());
    PrepareSpeaker();

    // Conversations of 250 updates: open, 150 updates of blend and turning,
    // close, 100 updates of the blend back and idle; a quarter each per
    // frame and in time, with bEasedMotion off and on. The console's own
    // work in between is no camera update's and is not counted.
    long long frameAllocations = 0;
    long long frameFrees = 0;
    for (const bool inTime : {false, true}) {
        for (const bool eased : {false, true}) {
            SetFrameRateIndependent(inTime);
            SetEasedMotion(eased);
            sim::ResetAllocationCounts();
            for (int frame = 0; frame < kAllocationFrames / 4; ++frame) {
                if (frame % 250 == 0) sim::OpenDialogue();
                if (frame % 250 == 150) sim::CloseDialogue();
                Check(session.Update().problem);
            }
            frameAllocations += sim::PluginAllocations();
            frameFrees += sim::PluginFrees();
        }
    }

    std::printf("%sallocations redirected=%s startup_allocs=%lld frames=%d frame_allocs=%lld frame_frees=%lld\n",
                kSampleLinePrefix, redirected.c_str(), startupAllocations, kAllocationFrames, frameAllocations,
                frameFrees);
    std::fflush(stdout);
    return 0;
}

}  // namespace bench

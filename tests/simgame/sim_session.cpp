/*
 * Drives the simulated game through a run of the plugin and turns what happened into text, where
 * an empty string means no problem. Building a Session creates the game and a default scene; Start
 * then loads the plugin and has it register its menu sink, which the dialogue events need. Each
 * Update picks the route that matches the hook found in the game's tables, runs it, and compares
 * the result and the world's call log with what the game passed. The world is one shared object,
 * so scene, menus, updates and the first-person controller all act on the same state.
 */
#include "sim_session.h"

#include <cmath>
#include <cstdio>

#include "sim_game.h"
#include "sim_image.h"

namespace sim {
namespace {

// The first arguments of successive camera updates: the high half set, so a
// hook that passes on only 32 bits of it shows.
constexpr std::uint64_t kFirstUpdateArgument = 0x5EED00000000ull;

std::string Hex(std::uint64_t value)
{
    // The longest text is "0x", 16 digits and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string Hex(const void* pointer)
{
    return Hex(reinterpret_cast<std::uintptr_t>(pointer));
}

// The calls made since the log held `before`.
std::vector<GameCall> CallsSince(std::size_t before)
{
    const std::vector<GameCall>& calls = World::Get().calls();
    // `before` must come from the same log and not exceed its present length; emptying the log in
    // between would make this range invalid.
    return std::vector<GameCall>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
}

// Whether the last of `calls` is the game function `fn` with these
// arguments; the answer is a problem, empty when it is. Says nothing while
// the world does not record.
std::string CheckRanLast(const std::vector<GameCall>& calls, GameFn fn, const void* object, const void* pointerArg,
                         std::uint64_t integerArg)
{
    // Without recording the log gains nothing, so the checks below would report a missing call
    // that did happen. Only the last call is compared: game functions called earlier, by a hook
    // for instance, don't count as a problem.
    if (!World::Get().recording()) return std::string();
    if (calls.empty()) return std::string("the game's ") + GameFnName(fn) + " did not run";
    const GameCall& last = calls.back();
    if (last.fn != fn) return std::string("the last call was ") + GameFnName(last.fn) + ", not " + GameFnName(fn);
    if (last.object != object || last.pointerArg != pointerArg || last.integerArg != integerArg) {
        return std::string(GameFnName(fn)) + " ran with (" + Hex(last.object) + ", " + Hex(last.pointerArg) + ", " +
               Hex(last.integerArg) + "), the game passed (" + Hex(object) + ", " + Hex(pointerArg) + ", " +
               Hex(integerArg) + ")";
    }
    return std::string();
}

}  // namespace

// --- The plugin's log ----------------------------------------------------------------

std::vector<std::string> HealthyStartLog(Hook hook)
{
    return {"Load", hook == Hook::CallSite ? "Legacy Hook is used" : "Legacy Hook is not used",
            "ConsoleCommand::Register()"};
}

std::string JoinLines(const std::vector<std::string>& lines, const char* end)
{
    std::string text;
    // `end` follows the last line too, and no lines give an empty text.
    for (const std::string& line : lines) text += line + end;
    return text;
}

// --- The settings file -------------------------------------------------------------------

std::string SettingsIni(const std::vector<IniValue>& values)
{
    std::string text = "[Settings]\r\n";
    for (const IniValue& value : values) text += value.key + "=" + std::to_string(value.value) + "\r\n";
    return text;
}

std::string Utf16LeWithBom(const std::string& ascii)
{
    // The byte order mark comes first, then each character as its byte and a zero: "A" becomes 41
    // 00. This widening is right for ASCII only.
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// --- The scene ---------------------------------------------------------------------------

void ResetScene(const Scene& scene)
{
    World& world = World::Get();
    // The reset precedes the setters so that the scene's values are the ones that remain.
    world.Reset();
    world.SetCameraPosition(scene.eye);
    world.SetCurrentCameraState(scene.cameraState);
    const Ref player = world.player();
    player.position() = scene.playerPosition;
    player.heading() = scene.playerHeading;
    player.pitch() = scene.playerPitch;
}

Vec3 PointFrom(Vec3 from, double bearing, float distance, float rise)
{
    // A bearing of 0 points along +y and a quarter turn along +x. From the origin, bearing pi/2,
    // distance 100 and rise 20 give about (100, 0, 20): distance is measured level, and rise is
    // added apart from it.
    return Vec3{from.x + distance * static_cast<float>(std::sin(bearing)),
                from.y + distance * static_cast<float>(std::cos(bearing)), from.z + rise};
}

Ref AddSpeaker(Vec3 position, std::uint32_t handle)
{
    World& world = World::Get();
    const Ref speaker = world.AddActor(position);
    world.MapHandle(handle, speaker);
    world.SetSpeakerHandles(handle, world.invalidHandle());
    return speaker;
}

Ref PlaceSpeaker(const SpeakerPlacement& placement, std::uint32_t handle)
{
    // The placement is relative to where the player stands now, so the scene must be set first;
    // moving the player later leaves the speaker behind.
    const Vec3 player = World::Get().player().position();
    const Vec3 feet = PointFrom(player, placement.bearing, placement.distance, placement.rise);
    const Ref speaker = AddSpeaker(feet, handle);
    speaker.SetRaceFormId(placement.raceId);
    // The node's height counts from the speaker's feet, not the player's: with the player at z 0,
    // rise 10 and node height 120, it lies at z 130.
    if (placement.node != nullptr) speaker.AddNode(placement.node, {feet.x, feet.y, feet.z + placement.nodeHeight});
    return speaker;
}

// --- Menus ------------------------------------------------------------------------------------

std::int32_t SendMenuEvent(const char* menuName, bool opening)
{
    World& world = World::Get();
    // at(0) throws when no sink is registered, so the plugin must have been told to listen before
    // a menu event is sent.
    return world.DeliverMenuEvent(world.registeredSinks().at(0), World::MakeMenuEvent(menuName, opening));
}

std::int32_t OpenDialogue()
{
    return SendMenuEvent(World::Get().dialogueMenuName(), true);
}

std::int32_t CloseDialogue()
{
    return SendMenuEvent(World::Get().dialogueMenuName(), false);
}

// --- Camera updates -----------------------------------------------------------------------------

Hook InstalledHook()
{
    const void* gameUpdate = AtOffset(gameoffset::kCameraStateUpdateA);
    // Any value but the game's own function counts as a slot hook, whoever wrote it. A game nobody
    // has patched therefore answers CallSite.
    return CameraStateUpdateSlot(gameoffset::kCameraStateTableA) == gameUpdate ? Hook::CallSite : Hook::TableSlot;
}

void* CameraStateUpdateSlot(std::uintptr_t tableOffset)
{
    return Global<void*>(tableOffset + sizeof(void*) * gameslot::kCameraStateUpdate);
}

UpdateReport RunCallSiteUpdate(std::uint64_t first, CalleeGets expected,
                               std::uint64_t (*routine)(std::uint64_t, RegisterSnapshot*))
{
    // The log's length is taken before the routine runs, so the report holds only this update's
    // calls.
    const std::size_t before = World::Get().calls().size();
    RegisterSnapshot registers{};
    const std::uint64_t result = routine(first, &registers);
    const CallArguments loaded = ArgumentsLoadedAtCallSite(first);
    // The callee is expected to get either the game's first argument unchanged with flag 0, or
    // what the game loaded at the site: RCX and the low byte of EDX.
    const bool gameRdi = expected == CalleeGets::GameRdiAndFalse;
    const void* firstArg = reinterpret_cast<const void*>(gameRdi ? first : loaded.rcx);
    const std::uint8_t flag = gameRdi ? 0 : static_cast<std::uint8_t>(loaded.edx);

    UpdateReport report;
    report.calls = CallsSince(before);
    // The first failed check names the problem, and the later ones are skipped. The result depends
    // on both arguments, so a hook that alters one or returns something of its own shows here even
    // while the world doesn't record.
    if (result != CameraUpdateCalleeResult(firstArg, flag)) {
        report.problem = "the game's camera update got " + Hex(result) + " back, not its callee's result";
    } else if (registers.afterSite != LoadedRegisters(first)) {
        report.problem = "the game's non-volatile registers changed across the call site";
    } else if (registers.rspAfterSite != registers.rspBeforeSite) {
        report.problem = "the game's stack pointer moved across the call site";
    } else {
        report.problem = CheckRanLast(report.calls, GameFn::CameraUpdateCallee, firstArg, nullptr, flag);
    }
    return report;
}

UpdateReport RunTableSlotUpdate(void* second)
{
    return RunTableSlotUpdateOf(World::Get().cameraStateBeingUpdated(), second);
}

UpdateReport RunTableSlotUpdateOf(void* state, void* second)
{
    World& world = World::Get();
    // The camera pointer is tested first, so the state entry is looked up only while a camera
    // exists; without one, the state counts as the other kind.
    const bool firstPersonState = world.PointerGlobal(gameoffset::kPlayerCamera) != nullptr &&
                                  state == world.cameraStateEntry(kFirstPersonStateId);
    const GameFn expectedFn = firstPersonState ? GameFn::CameraStateUpdateA : GameFn::CameraStateUpdateB;
    const std::uintptr_t expected =
        firstPersonState ? CameraStateUpdateAResult(state, second) : CameraStateUpdateBResult(state, second);
    const std::size_t before = world.calls().size();
    const std::uintptr_t result = world.RunCameraStateUpdateOf(state, second);

    UpdateReport report;
    report.calls = CallsSince(before);
    if (result != expected) {
        report.problem = "the camera-state update got " + Hex(result) + " back, not " + GameFnName(expectedFn) +
                         "'s result";
    } else {
        report.problem = CheckRanLast(report.calls, expectedFn, state, second, 0);
    }
    return report;
}

// --- The game's first-person controller ---------------------------------------------------------

bool RunFirstPersonController(float share)
{
    World& world = World::Get();
    FirstPersonTurnRecord& record = world.turnRecord();
    // A nonzero flag means there is no turn left to make, and outside first person the record
    // stays untouched.
    if (record.flag != 0 || !world.InFirstPerson()) return false;
    if (share >= 1.0f) {
        world.player().heading() = world.KeptHeading(record.goalHeading);
        world.player().pitch() = world.KeptPitch(record.goalPitch);
    } else {
        constexpr double kFullTurn = 6.283185307179586;
        const double heading = world.player().heading();
        // The remainder picks the shorter way round. From heading 6.2 to goal 0.1 the plain
        // difference is -6.1, but this gives about +0.183; a share of 0.5 then aims at about
        // 6.292, before KeptHeading.
        const double headingLeft = std::remainder(record.goalHeading - heading, kFullTurn);
        world.player().heading() = world.KeptHeading(static_cast<float>(heading + share * headingLeft));
        const float pitch = world.player().pitch();
        // Pitch doesn't wrap, so a plain difference will do: from 0.2 to 0.6 with share 0.25 it
        // aims at 0.3.
        world.player().pitch() = world.KeptPitch(pitch + share * (record.goalPitch - pitch));
    }
    // Set after a partial turn as well, so each request gets one step; further calls return false
    // until the flag is 0 again.
    record.flag = 1;
    return true;
}

// --- A run of the plugin -------------------------------------------------------------------------

Session::Session(CommandTableKind consoleTable)
{
    BuildGame(consoleTable);
    ResetScene();
}

std::string Session::StartPlugin(const std::string& ini)
{
    // Empty text leaves the settings file as it is, rather than writing an empty one.
    if (!ini.empty()) m_host.WriteIni(ini);
    if (!m_host.Load()) return "the plugin library did not load (error " + std::to_string(m_host.LoadError()) + ")";
    if (!m_host.Query()) return "the plugin refused Query (see its log)";
    if (!m_host.LoadPlugin()) return "the plugin refused Load (see its log)";
    return std::string();
}

std::string Session::Listen()
{
    m_host.Send(kMenuManagerReadyMessage);
    // This counts every sink the world holds, so one registered earlier would also make the number
    // wrong.
    const std::size_t sinks = World::Get().registeredSinks().size();
    if (sinks != 1) return "the plugin added " + std::to_string(sinks) + " menu event sinks, not 1";
    return std::string();
}

std::string Session::Start(const std::string& ini)
{
    const std::string problem = StartPlugin(ini);
    return problem.empty() ? Listen() : problem;
}

UpdateReport Session::Update()
{
    // The counter rises before it is added, so the first update passes 0x5EED00000001 and each
    // later one a new value.
    const std::uint64_t first = kFirstUpdateArgument + ++m_updates;
    UpdateReport report = InstalledHook() == Hook::CallSite ? RunCallSiteUpdate(first, m_callSiteCallee)
                                                             : RunTableSlotUpdate(reinterpret_cast<void*>(first));
    if (!report.problem.empty()) report.problem = "camera update " + std::to_string(m_updates) + ": " + report.problem;
    // The controller runs after the camera update, so it acts on the turn record as that update
    // left it, even when the update reported a problem.
    if (m_firstPersonController) RunFirstPersonController();
    return report;
}

std::string Session::Updates(int count)
{
    for (int i = 0; i < count; ++i) {
        UpdateReport report = Update();
        // Stops at the first problem, leaving the remaining updates unrun; a count of 0 or less
        // runs none and reports none.
        if (!report.problem.empty()) return report.problem;
    }
    return std::string();
}

}  // namespace sim

// Playing a random episode (random_episode.h) on the real plugin in the
// simulated game, with the reference model of the camera
// (simgame/sim_camera_model.h) stepped beside it, and every check the random
// episodes make after every camera update (random_episodes_test.cpp lists
// them). EpisodePlayer::Play answers with the first failure as text.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "random_episode.h"
#include "reach.h"
#include "simgame/sim_allocations.h"
#include "simgame/sim_camera_model.h"
#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"

namespace episode {
namespace player {

using sim::GameFn;
using sim::World;
namespace field = sim::gamefield;

constexpr double kLongestCounted = 1.0 / 15;  // an update in time counts at most this
constexpr double kFullTurn = 6.283185307179586;
// Where the model's turn step and the camera's may differ, in radians (the
// derivation is in docs/simulated-game.md): the plugin's float angle still to
// turn (float atan2 and difference, 2 ulps at pi: 4.8e-7) times the share (at
// most 1), the float product with the share (relative 1.2e-7 of the step) and
// the share's own float (as much again): 1e-6 at most; then the float sum with
// the angle, the game's keeping of it and the model's own rounding to float,
// half an ulp each at the angle's size: two ulps of the value (4.8e-7 at a
// heading near 2 pi, more for an offset grown to tens of radians).
constexpr double kTurnStepRounding = 1e-6;
inline double TurnRounding(double value)
{
    const float size = static_cast<float>(std::fmax(std::fabs(value), 6.2831855));
    return kTurnStepRounding + 2.0 * static_cast<double>(std::nextafter(size, 1e30f) - size);
}
constexpr std::uint32_t kPrimaryHandle = sim::kSpeakerHandle;
constexpr std::uint32_t kSecondaryHandle = 0x2002;
constexpr std::uint32_t kUnresolvedHandle = 0x7777;

// --- Game memory before and after ------------------------------------------------------------

// A byte range of a game object that a step may write.
struct Writable {
    std::string object;
    std::size_t offset;
    std::size_t size;
};

class GameMemory {
public:
    GameMemory() : m_objects(World::Get().GameObjectBytes()) {}

    void Take()
    {
        m_bytes.clear();
        for (const auto& object : m_objects) m_bytes.insert(m_bytes.end(), object.start, object.start + object.size);
    }

    // Whether a byte of `ranges` changed since Take().
    bool Changed(const std::vector<Writable>& ranges) const
    {
        std::size_t at = 0;
        for (const auto& object : m_objects) {
            for (std::size_t offset = 0; offset < object.size; ++offset, ++at) {
                if (object.start[offset] != m_bytes[at] && Covered(ranges, object.name, offset)) return true;
            }
        }
        return false;
    }

    // The first byte written since Take() that no range of `writable`
    // covers, as text; empty when there is none.
    std::string StrayWrite(const std::vector<Writable>& writable) const
    {
        std::size_t at = 0;
        for (const auto& object : m_objects) {
            for (std::size_t offset = 0; offset < object.size; ++offset, ++at) {
                if (object.start[offset] == m_bytes[at] || Covered(writable, object.name, offset)) continue;
                char text[160];
                std::snprintf(text, sizeof text, "%s +0x%zX changed from 0x%02X to 0x%02X", object.name.c_str(),
                              offset, m_bytes[at], object.start[offset]);
                return text;
            }
        }
        return std::string();
    }

private:
    static bool Covered(const std::vector<Writable>& writable, const std::string& object, std::size_t offset)
    {
        for (const Writable& range : writable) {
            if (range.object == object && offset >= range.offset && offset < range.offset + range.size) return true;
        }
        return false;
    }

    std::vector<World::ObjectBytes> m_objects;
    std::vector<unsigned char> m_bytes;
};

// What a camera update may write: the FOV values always (a blend may be
// running), and what the turn step owns while a speaker is set.
const std::vector<Writable> kBlendFields = {{"player camera", field::kFov1, 4}, {"player camera", field::kFov2, 4}};
// What only the turn step writes.
const std::vector<Writable> kTurnOnlyFields = {
    {"player character", field::kPitch, 4},
    {"player character", field::kHeading, 4},
    {"first-person turn record", 0x04, 0x14},  // start and goal heading and pitch, rate
    {"first-person turn record", 0x1C, 1},     // flag
    {"camera state 0", field::kFirstPersonYawOffset, 4},
    {"camera state 9", field::kThirdPersonYawOffset, 8},  // yaw and pitch offsets
};
inline std::vector<Writable> Joined(std::vector<Writable> first, const std::vector<Writable>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
const std::vector<Writable> kTurnFields = Joined(kBlendFields, kTurnOnlyFields);

inline bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Which of the sequences the generator makes certain have happened, and how often.
struct SequenceCounts {
    long long count[static_cast<int>(episode::Sequence::Count)] = {};
    void Saw(episode::Sequence sequence) { ++count[static_cast<int>(sequence)]; }
    long long Of(episode::Sequence sequence) const { return count[static_cast<int>(sequence)]; }
};

// One sample of the camera for the episode-against-episode comparison.
struct CameraSample {
    float fov1, fov2, heading, pitch, goalHeading, goalPitch, yawOffset1st, yawOffset3rd, pitchOffset3rd;
    const void* state;
};

class EpisodePlayer {
public:
    // The session has started: Calveth has read Calveth.ini as it stands.
    EpisodePlayer(sim::Session& session, sim::Hook hook)
        : m_session(session), m_hook(hook), m_startIni(session.host().ReadIni())
    {
        m_model.IniReadAtStart(IniTextsNow());
    }

    // Plays `episode`; with `inTime` given, bFrameRateIndependent is set so
    // whatever the episode says. Returns the first failure, empty when every
    // check held; `trace` gets the camera after every update.
    std::string Play(const Episode& episode, int inTime = -1, std::vector<CameraSample>* trace = nullptr)
    {
        m_failure.clear();
        m_trace = trace;
        m_random.seed(episode.seed * 2654435761u);
        m_stepIndex = 0;
        m_pendingNamed.clear();
        m_model.CountTicksAt(sim::Clock::Get().ticksPerSecond());
        Prelude();
        if (m_failure.empty()) Begin(episode, inTime);
        for (m_stepIndex = 0; m_stepIndex < episode.steps.size() && m_failure.empty(); ++m_stepIndex) {
            Apply(episode.steps[m_stepIndex]);
        }
        if (m_failure.empty()) CheckEverythingLanded();
        if (m_failure.empty()) return std::string();
        return m_failure + "\n" + episode::Describe(episode, m_stepIndex);
    }

    long long updates() const { return m_updates; }
    long long acceptedOpens() const { return m_acceptedOpens; }
    long long acceptedCloses() const { return m_acceptedCloses; }
    long long settledChecks() const { return m_settledChecks; }
    long long angleChecks() const { return m_angleChecks; }
    long long livenessChecks() const { return m_livenessChecks; }
    // Of them, those of each kind of turn (each step carried out whole, the
    // game's controller carrying out first-person steps in part, restricted
    // in first or in third person), and those with a second camera state
    // updated beside each update.
    enum class LivenessKind { Whole, Partly, RestrictedFirst, RestrictedThird };
    static constexpr int kLivenessKinds = 4;
    long long livenessChecksOf(LivenessKind kind) const { return m_livenessChecksOf[static_cast<int>(kind)]; }
    long long livenessChecksBeside() const { return m_livenessChecksBeside; }
    // Updates at which what was left of a turn was compared with the closed form from its start;
    // of them, those in a turn the game carried out only in part (a share of
    // a step, or a step left to the next), and those across which a second
    // camera state was updated.
    long long closedFormChecks() const { return m_runChecks; }
    long long closedFormChecksPartlyCarriedOut() const { return m_runChecksPartly; }
    long long closedFormChecksBesideASecondState() const { return m_runChecksBeside; }
    sim::Hook hook() const { return m_hook; }
    // Updates whose every written value was compared with the model's.
    long long comparedUpdates() const { return m_comparedUpdates; }
    // FOV values compared with the eased curve, and the farthest from it as
    // a share of its float-rounding bound.
    long long easedValues() const { return m_easedValues; }
    // FOV values that lay on the blend's curve by its float clock only, not by its exact one.
    long long fovOnTheOtherReading() const { return m_fovOnTheOtherReading; }
    double worstEasedShare() const { return m_worstEasedShare; }
    const sim::CameraModel::RoundingDecided& roundingDecided() const { return m_model.roundingDecided(); }
    const SequenceCounts& sequences() const { return m_sequences; }
    // How often each key of the settings table was given to the console
    // while talking (and so read by the model).
    long long keyChangesWhileTalking(sim::SettingKey key) const { return m_keyChanges[static_cast<int>(key)]; }

private:
    // --- Setting the stage -------------------------------------------------------------------

    // With `iniHeld`, another program holds Calveth.ini meanwhile and lets
    // nobody write it: the change is not saved.
    void Console(const std::string& key, std::int32_t value, bool iniHeld = false)
    {
        const HANDLE held = iniHeld ? CreateFileW(m_session.host().IniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, 0, nullptr)
                                    : INVALID_HANDLE_VALUE;
        if (iniHeld && held == INVALID_HANDLE_VALUE) return Fail("Calveth.ini could not be held open");
        const int answer = sim::EnterCommand(key, value);
        if (iniHeld) CloseHandle(held);
        if (answer != 1) Fail("the console handler did not return true");
        const bool talking = m_conversationOpen && m_inDialogue;
        const sim::CameraSettings before = m_model.settings();
        bool momentBefore[kTurnMoments];
        for (int where = 0; where < kTurnMoments; ++where) momentBefore[where] = InTurnMoment(static_cast<TurnMoment>(where));
        const sim::CameraSettings::Applied applied = m_model.Console(key, value);
        if (applied == sim::CameraSettings::Applied::Unhandled) {
            return Fail("the settings table has the key " + key + ", which the reference model does not know");
        }
        sim::SettingKey known;
        if (!sim::KeyOf(key, &known)) return;
        // README: edits of Calveth.ini: the text the console saved is the
        // key's text last written (read from the file before the model next
        // needs it: before an edit, or at the opening that reads the file).
        // A change that is not saved leaves the key's text and the file's version as they were.
        if (applied == sim::CameraSettings::Applied::Changed) {
            const unsigned bit = 1u << static_cast<int>(known);
            if (iniHeld) m_unsavedConsoleKeys |= bit;
            else m_consoleTextsUnread |= bit;
            m_consoleKeysSinceRead |= bit;
        }
        CountNamedSwitch(before, m_model.settings());
        if (talking) ++m_keyChanges[static_cast<int>(known)];
        if (talking) CountSettingChange(before, m_model.settings(), key);
        // The moments of a turn (the model as it stood before the change).
        for (int where = 0; where < kTurnMoments; ++where) {
            if (!momentBefore[where]) continue;
            ++m_keyChangesAt[where][static_cast<int>(known)];
            static constexpr episode::Sequence kSequences[kTurnMoments] = {
                episode::Sequence::SettingChangedOnTheRamp, episode::Sequence::SettingChangedWhileHeld,
                episode::Sequence::SettingChangedDuringRestrictedTurn};
            m_sequences.Saw(kSequences[where]);
        }
    }

public:
    // The moments of a turn a setting may be switched in, which the README
    // names: on the turn's ramp, while the turn stands still after an
    // opening that found no one, during a restricted turn.
    enum class TurnMoment { OnTheRamp, WhileHeld, DuringRestrictedTurn };
    static constexpr int kTurnMoments = 3;
    static const char* TurnMomentName(TurnMoment moment)
    {
        switch (moment) {
        case TurnMoment::OnTheRamp: return "on the ramp";
        case TurnMoment::WhileHeld: return "while the turn stands still";
        case TurnMoment::DuringRestrictedTurn: return "during a restricted turn";
        }
        return "?";
    }
    long long keyChangesAt(TurnMoment moment, sim::SettingKey key) const
    {
        return m_keyChangesAt[static_cast<int>(moment)][static_cast<int>(key)];
    }
    const ReachCounts& reach() const { return m_reach; }
    const NamedCounts& namedReach() const { return m_namedReach; }

private:
    bool InTurnMoment(TurnMoment moment) const
    {
        const bool turning = m_model.turning() && !m_model.turnHeld();
        switch (moment) {
        case TurnMoment::OnTheRamp: return turning && m_model.onTheRamp();
        case TurnMoment::WhileHeld: return m_model.turning() && m_model.turnHeld();
        case TurnMoment::DuringRestrictedTurn: return turning && (World::Get().player().stateWord1() & 0x3C000u) != 0;
        }
        return false;
    }

    // README: the switches of a setting it names, where they find the blend and the turn.
    void CountNamedSwitch(const sim::CameraSettings& before, const sim::CameraSettings& after)
    {
        const bool turning = m_model.turning() && !m_model.turnHeld();
        if (before.lockOn && !after.lockOn && turning) m_lockOnSwitchedOffInTurn = true;
        // README: the turn's end: an ended turn stays ended until the next
        // counted opening (in an open conversation only the end test ends it).
        if (!before.lockOn && after.lockOn && m_conversationOpen && m_inDialogue && !m_model.turning()) {
            SawNamed(Named::LockOnSwitchedOnAfterTheEnd);
        }
        if (before.inTime != after.inTime && m_model.blendRunning()) SawNamed(Named::InTimeSwitchedDuringBlend);
        if (before.eased != after.eased && m_model.onTheRamp()) SawNamed(Named::EasedSwitchedOnTheRamp);
        if (before.eased != after.eased && m_model.blendRunning()) SawNamed(Named::EasedSwitchedDuringBlend);
    }

    // An event that is a state the README names: counted in the view the
    // game is in now, at the pace and curve of the next update.
    void SawNamed(Named state) { SawNamed(state, ViewNow()); }
    // A dialogue event counts in the view before it (its view switch aside).
    void SawNamed(Named state, CellView view)
    {
        if (!m_inPrelude) m_pendingNamed.push_back({state, view});
    }

    // A FOV value Calveth is to write (a blend's target, a default the
    // FOV-reset menu sets): outside 1..179, or no number.
    void CountFovToWrite(float fov, CellView view = ViewNow())
    {
        if (!std::isfinite(fov)) SawNamed(Named::FovNoNumber, view);
        else if (sim::WithinCameraRange(fov) != fov) SawNamed(Named::FovTakenWithinRange, view);
    }

    // A console change while talking, where it is one of the sequences.
    void CountSettingChange(const sim::CameraSettings& before, const sim::CameraSettings& after, const std::string& key)
    {
        using episode::Sequence;
        if (before.lockOn != after.lockOn) m_sequences.Saw(after.lockOn ? Sequence::LockOnTurnedOn : Sequence::LockOnTurnedOff);
        if (before.inTime != after.inTime) m_sequences.Saw(after.inTime ? Sequence::InTimeTurnedOn : Sequence::InTimeTurnedOff);
        if (before.speed != after.speed) m_sequences.Saw(Sequence::SpeedChanged);
        if (before.eased != after.eased) {
            // Where the switch finds the blend and the turn: the model has
            // gone on from the values as they are since (README: the eased curves).
            if (m_model.onTheRamp()) m_sequences.Saw(after.eased ? Sequence::EasedTurnedOnOnTheRamp : Sequence::EasedTurnedOffOnTheRamp);
            if (m_model.blendRunning()) m_sequences.Saw(after.eased ? Sequence::EasedTurnedOnDuringBlend : Sequence::EasedTurnedOffDuringBlend);
        }
        if (key == sim::FovKeyOf(m_band)) m_sequences.Saw(Sequence::FovKeyOfTheBandChanged);
    }

    // Brings the plugin to one known state whatever the episode before left:
    // a conversation at a short blend, opened in third person and closed,
    // its blend back run out.
    // Every update of it is checked like the episode's: the model goes on
    // from where the episode before left it (no blend, no turn).
    void Prelude()
    {
        m_inPrelude = true;
        // The file as the game started with it, taken up at the opening
        // below: whatever the episode before left there, no edit waits.
        NoteConsoleTexts(IniTextsNow());
        SaveIni(m_startIni);
        NewScene(sim::Scene{});
        m_lastUpdate = sim::Clock::Get().seconds();
        Console("bFrameRateIndependent", 0);
        Console("bLockOn", 1);
        Console("bForceFirstPerson", 1);
        Console("fCameraSpeed", 100);
        episode::Speaker speaker;
        speaker.distance = 60.0f;
        PlaceSpeaker(speaker);
        Step updates;
        updates.count = m_model.settings().BlendUpdates() + 1;
        DialogueEvent(true, Hindrance::None);
        Updates(updates);
        DialogueEvent(false, Hindrance::None);
        Updates(updates);
        World::Get().ClearCalls();
        sim::ClearPrintedLines();
        m_inPrelude = false;
    }

    // A new scene of the game: nothing placed, the FOV values as it sets them.
    void NewScene(const sim::Scene& scene)
    {
        sim::ResetScene(scene);
        m_speakers.clear();
        m_target = -1;
        m_conversationOpen = false;
        const float fov[2] = {Fov(0), Fov(1)};
        m_model.Begin(fov);
    }

    // After the ending's updates (which outlast the blend back) the camera
    // has no work left: one more update writes nothing at all, and the FOV
    // values are the last blend's targets as the camera takes them.
    void CheckEverythingLanded()
    {
        if (m_model.blendRunning()) return Fail("the episode ended with a blend that never landed");
        if (m_model.turning()) return Fail("the episode ended with a turn running");
        for (int i = 0; i < 2 && m_fovAtTarget; ++i) {
            if (!SameBits(Fov(i), m_landedTarget[i])) return FailFov(i, "at the end, not the last blend's target", m_landedTarget[i]);
        }
        m_memory.Take();
        sim::Clock::Get().Advance(1.0 / 60);
        const sim::UpdateReport report = m_session.Update();
        if (!report.problem.empty()) return Fail(report.problem);
        const std::string stray = m_memory.StrayWrite({});
        if (!stray.empty()) Fail("an update after every blend had landed wrote " + stray);
    }

    void Begin(const Episode& episode, int inTime)
    {
        const episode::Start& start = episode.start;
        NewScene(start.scene);
        World& world = World::Get();
        world.SetAngleKeeping(start.pitchLimit, start.headingFromMinusPi);
        world.player().heading() = world.KeptHeading(start.scene.playerHeading);
        world.player().pitch() = world.KeptPitch(start.scene.playerPitch);
        world.SetCameraPositionOf(sim::kThirdPersonStateId, start.eyes[1]);
        world.defaultFov1() = start.defaultFov1;
        world.defaultFov2() = start.defaultFov2;
        world.fov1() = start.fov1;
        world.fov2() = start.fov2;
        m_episodeUpdates = 0;
        m_lastUpdate = sim::Clock::Get().seconds();
        const float fov[2] = {Fov(0), Fov(1)};
        m_model.GameWroteFov(fov);
        for (const auto& [key, value] : start.settings) {
            Console(key, key == "bFrameRateIndependent" && inTime >= 0 ? inTime : value);
        }
        m_consoleKeysSinceRead = 0;  // the episode's settings, no change of interest
        world.ClearCalls();
        sim::ClearPrintedLines();
    }

    // --- Steps ------------------------------------------------------------------------------------

    void Apply(const Step& step)
    {
        // Anything but updates may move the speaker, the player, the camera
        // or the settings: what is left of a turn is followed anew.
        if (step.kind != Kind::Updates) m_run.active = false;
        switch (step.kind) {
        case Kind::PlaceSpeaker: PlaceSpeaker(step.speaker); break;
        case Kind::OpenDialogue: DialogueEvent(true, step.hindrance); break;
        case Kind::CloseDialogue: DialogueEvent(false, step.hindrance); break;
        case Kind::FovResetMenu: FovResetMenu(step.opening); break;
        case Kind::OtherMenu: MenuThatChangesNothing(World::Get().otherMenuName(), step.opening); break;
        case Kind::SwitchCamera: SwitchCamera(step.cameraState); break;
        case Kind::UnloadSpeaker:
            // The game keeps a speaker while it talks (the generator unloads
            // one only after a close); a shrunk episode may lack that close.
            if (m_model.turning() && m_target == static_cast<int>(m_speakers.size()) - 1) {
                return Fail("not an episode the game can play: it unloads the speaker while talking");
            }
            if (m_speakers.empty() || !Last().loaded) break;
            Last().ref.SetMemoryAccessible(false);
            Last().loaded = false;
            break;
        case Kind::UnloadModel: UnloadModel(); break;
        case Kind::ReloadModel:
            if (m_speakers.empty() || !Last().loaded) break;
            Last().ref.SetModelLoaded(true);
            Last().drawn.modelLoaded = true;
            break;
        case Kind::MovePlayer: MovePlayer(step.wholeNumbered ? ToWholeNumbers(World::Get().player().position()) : step.place); break;
        case Kind::MoveCamera:
            World::Get().SetCameraPositionOf(sim::kThirdPersonStateId, Plus(World::Get().player().position(), step.place));
            break;
        case Kind::GameWritesFov: GameWritesFov(step.fov); break;
        case Kind::GameDefaults:
            World::Get().defaultFov1() = step.fov[0];
            World::Get().defaultFov2() = step.fov[1];
            break;
        case Kind::MoveSpeaker: MoveSpeaker(step.speaker); break;
        case Kind::TurnPlayer: TurnPlayer(step); break;
        case Kind::PlayerState:
            World::Get().player().stateWord1() = step.stateWord1;
            World::Get().player().stateWord2() = step.stateWord2;
            break;
        case Kind::Console: Console(step.key, step.value, step.iniHeld); break;
        case Kind::EditIni: EditIni(step); break;
        case Kind::Updates: Updates(step); break;
        case Kind::ReferenceHeading: ReferenceHeading(step); break;
        case Kind::YawOffset: World::Get().firstPersonYawOffset() = step.heading; break;
        }
        World::Get().ClearCalls();
        sim::ClearPrintedLines();
    }

    // --- Calveth.ini ------------------------------------------------------------------------------

    // Each key's text in Calveth.ini as Windows reads it (at most 63 characters).
    sim::IniTexts IniTextsNow() const
    {
        sim::IniTexts texts;
        const std::wstring path = m_session.host().IniPath();
        for (int i = 0; i < sim::kSettingKeyCount; ++i) {
            const std::string name = sim::NameOf(static_cast<sim::SettingKey>(i));
            wchar_t text[64] = {};
            const DWORD length = GetPrivateProfileStringW(L"Settings", std::wstring(name.begin(), name.end()).c_str(),
                                                          L"", text, 64, path.c_str());
            texts.of[i].present = length != 0;
            for (DWORD c = 0; c < length; ++c) texts.of[i].text.push_back(static_cast<char>(text[c]));
        }
        return texts;
    }

    // The player saves Calveth.ini in an editor: the step's lines changed,
    // every other key's line as the file has it, with a last-write time of
    // its own (one 100 ns tick after the edit before, decades from any time
    // a write of Calveth's gives it), so that nothing depends on the clock.
    void EditIni(const Step& step)
    {
        const sim::IniTexts texts = IniTextsNow();
        NoteConsoleTexts(texts);
        std::string lines[sim::kSettingKeyCount];
        bool present[sim::kSettingKeyCount];
        for (int i = 0; i < sim::kSettingKeyCount; ++i) {
            present[i] = texts.of[i].present;
            lines[i] = texts.of[i].text;
        }
        for (const episode::IniEdit& edit : step.iniEdits) {
            sim::SettingKey key;
            if (!sim::KeyOf(edit.key, &key)) continue;
            present[static_cast<int>(key)] = !edit.vanish;
            lines[static_cast<int>(key)] = edit.text;
        }
        std::string file;
        if (!step.emptyFile) {
            file = "[Settings]\r\n";
            for (int i = 0; i < sim::kSettingKeyCount; ++i) {
                if (present[i]) file += std::string(sim::NameOf(static_cast<sim::SettingKey>(i))) + "=" + lines[i] + "\r\n";
            }
        }
        SaveIni(file);
    }

    void SaveIni(const std::string& file)
    {
        const sim::Host& host = m_session.host();
        host.WriteIni(file);
        const HANDLE handle = CreateFileW(host.IniPath().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        const FILETIME time{static_cast<DWORD>(m_nextEditTime), static_cast<DWORD>(m_nextEditTime >> 32)};
        const bool stamped = handle != INVALID_HANDLE_VALUE && SetFileTime(handle, nullptr, nullptr, &time);
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        if (!stamped) return Fail("the player's edit of Calveth.ini could not be given its time");
        ++m_nextEditTime;
        m_model.IniSaved();
        m_editSavedTalking = m_conversationOpen && m_inDialogue;
        m_updatesSinceEdit = 0;
        m_consoleKeysBeforeEdit = m_consoleKeysSinceRead;
    }

    // The texts the console saved since the file was last read here, as the
    // file holds them (no edit came between).
    void NoteConsoleTexts(const sim::IniTexts& texts)
    {
        for (int i = 0; i < sim::kSettingKeyCount; ++i) {
            if ((m_consoleTextsUnread & (1u << i)) != 0) m_model.ConsoleSaved(static_cast<sim::SettingKey>(i), texts.of[i]);
        }
        m_consoleTextsUnread = 0;
    }

    // README: edits of Calveth.ini: at a counted opening the model takes up
    // what the file says; the sequences of edits it completes are counted.
    void TakeUpIniEdits(bool speakerFound)
    {
        if (!m_model.iniChanged()) return;
        const sim::IniTexts texts = IniTextsNow();
        NoteConsoleTexts(texts);
        const sim::IniTakeUp takeUp = m_model.EditsOfCalvethIni(texts);
        if (!m_inPrelude) CountIniSequences(takeUp, speakerFound);
        m_unsavedConsoleKeys &= ~takeUp.applied;
        m_consoleKeysSinceRead = 0;
        m_consoleKeysBeforeEdit = 0;
    }

    void CountIniSequences(const sim::IniTakeUp& takeUp, bool speakerFound)
    {
        using episode::Sequence;
        if (takeUp.applied != 0) {
            SawNamed(Named::IniEditTakenUpAtOpening);
            if (!m_editSavedTalking) m_sequences.Saw(Sequence::IniEditedBetweenConversations);
            else if (m_updatesSinceEdit > 0) m_sequences.Saw(Sequence::IniEditedDuringConversation);
            if (m_consoleKeysBeforeEdit != 0 && (takeUp.applied & m_consoleKeysBeforeEdit) == 0) {
                m_sequences.Saw(Sequence::ConsoleChangeThenIniEditOfAnotherKey);
            }
            if (!speakerFound && m_conversationOpen) m_sequences.Saw(Sequence::IniEditTakenAtOpeningWithoutSpeaker);
        }
        if ((takeUp.applied & m_unsavedConsoleKeys) != 0) m_sequences.Saw(Sequence::UnsavedConsoleChangeThenIniEdit);
        if (takeUp.refused != 0) m_sequences.Saw(Sequence::IniEditRefused);
        if (takeUp.vanished != 0) m_sequences.Saw(Sequence::IniKeyVanished);
        if (takeUp.holdsNoKey) m_sequences.Saw(Sequence::IniEmptied);
        if (takeUp.atNextStart != 0) m_sequences.Saw(Sequence::IniEditOfLegacyHook);
    }

    static sim::Vec3 Odd(sim::Vec3 place, episode::Oddity oddity)
    {
        if (oddity == episode::Oddity::NaNPosition) place.y = std::numeric_limits<float>::quiet_NaN();
        if (oddity == episode::Oddity::InfinitePosition) place.x = std::numeric_limits<float>::infinity();
        return place;
    }

    sim::Vec3 Feet(const episode::Speaker& s) const
    {
        const float distance = s.oddity == episode::Oddity::FarAway ? 3e38f : s.distance;
        if (s.straightAhead) {
            const sim::Vec3 player = World::Get().player().position();
            return Odd({player.x, player.y + distance, player.z}, s.oddity);
        }
        return Odd(sim::PointFrom(World::Get().player().position(), s.bearing, distance, s.rise), s.oddity);
    }

    void PlaceSpeaker(const episode::Speaker& s)
    {
        World& world = World::Get();
        const bool primary = s.route == episode::Route::Primary;
        const sim::Vec3 feet = Feet(s);
        const sim::Ref speaker = sim::AddSpeaker(feet, primary ? kPrimaryHandle : kSecondaryHandle);
        sim::Vec3 node{feet.x, feet.y, feet.z + s.nodeHeight};
        if (s.oddity == episode::Oddity::NaNNode) node.z = std::numeric_limits<float>::quiet_NaN();
        m_speakers.push_back(Placed{speaker, s, node, true});
        speaker.SetRaceFormId(episode::kRaces[s.race].raceId);
        if (s.node != episode::NodeKind::NoNode) {
            speaker.AddNode(s.node == episode::NodeKind::RaceNode ? episode::kRaces[s.race].node : "Some Other Node", node);
        }
        if (s.raceKind == episode::RaceKind::NoRace) speaker.RemoveRace();
        if (s.raceKind == episode::RaceKind::NoRaceData) speaker.SetRaceField50Null();
        speaker.SetModelLoaded(s.modelLoaded);
        if (s.rootAnswers >= 0) speaker.LimitRootAnswers(s.rootAnswers);
        speaker.SetBoundingBox({-20.0f, -20.0f, s.boxBottom}, {20.0f, 20.0f, s.boxTop});
        const std::uint32_t invalid = world.invalidHandle();
        switch (s.route) {
        case episode::Route::Primary: world.SetSpeakerHandles(kPrimaryHandle, invalid); break;
        case episode::Route::SecondaryAfterEmptyPrimary: world.SetSpeakerHandles(0, kSecondaryHandle); break;
        case episode::Route::SecondaryAfterInvalidPrimary: world.SetSpeakerHandles(invalid, kSecondaryHandle); break;
        case episode::Route::SecondaryAfterUnresolvedPrimary:
            world.SetSpeakerHandles(kUnresolvedHandle, kSecondaryHandle);
            break;
        }
    }

    static sim::Vec3 Plus(sim::Vec3 a, sim::Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    // How far `at` is from the whole-numbered spot nearest (exact in float: the step adds to `at` to the bit).
    static sim::Vec3 ToWholeNumbers(sim::Vec3 at)
    {
        return {std::nearbyint(at.x) - at.x, std::nearbyint(at.y) - at.y, std::nearbyint(at.z) - at.z};
    }

    // The player walks; the game's cameras go with them.
    void MovePlayer(sim::Vec3 by)
    {
        World& world = World::Get();
        world.player().position() = Plus(world.player().position(), by);
        for (std::uint32_t id : {sim::kFirstPersonStateId, sim::kThirdPersonStateId}) {
            world.SetCameraPositionOf(id, Plus(world.CameraPositionOf(world.cameraState(id)), by));
        }
    }

    // The game turns the player camera's reference heading (from the
    // speaker's point as the turn sees it, or to a heading of its own).
    void ReferenceHeading(const Step& step)
    {
        float heading = step.heading;
        if (step.fromSpeaker) {
            const sim::TurnStart turn = TurnStartNow();
            if (!m_model.turning() || turn.noPoint) return;
            heading += static_cast<float>(std::atan2(static_cast<double>(turn.point.x - turn.camera.x),
                                                     static_cast<double>(turn.point.y - turn.camera.y)));
        }
        World::Get().referenceHeading() = heading;
    }

    // The player looks elsewhere: to a heading and pitch of their own, or
    // (fromSpeaker) that far from facing the speaker's point as the turn sees it.
    void TurnPlayer(const Step& step)
    {
        float heading = step.heading, pitch = step.pitch;
        if (step.fromSpeaker) {
            const sim::TurnStart turn = TurnStartNow();
            if (!m_model.turning() || turn.noPoint) return;
            heading += static_cast<float>(std::atan2(static_cast<double>(turn.point.x - turn.camera.x),
                                                     static_cast<double>(turn.point.y - turn.camera.y)));
            pitch += static_cast<float>(sim::CameraModel::GoalPitch(turn));
        }
        World::Get().player().heading() = World::Get().KeptHeading(heading);
        World::Get().player().pitch() = World::Get().KeptPitch(pitch);
    }

    void UnloadModel()
    {
        if (m_speakers.empty() || !Last().loaded) return;
        Last().ref.SetModelLoaded(false);
        Last().drawn.modelLoaded = false;
        if (m_model.turning() && m_target == static_cast<int>(m_speakers.size()) - 1) {
            m_sequences.Saw(episode::Sequence::ModelUnloadedWhileTalking);
        }
    }

    void GameWritesFov(const float (&fov)[2])
    {
        const sim::CameraSettings& settings = m_model.settings();
        if (m_model.blendRunning()) SawNamed(Named::GameWritesFovDuringBlend);
        if (m_model.blendRunning() && settings.eased && settings.inTime) {
            m_sequences.Saw(episode::Sequence::GameWritesFovDuringEasedBlendInTime);
        }
        m_fovAtTarget = false;
        Fov(0) = fov[0];
        Fov(1) = fov[1];
        m_model.GameWroteFov(fov);
    }

    void MoveSpeaker(const episode::Speaker& s)
    {
        // Its model's nodes stay where they were.
        if (!LastLoaded()) return;  // (only in a shrunk episode)
        Last().ref.position() = Feet(s);
    }

    void SwitchCamera(int state)
    {
        if (state < 0) World::Get().ClearCurrentCameraState();
        else World::Get().SetCurrentCameraState(static_cast<std::uint32_t>(state));
    }

    float& Fov(int which) const { return which == 0 ? World::Get().fov1() : World::Get().fov2(); }

    // Whether the game would let a dialogue event through (README: when the
    // dialogue events count).
    static bool DialogueEventsTaken(Hindrance hindrance)
    {
        const World& world = World::Get();
        sim::GameAtEvent game;
        game.skipTestsHold = hindrance == Hindrance::SkipByte || hindrance == Hindrance::PlayerSkipTest;
        game.firstOrThirdPerson = world.currentCameraState() != nullptr && (world.InFirstPerson() || world.InThirdPerson());
        return sim::DialogueEventCounts(game);
    }

    void MenuThatChangesNothing(const char* name, bool opening)
    {
        m_memory.Take();
        if (sim::SendMenuEvent(name, opening) != 0) Fail("a menu event was not answered with 0");
        const std::string stray = m_memory.StrayWrite({});
        if (!stray.empty()) Fail(std::string("a menu event the plugin has nothing to do with wrote: ") + stray);
    }

    void FovResetMenu(bool opening)
    {
        if (!opening) {
            MenuThatChangesNothing(World::Get().fovResetMenuName(), false);
            return;
        }
        // README: FOV values Calveth writes: the defaults within 1 to 179
        // degrees, one that is no number not at all.
        World& world = World::Get();
        const float defaults[2] = {world.defaultFov1(), world.defaultFov2()};
        if (m_model.blendRunning()) SawNamed(Named::FovResetMenuDuringBlend);
        float wanted[2];
        for (int i = 0; i < 2; ++i) {
            CountFovToWrite(defaults[i]);
            const float usable = sim::WithinCameraRange(defaults[i]);
            wanted[i] = std::isfinite(usable) ? usable : Fov(i);
        }
        m_fovAtTarget = false;
        if (sim::SendMenuEvent(World::Get().fovResetMenuName(), true) != 0) Fail("a menu event was not answered with 0");
        if (!SameBits(world.fov1(), wanted[0]) || !SameBits(world.fov2(), wanted[1])) {
            Fail("the FOV-reset menu did not set the game's defaults at once, as the camera takes them");
        }
        // A running blend goes on from here; one that has ended leaves the
        // FOV there.
        const float fov[2] = {Fov(0), Fov(1)};
        m_model.GameWroteFov(fov);
    }

    void DialogueEvent(bool opening, Hindrance hindrance)
    {
        World& world = World::Get();
        const bool taken = DialogueEventsTaken(hindrance);
        const std::uint32_t handlesBefore[2] = {sim::FieldOf<std::uint32_t>(world.topicManager(), field::kPrimarySpeakerHandle),
                                                sim::FieldOf<std::uint32_t>(world.topicManager(), field::kSecondarySpeakerHandle)};
        const bool startedInThirdPerson = world.InThirdPerson();
        const void* stateBefore = world.currentCameraState();
        const CellView viewBefore = ViewNow();
        switch (hindrance) {
        case Hindrance::SkipByte: world.dialogueSkipByte() = 1; break;
        case Hindrance::PlayerSkipTest: world.SetPlayerDialogueSkip(true); break;
        case Hindrance::NoSpeakerHandles: world.SetSpeakerHandles(world.invalidHandle(), world.invalidHandle()); break;
        case Hindrance::NotAnActor:
            if (LastLoaded()) Last().ref.formType() = sim::kFormTypeActivator;
            break;
        case Hindrance::None: break;
        }
        const bool speakerFound = opening && LastLoaded() && hindrance != Hindrance::NoSpeakerHandles &&
                                  hindrance != Hindrance::NotAnActor;
        const bool changesGame = taken && (opening ? speakerFound : m_inDialogue);
        if (taken && opening) TakeUpIniEdits(speakerFound);
        m_memory.Take();
        if (sim::SendMenuEvent(world.dialogueMenuName(), opening) != 0) Fail("a menu event was not answered with 0");
        if (!changesGame) {
            const std::string stray = m_memory.StrayWrite({});
            if (!stray.empty()) Fail(std::string("a dialogue event that changes nothing wrote: ") + stray);
        }
        // The hindrance was the game's state of the moment.
        world.dialogueSkipByte() = 0;
        world.SetPlayerDialogueSkip(false);
        world.SetSpeakerHandles(handlesBefore[0], handlesBefore[1]);
        if (LastLoaded()) Last().ref.formType() = sim::kFormTypeActor;

        if (!taken) SawNamed(opening ? Named::OpeningNotCounted : Named::CloseNotCounted, viewBefore);
        if (!opening) {
            if (m_model.turning() && !m_model.turnHeld()) SawNamed(Named::CloseWhileTurning, viewBefore);
            // README: a close after an opening that found no one finds no conversation.
            if (taken && !m_inDialogue && m_openingFoundNoOne) SawNamed(Named::CloseAfterOpeningFoundNoOne, viewBefore);
            if (taken) m_openingFoundNoOne = false;
            // Every closing lets go of the speaker: the game may unload it now.
            if (taken && m_inDialogue) AcceptedClose(stateBefore, viewBefore);
            m_model.DropSpeaker();
            m_conversationOpen = false;
            return;
        }
        if (!taken) return;
        m_inDialogue = speakerFound;
        m_openingFoundNoOne = !speakerFound;
        if (speakerFound) return AcceptedOpen(startedInThirdPerson, viewBefore);
        if (m_model.turning() && !m_model.turnHeld()) SawNamed(Named::OpeningFindsNoOneWhileTurning, viewBefore);
        if (m_model.turning() && !m_model.turnHeld() && m_model.settings().eased) {
            m_sequences.Saw(episode::Sequence::OpenWithoutSpeakerWhileTurningEased);
        }
        m_model.OpeningWithoutSpeaker();
    }

    void AcceptedOpen(bool wasInThirdPerson, CellView viewBefore)
    {
        World& world = World::Get();
        ++m_acceptedOpens;
        CountOpening(viewBefore);
        m_startedInThirdPerson = wasInThirdPerson;
        const sim::CameraSettings& settings = m_model.settings();
        if (wasInThirdPerson && settings.forceFirstPerson && !world.InFirstPerson()) {
            Fail("a dialogue opened in third person with bForceFirstPerson did not go to first person");
        }
        if (wasInThirdPerson && !settings.forceFirstPerson && !world.InThirdPerson()) {
            Fail("a dialogue opened in third person without bForceFirstPerson left third person");
        }
        const sim::Vec3 a = Last().ref.position();
        const sim::Vec3 b = world.player().position();
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        m_band = sim::ConversationBand(world.InFirstPerson(), distance);
        if (std::isnan(distance)) SawNamed(Named::DistanceNoNumber, viewBefore);
        for (int band = sim::kFirstBand; band < sim::kSixthBand; ++band) {
            if (distance == sim::FarEdgeOf(band)) SawNamed(Named::DistanceOnABandEdge, viewBefore);
        }
        if (Last().drawn.route != episode::Route::Primary) SawNamed(Named::SpeakerByTheSecondaryHandle, viewBefore);
        CountFovToWrite(settings.BandFov(m_band), viewBefore);
        m_model.AcceptedOpen(settings.BandFov(m_band), sim::Clock::Get().seconds());
        m_lockOnSwitchedOffInTurn = false;
        m_conversationOpen = true;
        m_target = static_cast<int>(m_speakers.size()) - 1;
    }

    void CountOpening(CellView viewBefore)
    {
        using episode::Sequence;
        if (m_model.blendRunning() && m_model.blendAfterClose()) SawNamed(Named::OpeningDuringBlendBack, viewBefore);
        if (m_model.blendRunning()) {
            m_sequences.Saw(m_model.blendAfterClose() ? Sequence::OpenDuringBlendBack : Sequence::OpenDuringOpeningBlend);
        }
    }

    void AcceptedClose(const void* stateBefore, CellView viewBefore)
    {
        World& world = World::Get();
        ++m_acceptedCloses;
        if (m_model.turning()) m_sequences.Saw(episode::Sequence::CloseDuringTurn);
        if (m_startedInThirdPerson && !world.InThirdPerson()) {
            Fail("a dialogue that began in third person closed, and the camera is not back in third person");
        }
        if (!m_startedInThirdPerson && world.currentCameraState() != stateBefore) {
            Fail("a dialogue that began in first person closed, and the camera changed its view");
        }
        CountFovToWrite(world.defaultFov1(), viewBefore);
        CountFovToWrite(world.defaultFov2(), viewBefore);
        m_model.AcceptedClose(world.defaultFov1(), world.defaultFov2(), sim::Clock::Get().seconds());
    }

    // --- Updates ------------------------------------------------------------------------------------

    void Updates(const Step& step)
    {
        const FaceBound facedWithin = UpdatesToFace(step);
        for (int i = 0; i < step.count && m_failure.empty(); ++i) {
            sim::Clock::Get().Advance(step.interval);
            OneUpdate(nullptr);
            if (step.backgroundUpdate && m_hook == sim::Hook::TableSlot) SecondStateUpdate();
            for (int store = 0; store < step.lookStores; ++store) LookFlagStore();
            if ((i + 1) % step.controller.every == 0) GameCarriesOutTheTurn(step.controller.share);
        }
        if (facedWithin.updates == 0 || step.count < facedWithin.updates || !m_failure.empty()) return;
        ++m_livenessChecks;
        ++m_livenessChecksOf[static_cast<int>(facedWithin.kind)];
        if (facedWithin.beside) ++m_livenessChecksBeside;
        if (m_model.turning()) {
            Fail("a turn without bLockOn toward a speaker standing still was not over within the " +
                 std::to_string(facedWithin.updates) + " updates its pace gives (" + LivenessKindName(facedWithin.kind) +
                 (facedWithin.beside ? ", a second camera state updated beside each" : "") + ")");
        }
    }

    static const char* LivenessKindName(LivenessKind kind)
    {
        switch (kind) {
        case LivenessKind::Whole: return "each step carried out whole";
        case LivenessKind::Partly: return "the game's controller carrying out the steps in part";
        case LivenessKind::RestrictedFirst: return "restricted, in first person";
        case LivenessKind::RestrictedThird: return "restricted, in third person";
        }
        return "";
    }
    // The pace of a loop of updates: the frames of the current state's
    // update and of the second state's (0 without one), what a part
    // shrinking toward a fixed goal keeps per loop, the rounding a loop adds
    // to what is left, and the loops on the turn's ramp.
    struct FaceLoop {
        bool beside = false;
        double frames[2] = {};
        double logKeptPerFrame = 0.0;
        double kept = 1.0;
        double rounding = 0.0;
        double ramp = 0.0;
    };
    // A step's rounding of what is left, in the end test's measure (both
    // angles): two of the closed form's per angle.
    static double FacedRounding() { return 2.0 * TurnRounding(0.0); }
    // README: what a turn step writes: a first-person yaw offset moves while strictly within this.
    static constexpr double kYawOffsetRange = 1.56;

    struct FaceBound {
        int updates = 0;
        LivenessKind kind = LivenessKind::Whole;
        bool beside = false;
    };
    // Liveness: within how many of this run's updates a turn without
    // bLockOn, after the blend, toward a speaker standing still must be over
    // (README "The turn's pace", "What a turn step writes", "The turn's
    // end"; the derivation is in docs/simulated-game.md). Each loop of the
    // run is the current state's update and, where the game updates a second
    // camera state, that one's: a camera update with its own step, at the
    // same moment (in time it counts the least, 0.001 s). The end test
    // measures what the plugin sees still to turn, so a part that shrinks
    // by a fixed factor per loop (or per run of the game's controller) is
    // small enough after the loops the logarithm gives; float rounding adds
    // at most a step's rounding per loop, which what is left keeps only
    // within rounding / (1 - factor) of the closed form; the turn's ramp is
    // taken as loops that turn nothing. Three loops more: the first interval,
    // the update that finds the turn over, and one where rounding lets it
    // end on the next. 0 where it cannot be told: a turn the model does not
    // follow, a speaker above or below the pitch the game allows, a
    // restricted turn whose end test cannot fire (see RestrictedFaceLoops).
    FaceBound UpdatesToFace(const Step& step) const
    {
        FaceBound bound;
        const sim::CameraSettings& settings = m_model.settings();
        if (!m_model.turning() || m_model.turnHeld() || settings.lockOn || m_model.blendRunning()) return bound;
        const sim::TurnStart turn = TurnStartNow();
        const Left left = LeftOf(turn);
        const double k = settings.TurnDivisor();
        if (!left.usable || !(k > 1.0) || step.count <= 0) return bound;
        const bool offsets = turn.restricted && turn.view != sim::View::Other;
        const auto goalPitch = static_cast<float>(sim::CameraModel::GoalPitch(turn));
        const bool pitchWritten = !(offsets && turn.view == sim::View::ThirdPerson);
        if (pitchWritten && World::Get().KeptPitch(goalPitch) != goalPitch) return bound;

        // README: the turn's pace: the 60 Hz frames of each update of a loop.
        FaceLoop loop;
        loop.beside = step.backgroundUpdate && m_hook == sim::Hook::TableSlot;
        loop.frames[0] = settings.inTime ? 60.0 * std::min(std::max(step.interval, 0.001), kLongestCounted) : 1.0;
        loop.frames[1] = !loop.beside ? 0.0 : settings.inTime ? 60.0 * 0.001 : 1.0;
        loop.logKeptPerFrame = std::log1p(-1.0 / k);
        loop.kept = std::exp((loop.frames[0] + loop.frames[1]) * loop.logKeptPerFrame);
        loop.rounding = (loop.beside ? 2.0 : 1.0) * FacedRounding();
        // README: the turn's ramp: its loops counted as turning nothing.
        loop.ramp = settings.eased && m_model.rampClock() < sim::kTurnRampFrames
                        ? std::ceil((sim::kTurnRampFrames - m_model.rampClock()) / (loop.frames[0] + loop.frames[1]))
                        : 0.0;
        // README: the turn's end: the step at the 60 Hz pace, what is still
        // to turn over k, at most kFacedStep, less the model's own margin.
        const double faced = k * (sim::kFacedStep - 2e-6);

        bound.beside = loop.beside;
        double loops = -1.0;
        if (offsets) {
            bound.kind = turn.view == sim::View::FirstPerson ? LivenessKind::RestrictedFirst : LivenessKind::RestrictedThird;
            loops = RestrictedFaceLoops(turn.view, left.yaw, left.pitch, left.offset, loop, faced);
        } else if (turn.view == sim::View::FirstPerson &&
                   (step.controller.share < 1.0f || step.controller.every != 1 || loop.beside)) {
            bound.kind = LivenessKind::Partly;
            loops = PartlyCarriedOutFaceLoops(std::hypot(left.yaw, left.pitch), loop, step.controller, faced);
        } else {
            loops = ShrinkLoops(std::hypot(left.yaw, left.pitch), faced, loop.kept, loop.rounding, loop.ramp);
        }
        if (!(loops >= 0.0) || loops > 1e7) return bound;
        bound.updates = static_cast<int>(std::ceil(loops)) + 3;
        return bound;
    }

    // Loops after which a part that keeps `kept` of itself per loop, from
    // `from`, is surely at most `to`: rounding keeps it within
    // rounding × (ramp + 1 / (1 - kept)) of kept^n × from. -1 where that
    // margin leaves nothing.
    static double ShrinkLoops(double from, double to, double kept, double rounding, double ramp)
    {
        if (!(kept < 1.0)) return -1.0;
        const double within = to - rounding * (ramp + 1.0 / (1.0 - kept));
        if (!(within > 0.0)) return -1.0;
        if (from <= within) return ramp;
        return ramp + std::log(from / within) / -std::log(kept);
    }

    // Unrestricted first person where the game's controller carries out a
    // share c of the step waiting in the record, after every N-th loop: the
    // player's angles stand still between its runs, so only the last step
    // before a run counts (in a loop with a second state's update, that
    // one's), and each run keeps 1 - c s of what is left. The end test then
    // fires on the update after the run that brings it within reach.
    static double PartlyCarriedOutFaceLoops(double angle, const FaceLoop& loop, const episode::Controller& controller,
                                            double faced)
    {
        const double lastFrames = loop.beside ? loop.frames[1] : loop.frames[0];
        const double share = -std::expm1(lastFrames * loop.logKeptPerFrame);
        const double keptPerRun = 1.0 - static_cast<double>(controller.share) * share;
        const double every = controller.every;
        // The runs within the ramp's loops turn nothing; what a run turns
        // after them counts from the first run after the ramp.
        const double rampRuns = std::ceil(loop.ramp / every);
        const double runs = ShrinkLoops(angle, faced, keptPerRun, FacedRounding(), rampRuns);
        if (runs < 0.0) return -1.0;
        return loop.ramp + every * std::ceil(runs - rampRuns);
    }

    // Restricted (README "What a turn step writes", "The turn's end"): the
    // end test measures the yaw offset's part, a share of a fixed difference
    // D (the point's heading less the reference heading), which does not
    // shrink, and the pitch's (first person: the player's; third person:
    // the pitch offset's), which shrinks toward its goal as unrestricted.
    // So the turn ends once the pitch is within √(faced² − D²), where |D| is
    // below the faced step; and in first person also once the yaw offset has
    // left its range (its part then counts 0) and the pitch alone is within
    // reach: the offset leaves it after its shares of D add up to the way
    // from where it stands to ±1.56 on D's side. In third person with |D| at
    // or above the faced step the turn never ends: -1, nothing to check.
    static double RestrictedFaceLoops(sim::View view, double difference, double pitchLeft, double yawOffset,
                                      const FaceLoop& loop, double faced)
    {
        const double pitch = std::fabs(pitchLeft);
        const double fixedPart = std::fabs(difference) + FacedRounding();
        double loops = -1.0;
        if (fixedPart < faced) {
            loops = ShrinkLoops(pitch, std::sqrt(faced * faced - fixedPart * fixedPart), loop.kept, loop.rounding, loop.ramp);
        }
        if (view != sim::View::FirstPerson) return loops;
        const double pitchAlone = ShrinkLoops(pitch, faced, loop.kept, loop.rounding, loop.ramp);
        double leave = 0.0;
        if (std::fabs(yawOffset) < kYawOffsetRange) {
            const double offsetRounding = (loop.beside ? 2.0 : 1.0) * TurnRounding(0.0);
            double shares = 0.0;
            for (double frames : loop.frames) shares += -std::expm1(frames * loop.logKeptPerFrame);
            const double perLoop = shares * std::fabs(difference) - offsetRounding;
            const double way = kYawOffsetRange - std::copysign(1.0, difference) * yawOffset + loop.ramp * offsetRounding;
            leave = perLoop > 0.0 ? loop.ramp + std::ceil(way / perLoop) : -1.0;
        }
        if (leave < 0.0 || pitchAlone < 0.0) return loops;
        const double outOfRange = std::max(leave, pitchAlone);
        return loops < 0.0 ? outOfRange : std::min(loops, outOfRange);
    }

    // A camera state the game updates beside the current one.
    static void* BackgroundState()
    {
        const World& world = World::Get();
        return world.currentCameraState() == world.cameraState(sim::kThirdPersonStateId)
                   ? world.cameraState(sim::kFirstPersonStateId)
                   : world.cameraState(sim::kThirdPersonStateId);
    }

    // The game updates a second camera state right after the current one's:
    // for the plugin a camera update like any other (its turn step, its
    // ramp frames, its count in the blend), so what is left is compared
    // before it too, and a run of a turn goes on across it.
    void SecondStateUpdate()
    {
        CheckWhatIsLeft(TurnStartNow());
        if (!m_failure.empty()) return;
        OneUpdate(BackgroundState());
        if (m_run.active) m_run.beside = true;
    }

    // The game's first-person controller carries out the turn waiting in the
    // record, `share` of the way from the player's angles to its goal. The
    // run's step counts as carried out whatever the record holds: a step
    // that left no turn waiting shows in what is left.
    void GameCarriesOutTheTurn(float share)
    {
        sim::RunFirstPersonController(share);
        TurnRun& run = m_run;
        if (!run.active || !run.byGame || !run.stepWaiting) return;
        run.stepWaiting = false;
        CarriedOut(static_cast<double>(share) * run.waitingShare);
        if (share < 1.0f) run.partly = true;
    }

    void OneUpdate(void* background)
    {
        World& world = World::Get();
        world.ClearCalls();
        m_memory.Take();
        const double now = sim::Clock::Get().seconds();
        const sim::TurnStart turn = TurnStartNow();
        const sim::Expected expected = m_model.Predict(now, turn);
        const float fovBefore[2] = {Fov(0), Fov(1)};
        const TurnFields turnBefore = TurnFieldsNow();
        const ReachCell cell = CellOf(now, turn);
        const ReachCell cross = CrossNow(now);
        m_lastCross = cross;
        CountNamedStates(expected, turn, cross);
        if (background == nullptr) CheckWhatIsLeft(turn);
        CountPause(now, cross);
        sim::ResetAllocationCounts();
        const sim::UpdateReport report =
            background == nullptr ? m_session.Update()
                                  : sim::RunTableSlotUpdateOf(background, reinterpret_cast<void*>(0x5107ull + m_updates));
        ++m_updates;
        ++m_episodeUpdates;
        ++m_updatesSinceEdit;
        if (!report.problem.empty()) return Fail(report.problem);
        if (sim::PluginAllocations() != 0) {
            return Fail("the camera update allocated " + std::to_string(sim::PluginAllocations()) + " times");
        }
        int gameUpdates = 0;
        for (const sim::GameCall& call : report.calls) {
            if (call.fn == GameFn::CameraUpdateCallee || call.fn == GameFn::CameraStateUpdateA ||
                call.fn == GameFn::CameraStateUpdateB) {
                ++gameUpdates;
            }
            if ((call.fn == GameFn::SetHeading || call.fn == GameFn::SetPitch) && !std::isfinite(call.floatArg)) {
                return Fail(std::string(sim::GameFnName(call.fn)) + " was called with a non-finite angle");
            }
        }
        if (gameUpdates != 1) return Fail("the game's own update ran " + std::to_string(gameUpdates) + " times");
        const bool turnWrites = expected.turns && expected.turn.writes;
        const std::string stray = m_memory.StrayWrite(turnWrites ? kTurnFields : kBlendFields);
        if (!stray.empty()) {
            return Fail(std::string(expected.turns ? "with no look-at point to turn to, "
                                                   : "with no turn running (ended, held or closed), ") +
                        "the camera update wrote " + stray);
        }
        CheckFinite();
        CheckFov(expected, fovBefore);
        m_turnFieldsBefore = turnBefore;
        const TurnFields predicted = Predicted(expected, turnBefore);
        const bool wrote = m_memory.Changed(kTurnOnlyFields);
        const bool couldShow = WouldShow(predicted, turnBefore);
        // A turn that rounding let end on the update before writes nothing;
        // else every field is compared with the model's step.
        if (!(expected.turnMayBeOverAlready && !wrote)) CheckTurn(expected, predicted, turn);
        if (m_failure.empty()) ++m_comparedUpdates;
        if (cell.counted) ++m_reach.Of(cell);
        CountTurnStates(expected, turn, cross);
        const float fovAfter[2] = {Fov(0), Fov(1)};
        FollowWhatIsLeft(now, expected, turn);
        m_model.Advance(now, expected, fovAfter,
                        wrote ? sim::CameraModel::TurnSeen::Wrote : sim::CameraModel::TurnSeen::Nothing, couldShow);
        if (expected.blendRunning && !m_model.blendRunning()) {
            m_fovAtTarget = true;
            m_landedTarget[0] = fovAfter[0];
            m_landedTarget[1] = fovAfter[1];
        }
        if (m_trace != nullptr && !m_inPrelude) m_trace->push_back(Sample());
    }

    // The cell of the reach table this update is in (reach.h), from the
    // model's state and the game's before it.
    ReachCell CellOf(double now, const sim::TurnStart& turn) const
    {
        ReachCell cell = CrossNow(now);
        const bool turning = m_model.turning() && !m_model.turnHeld();
        if (m_model.blendRunning() && m_model.blendAfterClose()) cell.phase = Phase::ClosingBlend;
        else if (turning && m_model.onTheRamp()) cell.phase = Phase::Ramp;
        else if (m_model.blendRunning()) cell.phase = Phase::OpeningBlend;
        else if (turning) cell.phase = Phase::AfterRamp;
        else return cell;
        cell.counted = true;
        (void)turn;
        return cell;
    }

    // The view the game is in, and the pace and curve of an update at `now`.
    ReachCell CrossNow(double now) const
    {
        ReachCell cell;
        cell.view = ViewNow();
        const sim::CameraSettings& settings = m_model.settings();
        const double interval = now - m_lastUpdate;
        cell.pace = !settings.inTime      ? Pace::PerUpdate
                    : interval < 1.0 / 100 ? Pace::InTimeFast
                    : interval <= 1.0 / 40 ? Pace::InTimeNearSixty
                                           : Pace::InTimeSlow;
        cell.curve = settings.eased ? Curve::Eased : Curve::Straight;
        return cell;
    }

    // The view the game is in: the turn's path and whether the player's turning is restricted.
    static CellView ViewNow()
    {
        World& world = World::Get();
        const bool restricted = (world.player().stateWord1() & 0x3C000u) != 0;
        const void* state = world.currentCameraState();
        const bool first = state != nullptr && world.InFirstPerson();
        const bool third = state != nullptr && world.InThirdPerson();
        return first   ? (restricted ? CellView::RestrictedFirst : CellView::First)
               : third ? (restricted ? CellView::RestrictedThird : CellView::Third)
                       : CellView::Other;
    }

    // The named states an update is in (README "Exactly what happens"),
    // and the events before it, in the update's pace and curve.
    void CountNamedStates(const sim::Expected& expected, const sim::TurnStart& turn, const ReachCell& cross)
    {
        for (const PendingNamed& pending : m_pendingNamed) {
            ReachCell at = cross;
            at.view = pending.view;
            m_namedReach.Saw(pending.state, at);
        }
        m_pendingNamed.clear();
        if (m_inPrelude) return;
        if (m_model.turning() && m_model.turnHeld()) m_namedReach.Saw(Named::TurnStandsStill, cross);
        if (!expected.turns) return;
        // README: the look-at point, and what a turn step writes.
        static constexpr Named kPointFrom[] = {Named::NoPointModelNotLoaded, Named::PointFromTheRaceNode,
                                               Named::PointFromTheBoundingBox};
        m_namedReach.Saw(kPointFrom[static_cast<int>(sim::PointSourceOf(SpeakerFactsNow()))], cross);
        if (!turn.noPoint && !expected.turn.writes) m_namedReach.Saw(Named::PointOrAnglesNotFinite, cross);
        if (turn.restricted && turn.view == sim::View::FirstPerson && !(std::fabs(turn.firstPersonYawOffset) < 1.56f)) {
            m_namedReach.Saw(Named::YawOffsetPastItsRange, cross);
        }
        if (expected.turnEnds) m_namedReach.Saw(Named::EndTestEndsTheTurn, cross);
        if (expected.turnEnds && m_lockOnSwitchedOffInTurn) m_namedReach.Saw(Named::EndedAfterLockOnSwitchedOff, cross);
        // README: the turn's end: the test applies from the blend's last update on.
        const bool endTested = !m_model.settings().lockOn && (!m_model.blendRunning() || expected.blendLands);
        if (endTested && m_model.onTheRamp()) {
            m_namedReach.Saw(Named::EndTestOnTheRamp, cross);
            if (cross.view == CellView::RestrictedFirst && cross.curve == Curve::Eased) {
                m_sequences.Saw(episode::Sequence::RestrictedFirstEndTestOnEasedRamp);
            }
        }
    }

    // --- What is left of a turn, against the closed form -------------------------------------

    // README: at any frame rate: a turn toward a point that stands still has
    // (1 - 1/k)^F of its angle left after F counted frames (on the ramp,
    // F(c + frames) - F(c)); a restricted yaw offset has grown by the sum of
    // the steps' shares of its fixed difference. A run follows one turn from
    // the start of an update while nothing but updates happens (the speaker,
    // the player, the camera, the view and the settings as they are), so a
    // skipped step or a share a little off adds up where a single step would
    // hide within rounding. An unrestricted first-person step only leaves a
    // turn in the record, which the game's controller carries out when it
    // runs, a share c of the way: the player's angles then keep 1 - c s of
    // what was left, s the share of the step waiting, and the angles stand
    // still over updates without a run (docs/simulated-game.md).
    struct TurnRun {
        bool active = false;
        sim::View view = sim::View::Other;
        bool restricted = false;
        sim::Vec3 point{}, camera{};
        double left0[2] = {};    // yaw and pitch (or pitch offset) still to turn at the start
        double offset0 = 0.0;    // a restricted yaw offset at the start
        double difference = 0.0; // what a restricted yaw offset grows by a share of
        double rampStart = 0.0;  // the ramp's clock at the start
        double frames = 0.0;     // the 60 Hz frames counted since
        double sumOfShares = 0.0;
        double leftRounding = 0.0;    // how far rounding may have moved what is left
        double offsetRounding = 0.0;  // and the yaw offset
        bool eased = false;
        double k = 0.0;
        long long steps = 0;
        bool byGame = false;        // unrestricted first person: the game's controller turns the player
        bool stepWaiting = false;   // a step waits in the record, not carried out yet
        double waitingShare = 0.0;  // its share of what was left
        double keptByGame = 1.0;    // the product of 1 - c s over the controller's runs
        long long carriedOut = 0;   // those runs
        bool partly = false;        // a share below 1 carried out, or a step left to the next
        bool beside = false;        // a second camera state updated within the run
    };

    // What is still to turn on the path the view takes, as the game holds it.
    struct Left {
        double yaw, pitch, offset;
        bool usable;
    };
    static Left LeftOf(const sim::TurnStart& turn)
    {
        Left left{0.0, 0.0, 0.0, false};
        if (turn.noPoint) return left;
        const double x = turn.point.x - turn.camera.x, y = turn.point.y - turn.camera.y, z = turn.point.z - turn.camera.z;
        const double horizontal = std::hypot(x, y);
        const double yawGoal = std::atan2(x, y);
        const double pitchGoal = std::atan2(-z, horizontal);
        const bool offsets = turn.restricted && turn.view != sim::View::Other;
        left.yaw = std::remainder(yawGoal - turn.heading, kFullTurn);
        left.pitch = std::remainder(pitchGoal - turn.pitch, kFullTurn);
        if (offsets) {
            left.yaw = std::remainder(yawGoal - turn.referenceHeading, kFullTurn);  // the fixed difference
            left.offset = turn.view == sim::View::FirstPerson ? turn.firstPersonYawOffset : turn.thirdPersonYawOffset;
            if (turn.view == sim::View::ThirdPerson) {
                left.pitch = std::remainder(-pitchGoal - turn.thirdPersonPitchOffset, kFullTurn);
            }
        }
        // Near half a turn the way round is rounding's choice.
        left.usable = std::isfinite(left.yaw) && std::isfinite(left.pitch) && std::isfinite(left.offset) &&
                      std::fabs(left.yaw) < 3.0 && std::fabs(left.pitch) < 3.0;
        return left;
    }

    // The run's closed form at the start of this update, against the game.
    void CheckWhatIsLeft(const sim::TurnStart& turn)
    {
        TurnRun& run = m_run;
        if (!run.active || run.steps == 0) return;
        const auto samePlace = [](sim::Vec3 a, sim::Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
        // The point stands still (a model that unloads moves it to the
        // fallback), and so does the camera.
        const bool same = samePlace(turn.point, run.point) && samePlace(turn.camera, run.camera) &&
                          m_model.turning() && !m_model.turnHeld() && turn.view == run.view && turn.restricted == run.restricted &&
                          m_model.settings().eased == run.eased && m_model.settings().TurnDivisor() == run.k;
        const Left now = LeftOf(turn);
        if (!same || !now.usable) {
            run.active = false;
            return;
        }
        const double counted = run.eased ? sim::RampFrames(run.rampStart + run.frames) - sim::RampFrames(run.rampStart)
                                         : run.frames;
        // Where the game carries out each step in full before the next, its
        // product is the closed form (1 - s = (1 - 1/k)^w, step by step).
        const double kept = run.byGame ? run.keptByGame : std::exp(counted * std::log1p(-1.0 / run.k));
        ++m_runChecks;
        if (run.partly) ++m_runChecksPartly;
        if (run.beside) ++m_runChecksBeside;
        const bool offsets = run.restricted && run.view != sim::View::Other;
        struct Part {
            const char* name;
            double is, closed;
            bool checked;
            double tolerance;
        };
        const bool yawOffsetChecked = offsets && (run.view == sim::View::ThirdPerson ||
                                                  std::fabs(now.offset) < 1.56 - 0.1);
        const Part parts[] = {
            {"heading still to turn", now.yaw, run.left0[0] * kept, !offsets, run.leftRounding},
            {offsets && run.view == sim::View::ThirdPerson ? "pitch offset still to turn" : "pitch still to turn", now.pitch,
             run.left0[1] * kept, true, run.leftRounding},
            {"yaw offset", now.offset, run.offset0 + run.difference * run.sumOfShares, yawOffsetChecked, run.offsetRounding},
        };
        for (const Part& part : parts) {
            const double tolerance = part.tolerance;
            if (!part.checked || std::fabs(part.is - part.closed) <= tolerance) continue;
            char byGame[120] = "";
            if (run.byGame) {
                std::snprintf(byGame, sizeof byGame, "; %lld carried out by the game, which kept %.9g of the angle",
                              run.carriedOut, run.keptByGame);
            }
            char text[520];
            std::snprintf(text, sizeof text, "after %lld turn steps (%.6g frames counted, k %.6g%s%s%s%s) toward a speaker "
                          "standing still, the %s is %.9g, where the closed form from the turn's start gives %.9g (from %.9g; "
                          "within %.3g)",
                          run.steps, counted, run.k, run.eased ? ", eased" : "", run.restricted ? ", restricted" : "",
                          run.beside ? ", a second camera state updated" : "", byGame, part.name, part.is, part.closed,
                          &part == &parts[2] ? run.offset0 : (&part == &parts[0] ? run.left0[0] : run.left0[1]), tolerance);
            return Fail(text);
        }
    }

    // After an update's turn step: starts a run, or adds the step to it.
    void FollowWhatIsLeft(double now, const sim::Expected& expected, const sim::TurnStart& turn)
    {
        TurnRun& run = m_run;
        const bool followable = expected.turns && expected.turn.writes && !expected.turnMayBeOverAlready &&
                                !expected.turn.heading.either && !expected.turn.pitch.either &&
                                !expected.turn.yawOffset.either && !expected.turn.pitchOffset.either;
        const bool pitchKept = turn.noPoint || World::Get().KeptPitch(static_cast<float>(sim::CameraModel::GoalPitch(turn))) ==
                                                   static_cast<float>(sim::CameraModel::GoalPitch(turn));
        if (!followable || !pitchKept || expected.turnEnds || expected.turnMayEnd) {
            run.active = false;
            return;
        }
        if (!run.active) {
            const Left left = LeftOf(turn);
            if (!left.usable) return;
            run = TurnRun{};
            run.active = true;
            run.view = turn.view;
            run.restricted = turn.restricted;
            run.point = turn.point;
            run.camera = turn.camera;
            run.left0[0] = left.yaw;
            run.left0[1] = left.pitch;
            run.offset0 = left.offset;
            run.difference = left.yaw;
            run.rampStart = m_model.rampClock();
            run.eased = m_model.settings().eased;
            run.k = m_model.settings().TurnDivisor();
            run.byGame = turn.view == sim::View::FirstPerson && !turn.restricted;
        }
        // README: the turn's ramp: this step's frames, and its share.
        const double frames = m_model.FramesOf(now);
        const double before = run.eased ? sim::RampFrames(run.rampStart + run.frames) : run.frames;
        const double after = run.eased ? sim::RampFrames(run.rampStart + run.frames + frames) : run.frames + frames;
        const double share = run.k > 1.0 ? -std::expm1((after - before) * std::log1p(-1.0 / run.k)) : 1.0;
        // A restricted first-person yaw offset that left its range stays.
        if (run.restricted && run.view == sim::View::FirstPerson && !(std::fabs(turn.firstPersonYawOffset) < 1.56)) {
            run.active = false;
        }
        run.sumOfShares += share;
        // The game carries out only the last step before its controller runs.
        if (run.byGame) {
            if (run.stepWaiting) run.partly = true;
            run.stepWaiting = true;
            run.waitingShare = share;
        } else {
            CarriedOut(share);
        }
        run.offsetRounding += TurnRounding(turn.view == sim::View::FirstPerson ? turn.firstPersonYawOffset
                                                                               : turn.thirdPersonYawOffset);
        run.frames += frames;
        ++run.steps;
        if (run.k <= 1.0) run.active = false;
    }

    // A step of the run carried out, `share` of what was left: each rounds
    // within TurnRounding, and what is left of an earlier step's rounding
    // shrinks as the angle does (this one keeps 1 - share of it); an
    // offset's roundings add up.
    void CarriedOut(double share)
    {
        TurnRun& run = m_run;
        if (run.byGame) {
            run.keptByGame *= 1.0 - share;
            ++run.carriedOut;
        }
        run.leftRounding = run.leftRounding * (1.0 - share) + TurnRounding(0.0);
    }

    // The turn's states the generator makes certain that only an update shows.
    void CountTurnStates(const sim::Expected& expected, const sim::TurnStart& turn, const ReachCell& cross)
    {
        if (!expected.turns) return;
        const bool onTheRamp = m_model.onTheRamp();
        if (!expected.turn.writes && onTheRamp) m_pointLostOnTheRamp = true;
        if (expected.turn.writes && onTheRamp && m_pointLostOnTheRamp) {
            m_sequences.Saw(episode::Sequence::PointLostAndFoundOnTheRamp);
            if (!m_inPrelude) m_namedReach.Saw(Named::PointLostAndFoundOnTheRamp, cross);
            m_pointLostOnTheRamp = false;
        }
        if (!onTheRamp) m_pointLostOnTheRamp = false;
        if (expected.turnEnds && turn.restricted && m_model.settings().inTime) {
            m_sequences.Saw(episode::Sequence::RestrictedTurnEndedInTime);
        }
    }

    using TurnFields = sim::TurnFields;
    static TurnFields TurnFieldsNow()
    {
        World& world = World::Get();
        const sim::FirstPersonTurnRecord& record = world.turnRecord();
        return TurnFields{world.player().heading(), world.player().pitch(), record.startHeading, record.startPitch,
                          record.goalHeading, record.goalPitch, record.rate, record.flag,
                          world.firstPersonYawOffset(), world.thirdPersonYawOffset(), world.thirdPersonPitchOffset()};
    }
    // Whether the model's step would change a field beyond float rounding:
    // where it would not, the camera writing nothing tells nothing.
    static bool WouldShow(const TurnFields& predicted, const TurnFields& before)
    {
        for (float TurnFields::*angle : {&TurnFields::heading, &TurnFields::pitch, &TurnFields::goalHeading,
                                         &TurnFields::goalPitch, &TurnFields::firstPersonYawOffset,
                                         &TurnFields::thirdPersonYawOffset, &TurnFields::thirdPersonPitchOffset}) {
            if (AnglesApart(predicted.*angle, before.*angle)) return true;
        }
        for (float TurnFields::*copy : {&TurnFields::startHeading, &TurnFields::startPitch, &TurnFields::rate}) {
            if (!SameBits(predicted.*copy, before.*copy)) return true;
        }
        return predicted.flag != before.flag;
    }

    // How the game keeps an angle it sets with its own call.
    static float Keep(sim::Kept kept, float angle)
    {
        switch (kept) {
        case sim::Kept::AsHeading: return World::Get().KeptHeading(angle);
        case sim::Kept::AsPitch: return World::Get().KeptPitch(angle);
        case sim::Kept::AsWritten: break;
        }
        return angle;
    }

    // What the model's step writes into the game's fields (README: what a
    // turn step writes, in the model).
    static sim::TurnStepWrites Writes(const sim::Expected& expected, const TurnFields& before)
    {
        return sim::WhatATurnStepWrites(expected.turn, expected.turns && expected.turn.writes, before);
    }

    // The fields as the model's step leaves them, from what they were; the
    // angles in the game's keeping where the game's own calls set them.
    static TurnFields Predicted(const sim::Expected& expected, const TurnFields& before)
    {
        const sim::TurnStepWrites writes = Writes(expected, before);
        TurnFields after = before;
        for (const sim::FieldWrite& field : writes.fields) after.*field.field = Keep(field.kept, field.to.value);
        after.flag = writes.flag;
        return after;
    }
    // An update in time after a pause the camera counts as 1/15 s, while it has work.
    void CountPause(double now, const ReachCell& cross)
    {
        if (m_model.settings().inTime && (m_model.blendRunning() || m_model.turning()) &&
            now - m_lastUpdate > kLongestCounted) {
            m_sequences.Saw(episode::Sequence::PauseLongerThanCounted);
            if (!m_inPrelude) m_namedReach.Saw(Named::PauseLongerThanCounted, cross);
        }
        m_lastUpdate = now;
    }

    void CheckFinite()
    {
        World& world = World::Get();
        const sim::FirstPersonTurnRecord& record = world.turnRecord();
        for (float value : {world.fov1(), world.fov2(), world.player().heading(), world.player().pitch(),
                            record.startHeading, record.startPitch, record.goalHeading, record.goalPitch, record.rate,
                            world.firstPersonYawOffset(), world.thirdPersonYawOffset(), world.thirdPersonPitchOffset()}) {
            if (!std::isfinite(value)) return Fail("the camera update left a non-finite value in the game");
        }
    }

    void FailFov(int which, const char* what, double expected)
    {
        char text[240];
        std::snprintf(text, sizeof text, "FOV value %d is %.9g, %s %.9g", which + 1, Fov(which), what, expected);
        Fail(text);
    }

    // The FOV against the model: on the blend's curve, on the target bit for
    // bit from its last update, and left alone without a blend.
    void CheckFov(const sim::Expected& expected, const float (&before)[2])
    {
        for (int i = 0; i < 2 && m_failure.empty(); ++i) {
            const float fov = Fov(i);
            if (!expected.blendRunning) {
                if (!SameBits(fov, before[i])) FailFov(i, "though no blend runs: it was", before[i]);
                continue;
            }
            if (expected.blendLands) {
                if (!SameBits(fov, expected.target[i])) FailFov(i, "on the blend's last update, not its target", expected.target[i]);
                continue;
            }
            if (expected.blendMayLand && SameBits(fov, expected.target[i])) continue;
            // Where rounding decides how many updates the blend has left, its
            // line is one of two.
            const bool onLine = std::fabs(fov - expected.fov[i]) <= expected.fovRounding[i] ||
                                (expected.blendMayLand || expected.fovOther[i] != expected.fov[i]
                                     ? std::fabs(fov - expected.fovOther[i]) <= expected.fovRounding[i]
                                     : false);
            if (expected.eased) NoteEasedDistance(fov, expected, i);
            // Rounding decided: the value lies on the float clock's reading only.
            if (onLine && !(std::fabs(fov - expected.fov[i]) <= expected.fovRounding[i])) ++m_fovOnTheOtherReading;
            if (!onLine) {
                FailFov(i, expected.eased ? "off the blend's eased curve, which is at" : "off the blend's straight line, which is at",
                        expected.fov[i]);
            }
            if (!expected.blendMayLand && SameBits(fov, expected.target[i]) &&
                !(std::fabs(expected.fov[i] - expected.target[i]) <= expected.fovRounding[i]) &&
                !(std::fabs(expected.fovOther[i] - expected.target[i]) <= expected.fovRounding[i])) {
                FailFov(i, "before the blend's last update already its target", expected.target[i]);
            }
        }
        if (expected.blendRunning && (expected.blendLands || expected.blendMayLand)) ++m_settledChecks;
    }

    // How far an eased FOV value lies from the nearer reading of the curve,
    // as a share of the float-rounding bound the model allows there.
    void NoteEasedDistance(float fov, const sim::Expected& expected, int i)
    {
        const double distance = std::min(std::fabs(fov - expected.fov[i]), std::fabs(fov - expected.fovOther[i]));
        ++m_easedValues;
        if (expected.fovRounding[i] > 0) m_worstEasedShare = std::max(m_worstEasedShare, distance / expected.fovRounding[i]);
    }

    // README: the look flag.
    void LookFlagStore()
    {
        const auto value = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(m_random));
        sim::RegisterSnapshot registers{};
        sim::ResetAllocationCounts();
        const std::uint64_t stored = sim::RunLookFlagStore(value, &registers);
        const bool lockOn = m_model.settings().lockOn;
        const std::uint8_t expected = sim::LookFlagStored(m_model.settings(), value);
        if (World::Get().lookFlag() != expected || static_cast<std::uint8_t>(stored) != expected) {
            return Fail("the look flag store of " + std::to_string(value) + " left " +
                        std::to_string(World::Get().lookFlag()) + (lockOn ? " with bLockOn" : " without bLockOn"));
        }
        if (registers.afterSite != sim::LoadedRegisters() || registers.rspAfterSite != registers.rspBeforeSite) {
            return Fail("the look flag store changed the game's registers");
        }
        if (sim::PluginAllocations() != 0) return Fail("the look flag store allocated");
        if (!m_inPrelude) m_namedReach.Saw(lockOn ? Named::LookFlagHeldBack : Named::LookFlagGameValue, m_lastCross);
    }

    // --- The angle still to turn ---------------------------------------------------------------

    // Where the documented look-at point of the speaker is (README: the
    // look-at point): the node its race names, or its position raised by three
    // quarters of its bounding box (the heights it spans); false where the
    // step finds none (no model, or its model gone).
    bool LookAtPoint(sim::Vec3* point) const { return sim::LookAtPoint(SpeakerFactsNow(), point); }

    // What the look-at point of the speaker turned toward depends on, as the game has it now.
    sim::SpeakerFacts SpeakerFactsNow() const
    {
        const Placed& target = m_speakers[static_cast<std::size_t>(m_target)];
        const episode::Speaker& s = target.drawn;
        sim::SpeakerFacts facts;
        facts.modelLoaded = target.loaded && s.modelLoaded;
        facts.rootAnswersLeft = target.ref.RootAnswersLeft();
        facts.raceWithData = s.raceKind == episode::RaceKind::Listed;
        facts.hasRaceNode = s.node == episode::NodeKind::RaceNode;
        facts.node = target.node;
        facts.position = target.ref.position();
        facts.boxBottom = s.boxBottom;
        facts.boxTop = s.boxTop;
        return facts;
    }

    // What the next turn step starts from, as the game has it now.
    sim::TurnStart TurnStartNow() const
    {
        World& world = World::Get();
        sim::TurnStart turn;
        if (m_target < 0 || !m_model.turning()) return turn;
        turn.noPoint = !LookAtPoint(&turn.point);
        turn.restricted = (world.player().stateWord1() & 0x3C000u) != 0;
        const void* state = world.currentCameraState();
        turn.view = state == nullptr         ? sim::View::Other
                    : world.InFirstPerson() ? sim::View::FirstPerson
                    : world.InThirdPerson() ? sim::View::ThirdPerson
                                            : sim::View::Other;
        turn.camera = turn.view != sim::View::Other ? world.CameraPositionOf(state) : world.player().position();
        turn.heading = world.player().heading();
        turn.pitch = world.player().pitch();
        turn.referenceHeading = world.referenceHeading();
        turn.firstPersonYawOffset = world.firstPersonYawOffset();
        turn.thirdPersonYawOffset = world.thirdPersonYawOffset();
        turn.thirdPersonPitchOffset = world.thirdPersonPitchOffset();
        return turn;
    }

    static bool AnglesApart(double a, double b)
    {
        return !(std::fabs(std::remainder(a - b, kFullTurn)) <= TurnRounding(std::fmax(std::fabs(a), std::fabs(b))));
    }

    void FailTurn(const char* what, double is, double expected)
    {
        char text[240];
        std::snprintf(text, sizeof text, "the turn step left the %s at %.9g, where the model has %.9g (the angle still to "
                      "turn was %.9g, k %.6g)", what, is, expected, sim::CameraModel::AngleToTurn(m_turnStart),
                      m_model.settings().TurnDivisor());
        Fail(text);
    }

    // Every field of the turn against the model: the angles within float
    // rounding, every other field bit for bit.
    void CheckTurn(const sim::Expected& expected, const TurnFields& predicted, const sim::TurnStart& start)
    {
        if (!m_failure.empty()) return;
        m_turnStart = start;
        const TurnFields now = TurnFieldsNow();
        if (expected.turns && expected.turn.writes) ++m_angleChecks;
        const sim::TurnStepWrites writes = Writes(expected, m_turnFieldsBefore);
        for (const sim::FieldWrite& field : writes.fields) {
            const float is = now.*field.field;
            const float wanted = predicted.*field.field;
            const bool apart = field.angle ? AnglesApart(is, Keep(field.kept, field.to.value)) &&
                                                 (!field.to.either || AnglesApart(is, Keep(field.kept, field.to.other)))
                                           : !SameBits(is, wanted);
            if (apart) return FailTurn(field.name, is, wanted);
        }
        if (now.flag != predicted.flag) {
            return Fail("the turn step left the turn record's flag at " + std::to_string(now.flag) + ", where the model has " +
                        std::to_string(predicted.flag) + (predicted.flag == 0 ? " (a turn waiting)" : " (none waiting)"));
        }
    }

    CameraSample Sample() const
    {
        World& world = World::Get();
        const sim::FirstPersonTurnRecord& record = world.turnRecord();
        return CameraSample{world.fov1(), world.fov2(), world.player().heading(), world.player().pitch(),
                            record.goalHeading, record.goalPitch, world.firstPersonYawOffset(),
                            world.thirdPersonYawOffset(), world.thirdPersonPitchOffset(), world.currentCameraState()};
    }

    void Fail(const std::string& what)
    {
        if (!m_failure.empty()) return;
        if (m_inPrelude) {
            m_failure = "the warm-up before the episode, camera update " + std::to_string(m_episodeUpdates) + ": " + what;
            return;
        }
        m_failure = "step " + std::to_string(m_stepIndex + 1) + ", camera update " + std::to_string(m_episodeUpdates) +
                    " of the episode: " + what;
    }

    sim::Session& m_session;
    const sim::Hook m_hook;
    const std::string m_startIni;  // Calveth.ini as the game started with it
    GameMemory m_memory;
    std::mt19937 m_random;
    std::vector<CameraSample>* m_trace = nullptr;
    std::string m_failure;
    std::size_t m_stepIndex = 0;

    sim::CameraModel m_model;
    SequenceCounts m_sequences;
    bool m_conversationOpen = false;  // an accepted opening, no close since
    int m_band = sim::kSixthBand;     // whose FOV the last accepted opening took
    sim::TurnStart m_turnStart;       // of the last turn step compared
    double m_lastUpdate = 0.0;
    bool m_inDialogue = false;
    bool m_startedInThirdPerson = false;
    // The speakers placed in this episode, the last one named by the topic
    // manager, and the one the last accepted opening turns toward.
    struct Placed {
        sim::Ref ref;
        episode::Speaker drawn;  // as the episode drew it
        sim::Vec3 node;
        bool loaded;
    };
    Placed& Last() { return m_speakers.back(); }
    bool LastLoaded() const { return !m_speakers.empty() && m_speakers.back().loaded; }
    std::vector<Placed> m_speakers;
    int m_target = -1;

    long long m_updates = 0;
    long long m_episodeUpdates = 0;
    long long m_acceptedOpens = 0;
    long long m_acceptedCloses = 0;
    long long m_settledChecks = 0;
    long long m_angleChecks = 0;
    long long m_livenessChecks = 0;
    long long m_livenessChecksOf[kLivenessKinds] = {};
    long long m_livenessChecksBeside = 0;
    long long m_comparedUpdates = 0;
    long long m_easedValues = 0;
    long long m_fovOnTheOtherReading = 0;
    double m_worstEasedShare = 0.0;
    long long m_keyChanges[sim::kSettingKeyCount] = {};
    long long m_keyChangesAt[kTurnMoments][sim::kSettingKeyCount] = {};
    ReachCounts m_reach;
    NamedCounts m_namedReach;
    bool m_lockOnSwitchedOffInTurn = false;  // bLockOn went 1 -> 0 during the turn of the last accepted opening
    // Events that are named states, waiting for the update after them.
    struct PendingNamed {
        Named state;
        CellView view;
    };
    std::vector<PendingNamed> m_pendingNamed;
    bool m_pointLostOnTheRamp = false;
    bool m_openingFoundNoOne = false;  // the last counted opening found no one, no counted close since
    ReachCell m_lastCross;             // the view, pace and curve of the last update (a look-flag store's)
    TurnRun m_run;
    TurnFields m_turnFieldsBefore{};
    long long m_runChecks = 0;
    long long m_runChecksPartly = 0;
    long long m_runChecksBeside = 0;
    bool m_inPrelude = false;
    bool m_fovAtTarget = false;
    // Calveth.ini: the last-write time the player's next edit gives it (2001-01-01
    // in the platform's 100 ns ticks, on), and what happened since the last edit and read.
    std::uint64_t m_nextEditTime = 126227808000000000ull;
    bool m_editSavedTalking = false;
    long long m_updatesSinceEdit = 0;
    unsigned m_unsavedConsoleKeys = 0;     // keys whose console change the file could not take, no edit of them taken up since
    unsigned m_consoleTextsUnread = 0;     // keys the console saved whose text the model has not been given
    unsigned m_consoleKeysSinceRead = 0;   // keys the console saved since the model last read the file
    unsigned m_consoleKeysBeforeEdit = 0;  // those of them saved before the last edit  // the last blend landed, and the game wrote no FOV since
    float m_landedTarget[2] = {};
};

}  // namespace player
}  // namespace episode

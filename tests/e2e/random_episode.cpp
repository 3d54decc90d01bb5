#include "random_episode.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "calveth_settings.h"
#include "reach.h"
#include "simgame/sim_camera_model.h"

// A key of sim::SettingKey that a switch below leaves out is a build failure.
#pragma GCC diagnostic error "-Wswitch"

namespace episode {

const RaceNode kRaces[] = {
    {0x00013492, "NPC NeckHub"},   {0x000264EF, "Neck"},          {0x0004FBF5, "Canine_Neck2"},
    {0x00059255, "Mammoth Neck"},  {0x0401DCBC, "NPC COM [COM ]"}, {0x000800EC, "NPC LowerJaw"},
    {sim::kUnlistedRaceId, "NPC Neck [Neck]"},
};
const int kRaceCount = static_cast<int>(sizeof kRaces / sizeof kRaces[0]);

namespace {

constexpr double kPi = 3.14159265358979323846;
// The random steps place at most six speakers before the scenes and none
// after them; the scenes place theirs (one, and two for each scene whose
// state needs a speaker of its own: at most three a seed), and the ending
// may need one more: within the game's pool of sixteen actors.
constexpr int kMostSpeakers = 7;

// Distances a speaker is placed at now and then: none, each edge between the
// distance bands, just beyond the last one, and far away.
constexpr float kEdgeDistances[] = {0.0f,
                                    0.5f,
                                    sim::FarEdgeOf(sim::kFirstBand),
                                    sim::FarEdgeOf(sim::kSecondBand),
                                    sim::FarEdgeOf(sim::kThirdBand),
                                    sim::FarEdgeOf(sim::kFourthBand),
                                    sim::FarEdgeOf(sim::kFifthBand),
                                    sim::FarEdgeOf(sim::kFifthBand) + 0.01f,
                                    5000.0f};

class Generator {
public:
    Generator(unsigned seed, bool sixtyHertz) : m_random(seed), m_sixtyHertz(sixtyHertz) {}

    Episode Run(unsigned seed)
    {
        Episode episode;
        episode.seed = seed;
        episode.start = MakeStart();
        const int length = Pick(25, 70);
        const int scenesAt = Pick(0, length);
        for (int i = 0; i <= length; ++i) {
            if (i == scenesAt) AddScenes(episode.steps, seed);
            if (i == length) break;
            if (Chance(kSequencePercent)) AddSequence(episode.steps);
            else Add(episode.steps, NextStep());
        }
        AddEnding(episode.steps);
        return episode;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    float PickFloat(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    template <typename T, std::size_t N>
    const T& OneOf(const T (&values)[N])
    {
        return values[Pick(0, static_cast<int>(N) - 1)];
    }

    // Seconds between two updates, 1 ms to 2 s, most near common frame rates.
    double PickInterval()
    {
        if (m_sixtyHertz) return kSixtieth;
        if (Chance(10)) return OneOf({0.001, 2.0, 1.0 / 15, 1.0 / 60, 1.0 / 144});
        return std::exp(std::uniform_real_distribution<double>(std::log(0.001), std::log(2.0))(m_random));
    }

    std::int32_t PickSpeed()
    {
        if (Chance(15)) {
            return OneOf({INT_MIN, -700, -1, 0, 1, 99, 100, 101, 5000, 1000000, INT_MAX});
        }
        return Pick(100, 2500);
    }

    std::int32_t PickFov()
    {
        if (Chance(20)) return OneOf({INT_MIN, -1000, -20, -1, 0, 1, 179, 180, 1000, INT_MAX});
        return Pick(10, 120);
    }

    std::int32_t PickBool()
    {
        if (Chance(10)) return OneOf({5, -1, INT_MIN, 256});
        return Pick(0, 1);
    }

    Start MakeStart()
    {
        Start start;
        start.scene.cameraState = Chance(50) ? sim::kThirdPersonStateId : sim::kFirstPersonStateId;
        start.scene.playerPosition = {PickFloat(-500.0f, 500.0f), PickFloat(-500.0f, 500.0f), PickFloat(-50.0f, 50.0f)};
        start.scene.playerHeading = PickFloat(0.0f, 6.2831855f);
        start.scene.playerPitch = PickFloat(-1.0f, 1.0f);
        const sim::Vec3 player = start.scene.playerPosition;
        // The first-person camera at the player's eye; the third-person one
        // behind and above it, or (as some games do) at the eye as well.
        start.eyes[0] = {player.x, player.y, player.z + PickFloat(90.0f, 130.0f)};
        start.eyes[1] = Chance(30) ? start.eyes[0]
                                   : sim::Vec3{player.x + PickFloat(-80.0f, 80.0f), player.y + PickFloat(-80.0f, 80.0f),
                                               player.z + PickFloat(60.0f, 200.0f)};
        start.scene.eye = start.eyes[0];
        if (Chance(30)) start.pitchLimit = PickFloat(1.0f, 1.55f);
        start.headingFromMinusPi = Chance(30);
        // Game defaults that are no whole numbers, so that "exactly" means it.
        start.defaultFov1 = PickFloat(40.0f, 110.0f);
        start.defaultFov2 = Chance(30) ? start.defaultFov1 : PickFloat(40.0f, 110.0f);
        start.fov1 = PickFloat(30.0f, 120.0f);
        start.fov2 = PickFloat(30.0f, 120.0f);

        // Every row of the settings table; one the model does not know
        // fails the episode where the player gives it to the model.
        for (const calveth_settings::Setting& row : calveth_settings::kSettings) {
            sim::SettingKey key;
            start.settings.emplace_back(row.key, sim::KeyOf(row.key, &key) ? PickStartValue(key) : row.defaultValue);
        }
        for (const auto& [key, value] : start.settings) m_settings.Apply(key, value);
        return start;
    }

    Speaker PickSpeaker()
    {
        Speaker speaker;
        speaker.distance = Chance(10) ? OneOf(kEdgeDistances) : PickFloat(1.0f, 300.0f);
        speaker.bearing = PickFloat(-3.1415927f, 3.1415927f);
        speaker.rise = Chance(10) ? OneOf({-300.0f, 300.0f, 0.0f}) : PickFloat(-60.0f, 60.0f);
        speaker.race = Pick(0, kRaceCount - 1);
        speaker.node = Chance(70) ? NodeKind::RaceNode : (Chance(50) ? NodeKind::OtherNode : NodeKind::NoNode);
        speaker.nodeHeight = PickFloat(20.0f, 200.0f);
        speaker.raceKind = Chance(90) ? RaceKind::Listed : (Chance(50) ? RaceKind::NoRace : RaceKind::NoRaceData);
        speaker.modelLoaded = !Chance(10);
        speaker.rootAnswers = Chance(10) ? Pick(0, 60) : -1;
        // Bounding boxes from a rat's to a giant's, some starting below the feet.
        speaker.boxBottom = Chance(70) ? 0.0f : PickFloat(-30.0f, 30.0f);
        speaker.boxTop = speaker.boxBottom + PickFloat(10.0f, 400.0f);
        speaker.oddity = Chance(85) ? Oddity::None
                                    : OneOf({Oddity::NaNPosition, Oddity::InfinitePosition, Oddity::NaNNode,
                                             Oddity::FarAway});
        speaker.route = OneOf({Route::Primary, Route::Primary, Route::SecondaryAfterEmptyPrimary,
                               Route::SecondaryAfterInvalidPrimary, Route::SecondaryAfterUnresolvedPrimary});
        return speaker;
    }

    Hindrance PickHindrance(bool opening)
    {
        if (Chance(75)) return Hindrance::None;
        if (opening) {
            return OneOf({Hindrance::SkipByte, Hindrance::PlayerSkipTest, Hindrance::NoSpeakerHandles,
                          Hindrance::NotAnActor});
        }
        return OneOf({Hindrance::SkipByte, Hindrance::PlayerSkipTest});
    }

    Step Updates(int count, double interval)
    {
        Step step;
        step.kind = Kind::Updates;
        step.count = count;
        step.interval = interval;
        step.lookStores = Chance(70) ? 1 : Pick(0, 3);
        // At sixty hertz one update comes every sixtieth of a second.
        step.backgroundUpdate = !m_sixtyHertz && Chance(15);
        step.controller.share = Chance(60) ? 1.0f : PickFloat(0.05f, 1.0f);
        step.controller.every = Chance(70) ? 1 : Pick(2, 5);
        return step;
    }

    Step Console(const std::string& key, std::int32_t value)
    {
        Step step;
        step.kind = Kind::Console;
        step.key = key;
        step.value = value;
        return step;
    }

    // A value of `key` for the console: ordinary ones and extremes.
    std::int32_t PickConsoleValue(sim::SettingKey key)
    {
        switch (key) {
        case sim::SettingKey::LockOn:
        case sim::SettingKey::ForceFirstPerson:
        case sim::SettingKey::LegacyHook:
        case sim::SettingKey::FrameRateIndependent:
        case sim::SettingKey::EasedMotion: return PickBool();
        case sim::SettingKey::CameraSpeed: return PickSpeed();
        case sim::SettingKey::Fov1:
        case sim::SettingKey::Fov2:
        case sim::SettingKey::Fov3:
        case sim::SettingKey::Fov4:
        case sim::SettingKey::Fov5:
        case sim::SettingKey::Fov6: return PickFov();
        }
        return 0;
    }

    // A value of `key` an episode starts with: an ordinary one.
    std::int32_t PickStartValue(sim::SettingKey key)
    {
        switch (key) {
        case sim::SettingKey::LockOn:
        case sim::SettingKey::ForceFirstPerson:
        case sim::SettingKey::LegacyHook: return Pick(0, 1);
        case sim::SettingKey::FrameRateIndependent: return !m_sixtyHertz && Chance(50) ? 1 : 0;
        case sim::SettingKey::EasedMotion: return Chance(40) ? 1 : 0;
        case sim::SettingKey::CameraSpeed: return Pick(100, 1500);
        case sim::SettingKey::Fov1:
        case sim::SettingKey::Fov2:
        case sim::SettingKey::Fov3:
        case sim::SettingKey::Fov4:
        case sim::SettingKey::Fov5:
        case sim::SettingKey::Fov6: return Pick(20, 100);
        }
        return 0;
    }

    // Any key of the settings table (and now and then one it does not
    // have); at sixty hertz bFrameRateIndependent stays as the run sets it.
    Step ConsoleChange()
    {
        if (Chance(5)) return Console("fNoSuchKey", Pick(0, 1));
        auto key = static_cast<sim::SettingKey>(Pick(0, sim::kSettingKeyCount - 1));
        if (m_sixtyHertz && key == sim::SettingKey::FrameRateIndependent) key = sim::SettingKey::LegacyHook;
        return Console(sim::NameOf(key), PickConsoleValue(key));
    }

    // A game default FOV: mostly an ordinary one that is no whole number,
    // now and then one the camera cannot take as it is.
    float PickDefault()
    {
        constexpr float kInfinity = std::numeric_limits<float>::infinity();
        if (Chance(20)) return OneOf({0.0f, 200.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), kInfinity, -kInfinity});
        return PickFloat(40.0f, 110.0f);
    }

    Step NextStep()
    {
        Step step;
        if (Chance(kIniEditPercent)) return AnyIniEdit();
        const int roll = Pick(1, 100);
        if (roll <= 28) return Updates(Chance(80) ? Pick(1, 30) : Pick(31, 200), PickInterval());
        if (roll <= 40) {
            if (m_placed == 0 || m_speakerUnloaded || Chance(25)) {
                if (SpeakerLeft()) {
                    step.kind = Kind::PlaceSpeaker;
                    step.speaker = PickSpeaker();
                    return step;
                }
                if (m_speakerUnloaded) return Updates(1, PickInterval());
            }
            step.kind = Kind::OpenDialogue;
            step.hindrance = PickHindrance(true);
            return step;
        }
        if (roll <= 49) {
            step.kind = Kind::CloseDialogue;
            step.hindrance = PickHindrance(false);
            return step;
        }
        if (roll <= 63) return ConsoleChange();
        if (roll <= 69) {
            step.kind = Kind::SwitchCamera;
            step.cameraState = Chance(80) ? OneOf({0, 9}) : OneOf({-1, 3, 5, 11});
            return step;
        }
        if (roll <= 78) {
            step.kind = Chance(70) ? Kind::FovResetMenu : Kind::OtherMenu;
            step.opening = Chance(70);
            return step;
        }
        if (roll <= 82 && m_placed > 0 && !m_speakerUnloaded && m_closedSinceOpen) {
            step.kind = Kind::UnloadSpeaker;
            return step;
        }
        if (roll <= 87 && m_placed > 0 && !m_speakerUnloaded) {
            step.kind = Kind::MoveSpeaker;
            step.speaker = PickSpeaker();
            return step;
        }
        if (roll <= 89) return TurnPlayer();
        if (roll <= 95) return GameFreedom();
        step.kind = Kind::PlayerState;
        step.stateWord1 = Chance(70) ? 0u : 0x4000u << Pick(0, 3);
        step.stateWord2 = OneOf({0x00u, 0x20u, 0x60u, 0xE0u});
        return step;
    }

    // Keeps what the generator needs to know of the game (not of the
    // plugin): whether the last speaker may be unloaded, and the settings
    // the ending's blend length depends on.
    void Add(std::vector<Step>& steps, const Step& step)
    {
        switch (step.kind) {
        case Kind::PlaceSpeaker:
            ++m_placed;
            m_lastDistance = step.speaker.distance;
            m_speakerUnloaded = false;
            m_modelUnloaded = !step.speaker.modelLoaded;
            m_closedSinceOpen = false;
            break;
        case Kind::OpenDialogue: m_closedSinceOpen = false; break;
        case Kind::CloseDialogue: m_closedSinceOpen = true; break;
        case Kind::UnloadSpeaker: m_speakerUnloaded = true; break;
        case Kind::UnloadModel: m_modelUnloaded = true; break;
        case Kind::ReloadModel: m_modelUnloaded = false; break;
        case Kind::Console: m_settings.Apply(step.key, step.value); break;
        case Kind::EditIni:
            m_iniEdited = true;
            // As if taken up at once, for the steps that aim at a moment of
            // the blend (the ending sets what its blend back depends on from
            // the console). A key's last line in the save is the one the file holds.
            for (auto edit = step.iniEdits.rbegin(); edit != step.iniEdits.rend(); ++edit) {
                const bool lastOfItsKey = std::none_of(edit.base(), step.iniEdits.end(),
                                                       [&edit](const IniEdit& later) { return later.key == edit->key; });
                if (lastOfItsKey && !edit->vanish && sim::StatesANumber(edit->text)) {
                    m_settings.Apply(edit->key, sim::NumberOfText(edit->text));
                }
            }
            break;
        default: break;
        }
        steps.push_back(step);
    }

    // A close in a view the dialogue events are taken in, at a speed whose
    // blend back ends within the episode, and updates until it surely has.
    void AddEnding(std::vector<Step>& steps)
    {
        // A view the dialogue events are taken in and a speaker who is
        // there (the scene's eighth, where needed), so that the opening and
        // the close are taken and the blend back outlasts every blend before.
        Step view;
        view.kind = Kind::SwitchCamera;
        view.cameraState = Chance(50) ? 0 : 9;
        Add(steps, view);
        if (m_iniEdited) {
            // A save takes effect only at an opening, and a later save (an
            // empty file, a line removed) may have come first: the console
            // sets what the blend back's length depends on.
            Add(steps, Console("fCameraSpeed", Pick(100, 2500)));
            if (!m_sixtyHertz) Add(steps, Console("bFrameRateIndependent", m_settings.inTime ? 1 : 0));
        } else if (m_settings.speed > 2500 || Chance(30)) {
            Add(steps, Console("fCameraSpeed", Pick(100, 2500)));
        }
        if (m_placed == 0 || m_speakerUnloaded) {
            Step place = StepOf(Kind::PlaceSpeaker);
            place.speaker = PlainSpeaker();
            Add(steps, place);
        }
        Add(steps, StepOf(Kind::OpenDialogue));
        if (Chance(50)) Add(steps, SteadyUpdates(Pick(1, 30)));
        Add(steps, StepOf(Kind::CloseDialogue));
        const double interval = m_sixtyHertz ? kSixtieth : (Chance(50) ? kSixtieth : PickFloat(1.0f / 240, 0.5f));
        Add(steps, Updates(UpdatesFor(m_settings.BlendUpdates(), interval) + 3, interval));
    }

    // --- Sequences made certain ---------------------------------------------------------------

    // How many updates `interval` apart take as long as `frames` at 60 a
    // second, at the pace the settings give now.
    int UpdatesFor(int frames, double interval) const
    {
        if (!m_settings.inTime) return frames;
        const double counted = std::min(std::max(interval, 0.001), 1.0 / 15);
        return static_cast<int>(std::ceil(frames / 60.0 / counted));
    }

    // Updates at a steady frame rate: 30, 60 or 144 a second (at most
    // kMostSteadyUpdates, for a blend of an extreme speed).
    Step SteadyUpdates(int frames)
    {
        const double interval = m_sceneInterval > 0.0 ? m_sceneInterval
                                : m_sixtyHertz        ? kSixtieth
                                                      : OneOf({1.0 / 30, kSixtieth, 1.0 / 144});
        Step step = Updates(std::clamp(UpdatesFor(frames, interval), 1, kMostSteadyUpdates), interval);
        step.controller = Controller{};
        // A scene's updates are the current state's only: another state's
        // update beside each would run its blend twice as fast.
        if (m_sceneInterval > 0.0) step.backgroundUpdate = false;
        return step;
    }

    Step StepOf(Kind kind)
    {
        Step step;
        step.kind = kind;
        return step;
    }

    // A speaker the model can follow: a model that stays, at a place that is a number.
    Speaker PlainSpeaker()
    {
        Speaker speaker = PickSpeaker();
        speaker.modelLoaded = true;
        speaker.rootAnswers = -1;
        speaker.oddity = Oddity::None;
        return speaker;
    }

    // A view the dialogue events are taken in, the player free to turn, and
    // a speaker to talk to; then an accepted opening. False where the scene
    // has no speaker left to place (and nothing was opened).
    bool OpenConversation(std::vector<Step>& steps, int cameraState)
    {
        Step view = StepOf(Kind::SwitchCamera);
        view.cameraState = cameraState;
        Add(steps, view);
        Add(steps, StepOf(Kind::PlayerState));
        if (m_settings.speed > 2500) Add(steps, NewSpeed());
        const bool speakerGone = m_placed == 0 || m_speakerUnloaded || m_modelUnloaded;
        if (speakerGone || (Chance(30) && SpeakerLeft())) {
            if (!SpeakerLeft()) return false;
            Step place = StepOf(Kind::PlaceSpeaker);
            place.speaker = PlainSpeaker();
            Add(steps, place);
        }
        Add(steps, StepOf(Kind::OpenDialogue));
        return true;
    }

    // Updates to a moment within the running blend (not its last update).
    Step IntoTheBlend() { return SteadyUpdates(Pick(1, std::max(1, m_settings.BlendUpdates() - 2))); }

    // Updates to a moment within the running blend past the turn's ramp,
    // where the blend is long enough to have one.
    Step PastTheRamp()
    {
        const int ramp = static_cast<int>(sim::kTurnRampFrames);
        const int blend = m_settings.BlendUpdates();
        return blend - 2 > ramp ? SteadyUpdates(Pick(ramp + 1, blend - 2)) : IntoTheBlend();
    }

    // Updates enough for a turn without bLockOn to face the speaker: k times
    // the log of (the angle / (k * the faced step)), for an angle up to pi.
    // A game that carries out only a share of each first-person step, after
    // every `every`-th update, takes every / share times as many.
    Step UntilFaced(bool restricted = false, Controller game = Controller{}, bool secondState = false)
    {
        const double k = m_settings.TurnDivisor();
        int frames = static_cast<int>(k * std::log(std::max(2.0, 3.2 / (k * sim::kFacedStep)))) + 10;
        // A restricted first-person yaw offset grows by a share of a fixed
        // difference until it leaves its range: up to 1.56 radians at 1/k.
        if (restricted) frames += static_cast<int>(k * 1.6 / 0.05);
        // The turn's ramp counts half its length fewer frames.
        if (m_settings.eased) frames += static_cast<int>(sim::kTurnRampFrames);
        frames = static_cast<int>(std::ceil(frames * game.every / static_cast<double>(game.share)));
        Step step = SteadyUpdates(frames + m_settings.BlendUpdates());
        step.controller = game;
        step.backgroundUpdate = secondState;
        return step;
    }

    Step NewSpeed() { return Console("fCameraSpeed", Pick(100, 2500)); }

    void AddSequence(std::vector<Step>& steps) { AddSequence(steps, static_cast<Sequence>(Pick(0, kSequences - 1))); }

    void AddSequence(std::vector<Step>& steps, Sequence sequence)
    {
        const bool inTimeFree = !m_sixtyHertz;
        // The eased sequences switch bEasedMotion from what it is at the opening.
        const bool easedOn = sequence == Sequence::EasedTurnedOnDuringBlend || sequence == Sequence::EasedTurnedOnOnTheRamp;
        const bool easedOff = sequence == Sequence::EasedTurnedOffDuringBlend || sequence == Sequence::EasedTurnedOffOnTheRamp;
        if (easedOn || easedOff) Add(steps, Console("bEasedMotion", easedOn ? 0 : 1));
        // A sequence needs its conversation: an opening on a speaker the game
        // has unloaded would only show a fault no plugin could avoid.
        if (!OpenConversation(steps, OneOf({0, 9}))) return;
        // Now and then a console change of any key while talking, and the
        // turn's first steps in another view or restricted.
        if (Chance(50)) Add(steps, ConsoleChange());
        if (Chance(25)) Add(steps, AnyView());
        if (Chance(25)) Add(steps, Restricted());
        switch (sequence) {
        case Sequence::OpenDuringBlendBack:
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 30)));
            Add(steps, StepOf(Kind::CloseDialogue));
            Add(steps, IntoTheBlend());
            if (Chance(60)) Add(steps, NewSpeed());
            Add(steps, StepOf(Kind::OpenDialogue));
            break;
        case Sequence::OpenDuringOpeningBlend:
            Add(steps, IntoTheBlend());
            if (Chance(60)) Add(steps, NewSpeed());
            if (Chance(50)) {
                Step walk = StepOf(Kind::MoveSpeaker);
                walk.speaker = PlainSpeaker();
                Add(steps, walk);
            }
            Add(steps, StepOf(Kind::OpenDialogue));
            break;
        case Sequence::LockOnTurnedOff:
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 20)));
            Add(steps, Console("bLockOn", 0));
            Add(steps, UntilFaced());
            Add(steps, TurnPlayer());  // a turn that has ended does not begin again
            break;
        case Sequence::LockOnTurnedOn:
            Add(steps, Console("bLockOn", 0));
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 60)));
            Add(steps, Console("bLockOn", 1));
            Add(steps, TurnPlayer());
            break;
        case Sequence::SpeedChanged:
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 30)));
            Add(steps, NewSpeed());
            break;
        case Sequence::InTimeTurnedOn:
        case Sequence::InTimeTurnedOff:
            if (!inTimeFree) break;
            Add(steps, Console("bFrameRateIndependent", sequence == Sequence::InTimeTurnedOn ? 0 : 1));
            Add(steps, IntoTheBlend());
            Add(steps, Console("bFrameRateIndependent", sequence == Sequence::InTimeTurnedOn ? 1 : 0));
            break;
        case Sequence::FovKeyOfTheBandChanged:
            Add(steps, IntoTheBlend());
            Add(steps, Console(sim::FovKeyOf(Pick(0, sim::kFovBandCount - 1)), PickFov()));
            Add(steps, Console(sim::FovKeyOf(BandOfLastSpeaker()), PickFov()));
            break;
        case Sequence::CloseDuringTurn:
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 30)));
            Add(steps, StepOf(Kind::CloseDialogue));
            if (Chance(40)) Add(steps, AnyView());
            break;
        case Sequence::ModelUnloadedWhileTalking:
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 30)));
            Add(steps, StepOf(Kind::UnloadModel));
            break;
        case Sequence::PauseLongerThanCounted:
            if (!inTimeFree) break;
            Add(steps, Console("bFrameRateIndependent", 1));
            Add(steps, IntoTheBlend());
            Add(steps, Updates(1, PickFloat(0.07f, 2.0f)));
            break;
        case Sequence::EasedTurnedOnDuringBlend:
        case Sequence::EasedTurnedOffDuringBlend:
            Add(steps, PastTheRamp());
            Add(steps, Console("bEasedMotion", easedOn ? 1 : 0));
            break;
        case Sequence::EasedTurnedOnOnTheRamp:
        case Sequence::EasedTurnedOffOnTheRamp:
            // Within the ramp's first 15 frames, or right at the opening.
            if (Chance(80)) Add(steps, SteadyUpdates(Pick(1, static_cast<int>(sim::kTurnRampFrames) - 2)));
            Add(steps, Console("bEasedMotion", easedOn ? 1 : 0));
            break;
        case Sequence::OpenWithoutSpeakerWhileTurningEased:
            // Mid-conversation past the ramp, the player looking away: the
            // opening must change neither the blend nor the turn's ramp.
            Add(steps, Console("bEasedMotion", 1));
            Add(steps, Chance(70) ? PastTheRamp() : SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 20)));
            if (Chance(70)) Add(steps, TurnPlayer());
            Add(steps, OpeningThatFindsNoOne());
            break;
        case Sequence::RestrictedTurnEndedInTime: {
            if (inTimeFree) Add(steps, Console("bFrameRateIndependent", 1));
            Add(steps, Console("bLockOn", 0));
            // First person, where the yaw offset leaves its range and the
            // pitch comes to rest, or another state (the player turned): a
            // restricted third-person turn ends only where the point lies
            // along the reference heading, which the game does not arrange.
            Step view = StepOf(Kind::SwitchCamera);
            view.cameraState = Chance(60) ? 0 : Chance(50) ? 9 : OneOf({3, 5, 11});
            Add(steps, view);
            // The reference heading along the speaker: a restricted yaw
            // offset then has (nearly) nothing to grow by, and the turn can
            // end within the offset's range, in third person as in first.
            if (view.cameraState == 9 || Chance(50)) Add(steps, ReferenceHeading(true));
            Add(steps, Restricted());
            Add(steps, UntilFaced(/*restricted=*/true));
            break;
        }
        case Sequence::SettingChangedOnTheRamp:
            if (Chance(70)) Add(steps, SteadyUpdates(Pick(1, static_cast<int>(sim::kTurnRampFrames) - 2)));
            AddConsoleChanges(steps);
            break;
        case Sequence::SettingChangedWhileHeld:
            Add(steps, SteadyUpdates(m_settings.BlendUpdates() + Pick(1, 10)));
            if (Chance(50)) Add(steps, TurnPlayer());
            Add(steps, OpeningThatFindsNoOne());
            AddConsoleChanges(steps);
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        case Sequence::SettingChangedDuringRestrictedTurn:
            if (Chance(50)) Add(steps, RestrictedView());
            Add(steps, Restricted());
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 20)));
            AddConsoleChanges(steps);
            break;
        case Sequence::PointLostAndFoundOnTheRamp:
            if (Chance(60)) Add(steps, Console("bEasedMotion", 1));
            if (Chance(50)) Add(steps, SteadyUpdates(Pick(1, 6)));
            Add(steps, StepOf(Kind::UnloadModel));
            Add(steps, SteadyUpdates(Pick(1, 5)));
            Add(steps, StepOf(Kind::ReloadModel));
            break;
        case Sequence::GameWritesFovDuringEasedBlendInTime:
            if (inTimeFree) Add(steps, Console("bFrameRateIndependent", 1));
            Add(steps, Console("bEasedMotion", 1));
            Add(steps, IntoTheBlend());
            Add(steps, GameWritesFov());
            break;
        case Sequence::IniEditedBetweenConversations:
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 10)));
            Add(steps, StepOf(Kind::CloseDialogue));
            if (Chance(50)) Add(steps, SteadyUpdates(Pick(1, 40)));
            Add(steps, EditIni({EditOf(PickEditedKey(false)), EditOf(NumberKey())}));
            if (Chance(50)) Add(steps, SteadyUpdates(Pick(1, 20)));
            Add(steps, StepOf(Kind::OpenDialogue));
            break;
        case Sequence::IniEditedDuringConversation:
            Add(steps, IntoTheBlend());
            Add(steps, EditIni({EditOf(PickEditedKey(false)), EditOf(NumberKey())}));
            // The conversation goes on with the settings it opened with.
            Add(steps, SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 20)));
            if (Chance(70)) Add(steps, StepOf(Kind::CloseDialogue));
            Add(steps, SteadyUpdates(Pick(1, 20)));
            Add(steps, StepOf(Kind::OpenDialogue));
            break;
        case Sequence::ConsoleChangeThenIniEditOfAnotherKey: {
            const sim::SettingKey consoleKey = PickEditedKey(false);
            sim::SettingKey editKey = NumberKey();
            if (editKey == consoleKey) editKey = editKey == sim::SettingKey::Fov2 ? sim::SettingKey::Fov3 : sim::SettingKey::Fov2;
            Add(steps, Console(sim::NameOf(consoleKey), PickConsoleValue(consoleKey)));
            if (Chance(50)) Add(steps, SteadyUpdates(Pick(1, 20)));
            Add(steps, EditIni({EditOf(editKey)}));
            // Now and then a console change after the edit as well: the
            // edit is still taken up.
            if (Chance(40)) Add(steps, ConsoleChange());
            OpenAgain(steps);
            break;
        }
        case Sequence::IniEditTakenAtOpeningWithoutSpeaker:
            Add(steps, Chance(70) ? IntoTheBlend() : SteadyUpdates(Pick(1, m_settings.BlendUpdates() + 20)));
            Add(steps, EditIni({EditOf(PickEditedKey(false)), EditOf(PickEditedKey(false))}));
            Add(steps, OpeningThatFindsNoOne());
            break;
        case Sequence::UnsavedConsoleChangeThenIniEdit: {
            const sim::SettingKey key = NumberKey();
            Step change = Console(sim::NameOf(key), PickConsoleValue(key));
            change.iniHeld = true;
            Add(steps, change);
            if (Chance(50)) Add(steps, SteadyUpdates(Pick(1, 20)));
            // Now and then an edit of another key first: the change holds.
            if (Chance(40)) {
                Add(steps, EditIni({EditOf(key == sim::SettingKey::Fov2 ? sim::SettingKey::Fov3 : sim::SettingKey::Fov2)}));
                OpenAgain(steps);
            }
            Add(steps, EditIni({EditOf(key)}));
            OpenAgain(steps);
            break;
        }
        case Sequence::IniEditRefused:
            Add(steps, EditIni({RefusedEdit(PickEditedKey()), EditOf(NumberKey())}));
            OpenAgain(steps);
            break;
        case Sequence::IniKeyVanished:
            Add(steps, EditIni({VanishedKey(PickEditedKey()), EditOf(NumberKey())}));
            OpenAgain(steps);
            break;
        case Sequence::IniEmptied:
            Add(steps, EmptyIni());
            OpenAgain(steps);
            break;
        case Sequence::RestrictedFirstEndTestOnEasedRamp: break;  // every seed's scenes play it
        case Sequence::IniEditOfLegacyHook: {
            static constexpr const char* kHookTexts[] = {"0", "1", "0 ; the old hook", "1.0"};
            Add(steps, EditIni({IniEdit{"bLegacyHook", OneOf(kHookTexts)}}));
            OpenAgain(steps);
            break;
        }
        case Sequence::Count: break;
        }
        // Now and then the rest of the conversation (or of the blend back) in
        // another view or with the player's turning restricted.
        if (Chance(30)) Add(steps, StepOf(Kind::CloseDialogue));
        if (Chance(40)) Add(steps, AnyView());
        if (Chance(40)) Add(steps, Chance(50) ? Restricted() : StepOf(Kind::PlayerState));
        if (Chance(25)) Add(steps, Console("bEasedMotion", Pick(0, 1)));
        Add(steps, SteadyUpdates(m_settings.BlendUpdates() + Pick(1, 30)));
    }


    // --- Scenes: every named state in every cell, by construction ---------------------------

    // A scene brings about one state the README names (reach.h, Named) in one
    // cell of view, pace and curve, whatever the random weights.
    struct Scene {
        player::Named state;
        player::CellView view;
        player::Pace pace;
        player::Curve curve;
        // On the restricted first-person path: the pitch faced and the yaw
        // offset's part just above the end test's bound, where only a step
        // scaled to the 60 Hz pace tells that the turn goes on.
        bool yawPartNearTheBound = false;
    };

    // The scenes of a seed: the cells of the named-state table that can be
    // reached, dealt out in turn over the fixed seeds (a seed beyond them
    // plays those of the fixed seed it falls on, counted round), and one
    // restricted first-person turn whose end the end test weighs on the
    // eased ramp, at a drawn pace. At sixty hertz a scene per update is
    // also played in time: the pace is the run's.
    std::vector<Scene> ScenesOf(unsigned seed)
    {
        using namespace player;
        const unsigned seeds = m_sixtyHertz ? kFixedSixtyHertzSeeds : kFixedSeeds;
        const int paces = m_sixtyHertz ? 1 : kPaces;
        std::vector<Scene> scenes;
        unsigned cell = 0;
        for (int state = 0; state < kNamed; ++state) {
            for (int view = 0; view < kViews; ++view) {
                for (int pace = 0; pace < paces; ++pace) {
                    for (int curve = 0; curve < kCurves; ++curve) {
                        const Scene scene{static_cast<Named>(state), static_cast<CellView>(view), static_cast<Pace>(pace),
                                          static_cast<Curve>(curve)};
                        if (UnreachableBecause(scene.state, scene.view, scene.pace, scene.curve, m_sixtyHertz) != nullptr) continue;
                        if (cell++ % seeds == (seed + seeds - 1) % seeds) scenes.push_back(scene);
                    }
                }
            }
        }
        scenes.push_back(Scene{Named::EndTestOnTheRamp, CellView::RestrictedFirst, static_cast<Pace>(Pick(0, paces - 1)),
                               Curve::Eased, true});
        std::shuffle(scenes.begin(), scenes.end(), m_random);
        return scenes;
    }

    // The seed's scenes, one after another, toward a speaker of their own.
    void AddScenes(std::vector<Step>& steps, unsigned seed)
    {
        Add(steps, CameraIn(OneOf({0, 9})));
        Add(steps, Unrestricted());
        PlaceSceneSpeaker(steps, SceneSpeaker());
        m_scenesAdded = true;
        for (const Scene& scene : ScenesOf(seed)) AddScene(steps, scene);
        m_sceneInterval = 0.0;
        // And two sequences of the list, dealt out over the seeds the same way.
        for (int half = 0; half < 2; ++half) {
            AddSequence(steps, static_cast<Sequence>((seed - 1 + half * (kSequences / 2)) % kSequences));
        }
    }

    void PlaceSceneSpeaker(std::vector<Step>& steps, const Speaker& speaker)
    {
        Step place = StepOf(Kind::PlaceSpeaker);
        place.speaker = speaker;
        Add(steps, place);
        m_sceneSpeaker = speaker;
    }

    // A speaker the turn can face in every view: far enough that the pitch
    // toward its point from either camera stays well within any the game
    // allows, its model staying, its point its race's node.
    Speaker SceneSpeaker()
    {
        Speaker speaker = PlainSpeaker();
        speaker.node = NodeKind::RaceNode;
        speaker.raceKind = RaceKind::Listed;
        speaker.distance = PickFloat(500.0f, 800.0f);
        speaker.rise = PickFloat(-20.0f, 20.0f);
        speaker.nodeHeight = PickFloat(60.0f, 160.0f);
        speaker.boxBottom = 0.0f;
        speaker.boxTop = PickFloat(80.0f, 200.0f);
        return speaker;
    }

    // The speaker a scene's state needs in place of the scenes' own, where
    // it needs one: named by the secondary handle, looked at three quarters
    // up its bounding box, or at a point that is no finite number.
    bool SpeakerOfItsOwn(player::Named state, Speaker* speaker)
    {
        using player::Named;
        *speaker = SceneSpeaker();
        switch (state) {
        case Named::SpeakerByTheSecondaryHandle:
            speaker->route = OneOf({Route::SecondaryAfterEmptyPrimary, Route::SecondaryAfterInvalidPrimary,
                                    Route::SecondaryAfterUnresolvedPrimary});
            return true;
        case Named::PointFromTheBoundingBox: WithoutItsRaceNode(speaker); return true;
        case Named::PointOrAnglesNotFinite:
            if (Chance(30)) {
                speaker->oddity = Oddity::NaNNode;
                return true;
            }
            WithoutItsRaceNode(speaker);
            speaker->oddity = OneOf({Oddity::NaNPosition, Oddity::InfinitePosition});
            return true;
        default: return false;
        }
    }

    void WithoutItsRaceNode(Speaker* speaker)
    {
        switch (Pick(0, 3)) {
        case 0: speaker->raceKind = RaceKind::NoRace; break;
        case 1: speaker->raceKind = RaceKind::NoRaceData; break;
        case 2: speaker->node = NodeKind::OtherNode; break;
        default: speaker->node = NodeKind::NoNode; break;
        }
    }

    Step SceneSpeakerWalks(Oddity oddity)
    {
        Step walk = StepOf(Kind::MoveSpeaker);
        walk.speaker = m_sceneSpeaker;
        walk.speaker.oddity = oddity;
        return walk;
    }

    // Seconds between two updates at a pace (reach.h).
    double IntervalOf(player::Pace pace)
    {
        if (m_sixtyHertz) return kSixtieth;
        switch (pace) {
        case player::Pace::PerUpdate: return OneOf({1.0 / 30, kSixtieth, 1.0 / 144});
        case player::Pace::InTimeFast: return OneOf({1.0 / 120, 1.0 / 144});
        case player::Pace::InTimeNearSixty: return OneOf({kSixtieth, 1.0 / 50, 1.0 / 45});
        case player::Pace::InTimeSlow:
        case player::Pace::Count: break;
        }
        return OneOf({1.0 / 30, 1.0 / 20});
    }

    Step CameraIn(int state)
    {
        Step step = StepOf(Kind::SwitchCamera);
        step.cameraState = state;
        return step;
    }
    Step Unrestricted() { return StepOf(Kind::PlayerState); }

    // The game puts the camera into the scene's view (restricting the
    // player's turning or not); `counted`: a state the dialogue events count in.
    void IntoView(std::vector<Step>& steps, player::CellView view, bool counted = false)
    {
        using player::CellView;
        const bool restricted = view == CellView::RestrictedFirst || view == CellView::RestrictedThird;
        const int state = view == CellView::First || view == CellView::RestrictedFirst   ? 0
                          : view == CellView::Third || view == CellView::RestrictedThird ? 9
                          : counted                                                      ? OneOf({0, 9})
                                                                                         : OneOf({3, 5, 11, -1});
        Add(steps, CameraIn(state));
        Add(steps, restricted ? Restricted() : Unrestricted());
    }

    // Updates to a moment within the blend the scene's opening started,
    // before its last update (none now and then: right at the opening).
    void IntoTheSceneBlend(std::vector<Step>& steps)
    {
        const double frames = m_settings.inTime ? m_sceneInterval * 60.0 : 1.0;
        const int most = std::max(1, static_cast<int>((m_settings.BlendUpdates() - 1) / frames));
        const int count = Pick(0, most);
        if (count > 0) Add(steps, SceneUpdates(count));
    }

    // `event` within the scene's blend, and a few updates after it.
    void InTheSceneBlend(std::vector<Step>& steps, const Step& event)
    {
        IntoTheSceneBlend(steps);
        Add(steps, event);
        Add(steps, SteadyUpdates(Pick(1, 10)));
    }

    // `count` updates at the scene's pace, each first-person turn carried out at once.
    Step SceneUpdates(int count, double interval = 0.0)
    {
        Step step = Updates(count, interval > 0.0 ? interval : m_sceneInterval);
        step.controller = Controller{};
        step.backgroundUpdate = false;
        return step;
    }

    // An offset from facing the speaker for a turn whose step at the 60 Hz
    // pace comes to about 0.0005 (the end test's bound) and less.
    float NearlyFacing() { return static_cast<float>(m_settings.TurnDivisor()) * PickFloat(-0.0007f, 0.0007f); }

    // The reference heading along the speaker's point, within the end
    // test's bound: on the restricted path the yaw part of a step is a share
    // of that fixed difference and never shrinks, so the turn can end only so.
    Step ReferenceHeadingWithinTheBound()
    {
        Step reference = ReferenceHeading(true);
        reference.heading = static_cast<float>(m_settings.TurnDivisor()) * PickFloat(-0.0004f, 0.0004f);
        return reference;
    }

    // The blend's updates, then enough for the turn to end, which the player
    // checks to end in time (only after the blend). In first person, and on
    // the straight curve in any view, the game's controller carries out only
    // a share of each first-person step, and sometimes runs after every
    // second update only; at the paces of odd number the game updates a
    // second camera state beside the current one (the table-slot hook; not
    // at sixty hertz, where one update comes every sixtieth of a second).
    void UntilFacedAfterTheBlend(std::vector<Step>& steps, const Scene& scene)
    {
        // The scenes' speaker is mostly faced already: the player looks away
        // first, so that the turn outlasts the blend.
        const bool restricted = scene.view == player::CellView::RestrictedFirst || scene.view == player::CellView::RestrictedThird;
        if (!restricted) {
            Step away = StepOf(Kind::TurnPlayer);
            away.fromSpeaker = true;
            away.heading = (Chance(50) ? 1.0f : -1.0f) * PickFloat(0.6f, 2.5f);
            away.pitch = PickFloat(-0.3f, 0.3f);
            Add(steps, away);
        }
        Add(steps, SteadyUpdates(m_settings.BlendUpdates() + 2));
        Controller game;
        if (scene.curve == player::Curve::Straight || scene.view == player::CellView::First) {
            game.share = PickFloat(0.5f, 0.9f);
            game.every = Pick(1, 2);
        }
        const bool secondState = !m_sixtyHertz && static_cast<int>(scene.pace) % 2 == 1;
        Add(steps, UntilFaced(false, game, secondState));
    }

    void AddScene(std::vector<Step>& steps, const Scene& scene)
    {
        using player::Named;
        m_sceneInterval = IntervalOf(scene.pace);
        const bool inTime = scene.pace != player::Pace::PerUpdate;
        const bool eased = scene.curve == player::Curve::Eased;
        // The settings the state needs, a switch made from the other value.
        // The end test on the ramp: a blend that ends within it (6 to 12
        // frames; 6 or 7 where the ramp's step is to be at most half the pace's).
        const int speed = scene.yawPartNearTheBound ? Pick(100, 120) : scene.state == Named::EndTestOnTheRamp ? Pick(100, 200)
                                                                                                           : Pick(100, 400);
        Add(steps, Console("fCameraSpeed", speed));
        if (!m_sixtyHertz) Add(steps, Console("bFrameRateIndependent", (scene.state == Named::InTimeSwitchedDuringBlend) != inTime));
        const bool easedSwitch = scene.state == Named::EasedSwitchedOnTheRamp || scene.state == Named::EasedSwitchedDuringBlend;
        Add(steps, Console("bEasedMotion", easedSwitch != eased));
        const bool lockOff = scene.state == Named::EndTestEndsTheTurn || scene.state == Named::EndTestOnTheRamp ||
                             scene.state == Named::LockOnSwitchedOnAfterTheEnd || scene.state == Named::LookFlagGameValue;
        Add(steps, Console("bLockOn", lockOff ? 0 : 1));
        Add(steps, Console("bForceFirstPerson", Pick(0, 1)));
        const bool openingIsTheState = scene.state == Named::OpeningFindsNoOneWhileTurning ||
                                       scene.state == Named::IniEditTakenUpAtOpening ||
                                       scene.state == Named::SpeakerByTheSecondaryHandle ||
                                       scene.state == Named::DistanceNoNumber || scene.state == Named::DistanceOnABandEdge;
        IntoView(steps, openingIsTheState ? scene.view : Chance(50) ? player::CellView::First : player::CellView::Third, true);
        Speaker ownSpeaker;
        const bool speakerOfItsOwn = SpeakerOfItsOwn(scene.state, &ownSpeaker);
        if (speakerOfItsOwn) PlaceSceneSpeaker(steps, ownSpeaker);
        if (scene.state == Named::DistanceNoNumber) Add(steps, SceneSpeakerWalks(Oddity::NaNPosition));
        if (scene.state == Named::DistanceOnABandEdge) {
            Step spot = StepOf(Kind::MovePlayer);
            spot.wholeNumbered = true;
            Add(steps, spot);
            Step walk = SceneSpeakerWalks(Oddity::None);
            walk.speaker.distance = sim::FarEdgeOf(Pick(sim::kFirstBand, sim::kFifthBand));
            walk.speaker.straightAhead = true;
            Add(steps, walk);
        }
        Add(steps, StepOf(Kind::ReloadModel));
        Add(steps, StepOf(Kind::OpenDialogue));
        IntoView(steps, scene.view);
        const int blend = m_settings.BlendUpdates();
        switch (scene.state) {
        case Named::OpeningFindsNoOneWhileTurning:
            Add(steps, SteadyUpdates(Pick(1, blend + 10)));
            Add(steps, OpeningThatFindsNoOne());
            Add(steps, SteadyUpdates(Pick(3, 20)));
            break;
        case Named::TurnStandsStill:
            Add(steps, SteadyUpdates(blend + Pick(1, 5)));
            if (scene.view == player::CellView::Other) Add(steps, CameraIn(OneOf({0, 9})));
            Add(steps, OpeningThatFindsNoOne());
            IntoView(steps, scene.view);
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        case Named::PointLostAndFoundOnTheRamp:
            Add(steps, StepOf(Kind::UnloadModel));
            Add(steps, SceneUpdates(1));
            Add(steps, StepOf(Kind::ReloadModel));
            Add(steps, SceneUpdates(Pick(1, 3)));
            break;
        case Named::YawOffsetPastItsRange: {
            // The reference heading far from the speaker's: the offset grows
            // by a share of that difference at every step until it passes 1.56.
            Step reference = ReferenceHeading(true);
            reference.heading = (Chance(50) ? 1.0f : -1.0f) * PickFloat(2.0f, 2.8f);
            Add(steps, reference);
            Add(steps, SteadyUpdates(2 * static_cast<int>(m_settings.TurnDivisor()) + 25));
            break;
        }
        case Named::EndTestEndsTheTurn:
        case Named::EndTestOnTheRamp: {
            // Nearly facing the speaker (on the restricted path, the reference
            // heading nearly along it), so that the end test decides early.
            if (scene.state == Named::EndTestOnTheRamp) {
                Step look = StepOf(Kind::TurnPlayer);
                look.fromSpeaker = true;
                look.heading = NearlyFacing();
                look.pitch = scene.yawPartNearTheBound ? NearlyFacing() / 7.0f : NearlyFacing();
                Add(steps, look);
            }
            if (scene.yawPartNearTheBound) {
                // Within the offset's range, where an earlier turn may have left it past.
                Step offset = StepOf(Kind::YawOffset);
                offset.heading = PickFloat(-1.0f, 1.0f);
                Add(steps, offset);
            }
            Step reference = ReferenceHeadingWithinTheBound();
            const float k = static_cast<float>(m_settings.TurnDivisor());
            if (scene.yawPartNearTheBound) reference.heading = (Chance(50) ? k : -k) * PickFloat(0.00055f, 0.0012f);
            Add(steps, reference);
            if (scene.state == Named::EndTestOnTheRamp) Add(steps, SteadyUpdates(blend + 20));
            else UntilFacedAfterTheBlend(steps, scene);
            break;
        }
        case Named::EndedAfterLockOnSwitchedOff:
            Add(steps, SteadyUpdates(Pick(1, blend + 20)));
            Add(steps, ReferenceHeadingWithinTheBound());
            Add(steps, Console("bLockOn", 0));
            Add(steps, UntilFaced());
            break;
        case Named::LockOnSwitchedOnAfterTheEnd:
            Add(steps, ReferenceHeadingWithinTheBound());
            Add(steps, UntilFaced());
            Add(steps, Console("bLockOn", 1));
            Add(steps, SteadyUpdates(Pick(1, 20)));
            break;
        case Named::GameWritesFovDuringBlend: InTheSceneBlend(steps, GameWritesFov()); break;
        case Named::FovTakenWithinRange:
        case Named::FovNoNumber:
        case Named::FovResetMenuDuringBlend: {
            constexpr float kInfinity = std::numeric_limits<float>::infinity();
            constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
            Step defaults = StepOf(Kind::GameDefaults);
            defaults.fov[0] = scene.state == Named::FovTakenWithinRange ? OneOf({0.0f, 0.5f, -5.0f, 179.5f, 200.0f})
                              : scene.state == Named::FovNoNumber      ? OneOf({kNaN, kInfinity, -kInfinity})
                                                                       : PickDefault();
            defaults.fov[1] = Chance(50) ? defaults.fov[0] : PickDefault();
            IntoTheSceneBlend(steps);
            Add(steps, defaults);
            Step menu = StepOf(Kind::FovResetMenu);
            Add(steps, menu);
            Add(steps, SteadyUpdates(Pick(1, 10)));
            menu.opening = false;
            Add(steps, menu);
            break;
        }
        case Named::InTimeSwitchedDuringBlend: InTheSceneBlend(steps, Console("bFrameRateIndependent", inTime)); break;
        case Named::EasedSwitchedOnTheRamp:
            if (Chance(70)) Add(steps, SceneUpdates(1));
            Add(steps, Console("bEasedMotion", eased));
            Add(steps, SteadyUpdates(Pick(1, 20)));
            break;
        case Named::EasedSwitchedDuringBlend: InTheSceneBlend(steps, Console("bEasedMotion", eased)); break;
        case Named::PauseLongerThanCounted:
            IntoTheSceneBlend(steps);
            Add(steps, SceneUpdates(1, PickFloat(0.07f, 2.0f)));
            break;
        case Named::CloseWhileTurning:
            Add(steps, SteadyUpdates(Pick(1, blend + 20)));
            Add(steps, StepOf(Kind::CloseDialogue));
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        case Named::OpeningDuringBlendBack:
            Add(steps, SteadyUpdates(Pick(1, blend + 20)));
            Add(steps, StepOf(Kind::CloseDialogue));
            IntoView(steps, scene.view);  // back from third person, where the talk began there
            IntoTheSceneBlend(steps);
            Add(steps, StepOf(Kind::OpenDialogue));
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        case Named::IniEditTakenUpAtOpening: {
            Add(steps, SteadyUpdates(Pick(1, 20)));
            // A text no earlier save had: a number with a comment of its own.
            const sim::SettingKey key = NumberKey();
            const int value = key == sim::SettingKey::CameraSpeed ? Pick(100, 400) : Pick(20, 100);
            Add(steps, EditIni({IniEdit{sim::NameOf(key), std::to_string(value) + " ; scene " + std::to_string(++m_sceneEdits)}}));
            if (Chance(50)) {
                Add(steps, StepOf(Kind::CloseDialogue));
                IntoView(steps, scene.view);
                Add(steps, SteadyUpdates(Pick(1, 10)));
            }
            Add(steps, StepOf(Kind::OpenDialogue));
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        }
        case Named::CloseAfterOpeningFoundNoOne:
            // Mostly while the blend runs, the turn riding along on it.
            IntoTheSceneBlend(steps);
            Add(steps, OpeningThatFindsNoOne());
            if (Chance(70)) Add(steps, SceneUpdates(Pick(1, 3)));
            Add(steps, StepOf(Kind::CloseDialogue));
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        case Named::OpeningNotCounted:
        case Named::CloseNotCounted: {
            IntoTheSceneBlend(steps);
            Step event = StepOf(scene.state == Named::OpeningNotCounted ? Kind::OpenDialogue : Kind::CloseDialogue);
            // In another camera state no event counts; in first or third
            // person the game's dialogue-skip tests hold.
            event.hindrance = scene.view == player::CellView::Other && Chance(50)
                                  ? Hindrance::None
                                  : OneOf({Hindrance::SkipByte, Hindrance::PlayerSkipTest});
            Add(steps, event);
            Add(steps, SteadyUpdates(Pick(1, 10)));
            break;
        }
        case Named::NoPointModelNotLoaded:
            if (Chance(50)) Add(steps, SceneUpdates(Pick(1, 5)));
            Add(steps, StepOf(Kind::UnloadModel));
            Add(steps, SceneUpdates(Pick(1, 5)));
            break;
        case Named::LookFlagHeldBack:
        case Named::LookFlagGameValue: {
            Step updates = SceneUpdates(Pick(1, 10));
            updates.lookStores = Pick(1, 3);
            Add(steps, updates);
            break;
        }
        case Named::SpeakerByTheSecondaryHandle:
        case Named::DistanceNoNumber:
        case Named::DistanceOnABandEdge:
        case Named::PointFromTheRaceNode:
        case Named::PointFromTheBoundingBox:
        case Named::PointOrAnglesNotFinite: Add(steps, SceneUpdates(Pick(1, 10))); break;
        case Named::Count: break;
        }
        // The scene ends with a close and its blend back, in the scene's view.
        Add(steps, CameraIn(OneOf({0, 9})));
        Add(steps, Unrestricted());
        Add(steps, StepOf(Kind::ReloadModel));
        Add(steps, StepOf(Kind::CloseDialogue));
        IntoView(steps, scene.view);
        Add(steps, SteadyUpdates(m_settings.BlendUpdates() + 2));
        // The scenes after go on toward a speaker of their own kind.
        if (speakerOfItsOwn) PlaceSceneSpeaker(steps, SceneSpeaker());
        if (scene.state == Named::DistanceNoNumber || scene.state == Named::DistanceOnABandEdge) {
            Add(steps, SceneSpeakerWalks(Oddity::None));
        }
    }

    bool SpeakerLeft() const { return m_placed < kMostSpeakers - (m_scenesAdded ? 0 : 1); }

    // --- Edits of Calveth.ini -----------------------------------------------------------------

    // A key the player may edit (at sixty hertz bFrameRateIndependent stays
    // as the run sets it).
    sim::SettingKey PickEditedKey(bool legacyHook = true)
    {
        auto key = static_cast<sim::SettingKey>(Pick(0, sim::kSettingKeyCount - 1));
        if ((m_sixtyHertz && key == sim::SettingKey::FrameRateIndependent) ||
            (!legacyHook && key == sim::SettingKey::LegacyHook)) {
            key = sim::SettingKey::CameraSpeed;
        }
        return key;
    }

    // A key whose value is a number: its new text always differs from the
    // one the console writes ("700.000000").
    sim::SettingKey NumberKey()
    {
        return OneOf({sim::SettingKey::CameraSpeed, sim::SettingKey::Fov1, sim::SettingKey::Fov2, sim::SettingKey::Fov3,
                      sim::SettingKey::Fov4, sim::SettingKey::Fov5, sim::SettingKey::Fov6});
    }

    // A value text that states a number, as a player types it: now and then
    // with a fraction, a sign, a comment behind it, or beyond 32 bits.
    std::string NumberText(sim::SettingKey key)
    {
        const std::string text = std::to_string(key == sim::SettingKey::LegacyHook ? Pick(0, 1) : PickConsoleValue(key));
        switch (Pick(0, 9)) {
        case 0: return text + ".75";
        case 1: return text + " ; tuned";
        case 2: return text[0] == '-' ? text : "+" + text;
        case 3: return Chance(50) ? "4294967276" : "-99999999999";
        default: return text;
        }
    }

    IniEdit EditOf(sim::SettingKey key) { return IniEdit{sim::NameOf(key), NumberText(key)}; }
    IniEdit RefusedEdit(sim::SettingKey key)
    {
        static constexpr const char* kNoNumber[] = {"wide", "abc", "-", ".5", "x5"};
        return IniEdit{sim::NameOf(key), OneOf(kNoNumber)};
    }
    IniEdit VanishedKey(sim::SettingKey key) { return IniEdit{sim::NameOf(key), "", true}; }

    Step EditIni(std::vector<IniEdit> edits)
    {
        Step step = StepOf(Kind::EditIni);
        step.iniEdits = std::move(edits);
        return step;
    }

    Step EmptyIni()
    {
        Step step = StepOf(Kind::EditIni);
        step.emptyFile = true;
        return step;
    }

    // Any edit, between or during conversations: one to three keys, now and
    // then a text that states no number, a key gone or its value emptied, or
    // the whole file emptied.
    Step AnyIniEdit()
    {
        if (Chance(8)) return EmptyIni();
        std::vector<IniEdit> edits;
        for (int n = Pick(1, 3); n > 0; --n) {
            const sim::SettingKey key = PickEditedKey();
            const int roll = Pick(1, 100);
            if (roll <= 10) edits.push_back(RefusedEdit(key));
            else if (roll <= 20) edits.push_back(VanishedKey(key));
            else if (roll <= 25) edits.push_back(IniEdit{sim::NameOf(key), ""});
            else edits.push_back(EditOf(key));
        }
        return EditIni(edits);
    }

    // An opening that takes up what the file says: now and then after a
    // close (and the conversation's updates before it).
    void OpenAgain(std::vector<Step>& steps)
    {
        if (Chance(60)) {
            Add(steps, SteadyUpdates(Pick(1, 20)));
            Add(steps, StepOf(Kind::CloseDialogue));
            Add(steps, SteadyUpdates(Pick(1, 20)));
        }
        Add(steps, StepOf(Kind::OpenDialogue));
    }

    // The game puts the camera into any state, or none.
    Step AnyView()
    {
        Step step = StepOf(Kind::SwitchCamera);
        step.cameraState = OneOf({0, 9, 3, 5, 11, -1});
        return step;
    }

    // An opening the game counts that finds no actor to talk to.
    Step OpeningThatFindsNoOne()
    {
        Step step = StepOf(Kind::OpenDialogue);
        step.hindrance = OneOf({Hindrance::NoSpeakerHandles, Hindrance::NotAnActor});
        return step;
    }

    // The player's turning restricted (a bit of 0x3C000 in state word 1).
    Step Restricted()
    {
        Step step = StepOf(Kind::PlayerState);
        step.stateWord1 = 0x4000u << Pick(0, 3);
        step.stateWord2 = OneOf({0x00u, 0x20u, 0x60u, 0xE0u});
        return step;
    }

    // After the opening, the view a restricted turn takes its path in: first
    // or third person (which bForceFirstPerson may have left), now and then
    // another state.
    Step RestrictedView()
    {
        Step step = StepOf(Kind::SwitchCamera);
        step.cameraState = Chance(70) ? OneOf({0, 9}) : OneOf({3, 5, 11, -1});
        return step;
    }

    // A console change of every key of the settings table, in a random order.
    void AddConsoleChanges(std::vector<Step>& steps)
    {
        int order[sim::kSettingKeyCount];
        for (int i = 0; i < sim::kSettingKeyCount; ++i) order[i] = i;
        std::shuffle(order, order + sim::kSettingKeyCount, m_random);
        for (int i : order) {
            const auto key = static_cast<sim::SettingKey>(i);
            if (m_sixtyHertz && key == sim::SettingKey::FrameRateIndependent) continue;
            Add(steps, Console(sim::NameOf(key), PickConsoleValue(key)));
        }
    }

    // The band of the last speaker placed, as the generator placed it; the
    // game's distance may differ (the player walks, the speaker's rise).
    int BandOfLastSpeaker() const { return sim::BandOf(m_lastDistance); }

    Step TurnPlayer()
    {
        Step step;
        step.kind = Kind::TurnPlayer;
        step.heading = PickFloat(-7.0f, 13.0f);
        step.pitch = PickFloat(-1.4f, 1.4f);
        return step;
    }

    // The player camera's reference heading: anywhere, or (fromSpeaker)
    // within a few thousandths of a radian of the speaker's direction.
    Step ReferenceHeading(bool fromSpeaker)
    {
        Step step = StepOf(Kind::ReferenceHeading);
        step.fromSpeaker = fromSpeaker;
        step.heading = fromSpeaker ? PickFloat(-0.004f, 0.004f) : PickFloat(-3.1415927f, 6.2831855f);
        return step;
    }

    Step GameWritesFov()
    {
        Step step = StepOf(Kind::GameWritesFov);
        step.fov[0] = PickFloat(20.0f, 130.0f);
        step.fov[1] = Chance(50) ? step.fov[0] : PickFloat(20.0f, 130.0f);
        return step;
    }

    // What the game is free to do that the camera must follow: the player
    // walks, the camera orbits, the game writes the FOV or changes its
    // defaults, a speaker's model unloads.
    Step GameFreedom()
    {
        Step step;
        switch (Pick(0, 5)) {
        case 5: return ReferenceHeading(Chance(50));
        case 0:
            step.kind = Kind::MovePlayer;
            step.place = {PickFloat(-60.0f, 60.0f), PickFloat(-60.0f, 60.0f), PickFloat(-10.0f, 10.0f)};
            return step;
        case 1:
            step.kind = Kind::MoveCamera;
            step.place = {PickFloat(-150.0f, 150.0f), PickFloat(-150.0f, 150.0f), PickFloat(0.0f, 200.0f)};
            return step;
        case 2: return GameWritesFov();
        case 3:
            step.kind = Kind::GameDefaults;
            step.fov[0] = PickDefault();
            step.fov[1] = Chance(30) ? step.fov[0] : PickDefault();
            return step;
        default:
            if (m_placed == 0 || m_speakerUnloaded) return TurnPlayer();
            step.kind = Kind::UnloadModel;
            return step;
        }
    }

    static constexpr int kSequences = static_cast<int>(Sequence::Count);
    static constexpr double kSixtieth = 1.0 / 60;
    static constexpr int kMostSteadyUpdates = 1200;
    // Of the steps of an episode, this share begins a sequence of the list.
    static constexpr int kSequencePercent = 16;
    // Of the other steps, this share is an edit of Calveth.ini.
    static constexpr int kIniEditPercent = 3;

    std::mt19937 m_random;
    const bool m_sixtyHertz;
    int m_placed = 0;
    bool m_speakerUnloaded = false;
    bool m_modelUnloaded = false;
    bool m_closedSinceOpen = false;
    bool m_iniEdited = false;
    float m_lastDistance = 0.0f;
    bool m_scenesAdded = false;  // the scenes' speaker placed (one of the pool is kept for it until then)
    double m_sceneInterval = 0.0;  // seconds between the updates of the scene being added
    int m_sceneEdits = 0;
    Speaker m_sceneSpeaker;  // the speaker the scenes turn toward, as placed
    // The settings as the episode's console commands leave them.
    sim::CameraSettings m_settings = sim::CameraSettings::Defaults();
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const char* RouteName(Route route)
{
    switch (route) {
    case Route::Primary: return "primary handle";
    case Route::SecondaryAfterEmptyPrimary: return "secondary handle (primary 0)";
    case Route::SecondaryAfterInvalidPrimary: return "secondary handle (primary invalid)";
    case Route::SecondaryAfterUnresolvedPrimary: return "secondary handle (primary unresolved)";
    }
    return "?";
}

const char* OddityName(Oddity oddity)
{
    switch (oddity) {
    case Oddity::None: return "";
    case Oddity::NaNPosition: return ", position NaN";
    case Oddity::InfinitePosition: return ", position x infinite";
    case Oddity::NaNNode: return ", node at NaN";
    case Oddity::FarAway: return ", 3e38 units away";
    }
    return "?";
}

std::string DescribeSpeaker(const Speaker& s)
{
    const char* node = s.node == NodeKind::RaceNode ? "its race's node" : s.node == NodeKind::OtherNode ? "another node" : "no node";
    const char* race = s.raceKind == RaceKind::Listed ? "" : s.raceKind == RaceKind::NoRace ? ", no race" : ", race without data";
    const std::string box = s.boxBottom != 0.0f || s.boxTop != 120.0f
                                ? Format(", bounding box %.1f to %.1f high", s.boxBottom, s.boxTop)
                                : std::string();
    const std::string root = !s.modelLoaded ? ", no 3D root"
                             : s.rootAnswers >= 0 ? Format(", its 3D root found %d more times", s.rootAnswers)
                                                  : std::string();
    return Format("%.3f units at bearing %.1f deg, %.1f above, race 0x%08X with %s %.1f high%s%s%s%s, %s", s.distance,
                  s.bearing * 180.0 / kPi, s.rise, kRaces[s.race].raceId, node, s.nodeHeight, race, box.c_str(),
                  root.c_str(), OddityName(s.oddity), RouteName(s.route));
}

const char* HindranceName(Hindrance hindrance)
{
    switch (hindrance) {
    case Hindrance::None: return "";
    case Hindrance::SkipByte: return " while the dialogue skip byte is set";
    case Hindrance::PlayerSkipTest: return " while the player's dialogue-skip test holds";
    case Hindrance::NoSpeakerHandles: return " with both speaker handles invalid";
    case Hindrance::NotAnActor: return " on a speaker that is no actor";
    }
    return "?";
}

}  // namespace

const char* SequenceName(Sequence sequence)
{
    switch (sequence) {
    case Sequence::OpenDuringBlendBack: return "opened during the blend back";
    case Sequence::OpenDuringOpeningBlend: return "opened during the opening blend";
    case Sequence::LockOnTurnedOff: return "bLockOn 1 -> 0 while talking";
    case Sequence::LockOnTurnedOn: return "bLockOn 0 -> 1 while talking";
    case Sequence::SpeedChanged: return "fCameraSpeed changed while talking";
    case Sequence::InTimeTurnedOn: return "bFrameRateIndependent 0 -> 1 while talking";
    case Sequence::InTimeTurnedOff: return "bFrameRateIndependent 1 -> 0 while talking";
    case Sequence::FovKeyOfTheBandChanged: return "the FOV key of the speaker's band changed while talking";
    case Sequence::CloseDuringTurn: return "closed while turning";
    case Sequence::ModelUnloadedWhileTalking: return "the speaker's model unloaded while talking";
    case Sequence::PauseLongerThanCounted: return "an update after a pause longer than 1/15 s";
    case Sequence::EasedTurnedOnDuringBlend: return "bEasedMotion 0 -> 1 during a blend";
    case Sequence::EasedTurnedOffDuringBlend: return "bEasedMotion 1 -> 0 during a blend";
    case Sequence::EasedTurnedOnOnTheRamp: return "bEasedMotion 0 -> 1 during the turn's ramp";
    case Sequence::EasedTurnedOffOnTheRamp: return "bEasedMotion 1 -> 0 during the turn's ramp";
    case Sequence::OpenWithoutSpeakerWhileTurningEased: return "an opening finding no one while turning, bEasedMotion on";
    case Sequence::RestrictedTurnEndedInTime: return "a restricted turn in time ended (bLockOn 0)";
    case Sequence::SettingChangedOnTheRamp: return "a setting changed on the turn's ramp";
    case Sequence::SettingChangedWhileHeld: return "a setting changed while the turn stands still";
    case Sequence::SettingChangedDuringRestrictedTurn: return "a setting changed during a restricted turn";
    case Sequence::PointLostAndFoundOnTheRamp: return "the look-at point lost and found again on the ramp";
    case Sequence::GameWritesFovDuringEasedBlendInTime: return "the game wrote the FOV during an eased blend in time";
    case Sequence::IniEditedBetweenConversations: return "Calveth.ini edited between conversations, applied at the next opening";
    case Sequence::IniEditedDuringConversation: return "Calveth.ini edited while talking, applied at the next opening";
    case Sequence::ConsoleChangeThenIniEditOfAnotherKey: return "a console change, then an edit of another key in Calveth.ini";
    case Sequence::IniEditTakenAtOpeningWithoutSpeaker: return "an edit of Calveth.ini applied by an opening finding no one";
    case Sequence::UnsavedConsoleChangeThenIniEdit: return "a console change not saved, then an edit of that key in Calveth.ini";
    case Sequence::IniEditRefused: return "a text in Calveth.ini that states no number";
    case Sequence::IniKeyVanished: return "a key gone from Calveth.ini";
    case Sequence::IniEmptied: return "Calveth.ini saved with no key";
    case Sequence::IniEditOfLegacyHook: return "bLegacyHook edited in Calveth.ini";
    case Sequence::RestrictedFirstEndTestOnEasedRamp:
        return "the end test on the eased ramp of a restricted first-person turn (bLockOn 0)";
    case Sequence::Count: break;
    }
    return "?";
}

Episode Generate(unsigned seed, bool sixtyHertz)
{
    return Generator(seed, sixtyHertz).Run(seed);
}

std::string Describe(const Step& step)
{
    switch (step.kind) {
    case Kind::PlaceSpeaker: return "place a speaker " + DescribeSpeaker(step.speaker);
    case Kind::OpenDialogue: return std::string("open the dialogue menu") + HindranceName(step.hindrance);
    case Kind::CloseDialogue: return std::string("close the dialogue menu") + HindranceName(step.hindrance);
    case Kind::FovResetMenu: return step.opening ? "open the FOV-reset menu" : "close the FOV-reset menu";
    case Kind::OtherMenu: return step.opening ? "open another menu" : "close another menu";
    case Kind::SwitchCamera:
        return step.cameraState < 0 ? "the game leaves the camera in no state"
                                    : Format("the game switches the camera to state %d", step.cameraState);
    case Kind::UnloadSpeaker: return "the game unloads the last speaker";
    case Kind::UnloadModel: return "the last speaker's model unloads";
    case Kind::ReloadModel: return "the last speaker's model is loaded again";
    case Kind::MovePlayer:
        if (step.wholeNumbered) return "the player walks to the whole-numbered spot nearest, and both cameras with them";
        return Format("the player walks by (%.3f, %.3f, %.3f), and both cameras with them", step.place.x, step.place.y,
                      step.place.z);
    case Kind::MoveCamera:
        return Format("the third-person camera moves to (%.3f, %.3f, %.3f) from the player", step.place.x, step.place.y,
                      step.place.z);
    case Kind::GameWritesFov: return Format("the game sets the FOV values to %.4f/%.4f", step.fov[0], step.fov[1]);
    case Kind::GameDefaults: return Format("the game's default FOV values become %.4f/%.4f", step.fov[0], step.fov[1]);
    case Kind::MoveSpeaker:
        if (step.speaker.straightAhead) {
            return Format("the speaker walks to %.3f units straight along +y from the player", step.speaker.distance);
        }
        return Format("the speaker walks to %.3f units at bearing %.1f deg, %.1f above%s", step.speaker.distance,
                      step.speaker.bearing * 180.0 / kPi, step.speaker.rise, OddityName(step.speaker.oddity));
    case Kind::TurnPlayer:
        return step.fromSpeaker
                   ? Format("the player looks %.6f in heading and %.6f in pitch off facing the speaker's point", step.heading,
                            step.pitch)
                   : Format("the player looks to heading %.4f, pitch %.4f", step.heading, step.pitch);
    case Kind::PlayerState:
        return Format("player state word 1 = 0x%X, word 2 = 0x%X", step.stateWord1, step.stateWord2);
    case Kind::ReferenceHeading:
        return step.fromSpeaker ? Format("the camera's reference heading turns to %.6f from the speaker's point", step.heading)
                                : Format("the camera's reference heading becomes %.4f", step.heading);
    case Kind::YawOffset: return Format("the game sets the first-person camera's yaw offset to %.4f", step.heading);
    case Kind::Console:
        return Format("sclvv %s %d%s", step.key.c_str(), step.value,
                      step.iniHeld ? ", while another program holds Calveth.ini and lets nobody write it" : "");
    case Kind::EditIni: {
        if (step.emptyFile) return "the player saves Calveth.ini empty";
        std::string text = "the player saves Calveth.ini with";
        for (const IniEdit& edit : step.iniEdits) {
            text += (&edit == &step.iniEdits.front() ? " " : ", ") +
                    (edit.vanish ? "no line " + edit.key : "\"" + edit.key + "=" + edit.text + "\"");
        }
        return text + ", the other lines as they are";
    }
    case Kind::Updates:
        return Format("%d camera update%s, %.4f s apart, %d look-flag store%s after each%s; the game carries out "
                      "%.0f%% of a waiting first-person turn after %s",
                      step.count, step.count == 1 ? "" : "s", step.interval, step.lookStores,
                      step.lookStores == 1 ? "" : "s",
                      step.backgroundUpdate ? ", another camera state's update beside each" : "",
                      step.controller.share * 100.0,
                      step.controller.every == 1 ? "each update" : Format("every %d updates", step.controller.every).c_str());
    }
    return "?";
}

std::string Describe(const Episode& episode, std::size_t upTo)
{
    const Start& start = episode.start;
    std::string text = Format("episode %u: camera in state %u, player at (%.1f, %.1f, %.1f) heading %.4f pitch %.4f, "
                              "FOV %.4f/%.4f, game defaults %.4f/%.4f\n",
                              episode.seed, start.scene.cameraState, start.scene.playerPosition.x,
                              start.scene.playerPosition.y, start.scene.playerPosition.z, start.scene.playerHeading,
                              start.scene.playerPitch, start.fov1, start.fov2, start.defaultFov1, start.defaultFov2);
    if (start.pitchLimit > 0.0f) text += Format("   the game keeps the pitch within +-%.4f\n", start.pitchLimit);
    if (start.headingFromMinusPi) text += "   the game keeps the heading in [-pi, pi)\n";
    text += "   settings:";
    for (const auto& [key, value] : start.settings) text += Format(" %s=%d", key.c_str(), value);
    text += "\n";
    for (std::size_t i = 0; i < episode.steps.size() && i < upTo; ++i) {
        text += Format("%4u. ", static_cast<unsigned>(i + 1)) + Describe(episode.steps[i]) + "\n";
    }
    return text;
}

}  // namespace episode

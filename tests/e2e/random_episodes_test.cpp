// Random episodes against invariants: seeded episodes of dialogue events,
// camera switches, console changes, speakers that move or unload, and runs
// of camera updates at any frame interval, played on the real plugin in the
// simulated game through either hook (and, by the second launcher, at
// either image base). After every update, checks that follow from the
// documented behaviour and hold whatever the order of events:
//
// - the game's own update runs exactly once, with the arguments the game
//   passed, and gets its result back;
// - no update allocates, and no look-flag store;
// - an update writes nothing but the FOV values and, while a speaker is set,
//   the fields the turn step owns (the player's heading and pitch, the
//   first-person turn record, the camera states' offsets), and nothing it
//   writes is non-finite;
// - the camera is where the reference model of the camera
//   (simgame/sim_camera_model.h), stepped beside the plugin, says it must be,
//   every value Calveth may write compared on every update (the warm-up
//   conversation before each episode included): each FOV value on the blend's
//   curve (a straight line, or with bEasedMotion the smoothstep, each from
//   where the values stand after a game's FOV write or a switch of either
//   curve setting), within the float rounding of its steps, landing on the
//   target bit for bit on the blend's last update and not before, and left
//   alone without a blend; each turn step covering the documented share of
//   the angle still to turn (on the turn's ramp with bEasedMotion, the share
//   of the frames the ramp gives it), in every field
//   it writes (the player's angles, the first-person turn record, the
//   offsets of the restricted path), ending on the update the model ends it
//   (without bLockOn at that update) and writing nothing afterwards; every
//   update is compared, and the counts are printed;
// - after any close, nothing turns; an accepted close puts the camera back in
//   third person where the talk began there; an accepted opening in third
//   person goes to first person with bForceFirstPerson;
// - the look flag the game stores is 0 while bLockOn is set, in a
//   conversation or not, and the game's own value otherwise;
// - an edit of Calveth.ini the player saves, between or during
//   conversations, counts from the next counted opening on, for the keys
//   whose text changed since Calveth last read or wrote them, by the
//   start-up rules (a text that states no number, a key gone, a file with no
//   key and bLegacyHook change nothing); the model takes it up there and
//   every update after it is compared as above;
// - at the episode's end one more update writes nothing (every blend has
//   landed, on its target, and no turn runs), and a turn without bLockOn
//   toward a speaker standing still is over within the updates its pace gives:
//   carried out whole, by a game that carries out first-person steps in part,
//   across a second camera state's update, and on the restricted paths where
//   the README's end test can fire (counted by kind).
//
// - what is left of a turn toward a point that stands still follows the
//   README's closed form from the turn's start, within the rounding its steps
//   add (so a skipped step or a share a little off adds up where one step
//   would hide within rounding), also where the game carries out a
//   first-person turn only in part and across a second camera state's update.
//
// The generator makes the sequences of episode::Sequence certain (among them
// the states the README names that chance would rarely reach) and puts every
// key of the settings table in play; the tests count each sequence, each key
// changed while talking, on the ramp, while a turn stands still and during a
// restricted turn, and each cell of the reach tables (reach.h: phase, view,
// pace, curve; and each state the README names by view, pace and curve,
// which the generator's scenes reach by construction), print them and fail
// where one that can happen never did.
//
// A failing episode is shrunk, in both tests (at sixty hertz replaying both
// runs and comparing them): the shortest run of its steps found that still
// fails the same way is printed with the line that replays it
// (CALVETH_EPISODE_SEED and CALVETH_EPISODE_STEPS); only each test's first
// failing seed is shrunk, the others counted.
//
// And episode against episode: the same events at exactly 60 updates a
// second give the same camera with bFrameRateIndependent on as off.
//
// A failure prints the seed and the episode, step by step. The same seed
// plays it again: CALVETH_EPISODE_SEED=<seed> (only that one). The soak
// (scripts/soak.sh) plays CALVETH_EPISODES episodes from
// CALVETH_EPISODE_FIRST_SEED on.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "calveth_settings.h"
#include "episode_player.h"
#include "random_episode.h"
#include "simgame/sim_clock.h"
#include "simgame/sim_allocations.h"
#include "simgame/sim_camera_model.h"
#include "simgame/sim_session.h"

namespace {

using episode::player::CameraSample;
using episode::player::EpisodePlayer;
using episode::player::SequenceCounts;
using episode::player::kFullTurn;
using episode::Episode;
using sim::World;

// The fixed seeds the test run plays (random_episode.h: each plays its share of the scenes).
using episode::kFixedSeeds;
using episode::kFixedSixtyHertzSeeds;
// Within float rounding, at sixty hertz in time and per update: FOV values
// in degrees (in time a blend's last steps are shares of a time left that
// float subtraction has rounded for a hundred updates and more); angles in
// radians, where the end of a turn without bLockOn (a step of at most
// 0.0005) may come one update apart.
constexpr float kFovApart = 1e-2f;
constexpr double kAngleApart = 1e-3;

unsigned EnvironmentUnsigned(const char* name, unsigned fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// The seeds to play: one given, a run of them for the soak, or the fixed set.
std::vector<unsigned> Seeds(unsigned fixedSeeds)
{
    if (std::getenv("CALVETH_EPISODE_SEED") != nullptr) return {EnvironmentUnsigned("CALVETH_EPISODE_SEED", 1)};
    const unsigned first = EnvironmentUnsigned("CALVETH_EPISODE_FIRST_SEED", 1);
    const unsigned count = EnvironmentUnsigned("CALVETH_EPISODES", fixedSeeds);
    std::vector<unsigned> seeds;
    for (unsigned i = 0; i < count; ++i) seeds.push_back(first + i);
    return seeds;
}

// --- Shrinking a failing episode ---------------------------------------------------------------

// Steps by their numbers (1-based) as "1-4,7,9-12".
std::string StepList(const std::vector<std::size_t>& numbers)
{
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        text += (text.empty() ? "" : ",") + std::to_string(numbers[i]);
        if (j > i) text += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return text;
}

std::vector<std::size_t> ParseStepList(const std::string& text)
{
    std::vector<std::size_t> numbers;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(at, end - at);
        const std::size_t dash = item.find('-');
        const std::size_t first = std::strtoul(item.c_str(), nullptr, 10);
        const std::size_t last = dash == std::string::npos ? first : std::strtoul(item.c_str() + dash + 1, nullptr, 10);
        for (std::size_t n = first; n <= last && n > 0; ++n) numbers.push_back(n);
        at = end + 1;
    }
    return numbers;
}

// The episode with only the steps numbered (1-based).
Episode WithSteps(const Episode& episode, const std::vector<std::size_t>& numbers)
{
    Episode kept = episode;
    kept.steps.clear();
    for (std::size_t n : numbers) {
        if (n >= 1 && n <= episode.steps.size()) kept.steps.push_back(episode.steps[n - 1]);
    }
    return kept;
}

// The numbers of the steps CALVETH_EPISODE_STEPS names, or of them all.
std::vector<std::size_t> AskedSteps(const Episode& episode)
{
    const char* steps = std::getenv("CALVETH_EPISODE_STEPS");
    std::vector<std::size_t> all;
    for (std::size_t n = 1; n <= episode.steps.size(); ++n) all.push_back(n);
    if (steps == nullptr || *steps == '\0') return all;
    std::vector<std::size_t> asked;
    for (std::size_t n : ParseStepList(steps)) {
        if (n <= episode.steps.size()) asked.push_back(n);
    }
    return asked;
}

// What kind of failure a text tells: its words without the numbers and
// without where in the episode it happened.
std::string KindOf(const std::string& failure)
{
    const std::size_t at = failure.find("of the episode: ");
    const std::string what = failure.substr(at == std::string::npos ? 0 : at, failure.find('\n', at) - (at == std::string::npos ? 0 : at));
    std::string kind;
    for (char c : what) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' && c != 'e') kind += c;
    }
    return kind;
}

// Plays an episode as a test does; the first failure as text, empty when none.
using PlayEpisode = std::function<std::string(const Episode&)>;

// The shortest run of the episode's steps found that still fails the same
// way (a delta-debugging pass over ever smaller chunks, at most kMostTries
// replays), as the numbers of its steps.
std::vector<std::size_t> Shrink(const PlayEpisode& play, const Episode& episode, const std::string& failure)
{
    constexpr int kMostTries = 400;
    const std::string kind = KindOf(failure);
    std::vector<std::size_t> kept;
    for (std::size_t n = 1; n <= episode.steps.size(); ++n) kept.push_back(n);
    int tries = 0;
    for (std::size_t chunk = std::max<std::size_t>(1, kept.size() / 2); chunk >= 1 && tries < kMostTries; chunk /= 2) {
        for (std::size_t start = 0; start < kept.size() && tries < kMostTries;) {
            std::vector<std::size_t> candidate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(start));
            candidate.insert(candidate.end(), kept.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), start + chunk)), kept.end());
            ++tries;
            const std::string again = play(WithSteps(episode, candidate));
            if (!again.empty() && KindOf(again) == kind) kept = candidate;
            else start += chunk;
        }
        if (chunk == 1) break;
    }
    return kept;
}

// The failing seeds of a test: each is reported with the line that replays
// it; the first is shrunk as well (a broad fault fails many seeds, and each
// shrink replays its episode up to 400 times), the others only counted.
class FailingSeeds {
public:
    FailingSeeds(PlayEpisode play, std::string test) : m_play(std::move(play)), m_test(std::move(test)) {}

    // `whole` is the seed's whole episode, `asked` the numbers of the steps played.
    void Failed(unsigned seed, const Episode& whole, const std::vector<std::size_t>& asked, const std::string& failure)
    {
        const Episode episode = WithSteps(whole, asked);
        ++m_failed;
        ADD_FAILURE() << "seed " << seed << ": " << failure << "replay it: CALVETH_EPISODE_SEED=" << seed
                      << (asked.size() == whole.steps.size() ? "" : " CALVETH_EPISODE_STEPS=" + StepList(asked))
                      << " wine calveth_e2e.exe --gtest_filter=" << m_test;
        if (m_failed > 1) return;
        const std::vector<std::size_t> shrunk = Shrink(m_play, episode, failure);
        std::vector<std::size_t> inTheWhole;
        for (std::size_t n : shrunk) inTheWhole.push_back(asked[n - 1]);
        ADD_FAILURE() << "seed " << seed << " shrunk to " << shrunk.size() << " of " << episode.steps.size()
                      << " steps, which still fail the same way:\n"
                      << m_play(WithSteps(episode, shrunk)) << "\nreplay it: CALVETH_EPISODE_SEED=" << seed
                      << " CALVETH_EPISODE_STEPS=" << StepList(inTheWhole)
                      << " wine calveth_e2e.exe --gtest_filter=" << m_test
                      << " (the steps by their numbers in the whole episode)";
    }

    int failed() const { return m_failed; }

    // How many failed beyond the one shrunk, said at the test's end.
    ~FailingSeeds()
    {
        if (m_failed > 1) std::printf("%d more seeds failed, not shrunk (only a test's first failing seed is)\n", m_failed - 1);
    }

private:
    PlayEpisode m_play;
    std::string m_test;
    int m_failed = 0;
};

class RandomEpisodes : public ::testing::TestWithParam<bool> {
protected:
    // The counter's rate differs between machines; the plugin reads it once.
    void Start(std::int64_t ticksPerSecond)
    {
        sim::Clock::Get().SetTicksPerSecond(ticksPerSecond);
        ASSERT_EQ(session.Start(sim::SettingsIni({{"bLegacyHook", GetParam()}})), "");
        ASSERT_TRUE(sim::Clock::Get().InstallIn(session.host().Module()));
        ASSERT_NE(sim::CountPluginAllocations(session.host().Module()), "");
        World::Get().SetRecording(true);
    }

    sim::Hook hook() const { return GetParam() ? sim::Hook::CallSite : sim::Hook::TableSlot; }

    static std::string TestName()
    {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    sim::Session session;
};

// Whether a sequence can happen at all: at sixty hertz bFrameRateIndependent
// is the run's, never changed, and no update comes after a pause.
bool Possible(episode::Sequence sequence, bool sixtyHertz)
{
    return !sixtyHertz || (sequence != episode::Sequence::InTimeTurnedOn && sequence != episode::Sequence::InTimeTurnedOff &&
                           sequence != episode::Sequence::PauseLongerThanCounted);
}

// Prints how often each sequence the generator makes certain happened, and
// fails where one never did (unless a single seed was asked for).
void ExpectEverySequence(const SequenceCounts& counts, std::size_t episodes, unsigned fixedSeeds, bool sixtyHertz)
{
    std::printf("sequences:");
    for (int i = 0; i < static_cast<int>(episode::Sequence::Count); ++i) {
        const auto sequence = static_cast<episode::Sequence>(i);
        if (!Possible(sequence, sixtyHertz)) continue;
        std::printf("%s %s %lld", i == 0 ? "" : ";", episode::SequenceName(sequence), counts.Of(sequence));
        if (episodes >= fixedSeeds) {
            EXPECT_GT(counts.Of(sequence), 0) << episode::SequenceName(sequence) << " never happened";
        }
    }
    std::printf("\n");
}

// Prints how often the console changed each key of the settings table while
// talking, and fails where one never was (every key is in play).
void ExpectEveryKeyChanged(const EpisodePlayer& player, std::size_t episodes, unsigned fixedSeeds, bool sixtyHertz)
{
    std::printf("keys changed while talking:");
    for (int i = 0; i < sim::kSettingKeyCount; ++i) {
        const auto key = static_cast<sim::SettingKey>(i);
        if (sixtyHertz && key == sim::SettingKey::FrameRateIndependent) continue;
        std::printf(" %s %lld", sim::NameOf(key), player.keyChangesWhileTalking(key));
        if (episodes >= fixedSeeds) {
            EXPECT_GT(player.keyChangesWhileTalking(key), 0) << sim::NameOf(key) << " never changed";
        }
    }
    std::printf("\n");
}

// Prints how often each key was changed at each moment of a turn the README
// names, and fails where one never was.
void ExpectEveryKeyChangedAtEveryMoment(const EpisodePlayer& player, std::size_t episodes, unsigned fixedSeeds,
                                        bool sixtyHertz)
{
    for (int m = 0; m < EpisodePlayer::kTurnMoments; ++m) {
        const auto moment = static_cast<EpisodePlayer::TurnMoment>(m);
        std::printf("keys changed %s:", EpisodePlayer::TurnMomentName(moment));
        for (int i = 0; i < sim::kSettingKeyCount; ++i) {
            const auto key = static_cast<sim::SettingKey>(i);
            if (sixtyHertz && key == sim::SettingKey::FrameRateIndependent) continue;
            std::printf(" %s %lld", sim::NameOf(key), player.keyChangesAt(moment, key));
            if (episodes >= fixedSeeds) {
                EXPECT_GT(player.keyChangesAt(moment, key), 0)
                    << sim::NameOf(key) << " never changed " << EpisodePlayer::TurnMomentName(moment);
            }
        }
        std::printf("\n");
    }
}

// Prints the reach tables and fails where a cell that can be reached never was.
void ExpectEveryCellReached(const EpisodePlayer& player, std::size_t episodes, unsigned fixedSeeds, bool sixtyHertz)
{
    const std::string missing = episode::player::PrintReach(player.reach(), sixtyHertz);
    if (episodes >= fixedSeeds) {
        EXPECT_EQ(missing, "") << "cells of the reach table never reached";
    }
    const std::string missingNamed = episode::player::PrintNamedReach(player.namedReach(), sixtyHertz);
    if (episodes >= fixedSeeds) {
        EXPECT_EQ(missingNamed, "") << "states the README names never reached in these cells";
    }
}

// Every update of every episode compared with the model, warm-ups included.
void ExpectEveryUpdateCompared(const EpisodePlayer& player)
{
    const sim::CameraModel::RoundingDecided& rounding = player.roundingDecided();
    std::printf("updates: %lld, every written value compared with the model in %lld; float rounding decided between "
                "two outcomes at %lld blend ends (the blend's clock in exact arithmetic and in float name different "
                "last updates), %lld turn ends (a step within 2e-6 of the faced step 0.0005) and %lld half turns "
                "(within 1e-4 of pi either way round is shorter)\n",
                player.updates(), player.comparedUpdates(), rounding.blendEnds, rounding.turnEnds, rounding.halfTurns);
    EXPECT_EQ(player.comparedUpdates(), player.updates()) << "updates went uncompared";
    std::printf("float rounding decided between two readings of the blend's clock (exact, and in float as the README "
                "computes it) for %lld FOV values, which lay on the float reading's curve only\n",
                player.fovOnTheOtherReading());
    std::printf("eased blend: %lld FOV values compared with the eased curve, the farthest %.3g of its float-rounding "
                "bound away\n",
                player.easedValues(), player.worstEasedShare());
}

// What was left of a turn compared with the closed form from its start, in
// every kind of run the fixed seeds reach: the game carrying out a
// first-person turn in part (only its controller's share of a step, or a
// step left to the next), and a second camera state updated between (the
// table-slot hook only, never at sixty hertz).
void ExpectClosedFormCompared(const EpisodePlayer& player, std::size_t episodes, unsigned fixedSeeds, bool sixtyHertz)
{
    std::printf("what was left of a turn toward a speaker standing still compared with the closed form from the turn's "
                "start at %lld updates, of which %lld partly carried out by the game, %lld with a second camera state "
                "updated\n",
                player.closedFormChecks(), player.closedFormChecksPartlyCarriedOut(),
                player.closedFormChecksBesideASecondState());
    EXPECT_GT(player.closedFormChecks(), 0);
    if (episodes < fixedSeeds) return;
    EXPECT_GT(player.closedFormChecksPartlyCarriedOut(), 0) << "no turn the game carried out in part was followed";
    if (player.hook() == sim::Hook::TableSlot && !sixtyHertz) {
        EXPECT_GT(player.closedFormChecksBesideASecondState(), 0) << "no turn was followed across a second state's update";
    }
}

// Turns without bLockOn checked to end in time, by kind: each step carried
// out whole, the game's controller carrying out first-person steps in part
// (a share, every few updates, or only a second state's step), restricted in
// first person, restricted in third person; and those with a second camera
// state updated beside each update. Each kind is checked in the fixed seeds.
void ExpectEveryKindOfTurnCheckedToEnd(const EpisodePlayer& player, std::size_t episodes, unsigned fixedSeeds)
{
    using Kind = EpisodePlayer::LivenessKind;
    const long long whole = player.livenessChecksOf(Kind::Whole);
    const long long partly = player.livenessChecksOf(Kind::Partly);
    const long long restrictedFirst = player.livenessChecksOf(Kind::RestrictedFirst);
    const long long restrictedThird = player.livenessChecksOf(Kind::RestrictedThird);
    std::printf("turns without bLockOn checked to end in time: %lld with each step carried out whole, %lld carried out in "
                "part by the game, %lld restricted in first person, %lld restricted in third person; %lld with a second "
                "camera state updated beside each update\n",
                whole, partly, restrictedFirst, restrictedThird, player.livenessChecksBeside());
    if (episodes < fixedSeeds) return;
    EXPECT_GT(whole, 0) << "no turn carried out whole was checked to end in time";
    EXPECT_GT(partly, 0) << "no turn the game carried out in part was checked to end in time";
    EXPECT_GT(restrictedFirst, 0) << "no restricted first-person turn was checked to end in time";
    EXPECT_GT(restrictedThird, 0) << "no restricted third-person turn was checked to end in time";
    if (player.hook() == sim::Hook::TableSlot) {
        EXPECT_GT(player.livenessChecksBeside(), 0) << "no turn with a second camera state updated was checked to end in time";
    }
}

// The model knows every key of the settings table, and the table every key
// of the model: a new setting fails here until the model, the generator's
// switches (a build failure) and the README follow it.
TEST(RandomEpisodeSettings, EveryKeyOfTheSettingsTableIsAKeyOfTheModel)
{
    int rows = 0;
    for (const calveth_settings::Setting& setting : calveth_settings::kSettings) {
        ++rows;
        sim::SettingKey key;
        EXPECT_TRUE(sim::KeyOf(setting.key, &key)) << setting.key << " is a setting the reference model does not know";
        if (sim::KeyOf(setting.key, &key)) {
            EXPECT_STREQ(sim::NameOf(key), setting.key);
        }
        sim::CameraSettings settings;
        EXPECT_NE(settings.Apply(setting.key, setting.defaultValue), sim::CameraSettings::Applied::Unhandled) << setting.key;
        EXPECT_EQ(settings.Apply(setting.key, setting.defaultValue) == sim::CameraSettings::Applied::Changed, setting.console)
            << setting.key;
    }
    EXPECT_EQ(rows, sim::kSettingKeyCount);
    for (int i = 0; i < sim::kSettingKeyCount; ++i) {
        EXPECT_TRUE(sim::InSettingsTable(sim::NameOf(static_cast<sim::SettingKey>(i)))) << sim::NameOf(static_cast<sim::SettingKey>(i));
    }
    sim::CameraSettings settings;
    EXPECT_EQ(settings.Apply("fNoSuchKey", 1), sim::CameraSettings::Applied::NotInTable);
}

TEST_P(RandomEpisodes, EveryUpdateHoldsTheInvariants)
{
    Start(GetParam() ? 10000000 : 3579545);
    ASSERT_FALSE(HasFatalFailure());
    EpisodePlayer player(session, hook());
    const std::vector<unsigned> seeds = Seeds(kFixedSeeds);
    FailingSeeds failing([&player](const Episode& episode) { return player.Play(episode); }, TestName());
    for (unsigned seed : seeds) {
        const Episode whole = episode::Generate(seed, /*sixtyHertz=*/false);
        const std::vector<std::size_t> asked = AskedSteps(whole);
        const Episode episode = WithSteps(whole, asked);
        // One seed asked for: its steps first, so that even a crash shows them.
        if (seeds.size() == 1) std::printf("%s", episode::Describe(episode).c_str());
        const std::string failure = player.Play(episode);
        if (!failure.empty()) failing.Failed(seed, whole, asked, failure);
    }
    const int failed = failing.failed();
    std::printf("random episodes: %zu played from seed %u, %d failed; %lld camera updates, %lld dialogues opened and "
                "%lld closed as accepted, %lld blend ends checked, %lld turn steps compared with the model, %lld "
                "turns without bLockOn checked to end in time\n",
                seeds.size(), seeds.front(), failed, player.updates(), player.acceptedOpens(), player.acceptedCloses(),
                player.settledChecks(), player.angleChecks(), player.livenessChecks());
    ExpectEveryKindOfTurnCheckedToEnd(player, seeds.size(), kFixedSeeds);
    ExpectEveryUpdateCompared(player);
    ExpectEverySequence(player.sequences(), seeds.size(), kFixedSeeds, /*sixtyHertz=*/false);
    ExpectEveryKeyChanged(player, seeds.size(), kFixedSeeds, /*sixtyHertz=*/false);
    ExpectEveryKeyChangedAtEveryMoment(player, seeds.size(), kFixedSeeds, /*sixtyHertz=*/false);
    ExpectEveryCellReached(player, seeds.size(), kFixedSeeds, /*sixtyHertz=*/false);
    ExpectClosedFormCompared(player, seeds.size(), kFixedSeeds, /*sixtyHertz=*/false);
}

// What differs between two samples beyond float rounding, as text.
std::string Apart(const CameraSample& perUpdate, const CameraSample& inTime)
{
    if (perUpdate.state != inTime.state) return "the camera is in different states";
    struct Value {
        const char* name;
        float CameraSample::*field;
        bool angle;
    };
    const Value values[] = {
        {"FOV value 1", &CameraSample::fov1, false},           {"FOV value 2", &CameraSample::fov2, false},
        {"heading", &CameraSample::heading, true},             {"pitch", &CameraSample::pitch, true},
        {"turn record goal heading", &CameraSample::goalHeading, true},
        {"turn record goal pitch", &CameraSample::goalPitch, true},
        {"first-person yaw offset", &CameraSample::yawOffset1st, true},
        {"third-person yaw offset", &CameraSample::yawOffset3rd, true},
        {"third-person pitch offset", &CameraSample::pitchOffset3rd, true},
    };
    for (const Value& value : values) {
        const double a = perUpdate.*value.field;
        const double b = inTime.*value.field;
        const double apart = value.angle ? std::fabs(std::remainder(a - b, kFullTurn)) : std::fabs(a - b);
        if (!(apart <= (value.angle ? kAngleApart : double{kFovApart}))) {
            char text[160];
            std::snprintf(text, sizeof text, "%s %.9g against %.9g", value.name, a, b);
            return text;
        }
    }
    return std::string();
}

// Plays an episode at sixty hertz per update and in time; the first failure
// of either, or where the cameras after an update differ beyond rounding.
std::string PlayPerUpdateAndInTime(EpisodePlayer& player, const Episode& episode)
{
    std::vector<CameraSample> perUpdate, inTime;
    std::string failure = player.Play(episode, 0, &perUpdate);
    if (failure.empty()) failure = player.Play(episode, 1, &inTime);
    if (!failure.empty()) return failure;
    if (perUpdate.size() != inTime.size()) return "the two runs had different update counts\n" + episode::Describe(episode);
    for (std::size_t i = 0; i < perUpdate.size(); ++i) {
        const std::string apart = Apart(perUpdate[i], inTime[i]);
        if (!apart.empty()) {
            return "after camera update " + std::to_string(i + 1) + " of the episode, per update and in time: " + apart +
                   "\n" + episode::Describe(episode);
        }
    }
    return std::string();
}

// Episode against episode: the same events, each a sixtieth of a second
// before the update after it, and the updates 60 a second, once with
// bFrameRateIndependent off and once on; the camera after every update is
// the same within float rounding.
TEST_P(RandomEpisodes, AtSixtyHertzTheCameraIsTheSameInTimeAsPerUpdate)
{
    Start(24000000);  // a rate of which a sixtieth of a second is a whole count
    ASSERT_FALSE(HasFatalFailure());
    EpisodePlayer player(session, hook());
    const std::vector<unsigned> seeds = Seeds(kFixedSixtyHertzSeeds);
    const PlayEpisode play = [&player](const Episode& episode) { return PlayPerUpdateAndInTime(player, episode); };
    FailingSeeds failing(play, TestName());
    for (unsigned seed : seeds) {
        const Episode whole = episode::Generate(seed, /*sixtyHertz=*/true);
        const std::vector<std::size_t> asked = AskedSteps(whole);
        const Episode episode = WithSteps(whole, asked);
        if (seeds.size() == 1) std::printf("%s", episode::Describe(episode).c_str());
        const std::string failure = play(episode);
        if (!failure.empty()) failing.Failed(seed, whole, asked, failure);
    }
    std::printf("random episodes at sixty hertz: %zu played from seed %u, %d failed\n", seeds.size(), seeds.front(),
                failing.failed());
    ExpectEveryUpdateCompared(player);
    ExpectEverySequence(player.sequences(), seeds.size(), kFixedSixtyHertzSeeds, /*sixtyHertz=*/true);
    ExpectEveryKeyChanged(player, seeds.size(), kFixedSixtyHertzSeeds, /*sixtyHertz=*/true);
    ExpectEveryKeyChangedAtEveryMoment(player, seeds.size(), kFixedSixtyHertzSeeds, /*sixtyHertz=*/true);
    ExpectEveryCellReached(player, seeds.size(), kFixedSixtyHertzSeeds, /*sixtyHertz=*/true);
    ExpectClosedFormCompared(player, seeds.size(), kFixedSixtyHertzSeeds, /*sixtyHertz=*/true);
}

INSTANTIATE_TEST_SUITE_P(HookVariant, RandomEpisodes, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CallSite" : "TableSlot";
                         });

}  // namespace

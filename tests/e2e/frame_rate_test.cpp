// The dialogue camera's pace at any frame rate. With bFrameRateIndependent=1
// the plugin times its camera updates itself (its clock is the simulated
// one here, sim_clock.h) and gives the turn and the FOV blend the pace they
// have at 60 updates a second; with 0 every figure stays as it is per update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "simgame/sim_allocations.h"
#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"
#include "turning_scene_fixture.h"

namespace {

using namespace turning_scene;

constexpr double kSixtyHz = 1.0 / 60;

// What WholeConversationsMatchThePerUpdateBuildBitForBit saw with the build
// before bFrameRateIndependent existed (commit fa604a5), the same through
// either hook variant.
constexpr std::uint64_t kPerUpdateFingerprint = 0xBE236A16AEDADDA6;
// The same conversations with bFrameRateIndependent=1, and the FOV values
// alone of both, as the build before bEasedMotion existed (commit 5bc34f1)
// wrote them through either hook variant (EasedMotionOff below).
constexpr std::uint64_t kInTimeFingerprint = 0xC68FF7132D608967;
constexpr std::uint64_t kPerUpdateFovFingerprint = 0xE8591E1E5E169DAB;
constexpr std::uint64_t kInTimeFovFingerprint = 0x75166DAE210BD3F9;

// One camera update: when it ran, and what the camera then showed.
struct Sample {
    double time;
    double fov;
    double remaining;  // heading still to turn, radians
};

// An opening of the dialogue run until the turning ends.
struct Talk {
    std::vector<Sample> samples;
    double blendEnd = -1;  // the update that landed on the band's FOV
    double turnEnd = -1;   // the last update with a turn step
    int blendUpdates = 0;
    int turnUpdates = 0;
};

class FrameRate : public TurningScene {
protected:
    // `eased` < 0 leaves bEasedMotion out of the INI.
    void Start(bool inTime, bool legacyHook = true, int eased = -1)
    {
        std::vector<sim::IniValue> ini = {{"bFrameRateIndependent", inTime}, {"bLockOn", 0}, {"bLegacyHook", legacyHook}};
        if (eased >= 0) ini.push_back({"bEasedMotion", eased});
        StartWith(ini);
    }

    // One camera update `seconds` after the last one.
    void UpdateAfter(double seconds)
    {
        clock.Advance(seconds);
        ASSERT_EQ(session.Update().problem, "");
    }

    // Opens the dialogue from the same start each time (third person,
    // heading 0, FOV 70) and runs updates at `intervals`, repeated, until the
    // turning has ended; then closes it and lets the blend back run out.
    Talk Converse(const std::vector<double>& intervals)
    {
        world.player().heading() = 0.0f;
        world.player().pitch() = 0.0f;
        world.fov1() = kStartFov;
        world.fov2() = kStartFov;
        PlaceTheSpeaker();
        Talk talk;
        EXPECT_EQ(sim::OpenDialogue(), 0);
        talk.samples.push_back(Sample{0.0, world.fov1(), Remaining()});
        double time = 0.0;
        for (std::size_t update = 0; time < 5.0 && !HasFatalFailure(); ++update) {
            const double interval = intervals[update % intervals.size()];
            const int stepsBefore = TurnSteps();
            UpdateAfter(interval);
            time += interval;
            talk.samples.push_back(Sample{time, world.fov1(), Remaining()});
            if (talk.blendEnd < 0 && world.fov1() == kBandFov) {
                talk.blendEnd = time;
                talk.blendUpdates = static_cast<int>(update) + 1;
            }
            if (TurnSteps() == stepsBefore) break;  // the turning has ended
            talk.turnEnd = time;
            talk.turnUpdates = static_cast<int>(update) + 1;
        }
        EXPECT_EQ(sim::CloseDialogue(), 0);
        for (int update = 0; update < 400 && world.fov1() != world.defaultFov1() && !HasFatalFailure(); ++update) {
            UpdateAfter(intervals[0]);
        }
        return talk;
    }

};

// Where a curve sampled at `samples` is at `time` (straight between samples).
double At(const std::vector<Sample>& samples, double time, double Sample::*value)
{
    const auto after = std::lower_bound(samples.begin(), samples.end(), time,
                                        [](const Sample& s, double t) { return s.time < t; });
    if (after == samples.begin()) return (*after).*value;
    if (after == samples.end()) return samples.back().*value;
    const Sample& before = *(after - 1);
    const double share = (time - before.time) / (after->time - before.time);
    return before.*value + ((*after).*value - before.*value) * share;
}

struct Rate {
    const char* name;
    std::vector<double> intervals;
    double frameTime;  // the longest of its intervals
};

// The same conversation at 30, 60, 144 and 240 Hz and at an uneven rate
// (5 ms and 20 ms by turns): the FOV and the heading still to turn, against
// time, agree with the 60 Hz run, and the blend and the turn end within a
// frame of it.
TEST_F(FrameRate, InTimeEveryRateFollowsTheSixtyHertzConversation)
{
    Start(/*inTime=*/true);
    const Rate rates[] = {{"30 Hz", {1.0 / 30}, 1.0 / 30},
                          {"144 Hz", {1.0 / 144}, 1.0 / 144},
                          {"240 Hz", {1.0 / 240}, 1.0 / 240},
                          {"uneven", {0.005, 0.020}, 0.020}};
    const Talk reference = Converse({kSixtyHz});
    ASSERT_GT(reference.blendEnd, 0.0);
    ASSERT_GT(reference.turnEnd, reference.blendEnd);
    EXPECT_EQ(reference.blendUpdates, 42) << "at 60 Hz the blend takes what fCameraSpeed 700 gives per update";
    const double startAngle = reference.samples.front().remaining;

    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.name);
        const Talk talk = Converse(rate.intervals);
        ASSERT_FALSE(HasFatalFailure());
        double worstFov = 0.0;
        double worstAngle = 0.0;
        for (const Sample& s : talk.samples) {
            if (s.time > reference.samples.back().time) break;
            worstFov = std::max(worstFov, std::fabs(s.fov - At(reference.samples, s.time, &Sample::fov)));
            worstAngle = std::max(worstAngle, std::fabs(s.remaining - At(reference.samples, s.time, &Sample::remaining)));
        }
        EXPECT_LE(worstFov, 0.25) << "degrees apart at the same time";
        EXPECT_LE(worstAngle, 0.02 * startAngle) << "radians apart at the same time";
        const double frame = std::max(rate.frameTime, kSixtyHz) + 1e-9;
        EXPECT_NEAR(talk.blendEnd, reference.blendEnd, frame) << "end of the blend";
        EXPECT_NEAR(talk.turnEnd, reference.turnEnd, frame) << "end of the turn";
    }
}

// In time a free-look turn ends on the first update whose step, scaled to a
// 60 Hz frame, is one that frame would take as arrived (at most 0.0005
// radians): the update that starts from at most 21 x 0.0005 still to turn
// (k = 21 at fCameraSpeed 700), the one before it having started from more.
// So it ends on the same remaining angle at any rate, below 15 and above
// 1000 updates a second too, where an update counts as 1/15 s or 1 ms.
TEST_F(FrameRate, InTimeAFreeLookTurnEndsOnTheSameRemainingAngleAtAnyRate)
{
    Start(/*inTime=*/true);
    constexpr double kArrivedAngle = 21 * 0.0005;
    for (const double rate : {10.0, 15.0, 30.0, 60.0, 144.0, 240.0, 1000.0, 2000.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const Talk talk = Converse({1.0 / rate});
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_GT(talk.turnUpdates, talk.blendUpdates + 1) << "the turn must end after the blend";
        // samples[n] is what the camera showed after update n.
        EXPECT_LE(talk.samples[talk.turnUpdates - 1].remaining, kArrivedAngle * (1 + 1e-4)) << "the last step";
        EXPECT_GT(talk.samples[talk.turnUpdates - 2].remaining, kArrivedAngle * (1 - 1e-4)) << "the step before";
    }
}

// With the setting off the pace is per update, as it has always been: at
// 144 Hz the same conversation ends 2.4 times sooner than at 60 Hz.
TEST_F(FrameRate, PerUpdateTheConversationTakesTheSameUpdatesAtAnyRate)
{
    Start(/*inTime=*/false);
    const Talk sixty = Converse({kSixtyHz});
    const Talk fast = Converse({1.0 / 144});
    EXPECT_EQ(sixty.blendUpdates, 42);
    EXPECT_EQ(fast.blendUpdates, sixty.blendUpdates);
    EXPECT_EQ(fast.turnUpdates, sixty.turnUpdates);
    EXPECT_NEAR(sixty.turnEnd / fast.turnEnd, 2.4, 1e-6);
    EXPECT_EQ(clock.reads(), 0u) << "the clock is only read in time";
}

// A hitch (a loading screen, a pause) counts as 1/15 s at most: the camera
// moves by no more than a 1/15 s step would.
TEST_F(FrameRate, InTimeATwoSecondHitchMovesNoFurtherThanAFifteenthOfASecond)
{
    Start(/*inTime=*/true);
    PlaceTheSpeaker();
    world.fov1() = kStartFov;
    ASSERT_EQ(sim::OpenDialogue(), 0);
    for (int update = 0; update < 12; ++update) UpdateAfter(kSixtyHz);
    const double fovBefore = world.fov1();
    const double remainingBefore = Remaining();
    const double timeLeft = 0.7 - 12 * kSixtyHz;

    UpdateAfter(2.0);

    const double longest = 1.0 / 15;
    EXPECT_NEAR(world.fov1(), fovBefore + (kBandFov - fovBefore) * longest / timeLeft, 1e-3);
    // fCameraSpeed 700: k = 21; 1/15 s is four 60 Hz frames.
    EXPECT_NEAR(Remaining() / remainingBefore, std::pow(1.0 - 1.0 / 21, 4), 1e-3);
}

// The setting changed from the console in the middle of a blend: the blend
// and the turn go on from where they are, no update moving further than one
// 60 Hz frame's share.
TEST_F(FrameRate, ToggledFromTheConsoleMidConversationTheCameraGoesOnWithoutAJump)
{
    Start(/*inTime=*/false);
    PlaceTheSpeaker();
    world.fov1() = kStartFov;
    ASSERT_EQ(sim::OpenDialogue(), 0);
    const double frameShare = (kStartFov - kBandFov) / 42.0;  // one 60 Hz frame's share of the blend
    double fov = world.fov1();
    double remaining = Remaining();
    const auto step = [&](const char* when) {
        UpdateAfter(1.0 / 144);
        EXPECT_LE(fov - world.fov1(), frameShare * 1.0001) << when;
        EXPECT_GE(fov - world.fov1(), 0.0) << when;
        EXPECT_LE(remaining - Remaining(), remaining / 21.0 * 1.0001) << when;
        EXPECT_GE(remaining - Remaining(), 0.0) << when;
        fov = world.fov1();
        remaining = Remaining();
    };
    for (int update = 0; update < 8; ++update) step("per update");
    ASSERT_EQ(sim::EnterCommand("bFrameRateIndependent", 1), 1);
    for (int update = 0; update < 30; ++update) step("in time");
    ASSERT_EQ(sim::EnterCommand("bFrameRateIndependent", 0), 1);
    for (int update = 0; update < 60 && world.fov1() != kBandFov; ++update) step("per update again");
    EXPECT_EQ(world.fov1(), kBandFov);
    // 8 + 30 updates at 144 Hz, in time for 30 of them: the blend's 0.7 s are
    // not over, so the last updates per update finish it.
    EXPECT_EQ(sim::PrintedTexts().back(), "> set Settings::bFrameRateIndependent = 0");
}

// In time no camera update allocates, the first one included (which reads
// the clock's frequency for the first time).
TEST_F(FrameRate, InTimeNoCameraUpdateAllocatesTheFirstIncluded)
{
    Start(/*inTime=*/true);
    ASSERT_NE(sim::CountPluginAllocations(session.host().Module()), "");
    sim::ResetAllocationCounts();

    Converse({1.0 / 144});

    EXPECT_EQ(sim::PluginAllocations(), 0);
}

// --- With the setting off, every figure as before, bit for bit -----------------------------

// A fingerprint of everything the camera update writes into the game, over
// whole conversations: FNV-1a over the bits of each value, update by update.
class Fingerprint {
public:
    void Add(float value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Add(bits);
    }
    void Add(std::uint32_t value)
    {
        for (int byte = 0; byte < 4; ++byte) {
            m_hash ^= (value >> (8 * byte)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
    }
    std::uint64_t value() const { return m_hash; }

private:
    std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

// Whole conversations: the four of WholeConversationsMatchThePerUpdateBuildBitForBit.
class WholeConversations : public FrameRate {
protected:
    void AddUpdate(Fingerprint& print)
    {
        const sim::FirstPersonTurnRecord& record = world.turnRecord();
        for (float value : {world.fov1(), world.fov2(), world.player().heading(), world.player().pitch(),
                            record.startHeading, record.startPitch, record.goalHeading, record.goalPitch, record.rate,
                            world.firstPersonYawOffset(), world.thirdPersonYawOffset(), world.thirdPersonPitchOffset()}) {
            print.Add(value);
        }
        print.Add(std::uint32_t{record.flag});
        if (fovPrint != nullptr) {
            fovPrint->Add(world.fov1());
            fovPrint->Add(world.fov2());
        }
        if (fovTrace != nullptr) fovTrace->push_back(world.fov1());
    }

    // A conversation with the speaker at `placement`, `updates` camera
    // updates long, then the close and `updates` more.
    void Converse(Fingerprint& print, const sim::SpeakerPlacement& placement, int updates)
    {
        sim::PlaceSpeaker(placement);
        ASSERT_EQ(sim::OpenDialogue(), 0);
        for (int update = 0; update < updates && !HasFatalFailure(); ++update) {
            UpdateAfter(1.0 / 144);
            AddUpdate(print);
        }
        ASSERT_EQ(sim::CloseDialogue(), 0);
        for (int update = 0; update < updates && !HasFatalFailure(); ++update) {
            UpdateAfter(1.0 / 144);
            AddUpdate(print);
        }
    }

    // The FOV values alone of the four conversations below, when asked for.
    Fingerprint* fovPrint = nullptr;
    // The first FOV value after each update, when asked for.
    std::vector<float>* fovTrace = nullptr;

    // Four conversations, the turn in each of its ways (first person,
    // restricted first person, third person turning the player, restricted
    // third person).
    void FourConversations(Fingerprint& print)
    {
        Converse(print, {110.0f, 0.6, 20.0f, sim::kUnlistedRaceId, "NPC Neck [Neck]", 110.0f}, 90);
        world.player().stateWord1() = 0x4000;
        world.referenceHeading() = 0.25f;
        Converse(print, {45.0f, -0.9, 0.0f}, 90);
        ASSERT_EQ(sim::EnterCommand("bForceFirstPerson", 0), 1);
        world.player().stateWord1() = 0;
        Converse(print, {140.0f, 2.5, -30.0f}, 90);
        world.player().stateWord1() = 0x20000;
        Converse(print, {70.0f, 1.1, 10.0f}, 90);
    }
};

class FrameRateOff : public WholeConversations, public ::testing::WithParamInterface<bool> {};

// The fingerprint is the one the plugin gave before the setting existed (this
// test run against that build's Calveth.dll, with the clock left out, since
// that build never reads it): four conversations, the turn in each of its
// ways (first person, restricted first person, third person turning the
// player, restricted third person), per hook variant.
TEST_P(FrameRateOff, WholeConversationsMatchThePerUpdateBuildBitForBit)
{
    Start(/*inTime=*/false, /*legacyHook=*/GetParam());
    Fingerprint print;
    FourConversations(print);

    EXPECT_EQ(print.value(), kPerUpdateFingerprint) << std::hex << "0x" << print.value();
    EXPECT_EQ(clock.reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Hook, FrameRateOff, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CallSite" : "TableSlot";
                         });

}  // namespace

namespace {

// bEasedMotion given as 0 in the INI writes what the plugin writes with the
// key left out, bit for bit, per update and in time; given as 1 it writes
// other values, the FOV values among them.
struct EasedCase {
    const char* name;
    bool legacyHook;
    bool inTime;
    int eased;  // -1: not in the INI
};
void PrintTo(const EasedCase& c, std::ostream* out)
{
    *out << c.name;
}
class EasedMotionOff : public WholeConversations, public ::testing::WithParamInterface<EasedCase> {};

TEST_P(EasedMotionOff, WholeConversationsWriteTheBitsOfTheSettingLeftOut)
{
    const EasedCase& c = GetParam();
    Start(c.inTime, c.legacyHook, c.eased);
    Fingerprint print, fov;
    fovPrint = &fov;
    std::vector<float> trace;
    fovTrace = &trace;
    const double start = world.fov1();
    FourConversations(print);
    ASSERT_FALSE(HasFatalFailure());
    const std::uint64_t off = c.inTime ? kInTimeFingerprint : kPerUpdateFingerprint;
    const std::uint64_t fovOff = c.inTime ? kInTimeFovFingerprint : kPerUpdateFovFingerprint;
    if (c.eased == 1) {
        EXPECT_NE(print.value(), off) << "bEasedMotion=1 wrote what the setting off writes";
        EXPECT_NE(fov.value(), fovOff) << "bEasedMotion=1 wrote the FOV values the setting off writes";
        // README: the eased curves: the first update of the first opening's
        // blend (toward f4thFOV, 42 updates or 0.7 s) leaves its start at
        // rest, the FOV at target - (target - start) x S(q) for the share q
        // still to run after it; a straight line moves 14 to 34 times as far.
        const double q = c.inTime ? 1.0 - (1.0 / 144) / 0.7 : 41.0 / 42.0;
        const double eased = kBandFov - (kBandFov - start) * q * q * (3.0 - 2.0 * q);
        ASSERT_FALSE(trace.empty());
        EXPECT_NEAR(trace.front(), eased, 1e-4) << "from " << start;
    } else {
        EXPECT_EQ(print.value(), off) << std::hex << "0x" << print.value();
        EXPECT_EQ(fov.value(), fovOff) << std::hex << "0x" << fov.value();
    }
}

const EasedCase kEasedCases[] = {
    {"PerUpdateLeftOut", true, false, -1}, {"PerUpdateGiven0", true, false, 0}, {"PerUpdateGiven1", true, false, 1},
    {"InTimeLeftOut", true, true, -1},     {"InTimeGiven0", true, true, 0},     {"InTimeGiven1", true, true, 1},
    {"InTimeLeftOutTableSlot", false, true, -1}, {"InTimeGiven0TableSlot", false, true, 0},
};
INSTANTIATE_TEST_SUITE_P(Setting, EasedMotionOff, ::testing::ValuesIn(kEasedCases),
                         [](const ::testing::TestParamInfo<EasedCase>& info) { return info.param.name; });

}  // namespace

// The turn step end to end: the node of the speaker the camera looks at,
// chosen by race (or the bounding box without one), the heading one step
// sets, and how the step is applied by camera view and by the player's
// state word 1 (the player turned, the first-person turn record filled, or
// the view swung within its state).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"

#include "e2e/dialogue_camera_fixture.h"

namespace {

using namespace dialogue_camera_e2e;

// ---------------------------------------------------------------------------
// The node the camera looks at, chosen by race.

struct RaceCase {
    std::uint32_t raceId;
    const char* node;
};

void PrintTo(const RaceCase& c, std::ostream* out) { *out << c.node; }

class RaceNodeTest : public DialogueCameraTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(RaceNodeTest, CameraTurnsTowardTheRacesNode)
{
    StartPlugin(PluginOptions{/*lockOn=*/true, /*forceFirstPerson=*/false});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.SetRaceFormId(GetParam().raceId);
    // The wanted node to the right, a decoy with another name to the left.
    const std::string decoy = std::string(GetParam().node) == "NPC Neck [Neck]" ? "NPC Head [Head]" : "NPC Neck [Neck]";
    speaker.AddNode(decoy.c_str(), PointFrom(kEye, -0.6, 60.0f, 0.0f));
    speaker.AddNode(GetParam().node, PointFrom(kEye, 0.6, 60.0f, 0.0f));
    OpenDialogue();
    Frame();
    EXPECT_EQ(world.fixedStringNames(), std::vector<std::string>{GetParam().node});
    const std::vector<GameCall> headings = world.CallsTo(GameFn::SetHeading);
    ASSERT_EQ(headings.size(), 1u);
    EXPECT_NEAR(headings[0].floatArg, 0.6 / TurnDivisor(), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Races, RaceNodeTest,
    ::testing::Values(RaceCase{0x000800EC, "NPC LowerJaw"}, RaceCase{sim::kUnlistedRaceId, "NPC Neck [Neck]"},
                      RaceCase{0x00000000, "NPC Neck [Neck]"}, RaceCase{0x0005DDA2, "NPC Neck"},
                      RaceCase{0x04017F53, "NPC Neck"}, RaceCase{0x000517AB, "NPC Neck [Neck]2"},
                      RaceCase{0x04028537, "NPC Neck [Neck]2"}, RaceCase{0x00013492, "NPC NeckHub"},
                      RaceCase{0x0401BC4A, "NPC NeckHub"}, RaceCase{0x00020E26, "Sabrecat_Neck[Nek2]"},
                      RaceCase{0x0401DCBC, "NPC COM [COM ]"}, RaceCase{0x0008691C, "FireAtronach_Neck [Neck]"},
                      RaceCase{0x00017929, "[body]"}, RaceCase{0x0402B018, "MainBody"},
                      RaceCase{0x02005205, "ChaurusFlyerNeck"}),
    [](const ::testing::TestParamInfo<RaceCase>& info) {
        char name[16];
        std::snprintf(name, sizeof name, "Race%08X", static_cast<unsigned>(info.param.raceId));
        return std::string(name);
    });

// Without the node, the camera looks at the speaker's position raised by
// three quarters of its bounding-box height.

struct FallbackCase {
    const char* name;
    std::function<void(const Ref&)> arrange;
    bool usesNode;
};

void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.name; }

class LookAtFallbackTest : public DialogueCameraTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(LookAtFallbackTest, PitchAimsAtNodeOrBoundingBoxPoint)
{
    StartPlugin(PluginOptions{/*lockOn=*/true, /*forceFirstPerson=*/false});
    world.SetCameraPosition({0.0f, 0.0f, 0.0f});
    Ref speaker = sim::AddSpeaker({0.0f, 100.0f, 0.0f});
    // Height 120 from z 10 to z 130: the point is 90 above the position.
    speaker.SetBoundingBox({-20.0f, -20.0f, 10.0f}, {20.0f, 20.0f, 130.0f});
    speaker.AddNode("NPC Neck [Neck]", {0.0f, 100.0f, 50.0f});
    GetParam().arrange(speaker);
    OpenDialogue();
    Frame();
    const std::vector<GameCall> pitches = world.CallsTo(GameFn::SetPitch);
    ASSERT_EQ(pitches.size(), 1u);
    const double lookedAtZ = GetParam().usesNode ? 50.0 : 90.0;
    EXPECT_NEAR(pitches[0].floatArg, std::atan2(-lookedAtZ, 100.0) / TurnDivisor(), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    LookAt, LookAtFallbackTest,
    ::testing::Values(
        FallbackCase{"NodeFound", [](const Ref&) {}, true},
        FallbackCase{"NodeMissing", [](const Ref& r) { r.SetRaceFormId(0x000800EC); }, false},
        FallbackCase{"RaceFieldNull", [](const Ref& r) { r.SetRaceField50Null(); }, false},
        FallbackCase{"NoRace", [](const Ref& r) { r.RemoveRace(); }, false},
        FallbackCase{"RootGoneOnSecondAsk", [](const Ref& r) { r.LimitRootAnswers(1); }, false}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(DialogueCameraTest, SpeakerWithoutLoadedModelIsNotTurnedTo)
{
    StartPlugin(PluginOptions{/*lockOn=*/false, /*forceFirstPerson=*/false});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.3, 60.0f, 0.0f));
    speaker.SetModelLoaded(false);
    OpenDialogue();
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), kBandFov[sim::kSixthBand]) << "the blend runs all the same";
    speaker.SetModelLoaded(true);
    // The turn found nothing on the blend's last frame, so the speaker is gone.
    EXPECT_EQ(TurnSteps(Frames(3)), 0);
    EXPECT_TRUE(world.CallsTo(GameFn::SetHeading).empty());
    EXPECT_TRUE(world.CallsTo(GameFn::SetPitch).empty());
}

// ---------------------------------------------------------------------------
// Heading arithmetic of a turn step (third person, the player turned directly).

struct HeadingCase {
    const char* name;
    int cameraSpeed;
    float startHeading;
    double goalHeading;
    double expectedHeading;
};

void PrintTo(const HeadingCase& c, std::ostream* out) { *out << c.name; }

class TurnHeadingTest : public DialogueCameraTest, public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(TurnHeadingTest, OneStepSetsTheExpectedHeading)
{
    const HeadingCase& c = GetParam();
    StartPlugin(PluginOptions{/*lockOn=*/true, /*forceFirstPerson=*/false, /*legacyHook=*/true, c.cameraSpeed});
    world.player().heading() = c.startHeading;
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, c.goalHeading, 80.0f, 0.0f));
    OpenDialogue();
    Frame();
    const std::vector<GameCall> headings = world.CallsTo(GameFn::SetHeading);
    ASSERT_EQ(headings.size(), 1u);
    EXPECT_EQ(headings[0].object, world.player().raw());
    EXPECT_NEAR(headings[0].floatArg, c.expectedHeading, 2e-5);
    EXPECT_NEAR(world.player().heading(), c.expectedHeading, 2e-5);
}

INSTANTIATE_TEST_SUITE_P(
    TurnHeading, TurnHeadingTest,
    ::testing::Values(
        // 0.21 left to go at the default speed: a 21st of it.
        HeadingCase{"PointTwoOneAtSpeed700", 700, 0.0f, 0.21, 0.01},
        // 350 degrees to the left is 10 degrees to the right.
        HeadingCase{"ThreeHundredFiftyDegreesTurnsTheShortWay", 700, 6.0f, -0.1087, 6.008308824},
        // From 0.05 toward -0.5: the new heading passes below 0 and wraps.
        HeadingCase{"BelowZeroWrapsUp", 100, 0.05f, -0.5, 6.149851974},
        // From 6.25 toward 0.2 the short way: past 2 pi, wraps down.
        HeadingCase{"AboveTwoPiWrapsDown", 100, 6.25f, 0.2, 0.044543129}),
    [](const ::testing::TestParamInfo<HeadingCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// How a step is applied, by camera view and by the player's state word 1.
// Shared geometry: the node lies 0.3 to the right, 100 ahead and 30 below
// the eye; the player starts at heading 0.05, pitch 0.02; speed 100 (a third
// of the way per step).

constexpr double kNodeHeading = 0.3;
constexpr double kNodePitchDown = 0.2914567944778671;  // atan2(30, 100)
constexpr float kStartHeading = 0.05f;
constexpr float kStartPitch = 0.02f;
constexpr double kStepTolerance = 2e-5;

double ExpectedHeadingAfterStep() { return kStartHeading + (kNodeHeading - kStartHeading) / 3.0; }
double ExpectedPitchAfterStep() { return kStartPitch + (kNodePitchDown - kStartPitch) / 3.0; }

class TurnApplyTest : public DialogueCameraTest {
protected:
    // Starts the plugin (bLockOn, no forcing) with the player away from the
    // eye, at the start angles, and the camera in `view` (0 or 9).
    void Begin(std::uint32_t view, std::uint32_t stateWord1)
    {
        StartPlugin(PluginOptions{/*lockOn=*/true, /*forceFirstPerson=*/false});
        world.player().position() = kPlayerPosition;
        world.player().heading() = kStartHeading;
        world.player().pitch() = kStartPitch;
        world.player().stateWord1() = stateWord1;
        world.SetCurrentCameraState(view);
    }

    // Opens on a speaker whose node lies kNodeHeading to the right, 100
    // ahead and `rise` above `eye`, puts the camera in `stateDuringTurn`
    // and runs one camera update.
    void TurnOnce(std::uint32_t stateDuringTurn, Vec3 eye, float rise)
    {
        Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
        speaker.AddNode("NPC Neck [Neck]", PointFrom(eye, kNodeHeading, 100.0f, rise));
        OpenDialogue();
        world.SetCurrentCameraState(stateDuringTurn);
        world.ClearCalls();
        ASSERT_EQ(Frame().turnSteps, 1);
    }

    std::vector<std::string> AngleCalls() const
    {
        std::vector<GameCall> angles;
        for (const GameCall& call : world.calls()) {
            if (call.fn == GameFn::SetHeading || call.fn == GameFn::SetPitch) angles.push_back(call);
        }
        return Names(angles);
    }

    const Vec3 kPlayerPosition{0.0f, -40.0f, 5.0f};
};

TEST_F(TurnApplyTest, ThirdPersonClearsOffsetsAndTurnsThePlayer)
{
    Begin(sim::kThirdPersonStateId, 0);
    world.thirdPersonYawOffset() = 0.7f;
    world.thirdPersonPitchOffset() = 0.8f;
    TurnOnce(sim::kThirdPersonStateId, kEye, -30.0f);
    EXPECT_EQ(world.thirdPersonYawOffset(), 0.0f);
    EXPECT_EQ(world.thirdPersonPitchOffset(), 0.0f);
    EXPECT_EQ(AngleCalls(), (std::vector<std::string>{"setHeading", "setPitch"}));
    EXPECT_NEAR(world.player().heading(), ExpectedHeadingAfterStep(), kStepTolerance);
    EXPECT_NEAR(world.player().pitch(), ExpectedPitchAfterStep(), kStepTolerance);
    EXPECT_EQ(world.turnRecord().flag, 1) << "every look-at computation marks the record";
}

TEST_F(TurnApplyTest, FirstPersonFillsOnlyTheTurnRecord)
{
    Begin(sim::kFirstPersonStateId, 0);
    TurnOnce(sim::kFirstPersonStateId, kEye, -30.0f);
    EXPECT_TRUE(AngleCalls().empty());
    EXPECT_EQ(world.player().heading(), kStartHeading);
    EXPECT_EQ(world.player().pitch(), kStartPitch);
    const sim::FirstPersonTurnRecord& record = world.turnRecord();
    EXPECT_EQ(record.startHeading, kStartHeading);
    EXPECT_EQ(record.startPitch, kStartPitch);
    EXPECT_NEAR(record.goalHeading, ExpectedHeadingAfterStep(), kStepTolerance);
    EXPECT_NEAR(record.goalPitch, ExpectedPitchAfterStep(), kStepTolerance);
    EXPECT_EQ(record.rate, 100.0f);
    EXPECT_EQ(record.flag, 0);
}

// In a camera state that is neither view, the look vector starts at the
// player, whatever the camera state reports.
TEST_F(TurnApplyTest, OtherCameraStateTurnsThePlayerFromThePlayersPosition)
{
    Begin(sim::kThirdPersonStateId, 0);
    world.SetCameraPosition({300.0f, -200.0f, 900.0f});
    TurnOnce(3, kPlayerPosition, -30.0f);
    EXPECT_EQ(AngleCalls(), (std::vector<std::string>{"setHeading", "setPitch"}));
    EXPECT_NEAR(world.player().heading(), ExpectedHeadingAfterStep(), kStepTolerance);
    EXPECT_NEAR(world.player().pitch(), ExpectedPitchAfterStep(), kStepTolerance);
}

TEST_F(TurnApplyTest, RestrictedOtherCameraStateTurnsThePlayer)
{
    Begin(sim::kThirdPersonStateId, 0x20000);
    world.SetCameraPosition({300.0f, -200.0f, 900.0f});
    TurnOnce(3, kPlayerPosition, -30.0f);
    EXPECT_EQ(AngleCalls(), (std::vector<std::string>{"setHeading", "setPitch"}));
    EXPECT_NEAR(world.player().heading(), ExpectedHeadingAfterStep(), kStepTolerance);
}

// Restricted path in first person: the heading goes into the state's yaw
// offset, measured from the camera's reference heading; only pitch is set.
struct YawOffsetCase {
    const char* name;
    std::uint32_t stateWord1;
    float startOffset;
    bool moves;
};

void PrintTo(const YawOffsetCase& c, std::ostream* out) { *out << c.name; }

class RestrictedFirstPersonTest : public TurnApplyTest, public ::testing::WithParamInterface<YawOffsetCase> {};

TEST_P(RestrictedFirstPersonTest, YawOffsetMovesOnlyInsideTheLimit)
{
    const YawOffsetCase& c = GetParam();
    Begin(sim::kFirstPersonStateId, c.stateWord1);
    world.referenceHeading() = 0.1f;
    world.firstPersonYawOffset() = c.startOffset;
    TurnOnce(sim::kFirstPersonStateId, kEye, -30.0f);
    EXPECT_EQ(AngleCalls(), std::vector<std::string>{"setPitch"});
    EXPECT_NEAR(world.player().pitch(), ExpectedPitchAfterStep(), kStepTolerance);
    EXPECT_EQ(world.player().heading(), kStartHeading);
    const double expectedOffset = c.moves ? c.startOffset + (kNodeHeading - 0.1) / 3.0 : c.startOffset;
    EXPECT_NEAR(world.firstPersonYawOffset(), expectedOffset, kStepTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    YawOffsetLimit, RestrictedFirstPersonTest,
    ::testing::Values(YawOffsetCase{"Centred", 0x4000, 0.0f, true},
                      YawOffsetCase{"EachBitSelects", 0x20000, 0.0f, true},
                      YawOffsetCase{"JustInsideMayPassTheLimit", 0x8000, 1.55f, true},
                      // 1.56f lies just below 1.56: the limit is a 64-bit value.
                      YawOffsetCase{"NearestFloatTo156IsInside", 0x4000, 1.56f, true},
                      YawOffsetCase{"NearestFloatToMinus156IsInside", 0x4000, -1.56f, true},
                      YawOffsetCase{"JustAboveUpperLimit", 0x4000, std::nextafter(1.56f, 2.0f), false},
                      YawOffsetCase{"JustBelowLowerLimit", 0x4000, std::nextafter(-1.56f, -2.0f), false},
                      YawOffsetCase{"BeyondLimit", 0x10000, 2.0f, false}),
    [](const ::testing::TestParamInfo<YawOffsetCase>& info) { return std::string(info.param.name); });

// At the limit only the pitch step counts: with the pitch already on target
// the step is 0 and, without bLockOn, the turning ends after the blend.
TEST_F(DialogueCameraTest, RestrictedFirstPersonAtLimitEndsTurningWhenPitchIsOnTarget)
{
    StartPlugin(PluginOptions{/*lockOn=*/false});
    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    world.player().stateWord1() = 0x4000;
    world.firstPersonYawOffset() = 1.6f;
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.8, 60.0f, 0.0f));
    OpenDialogue();
    const std::vector<FrameReport> blend = Frames(BlendFrames());
    EXPECT_EQ(TurnSteps(blend), BlendFrames());
    EXPECT_EQ(TurnSteps(Frames(3)), 0);
    EXPECT_EQ(world.firstPersonYawOffset(), 1.6f);
}

// Inside the limit a small yaw step still counts: with the pitch already on
// target, a step of 0.002 (above the 0.0005 floor, below ten times it) keeps
// the turning going without bLockOn. The camera's reference heading stays
// where it is, so every frame asks for the same step.
TEST_F(DialogueCameraTest, RestrictedFirstPersonSmallYawStepKeepsTurning)
{
    StartPlugin(PluginOptions{/*lockOn=*/false});
    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    world.player().stateWord1() = 0x4000;
    constexpr double kBearing = 0.3;
    constexpr double kYawStep = 0.002;
    world.referenceHeading() = static_cast<float>(kBearing - kYawStep * TurnDivisor());
    world.firstPersonYawOffset() = 0.0f;
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, kBearing, 60.0f, 0.0f));
    OpenDialogue();
    EXPECT_EQ(TurnSteps(Frames(BlendFrames())), BlendFrames());

    EXPECT_EQ(TurnSteps(Frames(20)), 20) << "a yaw step above the floor ended the turning";
    EXPECT_NEAR(world.firstPersonYawOffset(), (BlendFrames() + 20) * kYawStep, 1e-4);
    EXPECT_EQ(world.player().pitch(), 0.0f);
}

TEST_F(TurnApplyTest, RestrictedThirdPersonMovesOffsetsWithPitchFromUpwardVector)
{
    Begin(sim::kThirdPersonStateId, 0x4000);
    world.referenceHeading() = 0.1f;
    world.thirdPersonYawOffset() = 0.02f;
    world.thirdPersonPitchOffset() = 0.05f;
    // The node lies 30 above the eye: the offset's pitch rises toward it.
    TurnOnce(sim::kThirdPersonStateId, kEye, 30.0f);
    EXPECT_TRUE(AngleCalls().empty()) << "the player must not be turned";
    EXPECT_EQ(world.player().heading(), kStartHeading);
    EXPECT_NEAR(world.thirdPersonYawOffset(), 0.02 + (kNodeHeading - 0.1) / 3.0, kStepTolerance);
    EXPECT_NEAR(world.thirdPersonPitchOffset(), 0.05 + (kNodePitchDown - 0.05) / 3.0, kStepTolerance);
}

}  // namespace

// The dialogue camera end to end: the real plugin, loaded by the simulated
// host into the simulated game, reacts to menu events delivered the way the
// game delivers them and does its per-frame work when the game's own camera
// update runs through the patched call site (or the patched table slot).
// Everything is observed on the game's side: FOV values, camera states,
// the calls the plugin makes into the game, the fields it writes.
#include <gtest/gtest.h>

#include <algorithm>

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
// A whole conversation, through either hook variant.

class WholeConversationTest : public DialogueCameraTest, public ::testing::WithParamInterface<bool> {};

// Walks one conversation with the blend and the turn checked side by side, because they overlap:
// the FOV needs six updates at the default speed of 100, the turn more than twice as many.
// GetParam() goes into legacyHook, so the same expectations have to hold for both hooks.
TEST_P(WholeConversationTest, ForcesFirstPersonBlendsTurnsUntilFacedAndRestoresOnClose)
{
    StartPlugin(PluginOptions{/*lockOn=*/false, /*forceFirstPerson=*/true, /*legacyHook=*/GetParam()});
    world.player().position() = {0.0f, 0.0f, 0.0f};
    // In the fourth band, whose FOV is 50.
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kFourthBand), 0.0f});
    // The expected turn is geometric. With a divisor of 3 and a start at heading 0 the steps are
    // 0.1, 0.0667, 0.0444 and so on, which is 0.1 times (2/3)^n on frame n.
    const double goalHeading = 0.3;
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, goalHeading, 120.0f, 0.0f));

    OpenDialogue();
    // Fatal on purpose: in third person the target would be the sixth band's FOV and no
    // first-person turn record would be expected, so everything below would fail for the wrong
    // reason.
    ASSERT_TRUE(world.InFirstPerson());
    ASSERT_EQ(world.CallsTo(GameFn::EnterFirstPerson).size(), 1u);
    EXPECT_EQ(world.CallsTo(GameFn::EnterFirstPerson)[0].object, world.playerCamera());
    EXPECT_EQ(world.fov1(), sim::kDefaultCameraFov) << "the blend only moves on camera updates";

    // BlendSequence repeats the blend's arithmetic in 32-bit floats, which is why the frames can
    // be compared with EXPECT_EQ instead of a tolerance. Computing it in double would break the
    // exact match.
    const std::vector<float> blend = BlendSequence(sim::kDefaultCameraFov, kBandFov[sim::kFourthBand], BlendFrames());
    // Larger than any step expected here, so the first comparison of shrinking steps passes with
    // 0.1 < 1.0.
    float previousStep = 1.0f;
    int frame = 0;
    bool faced = false;
    // The limit of 40 only ends a turn that does not converge. Steps of 0.1 times (2/3)^n first
    // fall to 0.0005 or less at n = 14 (about 0.00034), so the loop normally ends after 15
    // updates.
    for (; frame < 40 && !faced; ++frame) {
        // Has to be read before the controller runs at the end of the pass, since that is what
        // moves the heading; both the record's start and the size of the step are measured against
        // this value.
        const float headingBefore = world.player().heading();
        const FrameReport report = Frame();
        // The blend vector holds only BlendFrames() values while the turn goes on longer, so this
        // condition also keeps the index in range.
        if (frame < BlendFrames()) {
            EXPECT_EQ(world.fov1(), blend[frame]) << "frame " << frame;
            EXPECT_EQ(world.fov2(), blend[frame]) << "frame " << frame;
        }
        // Holds for the frame with the final small step too: that update still computes a look-at,
        // and the turning is gone only from the next update on.
        ASSERT_EQ(report.turnSteps, 1) << "frame " << frame;
        // First person with the player free: only the turn record is filled.
        EXPECT_TRUE(world.CallsTo(GameFn::SetHeading).empty());
        EXPECT_EQ(world.turnRecord().startHeading, headingBefore);
        EXPECT_EQ(world.turnRecord().rate, 100.0f);
        EXPECT_EQ(world.turnRecord().flag, 0);
        // The record holds an absolute goal, so the step is the difference from the heading before
        // the update. On the first frame that is 0.3 / 3 = 0.1.
        const float step = world.turnRecord().goalHeading - headingBefore;
        EXPECT_NEAR(step, (goalHeading - headingBefore) / TurnDivisor(), 1e-5) << "frame " << frame;
        EXPECT_LT(step, previousStep);
        previousStep = step;
        // The plugin only fills in the turn record; this call plays the game's part and applies it
        // to the player. Without it the heading would stay put, and the steps would not shrink.
        sim::RunFirstPersonController();
        // A small step counts only from the blend's last frame on (index 5 of 6), as turning does
        // not end while the FOV is still moving.
        faced = frame >= BlendFrames() - 1 && step <= 0.0005f;
    }
    ASSERT_TRUE(faced) << "the turn never converged";
    // The turn stops short of the goal by design: after 15 updates 0.3 times (2/3)^15, about
    // 0.0007, is left, which the tolerance of 0.001 just covers.
    EXPECT_NEAR(world.player().heading(), goalHeading, 0.001);
    for (const FrameReport& report : Frames(3)) EXPECT_EQ(report.turnSteps, 0) << "turning goes on after facing";
    EXPECT_EQ(world.fov1(), kBandFov[sim::kFourthBand]);

    // Drops what the opening and the updates recorded, so that the counts below belong to the
    // closing alone.
    world.ClearCalls();
    CloseDialogue();
    ASSERT_EQ(world.CallsTo(GameFn::SwitchCameraState).size(), 1u);
    EXPECT_EQ(world.CallsTo(GameFn::SwitchCameraState)[0].object, world.playerCamera());
    EXPECT_EQ(world.CallsTo(GameFn::SwitchCameraState)[0].pointerArg, world.cameraState(sim::kThirdPersonStateId));
    EXPECT_TRUE(world.InThirdPerson());
    EXPECT_TRUE(world.CallsTo(GameFn::ThirdPersonToggle).empty());
    // The way back has two targets, one per FOV field, so the fields part after sharing one value
    // on the way in. Each needs its own sequence.
    const std::vector<float> back1 = BlendSequence(kBandFov[sim::kFourthBand], world.defaultFov1(), BlendFrames());
    const std::vector<float> back2 = BlendSequence(kBandFov[sim::kFourthBand], world.defaultFov2(), BlendFrames());
    for (int i = 0; i < BlendFrames(); ++i) {
        EXPECT_EQ(Frame().turnSteps, 0) << "no turning after the close";
        EXPECT_EQ(world.fov1(), back1[i]) << "frame " << i;
        EXPECT_EQ(world.fov2(), back2[i]) << "frame " << i;
    }
    EXPECT_EQ(world.fov1(), sim::kDefaultFov1Value);
    EXPECT_EQ(world.fov2(), sim::kDefaultFov2Value);
    // One update more than the blend has frames: a counter that went past zero would move the
    // value again here.
    Frame();
    EXPECT_EQ(world.fov1(), sim::kDefaultFov1Value) << "the blend ran past its end";
}

INSTANTIATE_TEST_SUITE_P(HookVariant, WholeConversationTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The suffix follows the legacyHook value: true patches the call
                             // site, false the table slot.
                             return info.param ? "CallSite" : "TableSlot";
                         });

TEST_F(DialogueCameraTest, ClosingCopiesTheThirdPersonFloatsBeforeSwitchingBack)
{
    // The defaults matter here: forceFirstPerson is on, so the opening leaves third person and the
    // closing has something to return to.
    StartPlugin(PluginOptions{});
    sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    OpenDialogue();
    ASSERT_TRUE(world.InFirstPerson());
    CloseDialogue();
    const std::uint32_t third = sim::kThirdPersonStateId;
    // Both ends of each pair are read after the closing, so each destination field must by then
    // hold the value of its source field, whatever the game had put there.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t from = sim::gamefield::kThirdPersonCopiedFrom[i];
        const std::size_t to = sim::gamefield::kThirdPersonCopiedTo[i];
        EXPECT_EQ(world.CameraStateFloat(third, to), world.CameraStateFloat(third, from)) << "float " << i;
    }
    EXPECT_TRUE(world.InThirdPerson());
}

TEST_F(DialogueCameraTest, DialogueOpenedInFirstPersonStaysInFirstPersonAfterClose)
{
    StartPlugin(PluginOptions{});
    // Set before the opening, because the state found at that moment decides what the closing
    // does. The plugin did not switch to first person itself, so it has nothing to undo except the
    // FOV.
    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    OpenDialogue();
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), kBandFov[sim::kSecondBand]);
    CloseDialogue();
    EXPECT_TRUE(world.CallsTo(GameFn::SwitchCameraState).empty());
    EXPECT_TRUE(world.CallsTo(GameFn::EnterFirstPerson).empty());
    EXPECT_TRUE(world.InFirstPerson());
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), sim::kDefaultFov1Value);
    EXPECT_EQ(world.fov2(), sim::kDefaultFov2Value);
}

// Turning after the blend ends on its first small step: a speaker already
// faced is dropped on the blend's last frame.
TEST_F(DialogueCameraTest, SpeakerAlreadyFacedIsDroppedOnTheBlendsLastFrame)
{
    // First person is not forced, so this covers the end of turning while the camera stays in
    // third person.
    StartPlugin(PluginOptions{/*lockOn=*/false, /*forceFirstPerson=*/false});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    // Heading 0 is where the player already looks, so the steps are small from the first frame.
    // Six look-ups are still expected, one per blend frame, and none after them.
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.0, 60.0f, 0.0f));
    OpenDialogue();
    const std::vector<FrameReport> blend = Frames(BlendFrames());
    for (int frame = 0; frame < BlendFrames(); ++frame) {
        EXPECT_EQ(blend[frame].turnSteps, 1) << "frame " << frame;
    }
    EXPECT_EQ(TurnSteps(Frames(3)), 0);
}

TEST_F(DialogueCameraTest, WithLockOnTurningGoesOnUntilTheDialogueCloses)
{
    StartPlugin(PluginOptions{/*lockOn=*/true});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.3, 60.0f, 0.0f));
    OpenDialogue();
    // Far more updates than the 15 or so after which turning ends without lock-on, so a speaker
    // dropped for being faced would show as a frame with no turn step.
    for (int frame = 0; frame < 40; ++frame) {
        EXPECT_EQ(Frame().turnSteps, 1) << "frame " << frame;
        sim::RunFirstPersonController();
    }
    // Tighter than the 0.001 of the free turn, because turning does not stop early: 0.3 times
    // (2/3)^40 is about 0.00000003, while stopping at the small step would leave about 0.0007 and
    // fail.
    EXPECT_NEAR(world.player().heading(), 0.3, 1e-4);
    CloseDialogue();
    // Covers the whole blend back and two updates beyond it, so turning may resume neither during
    // the blend nor once it is over.
    EXPECT_EQ(TurnSteps(Frames(BlendFrames() + 2)), 0);
}

// ---------------------------------------------------------------------------
// Distance bands, measured from the player character to the speaker.

struct BandCase {
    const char* name;
    float distance;
    // Index into kBandFov, counted from zero: band 0 expects 65, band 5 expects 30.
    int band;
};

// Found by GoogleTest through argument-dependent lookup. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const BandCase& c, std::ostream* out) { *out << c.name; }

class DistanceBandTest : public DialogueCameraTest, public ::testing::WithParamInterface<BandCase> {};

TEST_P(DistanceBandTest, FirstPersonTargetFollowsTheBand)
{
    StartPlugin(PluginOptions{});
    // With the player at the origin and the speaker on one axis, the distance is the parameter
    // itself. Cases one float step away from an edge need this, as adding an offset could round
    // that step away.
    world.player().position() = {0.0f, 0.0f, 0.0f};
    sim::AddSpeaker({0.0f, GetParam().distance, 0.0f});
    OpenDialogue();
    ASSERT_TRUE(world.InFirstPerson());
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), kBandFov[GetParam().band]);
    EXPECT_EQ(world.fov2(), kBandFov[GetParam().band]);
}

// Gives the closest smaller float, for positive values only: 150 becomes about 149.99998.
// Subtracting a fixed epsilon could vanish in rounding or skip over values near the edge.
float JustBelow(float value) { return std::nextafter(value, 0.0f); }
// The second argument only sets the direction, so the value has to lie below 1e9; 150 becomes
// about 150.00002.
float JustAbove(float value) { return std::nextafter(value, 1e9f); }

using sim::FarEdgeOf;

// Each edge belongs to the band before it, but the first to the band beyond it.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, DistanceBandTest,
    ::testing::Values(BandCase{"Zero", 0.0f, sim::kFirstBand},
                      BandCase{"JustBelowTheFirstEdge", JustBelow(FarEdgeOf(sim::kFirstBand)), sim::kFirstBand},
                      BandCase{"OnTheFirstEdge", FarEdgeOf(sim::kFirstBand), sim::kSecondBand},
                      BandCase{"OnTheSecondEdge", FarEdgeOf(sim::kSecondBand), sim::kSecondBand},
                      BandCase{"JustAboveTheSecondEdge", JustAbove(FarEdgeOf(sim::kSecondBand)), sim::kThirdBand},
                      BandCase{"OnTheThirdEdge", FarEdgeOf(sim::kThirdBand), sim::kThirdBand},
                      BandCase{"JustAboveTheThirdEdge", JustAbove(FarEdgeOf(sim::kThirdBand)), sim::kFourthBand},
                      BandCase{"OnTheFourthEdge", FarEdgeOf(sim::kFourthBand), sim::kFourthBand},
                      BandCase{"JustAboveTheFourthEdge", JustAbove(FarEdgeOf(sim::kFourthBand)), sim::kFifthBand},
                      BandCase{"OnTheFifthEdge", FarEdgeOf(sim::kFifthBand), sim::kFifthBand},
                      BandCase{"JustAboveTheFifthEdge", JustAbove(FarEdgeOf(sim::kFifthBand)), sim::kSixthBand},
                      BandCase{"Far", 5000.0f, sim::kSixthBand}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

// The distance is taken in all three axes from the player, not the camera.
TEST_F(DialogueCameraTest, DistanceIsMeasuredFromThePlayerInThreeAxes)
{
    StartPlugin(PluginOptions{});
    // Away from the origin in all three axes, so a distance computed from the speaker's position
    // alone, without subtracting the player's, comes out different.
    const Vec3 player{10.0f, 20.0f, 30.0f};
    world.player().position() = player;
    world.SetCameraPosition({500.0f, 500.0f, 500.0f});  // from here the speaker is in the sixth band
    // Along the ground (dx, dy in the ratio 3 : 4) the speaker stands in the
    // second band, in three axes in the fifth.
    const float ground = sim::DistanceInBand(sim::kSecondBand);
    const float whole = sim::DistanceInBand(sim::kFifthBand);
    // Pythagoras solved for the height, which needs whole > ground; the fifth band lies beyond the
    // second, so the root is real. With a ground distance of 300 and a whole of 500, for example,
    // the rise is 400.
    const float rise = std::sqrt(whole * whole - ground * ground);
    // As 0.6² + 0.8² = 1, the horizontal part is exactly as long as ground, up to rounding, though
    // it is spread over two axes.
    sim::AddSpeaker({player.x + 0.6f * ground, player.y + 0.8f * ground, player.z + rise});
    OpenDialogue();
    Frames(BlendFrames());
    // The possible mistakes give different values: leaving out the height would end at 60,
    // measuring from the camera at 30, and only the right distance ends at 40.
    EXPECT_EQ(world.fov1(), kBandFov[sim::kFifthBand]);
}

// ---------------------------------------------------------------------------
// Third person without forcing first person.

struct ThirdPersonCase {
    const char* name;
    // Bits 5 to 7 form the field that decides: 0x40 >> 5 is 2 and does not toggle, 0x60 >> 5 is 3
    // and does.
    std::uint32_t stateWord2;
    bool toggles;
};

void PrintTo(const ThirdPersonCase& c, std::ostream* out) { *out << c.name; }

class ThirdPersonDialogueTest : public DialogueCameraTest, public ::testing::WithParamInterface<ThirdPersonCase> {};

TEST_P(ThirdPersonDialogueTest, StaysInThirdPersonWithSixthFovAndTogglesByStateWord)
{
    StartPlugin(PluginOptions{/*lockOn=*/false, /*forceFirstPerson=*/false});
    // Written before the opening and left alone until after the closing, so both events see the
    // same field and the toggles come as a pair or not at all.
    world.player().stateWord2() = GetParam().stateWord2;
    // The second band, were the camera in first person.
    sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    OpenDialogue();
    EXPECT_TRUE(world.InThirdPerson());
    EXPECT_TRUE(world.CallsTo(GameFn::EnterFirstPerson).empty());
    std::vector<GameCall> toggles = world.CallsTo(GameFn::ThirdPersonToggle);
    // Fatal, because the branch below indexes the first call.
    ASSERT_EQ(toggles.size(), GetParam().toggles ? 1u : 0u);
    if (GetParam().toggles) {
        EXPECT_EQ(toggles[0].object, world.cameraState(sim::kThirdPersonStateId));
        // The argument tells the two directions apart: 0 at the opening, 1 at the closing.
        EXPECT_EQ(toggles[0].integerArg, 0u);
    }
    Frames(BlendFrames());
    // In third person the distance plays no part. The speaker stands where first person would give
    // 60, but the target is the sixth value, 30.
    EXPECT_EQ(world.fov1(), kBandFov[sim::kSixthBand]);
    EXPECT_EQ(world.fov2(), kBandFov[sim::kSixthBand]);

    world.ClearCalls();
    CloseDialogue();
    // The camera did not leave third person, so there is no state to switch back to; at most the
    // toggle is undone.
    EXPECT_TRUE(world.CallsTo(GameFn::SwitchCameraState).empty());
    toggles = world.CallsTo(GameFn::ThirdPersonToggle);
    ASSERT_EQ(toggles.size(), GetParam().toggles ? 1u : 0u);
    if (GetParam().toggles) {
        EXPECT_EQ(toggles[0].object, world.cameraState(sim::kThirdPersonStateId));
        EXPECT_EQ(toggles[0].integerArg, 1u);
    }
}

// 0xFFFFFF1F has every bit set except 5 to 7, so its field is 0. It fails if the plugin compares
// the whole word or forgets the mask. Fields 2 and 3 sit on either side of the threshold, and 7 is
// the largest value three bits hold.
INSTANTIATE_TEST_SUITE_P(StateWord2, ThirdPersonDialogueTest,
                         ::testing::Values(ThirdPersonCase{"Clear", 0x00, false},
                                           ThirdPersonCase{"Field2", 0x40, false},
                                           ThirdPersonCase{"OtherBitsOnly", 0xFFFFFF1F, false},
                                           ThirdPersonCase{"Field3", 0x60, true},
                                           ThirdPersonCase{"Field7", 0xE0, true}),
                         [](const ::testing::TestParamInfo<ThirdPersonCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Which reference becomes the speaker.

enum class Expected { Near, Far, Nobody };

// The two handles the game offers for one opening, and the value it uses for \"no reference\". The
// result is read off the FOV: the near actor leads to 65, the far one to 50, and nobody leaves the
// camera's value alone.
struct SpeakerCase {
    const char* name;
    std::uint32_t invalidHandle;
    std::uint32_t primary;
    std::uint32_t secondary;
    Expected speaker;
};

void PrintTo(const SpeakerCase& c, std::ostream* out) { *out << c.name; }

class SpeakerResolutionTest : public DialogueCameraTest, public ::testing::WithParamInterface<SpeakerCase> {};

// The value the game starts with. Cases that plant 0x7777 instead expect this one to resolve like
// an ordinary handle.
constexpr std::uint32_t kInvalid = sim::kDefaultInvalidHandle;

TEST_P(SpeakerResolutionTest, PicksPrimaryThenSecondaryHandle)
{
    const SpeakerCase& c = GetParam();
    StartPlugin(PluginOptions{});
    // Changed only after the plugin has started, so a copy taken at startup or a built-in constant
    // would be out of date in the 0x7777 cases.
    world.invalidHandle() = c.invalidHandle;
    // The near actor (first band) behind handle 0x1001 and behind the
    // invalid value of the case, the far one (fourth band) behind 0x2002 and 0.
    Ref nearActor = world.AddActor({0.0f, sim::DistanceInBand(sim::kFirstBand), 0.0f});
    Ref farActor = world.AddActor({0.0f, sim::DistanceInBand(sim::kFourthBand), 0.0f});
    world.MapHandle(kSpeakerHandle, nearActor);
    // Invalid values lead to a real actor on purpose. If they led nowhere, a lookup that should
    // have been skipped would fail quietly and the result would look right; this way it ends at
    // 65.
    world.MapHandle(kInvalid, nearActor);
    world.MapHandle(c.invalidHandle, nearActor);
    world.MapHandle(kOtherSpeakerHandle, farActor);
    world.MapHandle(0, farActor);
    world.SetSpeakerHandles(c.primary, c.secondary);

    OpenDialogue();
    // Copied before any update runs, so the list holds the lookups made for the opening.
    const std::vector<GameCall> lookups = world.CallsTo(GameFn::LookupReferenceByHandle);
    for (const GameCall& lookup : lookups) {
        EXPECT_NE(lookup.integerArg, c.invalidHandle) << "the invalid handle was looked up";
    }
    // Zero and the invalid value are refused only as the primary handle. A secondary handle of
    // zero is looked up, which is why zero is mapped to the far actor above.
    const bool primaryUsable = c.primary != 0 && c.primary != c.invalidHandle;
    // The FOV alone cannot settle the PrimaryZero case, since handle 0 and the secondary 0x2002
    // both lead to the far actor. The first lookup can: it has to be 0x2002. The check for an
    // empty list comes first because BothInvalid looks up nothing.
    EXPECT_EQ(!lookups.empty() && lookups[0].integerArg == c.primary, primaryUsable);
    Frames(BlendFrames());
    switch (c.speaker) {
    case Expected::Near:
        EXPECT_EQ(world.fov1(), kBandFov[sim::kFirstBand]);
        break;
    case Expected::Far:
        EXPECT_EQ(world.fov1(), kBandFov[sim::kFourthBand]);
        break;
    case Expected::Nobody:
        EXPECT_EQ(world.fov1(), sim::kDefaultCameraFov);
        EXPECT_TRUE(world.CallsTo(GameFn::EnterFirstPerson).empty());
        EXPECT_TRUE(world.InThirdPerson());
        break;
    }
}

// For PrimaryUnresolved, 0x3003 is looked up and yields nothing, then 0x2002 yields the far actor
// and the FOV ends at 50. With both handles unresolved there is no further fallback, and the
// opening has no effect.
INSTANTIATE_TEST_SUITE_P(
    Handles, SpeakerResolutionTest,
    ::testing::Values(
        SpeakerCase{"PrimaryResolves", kInvalid, kSpeakerHandle, kOtherSpeakerHandle, Expected::Near},
        SpeakerCase{"PrimaryZero", kInvalid, 0, kOtherSpeakerHandle, Expected::Far},
        SpeakerCase{"PrimaryInvalid", kInvalid, kInvalid, kOtherSpeakerHandle, Expected::Far},
        SpeakerCase{"PrimaryUnresolved", kInvalid, kUnmappedHandle, kOtherSpeakerHandle, Expected::Far},
        SpeakerCase{"SecondaryZeroIsLookedUp", kInvalid, kInvalid, 0, Expected::Far},
        SpeakerCase{"BothInvalid", kInvalid, kInvalid, kInvalid, Expected::Nobody},
        SpeakerCase{"BothUnresolved", kInvalid, kUnmappedHandle, kUnmappedHandle, Expected::Nobody},
        SpeakerCase{"InvalidValueIsReadFromTheGame", 0x7777, 0x7777, kOtherSpeakerHandle, Expected::Far},
        SpeakerCase{"AllOnesIsAHandleWhenNotInvalid", 0x7777, kInvalid, kOtherSpeakerHandle, Expected::Near},
        SpeakerCase{"SecondaryEqualToInvalidValue", 0x7777, kUnmappedHandle, 0x7777, Expected::Nobody}),
    [](const ::testing::TestParamInfo<SpeakerCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Dialogue events that must change nothing.

struct IgnoredCase {
    const char* name;
    // Runs after the plugin has started and the speaker is in place, right before the opening, so
    // the condition it sets is the only thing in the way.
    std::function<void(World&)> arrange;
    // May be null: an empty std::function tests false and is skipped.
    std::function<void(World&)> restore;  // before the frames run
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.name; }

class IgnoredDialogueTest : public DialogueCameraTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredDialogueTest, OpeningChangesNothing)
{
    StartPlugin(PluginOptions{});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.3, 60.0f, 0.0f));
    GetParam().arrange(world);
    OpenDialogue();
    // A cleared pointer has to be back before the updates. With no camera to write to, the FOV
    // would stay still even if the opening had wrongly been accepted, and the checks below would
    // prove nothing.
    if (GetParam().restore) GetParam().restore(world);
    EXPECT_TRUE(world.CallsTo(GameFn::EnterFirstPerson).empty());
    // As long as a full blend plus two updates, so a blend or turn that had started would show in
    // the totals.
    const std::vector<FrameReport> frames = Frames(BlendFrames() + 2);
    EXPECT_EQ(TurnSteps(frames), 0);
    EXPECT_EQ(world.fov1(), sim::kDefaultCameraFov);
    EXPECT_EQ(world.fov2(), sim::kDefaultCameraFov);
    EXPECT_TRUE(world.CallsTo(GameFn::SetHeading).empty());
    // The closing that follows finds no dialogue and starts no blend.
    CloseDialogue();
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), sim::kDefaultCameraFov);
    EXPECT_TRUE(world.CallsTo(GameFn::SwitchCameraState).empty());
}

void RestoreGlobals(World& world) { world.RestorePointerGlobals(); }

// The two cases that clear a pointer need the restore step; the others set game state that updates
// can run with, so they leave it in place.
INSTANTIATE_TEST_SUITE_P(
    Gates, IgnoredDialogueTest,
    ::testing::Values(
        IgnoredCase{"SkipByteSet", [](World& w) { w.dialogueSkipByte() = 1; }, nullptr},
        IgnoredCase{"PlayerSkipTestHolds", [](World& w) { w.SetPlayerDialogueSkip(true); }, nullptr},
        IgnoredCase{"NoPlayerCamera", [](World& w) { w.ClearPointerGlobal(sim::gameoffset::kPlayerCamera); },
                    RestoreGlobals},
        IgnoredCase{"CameraInAnotherState", [](World& w) { w.SetCurrentCameraState(3); }, nullptr},
        IgnoredCase{"NoTopicManager",
                    [](World& w) { w.ClearPointerGlobal(sim::gameoffset::kDialogueTopicManager); },
                    RestoreGlobals}),
    [](const ::testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

TEST_F(DialogueCameraTest, SpeakerThatIsNoActorIsNotFollowed)
{
    StartPlugin(PluginOptions{});
    Ref activator = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    // Everything else about the speaker is valid, including a distance that would give 60, so the
    // form type is the only ground for refusing it.
    activator.formType() = sim::kFormTypeActivator;
    OpenDialogue();
    EXPECT_TRUE(world.CallsTo(GameFn::EnterFirstPerson).empty());
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), sim::kDefaultCameraFov);
    CloseDialogue();
    Frames(BlendFrames());
    EXPECT_EQ(world.fov1(), sim::kDefaultCameraFov) << "a closing without an actor dialogue blended";
}

TEST_F(DialogueCameraTest, PlayerSkipTestIsAskedAboutThePlayer)
{
    StartPlugin(PluginOptions{});
    sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    world.SetPlayerDialogueSkip(true);
    OpenDialogue();
    const std::vector<GameCall> asked = world.CallsTo(GameFn::PlayerDialogueSkipTest);
    // Exactly one question per opening; being fatal, it also guards the index below.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].object, world.player().raw());
}

// Events that are ignored must not disturb a conversation in progress.
TEST_F(DialogueCameraTest, OtherMenusLeaveARunningConversationAlone)
{
    // Lock-on keeps the turning alive after the speaker is faced, so a missing turn step can only
    // come from the event under test.
    StartPlugin(PluginOptions{/*lockOn=*/true});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.3, 60.0f, 0.0f));
    OpenDialogue();
    Frames(BlendFrames());

    // Opening the FOV-reset menu is left out because it does change the FOV at once; only its
    // closing belongs among the events without effect.
    const std::vector<std::function<void()>> otherMenus = {
        [&] { EXPECT_EQ(sim::SendMenuEvent(world.otherMenuName(), false), 0); },
        [&] { EXPECT_EQ(sim::SendMenuEvent(world.otherMenuName(), true), 0); },
        [&] { EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), false), 0); },
    };
    // One update after each event rather than one at the end, so a failure names the event that
    // caused it.
    for (std::size_t i = 0; i < otherMenus.size(); ++i) {
        otherMenus[i]();
        EXPECT_EQ(Frame().turnSteps, 1) << "event " << i << " stopped the turning";
        EXPECT_EQ(world.fov1(), kBandFov[sim::kSecondBand]) << "event " << i << " changed the FOV";
    }
    EXPECT_TRUE(world.InFirstPerson());
}

// A closing the handler ignores still lets go of the speaker (the game may
// unload that character after the talk), and changes nothing else: no blend,
// no camera switch. The former speaker's memory is taken away after each
// closing: an update that still reached for it would fault.
TEST_F(DialogueCameraTest, IgnoredClosingsStillLetGoOfTheSpeaker)
{
    // With lock-on a held speaker is turned to on each update without end. Zero turn steps
    // therefore means the speaker was let go, not that the turn had finished.
    StartPlugin(PluginOptions{/*lockOn=*/true});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.3, 60.0f, 0.0f));

    // Each entry sets its condition, closes, and takes the condition away again. The updates that
    // follow then run under normal circumstances, where a speaker still held would be turned to.
    const std::vector<std::pair<const char*, std::function<void()>>> ignoredClosings = {
        {"skip byte set", [&] { world.dialogueSkipByte() = 1; CloseDialogue(); world.dialogueSkipByte() = 0; }},
        {"player skip test holds",
         [&] { world.SetPlayerDialogueSkip(true); CloseDialogue(); world.SetPlayerDialogueSkip(false); }},
        {"no player camera",
         [&] {
             world.ClearPointerGlobal(sim::gameoffset::kPlayerCamera);
             CloseDialogue();
             world.RestorePointerGlobals();
         }},
        {"camera state 3", [&] { world.SetCurrentCameraState(3); CloseDialogue(); world.SetCurrentCameraState(0); }},
    };
    for (const auto& [kind, closeIgnored] : ignoredClosings) {
        // Each round opens a new conversation on the state the last one left: first person, with
        // the FOV already at the band's value from the second round on.
        OpenDialogue();
        Frames(BlendFrames());
        // Without a conversation that really turns, the zero expected after the closing would mean
        // nothing.
        ASSERT_EQ(Frame().turnSteps, 1) << kind << ": the conversation did not turn";
        // The opening of the first round enters first person; that call must not count against the
        // closing.
        world.ClearCalls();
        closeIgnored();
        speaker.SetMemoryAccessible(false);
        EXPECT_EQ(TurnSteps(Frames(100)), 0) << kind << ": the closing kept the speaker";
        // Must come before the next round, whose opening reads the speaker again.
        speaker.SetMemoryAccessible(true);
        EXPECT_EQ(world.fov1(), kBandFov[sim::kSecondBand]) << kind << ": the closing changed the FOV";
        EXPECT_TRUE(world.InFirstPerson()) << kind << ": the closing switched the camera";
        for (GameFn cameraCall : {GameFn::EnterFirstPerson, GameFn::SwitchCameraState, GameFn::ThirdPersonToggle}) {
            EXPECT_TRUE(world.CallsTo(cameraCall).empty()) << kind << ": the closing called " << sim::GameFnName(cameraCall);
        }
    }
}

// ---------------------------------------------------------------------------
// The FOV-reset menu.

TEST_F(DialogueCameraTest, FovResetMenuOpeningRestoresDefaultsAtOnce)
{
    StartPlugin(PluginOptions{});
    // Two values that differ from each other, so a reset that mixes up the fields or writes only
    // one of them shows.
    world.fov1() = 33.0f;
    world.fov2() = 44.0f;
    EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), false), 0);
    EXPECT_EQ(world.fov1(), 33.0f) << "a closing of the FOV-reset menu changed the FOV";
    EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), true), 0);
    // No update runs between the event and this check: the menu writes the defaults directly and
    // does not start a blend.
    EXPECT_EQ(world.fov1(), sim::kDefaultFov1Value);
    EXPECT_EQ(world.fov2(), sim::kDefaultFov2Value);
    EXPECT_EQ(sim::SendMenuEvent(world.otherMenuName(), true), 0);

    // Without a camera object the event must still return 0 and leave the field as it is.
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCamera);
    world.fov1() = 33.0f;
    EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), true), 0);
    EXPECT_EQ(world.fov1(), 33.0f);
}

// ---------------------------------------------------------------------------
// Game defaults a camera cannot use (garbage where the game keeps them, or
// another mod's value): the camera never gets one, at a close (per update and
// in time) or at the FOV-reset menu alike. For a default that is no finite
// number it keeps the value it has; a finite one outside 1 to 179 degrees
// counts as the nearer end; a good one is taken as usual.

struct BadDefaultCase {
    const char* name;
    float default1;
    float default2;
    bool inTime;  // bFrameRateIndependent=1, at 60 updates a second
};

void PrintTo(const BadDefaultCase& c, std::ostream* out) { *out << c.name; }

class BadGameDefaultTest : public DialogueCameraTest, public ::testing::WithParamInterface<BadDefaultCase> {
protected:
    void Update()
    {
        // The clock moves only when told to. Six updates of 1/60 second make 0.1 second, the same
        // length as the six-frame blend, so both modes can share the loops below.
        if (GetParam().inTime) sim::Clock::Get().Advance(1.0 / 60);
        Frame();
    }
    static float Expected(float gameDefault, float kept)
    {
        // The finite check has to come first, since std::clamp would turn infinity into 179 and is
        // not meant for NaN. So 200 gives 179, -5 gives 1, and NaN gives the kept value.
        return std::isfinite(gameDefault) ? std::clamp(gameDefault, 1.0f, 179.0f) : kept;
    }
};

TEST_P(BadGameDefaultTest, TheCameraGetsOnlyAUsableFovAtACloseAndAtTheFovResetMenu)
{
    const BadDefaultCase& c = GetParam();
    StartPlugin(PluginOptions{});
    if (c.inTime) {
        // The clock goes into the loaded module, so it can be installed only after the plugin has
        // started, and it must be there before blends are timed by it.
        ASSERT_TRUE(sim::Clock::Get().InstallIn(session.host().Module()));
        ASSERT_EQ(sim::EnterCommand("bFrameRateIndependent", 1), 1);
    }
    world.defaultFov1() = c.default1;
    world.defaultFov2() = c.default2;
    sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kFourthBand), 0.0f});
    OpenDialogue();
    for (int frame = 0; frame < BlendFrames(); ++frame) Update();
    // Fatal, because 50 is the value the expectations after the closing name as the one to keep.
    ASSERT_EQ(world.fov1(), kBandFov[sim::kFourthBand]);
    ASSERT_EQ(world.fov2(), kBandFov[sim::kFourthBand]);

    CloseDialogue();
    for (int frame = 0; frame < BlendFrames() + 2; ++frame) {
        Update();
        // Looked at after each update, since a NaN in the middle of a blend could be hidden by a
        // correct last value.
        ASSERT_TRUE(std::isfinite(world.fov1()) && std::isfinite(world.fov2())) << "update " << frame + 1;
    }
    // With NaN and 72 as defaults, the first field stays at 50 while the second still blends to
    // 72: one bad default must not hold back the other.
    EXPECT_EQ(world.fov1(), Expected(c.default1, kBandFov[sim::kFourthBand]));
    EXPECT_EQ(world.fov2(), Expected(c.default2, kBandFov[sim::kFourthBand]));

    // New starting values, so that \"kept\" means something different from the closing: with NaN
    // and 72 the menu must leave 33 and 72.
    world.fov1() = 33.0f;
    world.fov2() = 44.0f;
    EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), true), 0);
    EXPECT_EQ(world.fov1(), Expected(c.default1, 33.0f));
    EXPECT_EQ(world.fov2(), Expected(c.default2, 44.0f));
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Rows with one bad value pair it with a usable one, in either position, to show that the fields
// are handled separately. Timed and per-update blends each get both non-finite and out-of-range or
// infinite values.
const BadDefaultCase kBadDefaultCases[] = {
    {"NaNFirst", kNaN, 72.0f, false},
    {"InfinitySecond", 75.0f, kInfinity, false},
    {"MinusInfinityBoth", -kInfinity, -kInfinity, false},
    {"NaNBothInTime", kNaN, kNaN, true},
    {"InfinityFirstInTime", kInfinity, 72.0f, true},
    {"ZeroFirst", 0.0f, 72.0f, false},
    {"TwoHundredSecond", 75.0f, 200.0f, false},
    {"NegativeBothInTime", -5.0f, -5.0f, true},
};

INSTANTIATE_TEST_SUITE_P(Defaults, BadGameDefaultTest, ::testing::ValuesIn(kBadDefaultCases),
                         [](const ::testing::TestParamInfo<BadDefaultCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The look flag.

struct LookLockCase {
    const char* name;
    bool lockOn;
    // The byte handed to the game's store, and below it the byte that must arrive in the field.
    std::uint8_t passed;
    std::uint8_t written;
};

void PrintTo(const LookLockCase& c, std::ostream* out) { *out << c.name; }

class LookFlagTest : public DialogueCameraTest, public ::testing::WithParamInterface<LookLockCase> {};

TEST_P(LookFlagTest, FlagIsHeldAtZeroOnlyWithLockOn)
{
    // Only the first option is given; the rest keep their defaults.
    StartPlugin(PluginOptions{GetParam().lockOn});
    sim::RegisterSnapshot registers{};
    const std::uint64_t result = sim::RunLookFlagStore(GetParam().passed, &registers);
    EXPECT_EQ(world.lookFlag(), GetParam().written);
    // The stored byte must also come back in the low byte of the result, so memory and register
    // have to agree; the upper bits are not compared.
    EXPECT_EQ(result & 0xFF, GetParam().written);
}

// 0x55 is there to show that a free flag passes through unchanged: code that reduced it to 0 or 1
// would still pass the other two free cases.
INSTANTIATE_TEST_SUITE_P(LookLock, LookFlagTest,
                         ::testing::Values(LookLockCase{"LockedZero", true, 0, 0}, LookLockCase{"LockedOne", true, 1, 0},
                                           LookLockCase{"LockedOther", true, 0x55, 0},
                                           LookLockCase{"FreeZero", false, 0, 0}, LookLockCase{"FreeOne", false, 1, 1},
                                           LookLockCase{"FreeOther", false, 0x55, 0x55}),
                         [](const ::testing::TestParamInfo<LookLockCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Robustness: the game's own work always runs.

TEST_F(DialogueCameraTest, CameraUpdateWithoutPlayerCameraStillRunsTheGameFunction)
{
    StartPlugin(PluginOptions{});
    Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", PointFrom(kEye, 0.3, 60.0f, 0.0f));
    OpenDialogue();
    // One update with the camera present, so that a blend and a turn are under way when the
    // pointer disappears.
    Frame();
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCamera);
    Frames(BlendFrames() + 2);  // Frame() checks the game function's call and result
    // The conversation is still open at this point, so the last update covers picking up again
    // after the gap.
    world.RestorePointerGlobals();
    Frame();
}

TEST_F(DialogueCameraTest, LookStoreWithoutLookControlStillReturnsToTheGame)
{
    StartPlugin(PluginOptions{/*lockOn=*/false});
    // Lock-on is off, so the byte 1 has to come through unchanged even though the look control
    // cannot be reached.
    world.ClearPointerGlobal(sim::gameoffset::kLookControl);
    sim::RegisterSnapshot registers{};
    const std::uint64_t result = sim::RunLookFlagStore(1, &registers);
    EXPECT_EQ(result & 0xFF, 1u);
    // The stack pointer must be the same on both sides of the patched site. A detour that left it
    // off by one push would make the game's function return to a wrong address.
    EXPECT_EQ(registers.rspAfterSite, registers.rspBeforeSite);
}

}  // namespace

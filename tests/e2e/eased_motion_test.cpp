// bEasedMotion on the real plugin in the simulated game: the FOV blend on
// the smoothstep and the turn building up over its ramp, the same in time at
// any frame rate, and a switch of the setting mid-conversation that moves
// nothing by itself. Every expected figure comes from the README's formulas
// (Exactly what happens: the eased curves), worked out here in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "simgame/sim_camera_model.h"
#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"
#include "turning_scene_fixture.h"

namespace {

using namespace turning_scene;

constexpr int kBlendUpdates = 42;  // fCameraSpeed 700: 700 * 60 / 1000
constexpr double kBlendSeconds = kBlendUpdates / 60.0;
constexpr double kK = 21.0;  // the turn's pace at 700: 700 * 60 / 2000
// A counter rate at which 1/30, 1/60, 1/144 and 1/240 s are whole counts, so
// that every rate's updates land on the same moments n/6 s.
constexpr std::int64_t kTicksPerSecond = 7200000;
// README: the eased curves, at any frame rate: the FOV at the same moment
// agrees within this many degrees.
constexpr double kFovAgreement = 0.01;
// Float rounding of one turn step, in radians: the heading the game keeps is
// a float (half its resolution near 1 radian is 6e-8), and the step's share
// is a float too (a relative 6e-8 of the angle); with some room for the
// atan2 of the look vector, each step may leave at most this much.
constexpr double kTurnStepRounding = 2.5e-7;
// Float rounding of one FOV step near 70 degrees (half a float's resolution
// there is 3.8e-6), with room for the step's own arithmetic.
constexpr double kFovStepRounding = 1e-5;

// README's formulas of the eased curves, as the reference model of the
// camera has them: the smoothstep S and the ramp's frames F.
using sim::RampFrames;
using sim::Smoothstep;

// README: an eased blend from A at time t.
double EasedFovAt(double t, double start) { return kBandFov - (kBandFov - start) * Smoothstep(1.0 - t / kBlendSeconds); }

// README: a turn toward a speaker standing still has (1 − 1/k)^F(60 t) of its angle left.
double EasedAngleLeftAt(double t, double start) { return start * std::pow(1.0 - 1.0 / kK, RampFrames(60.0 * t)); }

class EasedMotion : public TurningScene {
protected:
    void Start(bool inTime, bool eased)
    {
        clock.SetTicksPerSecond(kTicksPerSecond);
        StartWith({{"bFrameRateIndependent", inTime}, {"bLockOn", 0}, {"bEasedMotion", eased}});
        PlaceTheSpeaker();
    }

    void UpdateAfter(std::int64_t ticks)
    {
        clock.Advance(static_cast<double>(ticks) / kTicksPerSecond);
        ASSERT_EQ(session.Update().problem, "");
    }

    // The same start each time: third person (first person while talking),
    // heading 0, FOV 70, the speaker (placed at the start) with its neck at
    // eye height, so that only the heading turns; then the opening.
    void Open()
    {
        world.player().heading() = 0.0f;
        world.player().pitch() = 0.0f;
        world.fov1() = kStartFov;
        world.fov2() = kStartFov;
        ASSERT_EQ(sim::OpenDialogue(), 0);
    }

    // The close, and the blend back run out.
    void Close(std::int64_t ticks)
    {
        ASSERT_EQ(sim::CloseDialogue(), 0);
        for (int update = 0; update < 2000 && world.fov1() != world.defaultFov1() && !HasFatalFailure(); ++update) {
            UpdateAfter(ticks);
        }
    }

};

// One moment of a conversation: the FOV and the angle still to turn.
struct Moment {
    double fov = 0;
    double remaining = 0;
    int updates = 0;  // up to it
};

// In time, at 30, 60, 144 and 240 updates a second, the FOV and the angle
// still to turn at the moments n/6 s (which every rate's updates land on)
// are where the README's closed formulas put them: the FOV within the
// documented 0.01 degrees (of the formula and of the 60 Hz run), the angle
// within the float rounding of the steps taken; from the blend's last update
// on the FOV is the band's, bit for bit.
TEST_F(EasedMotion, InTimeTheCurvesAreTheSameAtAnyRate)
{
    Start(/*inTime=*/true, /*eased=*/true);
    ASSERT_FALSE(HasFatalFailure());
    constexpr int kMoments = 8;  // 1/6 s to 4/3 s: the blend ends at 0.7 s, the turn after 1.5 s
    constexpr std::int64_t kMomentTicks = kTicksPerSecond / 6;
    struct Rate {
        const char* name;
        int perSecond;
    };
    const Rate rates[] = {{"60 Hz", 60}, {"30 Hz", 30}, {"144 Hz", 144}, {"240 Hz", 240}};
    std::vector<Moment> sixty;
    double worstFov = 0.0, worstAcross = 0.0, worstAngle = 0.0;
    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.name);
        const std::int64_t interval = kTicksPerSecond / rate.perSecond;
        Open();
        ASSERT_FALSE(HasFatalFailure());
        const double startAngle = Remaining();
        std::vector<Moment> moments;
        std::int64_t elapsed = 0;
        for (int update = 1; static_cast<int>(moments.size()) < kMoments && !HasFatalFailure(); ++update) {
            const int stepsBefore = TurnSteps();
            UpdateAfter(interval);
            elapsed += interval;
            ASSERT_GT(TurnSteps(), stepsBefore) << "the turn ended at update " << update << ", before 4/3 s";
            if (elapsed % kMomentTicks == 0) moments.push_back(Moment{world.fov1(), Remaining(), update});
        }
        ASSERT_FALSE(HasFatalFailure());
        for (int n = 1; n <= kMoments; ++n) {
            const Moment& m = moments[static_cast<std::size_t>(n - 1)];
            const double t = n / 6.0;
            SCOPED_TRACE(testing::Message() << "at " << n << "/6 s");
            if (t < kBlendSeconds) {
                const double fovApart = std::fabs(m.fov - EasedFovAt(t, kStartFov));
                worstFov = std::max(worstFov, fovApart);
                EXPECT_LE(fovApart, kFovAgreement) << "FOV " << m.fov << ", the eased curve " << EasedFovAt(t, kStartFov);
            } else {
                EXPECT_EQ(m.fov, kBandFov) << "after the blend's last update";
            }
            const double angleApart = std::fabs(m.remaining - EasedAngleLeftAt(t, startAngle));
            worstAngle = std::max(worstAngle, angleApart);
            EXPECT_LE(angleApart, m.updates * kTurnStepRounding)
                << "angle left " << m.remaining << ", the ramp's " << EasedAngleLeftAt(t, startAngle);
            if (!sixty.empty()) {
                const double across = std::fabs(m.fov - sixty[static_cast<std::size_t>(n - 1)].fov);
                worstAcross = std::max(worstAcross, across);
                EXPECT_LE(across, kFovAgreement) << "FOV apart from the 60 Hz run's";
            }
        }
        if (sixty.empty()) sixty = moments;
        Close(interval);
    }
    std::printf("eased in time at 30/60/144/240 Hz: worst FOV %.3g degrees from the curve, %.3g from the 60 Hz run; "
                "worst angle %.3g radians from the ramp's\n",
                worstFov, worstAcross, worstAngle);
}

// The switches the next test makes: bEasedMotion from one value to the
// other after a number of camera updates of a conversation, per update at 60
// updates a second or in time at 144: at the opening, within the turn's ramp
// (its first 15 frames), within the blend past the ramp, and after the blend.
struct Switch {
    const char* name;
    bool inTime;
    bool from;
    int after;  // camera updates since the opening
};
const Switch kSwitches[] = {
    {"per update, 0 -> 1 at the opening", false, false, 0},
    {"per update, 1 -> 0 at the opening", false, true, 0},
    {"per update, 0 -> 1 on the turn's ramp", false, false, 5},
    {"per update, 1 -> 0 on the turn's ramp", false, true, 5},
    {"per update, 0 -> 1 during the blend", false, false, 25},
    {"per update, 1 -> 0 during the blend", false, true, 25},
    {"per update, 0 -> 1 after the blend", false, false, 50},
    {"per update, 1 -> 0 after the blend", false, true, 50},
    {"in time, 0 -> 1 on the turn's ramp", true, false, 12},
    {"in time, 1 -> 0 on the turn's ramp", true, true, 12},
    {"in time, 0 -> 1 during the blend", true, false, 60},
    {"in time, 1 -> 0 during the blend", true, true, 60},
    {"in time, 0 -> 1 after the blend", true, false, 130},
    {"in time, 1 -> 0 after the blend", true, true, 130},
};
constexpr int kInTimeRate = 144;

// The blend's clock and the turn's ramp clock of a conversation's updates so
// far, as the README counts them: per update, updates; in time, the counted
// seconds (a float, each update's interval) taken off the time left in
// single precision, and 60 times them added to the ramp's clock in double.
struct Clocks {
    bool inTime = false;
    int updatesLeft = kBlendUpdates;
    float secondsLeft = static_cast<float>(kBlendUpdates) / 60.0f;
    float counted = 1.0f / 60;
    double ramp = 0.0;

    // The share of the blend still to run, and whether the next update is its last.
    double ShareLeft() const
    {
        return inTime ? static_cast<double>(secondsLeft) / static_cast<double>(static_cast<float>(kBlendUpdates) / 60.0f)
                      : static_cast<double>(updatesLeft) / kBlendUpdates;
    }
    bool BlendRuns() const { return inTime ? secondsLeft > 0.0f : updatesLeft > 0; }
    bool NextIsLast() const { return inTime ? !(counted < secondsLeft - 1e-4f) : updatesLeft == 1; }
    double Frames() const { return inTime ? 60.0 * static_cast<double>(counted) : 1.0; }
    // The share still to run after an update but the blend's last.
    double ShareLeftAfter() const
    {
        Clocks after = *this;
        if (inTime) after.secondsLeft -= counted;
        else --after.updatesLeft;
        return after.ShareLeft();
    }
    // One update of the conversation: the blend's, and a turn step.
    void Count()
    {
        if (BlendRuns() && NextIsLast()) {
            updatesLeft = 0;
            secondsLeft = 0.0f;
        } else if (BlendRuns()) {
            if (inTime) secondsLeft -= counted;
            else --updatesLeft;
        }
        ramp = std::min(sim::kTurnRampFrames, ramp + Frames());
    }
};

// What the README says the update after a switch does: the values go on
// from where they are along the curve the setting now names.
struct Next {
    double fov;
    double remaining;
};
Next DocumentedNext(bool eased, const Clocks& clocks, double fov, double remaining)
{
    Next next{fov, remaining};
    if (clocks.BlendRuns() && clocks.NextIsLast()) next.fov = kBandFov;
    if (clocks.BlendRuns() && !clocks.NextIsLast()) {
        const double q0 = clocks.ShareLeft(), q1 = clocks.ShareLeftAfter();
        next.fov = eased ? kBandFov - (kBandFov - fov) * Smoothstep(q1) / Smoothstep(q0)
                         : fov + (kBandFov - fov) * (1.0 - q1 / q0);
    }
    const double logLeft = std::log1p(-1.0 / kK);
    const double frames = eased && clocks.ramp < sim::kTurnRampFrames ? RampFrames(clocks.ramp + clocks.Frames()) - RampFrames(clocks.ramp)
                                                      : clocks.Frames();
    next.remaining = remaining * std::exp(frames * logLeft);
    return next;
}

// Switching bEasedMotion from the console mid-conversation writes nothing,
// and the next update takes the FOV and the turn from where they are one
// step along the curve the setting now names: the documented next value,
// within the float rounding of one step.
TEST_F(EasedMotion, SwitchedMidConversationNothingJumps)
{
    Start(/*inTime=*/false, /*eased=*/false);
    ASSERT_FALSE(HasFatalFailure());
    for (const Switch& change : kSwitches) {
        SCOPED_TRACE(change.name);
        const std::int64_t interval = kTicksPerSecond / (change.inTime ? kInTimeRate : 60);
        Clocks clocks;
        clocks.inTime = change.inTime;
        clocks.counted = static_cast<float>(static_cast<double>(interval) / kTicksPerSecond);
        ASSERT_EQ(sim::EnterCommand("bFrameRateIndependent", change.inTime), 1);
        ASSERT_EQ(sim::EnterCommand("bEasedMotion", change.from), 1);
        Open();
        for (int update = 0; update < change.after && !HasFatalFailure(); ++update) {
            UpdateAfter(interval);
            clocks.Count();
        }
        ASSERT_FALSE(HasFatalFailure());
        const float fovBefore = world.fov1(), headingBefore = world.player().heading();
        const double remainingBefore = Remaining();
        ASSERT_GT(remainingBefore, 0.01) << "the turn must still run";

        ASSERT_EQ(sim::EnterCommand("bEasedMotion", !change.from), 1);
        EXPECT_EQ(world.fov1(), fovBefore) << "the console command moved the FOV";
        EXPECT_EQ(world.player().heading(), headingBefore) << "the console command turned the player";

        UpdateAfter(interval);
        ASSERT_FALSE(HasFatalFailure());
        const Next next = DocumentedNext(!change.from, clocks, fovBefore, remainingBefore);
        EXPECT_NEAR(world.fov1(), next.fov, kFovStepRounding) << "from " << fovBefore;
        EXPECT_NEAR(Remaining(), next.remaining, kTurnStepRounding) << "from " << remainingBefore;
        Close(interval);
    }
}

}  // namespace

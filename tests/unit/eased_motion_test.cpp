// The eased curves of bEasedMotion on their own: the FOV blend's smoothstep,
// per update and in time, and the turn's ramp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "camera/fov_blend.h"
#include "camera/frame_pace.h"
#include "camera/motion_easing.h"
#include "host/game_objects.h"

namespace {

constexpr std::size_t kFov1 = 0x13C;
constexpr std::size_t kFov2 = 0x140;

// Where the README puts an eased blend from `from` to `to` with the share q
// of it still to run.
double OnTheCurve(double from, double to, double q) { return to - (to - from) * Smoothstep(q); }

class EasedBlendOnACamera : public testing::Test {
protected:
    float& Fov(std::size_t field) { return *reinterpret_cast<float*>(camera_ + field); }
    game::PlayerCamera Camera() { return game::PlayerCamera(camera_); }

    alignas(8) unsigned char camera_[0x200] = {};
};

TEST(Smoothstep, IsAtRestAtBothEndsAndTakenWithinZeroToOne)
{
    EXPECT_EQ(Smoothstep(0.0), 0.0);
    EXPECT_EQ(Smoothstep(1.0), 1.0);
    EXPECT_EQ(Smoothstep(0.5), 0.5);
    EXPECT_EQ(Smoothstep(1.5), 1.0);
    EXPECT_EQ(Smoothstep(-0.5), 0.0);
    // Slope 0 at the ends, 1.5 half way.
    EXPECT_LT(Smoothstep(1e-3), 1e-5);
    EXPECT_GT(Smoothstep(1.0 - 1e-3), 1.0 - 1e-5);
    EXPECT_NEAR((Smoothstep(0.5 + 1e-6) - Smoothstep(0.5 - 1e-6)) / 2e-6, 1.5, 1e-6);
}

// Per update: 42 updates from 75 to 50, each value on the curve, the first
// and last steps far smaller than the straight line's, the middle one 1.5
// times as large, and the 42nd on the target exactly.
TEST_F(EasedBlendOnACamera, PerUpdateFollowsTheSmoothstepAndLandsOnTheTarget)
{
    Fov(kFov1) = 75.0f;
    Fov(kFov2) = 40.0f;
    FovBlend blend = StartFovBlend(50.0f, 60.0f, 700.0f);
    ASSERT_EQ(blend.length, 42);
    std::vector<float> seen{75.0f};
    for (int update = 1; update <= 42; ++update) {
        const FovBlendStep step = StepFovBlend(blend, Camera(), FovCurve::Eased);
        blend = step.left;
        seen.push_back(Fov(kFov1));
        EXPECT_EQ(step.frame, update < 42 ? FovBlendFrame::BeforeLast : FovBlendFrame::Last);
        const double q = (42.0 - update) / 42.0;
        EXPECT_NEAR(Fov(kFov1), OnTheCurve(75.0, 50.0, q), 1e-4) << "update " << update;
        EXPECT_NEAR(Fov(kFov2), OnTheCurve(40.0, 60.0, q), 1e-4) << "update " << update;
    }
    EXPECT_EQ(Fov(kFov1), 50.0f);
    EXPECT_EQ(Fov(kFov2), 60.0f);
    const double straightStep = 25.0 / 42.0;
    EXPECT_LT(seen[0] - seen[1], straightStep / 10.0);
    EXPECT_LT(seen[41] - seen[42], straightStep / 10.0);
    EXPECT_NEAR(seen[20] - seen[22], 2.0 * 1.5 * straightStep, 0.01);
}

// In time: the value at a moment does not depend on how the time was cut
// into updates, and the blend lands within an update of 0.7 s at every rate.
TEST_F(EasedBlendOnACamera, InTimeTheValueAtAMomentIsTheSameAtEveryFrameRate)
{
    for (const double rate : {30.0, 60.0, 144.0, 240.0}) {
        Fov(kFov1) = Fov(kFov2) = 75.0f;
        FovBlend blend = StartFovBlend(50.0f, 50.0f, 700.0f);
        const float interval = static_cast<float>(1.0 / rate);
        double now = 0.0;
        FovBlendFrame frame = FovBlendFrame::BeforeLast;
        while (frame == FovBlendFrame::BeforeLast) {
            const FovBlendStep step = StepFovBlendOver(blend, Camera(), interval, FovCurve::Eased);
            blend = step.left;
            frame = step.frame;
            now += interval;
            if (frame == FovBlendFrame::BeforeLast) {
                EXPECT_NEAR(Fov(kFov1), OnTheCurve(75.0, 50.0, 1.0 - now / 0.7), 0.01) << rate << " Hz at " << now;
            }
        }
        EXPECT_EQ(Fov(kFov1), 50.0f) << rate << " Hz";
        EXPECT_NEAR(now, 0.7, 1.0 / rate + 1e-6) << rate << " Hz";
    }
}

// Switching the curve during a blend: the value the other curve left is
// where the next step starts. No update moves it backwards or further than
// twice the straight line's step (the most the eased curve asks of what the
// straight one left over: near its end it expects far less to remain), and
// the blend still lands on its last update.
TEST_F(EasedBlendOnACamera, SwitchingTheCurveMidwayGoesOnFromTheValueWithoutAJump)
{
    for (const int switchAt : {1, 10, 21, 35, 40}) {
        for (const FovCurve first : {FovCurve::Straight, FovCurve::Eased}) {
            const FovCurve second = first == FovCurve::Straight ? FovCurve::Eased : FovCurve::Straight;
            Fov(kFov1) = Fov(kFov2) = 75.0f;
            FovBlend blend = StartFovBlend(50.0f, 50.0f, 700.0f);
            float before = 75.0f;
            for (int update = 1; update <= 42; ++update) {
                const FovBlendStep step = StepFovBlend(blend, Camera(), update <= switchAt ? first : second);
                blend = step.left;
                EXPECT_LE(before - Fov(kFov1), 2.0f * 25.0f / 42.0f) << switchAt << " update " << update;
                EXPECT_LE(Fov(kFov1), before) << switchAt << " update " << update;
                before = Fov(kFov1);
            }
            EXPECT_EQ(Fov(kFov1), 50.0f) << switchAt;
        }
    }
}

// A blend that knows no length (none was started) goes in a straight line.
TEST_F(EasedBlendOnACamera, WithoutALengthTheStepIsTheStraightOne)
{
    Fov(kFov1) = Fov(kFov2) = 70.0f;
    StepFovBlend(FovBlend{50.0f, 50.0f, 3, 3.0f / 60.0f, 0}, Camera(), FovCurve::Eased);
    EXPECT_EQ(Fov(kFov1), 63.333332f);
}

// The ramp counts 7.5 of its 15 frames, however the 15 are cut; each frame
// counts more than the one before, the first almost nothing and the 15th
// almost all; past the ramp every frame counts in full.
TEST(TurnRampFrames, CountsHalfTheRampHoweverItIsCutAndEveryFrameAfterIt)
{
    for (const double piece : {1.0, 0.25, 60.0 / 144.0, 2.0, 4.0}) {
        double counted = 0.0;
        for (double clock = 0.0; clock < 20.0; clock += piece) counted += TurnRampFrames(clock, piece);
        const double end = std::ceil(20.0 / piece - 1e-9) * piece;
        EXPECT_NEAR(counted, 7.5 + (end - 15.0), 1e-9) << piece;
    }
    double last = 0.0;
    for (int frame = 0; frame < 15; ++frame) {
        const double weight = TurnRampFrames(frame, 1.0);
        EXPECT_GT(weight, last) << frame;
        last = weight;
    }
    EXPECT_LT(TurnRampFrames(0.0, 1.0), 0.005);
    EXPECT_GT(TurnRampFrames(14.0, 1.0), 0.99);
    EXPECT_EQ(TurnRampFrames(15.0, 1.0), 1.0);
    EXPECT_EQ(TurnRampFrames(15.0, 0.4), 0.4);
}

// A step that counts one whole frame covers 1/k, as a step per update does;
// on the ramp a step covers less, and scaled to the 60 Hz pace it is the
// remaining angle over k, as off the ramp.
TEST(PaceOverFrames, CoversWhatItsFramesCoverAndScalesToTheFramePace)
{
    for (const float speed : {100.0f, 700.0f, 1400.0f}) {
        const double logShare = LogShareLeftPerFrame(speed);
        const TurnPace whole = PaceOverFrames(speed, 1.0, logShare);
        const TurnPace perUpdate = PacePerUpdate(speed);
        EXPECT_NEAR(whole.Step(1.0f), perUpdate.Step(1.0f), 1e-6f) << speed;
        const TurnPace ramped = PaceOverFrames(speed, TurnRampFrames(2.0, 1.0), logShare);
        EXPECT_LT(ramped.Step(1.0f), perUpdate.Step(1.0f) / 10.0f) << speed;
        EXPECT_NEAR(ramped.AtOneFrame(ramped.Step(0.3f)), 0.3 / perUpdate.k, 1e-6) << speed;
    }
}

}  // namespace

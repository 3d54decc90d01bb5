// The per-frame FOV blend on a camera of the test's own: the plugin's
// shortest reachable blend is 6 frames (the speed floor), so the exact
// arithmetic of shorter blends is shown here, on the blend routine itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "camera/fov_blend.h"
#include "host/game_objects.h"

namespace {

constexpr std::size_t kFov1 = 0x13C;
constexpr std::size_t kFov2 = 0x140;

// A player camera of the test's own: the blend works on the camera it is
// given, with no game behind it.
class FovBlendOnACamera : public testing::Test {
protected:
    float& Fov(std::size_t field) { return *reinterpret_cast<float*>(camera_ + field); }
    game::PlayerCamera Camera() { return game::PlayerCamera(camera_); }

    // Runs the blend as the camera update does: one step per update, one
    // frame less to run after each; the FOV value 1 seen after each.
    std::vector<float> Run(FovBlend& blend, int updates, FovBlendFrame* last = nullptr)
    {
        std::vector<float> seen;
        for (int i = 0; i < updates; ++i) {
            const FovBlendStep step = StepFovBlend(blend, Camera(), FovCurve::Straight);
            blend = step.left;
            if (last != nullptr) *last = step.frame;
            seen.push_back(Fov(kFov1));
        }
        return seen;
    }

    alignas(8) unsigned char camera_[0x200] = {};
};

TEST_F(FovBlendOnACamera, ThreeFramesFrom70To50InSinglePrecision)
{
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 80.0f;
    FovBlend blend{50.0f, 50.0f, 3, 3.0f / 60.0f, 3};
    FovBlendFrame frame = FovBlendFrame::None;

    const std::vector<float> expected = {63.333332f, 56.666664f, 50.0f};
    EXPECT_EQ(Run(blend, 2, &frame), std::vector<float>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(frame, FovBlendFrame::BeforeLast);
    EXPECT_EQ(Run(blend, 1, &frame), std::vector<float>{50.0f});
    EXPECT_EQ(frame, FovBlendFrame::Last);
    EXPECT_EQ(Fov(kFov2), 50.0f);
    EXPECT_EQ(blend.framesLeft, 0);
    EXPECT_EQ(blend.secondsLeft, 0.0f);

    // Idle afterwards: nothing moves.
    Fov(kFov1) = 12.0f;
    Run(blend, 3, &frame);
    EXPECT_EQ(frame, FovBlendFrame::None);
    EXPECT_EQ(Fov(kFov1), 12.0f);
    EXPECT_EQ(blend.framesLeft, 0);
}

TEST_F(FovBlendOnACamera, OneFrameBlendLandsOnTheTargetsAtOnce)
{
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 70.0f;
    FovBlend blend{75.0f, 72.0f, 1, 1.0f / 60.0f, 1};
    FovBlendFrame frame = FovBlendFrame::None;

    Run(blend, 1, &frame);
    EXPECT_EQ(frame, FovBlendFrame::Last);
    EXPECT_EQ(Fov(kFov1), 75.0f);
    EXPECT_EQ(Fov(kFov2), 72.0f);
}

TEST(FovBlendWithoutCamera, StepsAreReportedAndNothingIsWritten)
{
    const FovBlendStep first = StepFovBlend(FovBlend{75.0f, 72.0f, 2, 2.0f / 60.0f, 2}, game::PlayerCamera(nullptr), FovCurve::Straight);
    EXPECT_EQ(first.frame, FovBlendFrame::BeforeLast);
    EXPECT_EQ(first.left.framesLeft, 1);
    EXPECT_EQ(StepFovBlend(first.left, game::PlayerCamera(nullptr), FovCurve::Straight).frame, FovBlendFrame::Last);
    EXPECT_EQ(StepFovBlendOver(first.left, game::PlayerCamera(nullptr), 0.5f, FovCurve::Straight).frame, FovBlendFrame::Last);
}

// In time, the blend walks the same straight line from its start to its
// targets whatever the intervals between updates: the FOV at any moment is
// where the line is then, and the blend ends once its time is up, on the
// targets exactly.
TEST_F(FovBlendOnACamera, InTimeTheFovFollowsTheSameLineAtAnyRate)
{
    const struct {
        const char* name;
        std::vector<float> intervals;  // repeated
    } rates[] = {{"30 Hz", {1.0f / 30}}, {"60 Hz", {1.0f / 60}}, {"144 Hz", {1.0f / 144}}, {"uneven", {0.005f, 0.020f}}};
    for (const auto& rate : rates) {
        Fov(kFov1) = 70.0f;
        Fov(kFov2) = 70.0f;
        FovBlend blend = StartFovBlend(50.0f, 50.0f, 700.0f);  // 42 frames: 0.7 s
        ASSERT_FLOAT_EQ(blend.secondsLeft, 0.7f);
        float time = 0.0f;
        int updates = 0;
        FovBlendStep step{};
        do {
            const float interval = rate.intervals[static_cast<std::size_t>(updates) % rate.intervals.size()];
            step = StepFovBlendOver(blend, Camera(), interval, FovCurve::Straight);
            blend = step.left;
            time += interval;
            ++updates;
            if (step.frame == FovBlendFrame::BeforeLast) {
                EXPECT_NEAR(Fov(kFov1), 70.0f - 20.0f * time / 0.7f, 1e-3f) << rate.name << " at " << time;
                EXPECT_GE(blend.framesLeft, 1) << rate.name;
            }
        } while (step.frame == FovBlendFrame::BeforeLast && updates < 1000);
        EXPECT_EQ(step.frame, FovBlendFrame::Last) << rate.name;
        EXPECT_EQ(Fov(kFov1), 50.0f) << rate.name;
        EXPECT_EQ(Fov(kFov2), 50.0f) << rate.name;
        EXPECT_EQ(blend.framesLeft, 0) << rate.name;
        EXPECT_NEAR(time, 0.7f, rate.intervals.back()) << rate.name << ": the blend ends once its time is up";
    }
}

// At exactly 60 updates a second a blend in time takes as many updates as it
// does per update: the float subtractions of a sixtieth can leave a few
// microseconds over, which must not cost an update more.
TEST_F(FovBlendOnACamera, InTimeAtSixtyHertzTheBlendTakesItsFramesExactly)
{
    const float sixtieth = static_cast<float>(1.0 / 60);
    for (const float cameraSpeed : {100.0f, 700.0f, 1667.0f, 2243.0f, 2500.0f}) {
        Fov(kFov1) = 70.0f;
        FovBlend blend = StartFovBlend(50.0f, 50.0f, cameraSpeed);
        const int frames = blend.framesLeft;
        int updates = 0;
        FovBlendStep step{};
        do {
            step = StepFovBlendOver(blend, Camera(), sixtieth, FovCurve::Straight);
            blend = step.left;
            ++updates;
        } while (step.frame == FovBlendFrame::BeforeLast && updates < 1000);
        EXPECT_EQ(updates, frames) << "fCameraSpeed " << cameraSpeed;
        EXPECT_EQ(Fov(kFov1), 50.0f) << "fCameraSpeed " << cameraSpeed;
    }
}

// A target that is no finite number (a game default gone bad) leaves the
// camera's value as it is, per update and in time, on every frame of the
// blend, the last included; the other value blends as usual.
TEST_F(FovBlendOnACamera, ATargetThatIsNoFiniteNumberLeavesTheCamerasValue)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
        for (const bool inTime : {false, true}) {
            Fov(kFov1) = 70.0f;
            Fov(kFov2) = 70.0f;
            FovBlend blend = StartFovBlend(bad, 50.0f, 100.0f);  // 6 frames: 0.1 s
            FovBlendStep step{};
            int updates = 0;
            do {
                step = inTime ? StepFovBlendOver(blend, Camera(), 1.0f / 144.0f, FovCurve::Straight) : StepFovBlend(blend, Camera(), FovCurve::Straight);
                blend = step.left;
                ++updates;
                EXPECT_EQ(Fov(kFov1), 70.0f) << bad << (inTime ? " in time" : " per update") << ", update " << updates;
            } while (step.frame == FovBlendFrame::BeforeLast && updates < 100);
            EXPECT_EQ(step.frame, FovBlendFrame::Last) << bad;
            EXPECT_EQ(Fov(kFov2), 50.0f) << bad;
        }
    }
    // And the other way round.
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 70.0f;
    FovBlend blend = StartFovBlend(50.0f, std::numeric_limits<float>::quiet_NaN(), 100.0f);
    Run(blend, 6);
    EXPECT_EQ(Fov(kFov1), 50.0f);
    EXPECT_EQ(Fov(kFov2), 70.0f);
}

// Between updates and time, the blend keeps what is left in both measures.
TEST_F(FovBlendOnACamera, PaceChangesMidBlendWithoutAJump)
{
    Fov(kFov1) = 70.0f;
    FovBlend blend = StartFovBlend(50.0f, 50.0f, 700.0f);
    for (int i = 0; i < 21; ++i) blend = StepFovBlend(blend, Camera(), FovCurve::Straight).left;
    EXPECT_FLOAT_EQ(Fov(kFov1), 60.0f);
    EXPECT_EQ(blend.framesLeft, 21);
    EXPECT_FLOAT_EQ(blend.secondsLeft, 0.35f);
    // In time now: half of the time left, half of the way left.
    blend = StepFovBlendOver(blend, Camera(), 0.175f, FovCurve::Straight).left;
    EXPECT_NEAR(Fov(kFov1), 55.0f, 1e-4f);
    EXPECT_EQ(blend.framesLeft, 11);  // 0.175 s still to go: 10.5 frames, begun
}

// Bit patterns, so that a NaN compares equal to itself.
std::uint32_t Bits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Where a blend starts, each target is taken within 1 to 179 degrees: a value
// outside becomes the nearer end, a value inside is kept bit for bit, and one
// that is no finite number stays what it is.
TEST(StartFovBlend, TakesEachTargetWithinOneTo179Degrees)
{
    const struct {
        float given;
        float target;
    } cases[] = {
        {1.0f, 1.0f},
        {std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 2.0f)},
        {65.0f, 65.0f},
        {72.25f, 72.25f},
        {179.0f, 179.0f},
        {std::nextafter(179.0f, 0.0f), std::nextafter(179.0f, 0.0f)},
        {std::nextafter(1.0f, 0.0f), 1.0f},
        {0.0f, 1.0f},
        {-0.0f, 1.0f},
        {-20.0f, 1.0f},
        {std::nextafter(179.0f, 180.0f), 179.0f},
        {1000000.0f, 179.0f},
        {4294967296.0f, 179.0f},
        // No field of view at all: kept as it is, for the steps to leave alone.
        {-kInfinity, -kInfinity},
        {kInfinity, kInfinity},
        {kNaN, kNaN},
    };
    for (const auto& c : cases) {
        const FovBlend first = StartFovBlend(c.given, 60.0f, 700.0f);
        EXPECT_EQ(Bits(first.target1), Bits(c.target)) << c.given;
        EXPECT_EQ(first.target2, 60.0f) << c.given;
        EXPECT_EQ(first.framesLeft, 42) << c.given;
        const FovBlend second = StartFovBlend(60.0f, c.given, 700.0f);
        EXPECT_EQ(Bits(second.target2), Bits(c.target)) << c.given;
        EXPECT_EQ(second.target1, 60.0f) << c.given;
    }
}

// Every value written into the camera: within 1 to 179 degrees, and never one
// that is no finite number, whichever of the target or the value on the way
// to it is not.
TEST(FovTowards, WritesOnlyAUsableFovAndKeepsTheCameraOtherwise)
{
    struct Case {
        float current;
        float target;
        float wanted;
        float written;
    };
    const Case cases[] = {
        {70.0f, 60.0f, 65.0f, 65.0f},             // a step inside the range, exactly
        {70.0f, 0.0f, 0.0f, 1.0f},                // a default of 0 set at once
        {70.0f, 200.0f, 200.0f, 179.0f},          // and one of 200
        {250.0f, 60.0f, 215.0f, 179.0f},          // from a camera beyond the range
        {70.0f, kNaN, 70.0f, 70.0f},              // no target: the camera keeps its value
        {70.0f, kInfinity, kInfinity, 70.0f},
        {kInfinity, 60.0f, kNaN, kInfinity},      // a step from a value that is none
        {kNaN, 60.0f, 60.0f, 60.0f},              // the last frame sets the target
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bits(FovTowards(c.current, c.target, c.wanted)), Bits(c.written))
            << c.current << " toward " << c.target << " via " << c.wanted;
    }
}

}  // namespace

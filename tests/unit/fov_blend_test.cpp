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
class FovBlendStep : public testing::Test {
protected:
    float& Fov(std::size_t field) { return *reinterpret_cast<float*>(camera_ + field); }
    game::PlayerCamera Camera() { return game::PlayerCamera(camera_); }

    // Runs the blend as the camera update does: one step per update, one
    // frame less to run after each; the FOV value 1 seen after each.
    std::vector<float> Run(FovBlend& blend, int updates, FovBlendFrame* last = nullptr)
    {
        std::vector<float> seen;
        for (int i = 0; i < updates; ++i) {
            const FovBlendFrame frame = StepFovBlend(blend, Camera());
            if (frame != FovBlendFrame::None) blend.framesLeft -= 1;
            if (last != nullptr) *last = frame;
            seen.push_back(Fov(kFov1));
        }
        return seen;
    }

    alignas(8) unsigned char camera_[0x200] = {};
};

TEST_F(FovBlendStep, ThreeFramesFrom70To50InSinglePrecision)
{
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 80.0f;
    FovBlend blend{50.0f, 50.0f, 3};
    FovBlendFrame frame = FovBlendFrame::None;

    const std::vector<float> expected = {63.333332f, 56.666664f, 50.0f};
    EXPECT_EQ(Run(blend, 2, &frame), std::vector<float>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(frame, FovBlendFrame::BeforeLast);
    EXPECT_EQ(Run(blend, 1, &frame), std::vector<float>{50.0f});
    EXPECT_EQ(frame, FovBlendFrame::Last);
    EXPECT_EQ(Fov(kFov2), 50.0f);
    EXPECT_EQ(blend.framesLeft, 0);

    // Idle afterwards: nothing moves.
    Fov(kFov1) = 12.0f;
    Run(blend, 3, &frame);
    EXPECT_EQ(frame, FovBlendFrame::None);
    EXPECT_EQ(Fov(kFov1), 12.0f);
    EXPECT_EQ(blend.framesLeft, 0);
}

TEST_F(FovBlendStep, OneFrameBlendLandsOnTheTargetsAtOnce)
{
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 70.0f;
    FovBlend blend{75.0f, 72.0f, 1};
    FovBlendFrame frame = FovBlendFrame::None;

    Run(blend, 1, &frame);
    EXPECT_EQ(frame, FovBlendFrame::Last);
    EXPECT_EQ(Fov(kFov1), 75.0f);
    EXPECT_EQ(Fov(kFov2), 72.0f);
}

TEST(FovBlendWithoutCamera, StepsAreReportedAndNothingIsWritten)
{
    const FovBlend blend{75.0f, 72.0f, 2};
    EXPECT_EQ(StepFovBlend(blend, game::PlayerCamera(nullptr)), FovBlendFrame::BeforeLast);
    EXPECT_EQ(StepFovBlend(FovBlend{75.0f, 72.0f, 1}, game::PlayerCamera(nullptr)), FovBlendFrame::Last);
}

// Where a blend starts, each target is taken within 1 to 179 degrees: a value
// outside becomes the nearer end, a value inside is kept bit for bit.
std::uint32_t Bits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST(StartFovBlend, TakesEachTargetWithinOneTo179Degrees)
{
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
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
        {-kInfinity, 1.0f},
        {std::nextafter(179.0f, 180.0f), 179.0f},
        {1000000.0f, 179.0f},
        {4294967296.0f, 179.0f},
        {kInfinity, 179.0f},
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

}  // namespace

// The per-frame FOV blend on a game memory of the test's own: the plugin's
// shortest reachable blend is 6 frames (the speed floor), so the exact
// arithmetic of shorter blends is shown here, on the blend routine itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "camera/camera_hooks.h"
#include "camera/dialogue_camera_state.h"
#include "camera/fov_blend.h"
#include "host/game_address_table.h"

namespace {

constexpr std::size_t kImageSpan = 0x3000000;
constexpr std::size_t kFov1 = 0x13C;
constexpr std::size_t kFov2 = 0x140;

class FovBlend : public testing::Test {
protected:
    void SetUp() override
    {
        image_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, kImageSpan, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(image_, nullptr);
        ResolveGameAddressTable(reinterpret_cast<std::uintptr_t>(image_));
        void* camera = camera_;
        std::memcpy(image_ + game_offsets::playerCamera, &camera, sizeof camera);
        dialogueCameraState = DialogueCameraState{};
    }
    void TearDown() override { VirtualFree(image_, 0, MEM_RELEASE); }

    float& Fov(std::size_t field) { return *reinterpret_cast<float*>(camera_ + field); }

    std::vector<float> Run(int frames)
    {
        std::vector<float> seen;
        for (int i = 0; i < frames; ++i) {
            AdvanceDialogueCamera();
            seen.push_back(Fov(kFov1));
        }
        return seen;
    }

    unsigned char* image_ = nullptr;
    alignas(8) unsigned char camera_[0x200] = {};
};

TEST_F(FovBlend, ThreeFramesFrom70To50InSinglePrecision)
{
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 80.0f;
    dialogueCameraState.fovTarget1 = 50.0f;
    dialogueCameraState.fovTarget2 = 50.0f;
    dialogueCameraState.blendFramesLeft = 3;

    const std::vector<float> expected = {63.333332f, 56.666664f, 50.0f};
    EXPECT_EQ(Run(2), std::vector<float>(expected.begin(), expected.begin() + 2));
    EXPECT_FALSE(dialogueCameraState.fovBlendDone);
    EXPECT_EQ(Run(1), std::vector<float>{50.0f});
    EXPECT_TRUE(dialogueCameraState.fovBlendDone);
    EXPECT_EQ(Fov(kFov2), 50.0f);
    EXPECT_EQ(dialogueCameraState.blendFramesLeft, 0);

    // Idle afterwards: nothing moves.
    Fov(kFov1) = 12.0f;
    Run(3);
    EXPECT_EQ(Fov(kFov1), 12.0f);
}

TEST_F(FovBlend, OneFrameBlendLandsOnTheTargetsAtOnce)
{
    Fov(kFov1) = 70.0f;
    Fov(kFov2) = 70.0f;
    dialogueCameraState.fovTarget1 = 75.0f;
    dialogueCameraState.fovTarget2 = 72.0f;
    dialogueCameraState.blendFramesLeft = 1;

    Run(1);
    EXPECT_EQ(Fov(kFov1), 75.0f);
    EXPECT_EQ(Fov(kFov2), 72.0f);
    EXPECT_TRUE(dialogueCameraState.fovBlendDone);
}

TEST_F(FovBlend, MissingPlayerCameraStillCountsTheBlendDown)
{
    void* none = nullptr;
    std::memcpy(image_ + game_offsets::playerCamera, &none, sizeof none);
    dialogueCameraState.fovTarget1 = 75.0f;
    dialogueCameraState.blendFramesLeft = 2;
    Run(2);
    EXPECT_EQ(dialogueCameraState.blendFramesLeft, 0);
    EXPECT_TRUE(dialogueCameraState.fovBlendDone);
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
        StartFovBlend(c.given, 60.0f);
        EXPECT_EQ(Bits(dialogueCameraState.fovTarget1), Bits(c.target)) << c.given;
        EXPECT_EQ(dialogueCameraState.fovTarget2, 60.0f) << c.given;
        StartFovBlend(60.0f, c.given);
        EXPECT_EQ(Bits(dialogueCameraState.fovTarget2), Bits(c.target)) << c.given;
        EXPECT_EQ(dialogueCameraState.fovTarget1, 60.0f) << c.given;
    }
}

}  // namespace

#include "camera/fov_blend.h"

#include <limits>

std::int32_t BlendFrameCount(float cameraSpeed)
{
    const float frames = (cameraSpeed * 60.0f) / 1000.0f;
    if (!(frames >= 1.0f)) {
        return 1;
    }
    if (frames >= 2147483648.0f) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(frames);
}

float FovForDistance(float d, const FovBands& bands)
{
    if (d < 50.0f) {
        return bands.fov[0];
    }
    if (d >= 50.0f && d <= 75.0f) {
        return bands.fov[1];
    }
    if (d > 75.0f && d <= 100.0f) {
        return bands.fov[2];
    }
    if (d > 100.0f && d <= 125.0f) {
        return bands.fov[3];
    }
    if (d > 125.0f && d <= 150.0f) {
        return bands.fov[4];
    }
    return bands.fov[5];
}

float UsableFov(float fov)
{
    if (fov < kUsableFovRange.lowest) {
        return kUsableFovRange.lowest;
    }
    if (fov > kUsableFovRange.highest) {
        return kUsableFovRange.highest;
    }
    return fov;
}

FovBlend StartFovBlend(float target1, float target2, float cameraSpeed)
{
    return FovBlend{UsableFov(target1), UsableFov(target2), BlendFrameCount(cameraSpeed)};
}

FovBlendFrame StepFovBlend(const FovBlend& blend, const game::PlayerCamera& camera)
{
    if (blend.framesLeft < 1) {
        return FovBlendFrame::None;
    }
    if (blend.framesLeft == 1) {
        if (camera) {
            camera.fov1() = blend.target1;
            camera.fov2() = blend.target2;
        }
        return FovBlendFrame::Last;
    }
    // Dividing what remains by the frames left gives equal steps: a straight
    // line from the values at the start to the targets.
    if (camera) {
        const float frames = static_cast<float>(blend.framesLeft);
        camera.fov1() = (blend.target1 - camera.fov1()) / frames + camera.fov1();
        camera.fov2() = (blend.target2 - camera.fov2()) / frames + camera.fov2();
    }
    return FovBlendFrame::BeforeLast;
}

#include "camera/fov_blend.h"

#include <limits>

#include "camera/dialogue_camera_state.h"
#include "host/game_objects.h"
#include "settings/settings.h"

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

float FovForDistance(float d)
{
    if (d < 50.0f) {
        return Settings::f1stFOV;
    }
    if (d >= 50.0f && d <= 75.0f) {
        return Settings::f2ndFOV;
    }
    if (d > 75.0f && d <= 100.0f) {
        return Settings::f3rdFOV;
    }
    if (d > 100.0f && d <= 125.0f) {
        return Settings::f4thFOV;
    }
    if (d > 125.0f && d <= 150.0f) {
        return Settings::f5thFOV;
    }
    return Settings::f6thFOV;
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

void StartFovBlend(float target1, float target2)
{
    DialogueCameraState& state = dialogueCameraState;
    state.fovTarget1 = UsableFov(target1);
    state.fovTarget2 = UsableFov(target2);
    state.blendFramesLeft = BlendFrameCount(Settings::fCameraSpeed);
}

FovBlendFrame StepFovBlend()
{
    DialogueCameraState& state = dialogueCameraState;
    const std::int32_t framesLeft = state.blendFramesLeft;
    if (framesLeft < 1) {
        return FovBlendFrame::None;
    }
    state.blendFramesLeft = framesLeft - 1;
    const game::PlayerCamera camera = game::GetPlayerCamera();
    if (framesLeft == 1) {
        if (camera) {
            camera.fov1() = state.fovTarget1;
        }
        state.fovBlendDone = true;
        if (camera) {
            camera.fov2() = state.fovTarget2;
        }
        return FovBlendFrame::Last;
    }
    // Dividing what remains by the frames left gives equal steps: a straight
    // line from the values at the start to the targets.
    if (camera) {
        const float frames = static_cast<float>(framesLeft);
        camera.fov1() = (state.fovTarget1 - camera.fov1()) / frames + camera.fov1();
        camera.fov2() = (state.fovTarget2 - camera.fov2()) / frames + camera.fov2();
    }
    return FovBlendFrame::BeforeLast;
}

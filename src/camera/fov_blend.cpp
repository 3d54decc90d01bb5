#include "camera/fov_blend.h"

#include "camera/motion_easing.h"

#include <algorithm>
#include <cmath>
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

float FovForDistance(float distance, const FovBands& bands)
{
    // The nearest band whose far edge the distance does not pass. An edge
    // belongs to the band before it, but the first edge to the band beyond
    // it. A distance that is no number passes no test: the farthest band.
    for (std::size_t band = 0; band + 1 < kFovBandCount; ++band) {
        const float farEdge = kFovBandEdges[band];
        const bool withinBand = band == 0 ? distance < farEdge : distance <= farEdge;
        if (withinBand) {
            return bands.fov[band];
        }
    }
    return bands.fov[kFovBandCount - 1];
}

float UsableFov(float fov)
{
    if (!std::isfinite(fov)) {
        return fov;
    }
    if (fov < kUsableFovRange.lowest) {
        return kUsableFovRange.lowest;
    }
    if (fov > kUsableFovRange.highest) {
        return kUsableFovRange.highest;
    }
    return fov;
}

namespace {

constexpr float kFramesPerSecond = 60.0f;

// The time left is the blend's length less each update's interval, in
// floats: at exactly 60 updates a second, N sixtieths less N sixtieths can
// leave a few microseconds, which would cost a whole update more than the N
// the blend takes per update. Less than this counts as nothing left; it is
// well below the shortest interval an update counts.
constexpr float kTimeLeftRounding = 1e-4f;

float SecondsOf(std::int32_t frames) { return static_cast<float>(frames) / kFramesPerSecond; }

// The updates at 60 a second that `seconds` still take: at least one.
std::int32_t FramesOf(float seconds)
{
    const float frames = std::ceil(seconds * kFramesPerSecond);
    return frames < 2147483648.0f ? std::max(1, static_cast<std::int32_t>(frames))
                                  : std::numeric_limits<std::int32_t>::max();
}

FovBlendStep LastFrame(const FovBlend& blend, const game::PlayerCamera& camera)
{
    if (camera) {
        camera.fov1() = FovTowards(camera.fov1(), blend.target1, blend.target1);
        camera.fov2() = FovTowards(camera.fov2(), blend.target2, blend.target2);
    }
    return FovBlendStep{FovBlendFrame::Last, FovBlend{blend.target1, blend.target2, 0, 0.0f, blend.length}};
}

FovBlendStep BeforeLastFrame(const FovBlend& blend, std::int32_t framesLeft, float secondsLeft)
{
    return FovBlendStep{FovBlendFrame::BeforeLast,
                        FovBlend{blend.target1, blend.target2, framesLeft, secondsLeft, blend.length}};
}

// The eased curve's step: of the way from `current` to `target`, the part
// `kept` stays to go. Worked in double, so that a step near the curve's
// flat ends, where `kept` lies close to 1, is not lost to float rounding.
float EasedStep(float current, float target, double kept)
{
    const double way = static_cast<double>(target) - static_cast<double>(current);
    return FovTowards(current, target, static_cast<float>(static_cast<double>(target) - way * kept));
}

void StepEased(const game::PlayerCamera& camera, const FovBlend& blend, double shareLeftBefore, double shareLeftAfter)
{
    const double kept = Smoothstep(shareLeftAfter) / Smoothstep(shareLeftBefore);
    camera.fov1() = EasedStep(camera.fov1(), blend.target1, kept);
    camera.fov2() = EasedStep(camera.fov2(), blend.target2, kept);
}

// A blend started before its length was kept knows no place on the curve.
bool FollowsTheEasedCurve(FovCurve curve, const FovBlend& blend)
{
    return curve == FovCurve::Eased && blend.length >= 1;
}

}  // namespace

FovBlend StartFovBlend(float target1, float target2, float cameraSpeed)
{
    const std::int32_t frames = BlendFrameCount(cameraSpeed);
    return FovBlend{UsableFov(target1), UsableFov(target2), frames, SecondsOf(frames), frames};
}

FovBlendStep StepFovBlend(const FovBlend& blend, const game::PlayerCamera& camera, FovCurve curve)
{
    if (blend.framesLeft < 1) {
        return FovBlendStep{FovBlendFrame::None, blend};
    }
    if (blend.framesLeft == 1) {
        return LastFrame(blend, camera);
    }
    const std::int32_t framesLeft = blend.framesLeft - 1;
    if (camera && FollowsTheEasedCurve(curve, blend)) {
        const double length = static_cast<double>(blend.length);
        StepEased(camera, blend, blend.framesLeft / length, framesLeft / length);
    } else if (camera) {
        // Dividing what remains by the frames left gives equal steps: a
        // straight line from the values at the start to the targets.
        const float frames = static_cast<float>(blend.framesLeft);
        const float fov1 = camera.fov1();
        const float fov2 = camera.fov2();
        camera.fov1() = FovTowards(fov1, blend.target1, (blend.target1 - fov1) / frames + fov1);
        camera.fov2() = FovTowards(fov2, blend.target2, (blend.target2 - fov2) / frames + fov2);
    }
    return BeforeLastFrame(blend, framesLeft, SecondsOf(framesLeft));
}

FovBlendStep StepFovBlendOver(const FovBlend& blend, const game::PlayerCamera& camera, float seconds, FovCurve curve)
{
    if (blend.framesLeft < 1) {
        return FovBlendStep{FovBlendFrame::None, blend};
    }
    if (!(seconds < blend.secondsLeft - kTimeLeftRounding)) {
        return LastFrame(blend, camera);
    }
    const float secondsLeft = blend.secondsLeft - seconds;
    if (camera && FollowsTheEasedCurve(curve, blend)) {
        const double length = static_cast<double>(SecondsOf(blend.length));
        StepEased(camera, blend, blend.secondsLeft / length, secondsLeft / length);
    } else if (camera) {
        // The same straight line, walked in time: the part of what remains
        // that this update's share of the time left is.
        const float share = seconds / blend.secondsLeft;
        const float fov1 = camera.fov1();
        const float fov2 = camera.fov2();
        camera.fov1() = FovTowards(fov1, blend.target1, (blend.target1 - fov1) * share + fov1);
        camera.fov2() = FovTowards(fov2, blend.target2, (blend.target2 - fov2) * share + fov2);
    }
    return BeforeLastFrame(blend, FramesOf(secondsLeft), secondsLeft);
}

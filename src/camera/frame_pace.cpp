#include "camera/frame_pace.h"

#include <cmath>

namespace {

constexpr float kSpeedFactorNumerator = 60.0f;
constexpr float kSpeedFactorDivisor = 2000.0f;

}  // namespace

float UpdateInterval(std::int64_t lastTicks, std::int64_t nowTicks, double ticksPerSecond)
{
    if (lastTicks == 0) {
        return static_cast<float>(1.0 / kReferenceUpdatesPerSecond);
    }
    const double seconds = static_cast<double>(nowTicks - lastTicks) / ticksPerSecond;
    if (!(seconds >= kShortestInterval)) {
        return static_cast<float>(kShortestInterval);
    }
    if (seconds > kLongestInterval) {
        return static_cast<float>(kLongestInterval);
    }
    return static_cast<float>(seconds);
}

TurnPace PacePerUpdate(float cameraSpeed)
{
    TurnPace pace{};
    pace.cameraSpeed = cameraSpeed;
    pace.k = cameraSpeed * kSpeedFactorNumerator / kSpeedFactorDivisor;
    return pace;
}

double LogShareLeftPerFrame(float cameraSpeed)
{
    // With k at most 1 a frame's step leaves nothing: in time too, every step
    // then covers all that remains.
    const double k = static_cast<double>(PacePerUpdate(cameraSpeed).k);
    return k > 1.0 ? std::log1p(-1.0 / k) : -HUGE_VAL;
}

TurnPace PaceInTime(float cameraSpeed, float seconds, double logShareLeftPerFrame)
{
    return PaceOverFrames(cameraSpeed, static_cast<double>(seconds) * kReferenceUpdatesPerSecond, logShareLeftPerFrame);
}

TurnPace PaceOverFrames(float cameraSpeed, double frames, double logShareLeftPerFrame)
{
    TurnPace pace = PacePerUpdate(cameraSpeed);
    pace.byFraction = true;
    pace.fraction = static_cast<float>(-std::expm1(frames * logShareLeftPerFrame));
    // The step covers `fraction` of the remaining angle where a 60 Hz frame's
    // covers 1/k: scaled by 1 / (k * fraction) it is that frame's step. With k
    // at most 1 (a speed below its floor) a step takes all that remains and
    // counts as it is.
    pace.toOneFrame = 1.0 / (std::fmax(static_cast<double>(pace.k), 1.0) * static_cast<double>(pace.fraction));
    return pace;
}

#include "camera/angle_wrap.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float FromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const float kPi = FromBits(0x40490FDB);
const float kTwoPi = FromBits(0x40C90FDB);
const float kMinusPi = FromBits(0xC0490FDB);
const float kMinusTwoPi = FromBits(0xC0C90FDB);

// Below this magnitude the stepwise wrap takes at most ~160 additions and
// every addition changes the value. Larger angles (only ever garbage read
// from game memory) are first reduced in one step; adding 2pi to them would
// be absorbed by rounding and never end.
constexpr float kStepwiseLimit = 1024.0f;

float ReduceHuge(float angle)
{
    if (std::fabs(angle) < kStepwiseLimit) {
        return angle;
    }
    return static_cast<float>(std::remainder(static_cast<double>(angle), 2.0 * 3.14159265358979323846));
}

}  // namespace

float WrapToPlusMinusPi(float angle)
{
    if (!std::isfinite(angle)) {
        return angle;
    }
    angle = ReduceHuge(angle);
    while (angle < kMinusPi) {
        angle += kTwoPi;
    }
    while (angle > kPi) {
        angle += kMinusTwoPi;
    }
    return angle;
}

float WrapToZeroTwoPi(float angle)
{
    if (!std::isfinite(angle)) {
        return angle;
    }
    angle = ReduceHuge(angle);
    while (angle < 0.0f) {
        angle += kTwoPi;
    }
    while (angle > kTwoPi) {
        angle += kMinusTwoPi;
    }
    return angle;
}

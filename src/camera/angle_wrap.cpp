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

// Below this magnitude the stepwise wrap gives the game's own results to the
// bit and ends within some 170,000 additions, each of which changes the
// value. Larger angles (only ever garbage read from game memory) are first
// reduced in one step: from 2^27 on (where a float's spacing is 16, more than
// twice 2pi) adding 2pi is absorbed by rounding and the loop would never end.
constexpr float kStepwiseLimit = 1048576.0f;  // 2^20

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

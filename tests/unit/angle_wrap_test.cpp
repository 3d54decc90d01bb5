#include "camera/angle_wrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

float FromBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The game's own arithmetic: repeated addition of the 32-bit constants.
float GameWrapPlusMinusPi(float a)
{
    while (a < FromBits(0xC0490FDB)) a += FromBits(0x40C90FDB);
    while (a > FromBits(0x40490FDB)) a += FromBits(0xC0C90FDB);
    return a;
}

float GameWrapZeroTwoPi(float a)
{
    while (a < 0.0f) a += FromBits(0x40C90FDB);
    while (a > FromBits(0x40C90FDB)) a += FromBits(0xC0C90FDB);
    return a;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(AngleWrap, OrdinaryAnglesMatchTheGamesArithmeticBitForBit)
{
    for (float a = -40.0f; a <= 40.0f; a += 0.0137f) {
        ASSERT_TRUE(SameBits(WrapToPlusMinusPi(a), GameWrapPlusMinusPi(a))) << a;
        ASSERT_TRUE(SameBits(WrapToZeroTwoPi(a), GameWrapZeroTwoPi(a))) << a;
    }
}

TEST(AngleWrap, HeadingDifferenceOf350DegreesTurnsTheShortWay)
{
    const float wrapped = WrapToPlusMinusPi(350.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(wrapped, -10.0f * 3.14159265f / 180.0f, 1e-5f);
}

TEST(AngleWrap, EndsForEveryInputAndKeepsFiniteValuesInRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float hugeValues[] = {1e30f, -1e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                16777216.0f, -3e9f, 1024.5f};
    for (float a : hugeValues) {
        const float pm = WrapToPlusMinusPi(a);
        EXPECT_GE(pm, FromBits(0xC0490FDB)) << a;
        EXPECT_LE(pm, FromBits(0x40490FDB)) << a;
        const float zt = WrapToZeroTwoPi(a);
        EXPECT_GE(zt, 0.0f) << a;
        EXPECT_LE(zt, FromBits(0x40C90FDB)) << a;
    }
    EXPECT_TRUE(std::isnan(WrapToPlusMinusPi(std::nanf(""))));
    EXPECT_TRUE(std::isnan(WrapToZeroTwoPi(std::nanf(""))));
    EXPECT_FALSE(std::isfinite(WrapToPlusMinusPi(inf)));
    EXPECT_FALSE(std::isfinite(WrapToZeroTwoPi(-inf)));
}

}  // namespace

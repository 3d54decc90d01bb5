#include "camera/angle_wrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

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

// A float as its bit pattern, e.g. 0xC0490FDB for -pi.
std::string Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
    return text;
}

TEST(AngleWrap, OrdinaryAnglesMatchTheGamesArithmeticBitForBit)
{
    for (float a = -40.0f; a <= 40.0f; a += 0.0137f) {
        ASSERT_TRUE(SameBits(WrapToPlusMinusPi(a), GameWrapPlusMinusPi(a))) << a;
        ASSERT_TRUE(SameBits(WrapToZeroTwoPi(a), GameWrapZeroTwoPi(a))) << a;
    }
}

// Where each loop's strict comparison decides whether an angle is wrapped once
// more: the ends of both ranges, exactly and one float either side (for a
// negative float the next bit pattern up lies further from zero). Stepping
// through ordinary angles never lands on them.
TEST(AngleWrap, RangeEndsAndTheFloatsBesideThemMatchTheGamesLoopBitForBit)
{
    // The game's ranges are closed: each end comes back as it is.
    for (float end : {FromBits(0xC0490FDB), FromBits(0x40490FDB)}) {
        ASSERT_TRUE(SameBits(GameWrapPlusMinusPi(end), end)) << Bits(end);
    }
    for (float end : {0.0f, FromBits(0x40C90FDB)}) {
        ASSERT_TRUE(SameBits(GameWrapZeroTwoPi(end), end)) << Bits(end);
    }

    const struct {
        const char* name;
        std::uint32_t bits;
    } angles[] = {
        {"below -2pi", 0xC0C90FDC}, {"-2pi", 0xC0C90FDB}, {"above -2pi", 0xC0C90FDA},
        {"below -pi", 0xC0490FDC},  {"-pi", 0xC0490FDB},  {"above -pi", 0xC0490FDA},
        {"below 0", 0x80000001},   {"-0", 0x80000000},   {"0", 0x00000000},  {"above 0", 0x00000001},
        {"below pi", 0x40490FDA},   {"pi", 0x40490FDB},   {"above pi", 0x40490FDC},
        {"below 2pi", 0x40C90FDA},  {"2pi", 0x40C90FDB},  {"above 2pi", 0x40C90FDC},
    };
    for (const auto& at : angles) {
        const float angle = FromBits(at.bits);
        const float pm = WrapToPlusMinusPi(angle);
        EXPECT_TRUE(SameBits(pm, GameWrapPlusMinusPi(angle)))
            << "into [-pi, pi], " << at.name << " (" << Bits(angle) << "): " << Bits(pm) << " against the game's "
            << Bits(GameWrapPlusMinusPi(angle));
        const float zt = WrapToZeroTwoPi(angle);
        EXPECT_TRUE(SameBits(zt, GameWrapZeroTwoPi(angle)))
            << "into [0, 2pi], " << at.name << " (" << Bits(angle) << "): " << Bits(zt) << " against the game's "
            << Bits(GameWrapZeroTwoPi(angle));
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

// Garbage from game memory can be any size. Below 2^20 in magnitude the game's
// own stepwise loop is what counts, to the bit, however many steps it takes.
TEST(AngleWrap, LargeAnglesBelowTwoToTheTwentiethMatchTheGamesLoopBitForBit)
{
    // The game's loop itself, on a value worked out by hand: 1500 takes 239
    // additions of the float -2pi, whose rounding leaves -1.68365383.
    ASSERT_FLOAT_EQ(GameWrapPlusMinusPi(1500.0f), -1.68365383f);

    const float largeAngles[] = {1024.5f,     1500.0f,    -1500.0f,  4096.25f,       1e4f,       -1e4f,
                                 54321.123f,  1e5f,       -1e5f,     777777.7f,      -777777.7f, 1048575.0f,
                                 -1048575.0f, 1048575.875f, -1048575.875f};
    for (float a : largeAngles) {
        EXPECT_TRUE(SameBits(WrapToPlusMinusPi(a), GameWrapPlusMinusPi(a)))
            << a << ": " << WrapToPlusMinusPi(a) << " against the game's " << GameWrapPlusMinusPi(a);
        EXPECT_TRUE(SameBits(WrapToZeroTwoPi(a), GameWrapZeroTwoPi(a)))
            << a << ": " << WrapToZeroTwoPi(a) << " against the game's " << GameWrapZeroTwoPi(a);
    }
}

// From 2^20 on, one addition of 2pi moves a float by a whole number of
// eighths or more, and the stepwise loop drifts far from the true angle (from
// 2^24 on it never ends): such angles are reduced exactly first.
TEST(AngleWrap, AnglesFromTwoToTheTwentiethOnAreReducedExactlyFirst)
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    const float justAbove = std::nextafter(1048576.0f, 2e6f);
    for (float a : {1048576.0f, justAbove, -justAbove, 3000000.5f, -16777216.0f}) {
        const double exact = std::remainder(static_cast<double>(a), twoPi);
        EXPECT_NEAR(WrapToPlusMinusPi(a), exact, 1e-6) << a;
        EXPECT_NEAR(WrapToZeroTwoPi(a), exact < 0.0 ? exact + twoPi : exact, 1e-6) << a;
    }
}

}  // namespace

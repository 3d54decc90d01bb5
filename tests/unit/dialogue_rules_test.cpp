#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera/fov_blend.h"
#include "camera/look_at_point.h"
#include "settings/settings.h"

namespace {

TEST(BlendFrameCount, FollowsTheCameraSpeedAndIsAtLeastOne)
{
    const struct {
        float speed;
        int frames;
    } cases[] = {{700.0f, 42}, {100.0f, 6}, {50.0f, 3}, {16.0f, 1}, {0.0f, 1}, {-500.0f, 1}, {1e38f, 2147483647}};
    for (const auto& c : cases) {
        EXPECT_EQ(BlendFrameCount(c.speed), c.frames) << c.speed;
    }
}

TEST(FovForDistance, PicksTheBandWithInclusiveUpperBounds)
{
    Settings::f1stFOV = 1;
    Settings::f2ndFOV = 2;
    Settings::f3rdFOV = 3;
    Settings::f4thFOV = 4;
    Settings::f5thFOV = 5;
    Settings::f6thFOV = 6;
    const struct {
        float distance;
        float fov;
    } cases[] = {
        {0.0f, 1},     {49.999f, 1},  {50.0f, 2},    {75.0f, 2},      {75.001f, 3},          {100.0f, 3},
        {100.01f, 4}, {125.0f, 4},   {125.01f, 5}, {150.0f, 5},     {std::nextafter(150.0f, 200.0f), 6},
        {1e9f, 6},     {std::nanf(""), 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FovForDistance(c.distance), c.fov) << c.distance;
    }
}

TEST(LookAtNode, RacesMapToTheirNodeAndUnknownRacesToTheNeck)
{
    const struct {
        unsigned race;
        const char* node;
    } cases[] = {
        {0x000800EC, "NPC LowerJaw"},     {0x00013492, "NPC NeckHub"},       {0x0401BC4A, "NPC NeckHub"},
        {0x0005DDA2, "NPC Neck"},         {0x04017F53, "NPC Neck"},          {0x000517AB, "NPC Neck [Neck]2"},
        {0x04028537, "NPC Neck [Neck]2"}, {0x0401DCBC, "NPC COM [COM ]"},    {0x00020E26, "Sabrecat_Neck[Nek2]"},
        {0x0402B018, "MainBody"},         {0x00000000, "NPC Neck [Neck]"},   {0x12345678, "NPC Neck [Neck]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::string(LookAtNodeNameForRace(c.race)), c.node) << std::hex << c.race;
    }
}

}  // namespace

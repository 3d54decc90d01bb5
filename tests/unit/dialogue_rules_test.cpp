#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "camera/fov_blend.h"
#include "camera/look_at_point.h"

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

// Each edge belongs to the band before it, but the first to the band beyond
// it. The edges' values are the end-to-end tests' to check, against the
// simulated game's own copy.
TEST(FovForDistance, PicksTheBandWithInclusiveUpperBounds)
{
    const FovBands bands{{1, 2, 3, 4, 5, 6}};
    const auto fovOfBand = [](std::size_t band) { return static_cast<float>(band + 1); };
    for (std::size_t edge = 0; edge + 1 < kFovBandCount; ++edge) {
        const float at = kFovBandEdges[edge];
        EXPECT_EQ(FovForDistance(std::nextafter(at, 0.0f), bands), fovOfBand(edge)) << "below " << at;
        EXPECT_EQ(FovForDistance(at, bands), fovOfBand(edge == 0 ? 1 : edge)) << "on " << at;
        EXPECT_EQ(FovForDistance(std::nextafter(at, 1e9f), bands), fovOfBand(edge + 1)) << "above " << at;
    }
    EXPECT_EQ(FovForDistance(0.0f, bands), 1);
    EXPECT_EQ(FovForDistance(1e9f, bands), 6);
    EXPECT_EQ(FovForDistance(std::nanf(""), bands), 6);
}

// Every row of the game's race-to-node table, typed here from the table of
// the game's skeletons rather than from the plugin's code, so that a mistyped
// id or name on either side shows. Ids sharing a row share a line.
TEST(LookAtNode, EveryRaceOfTheTableAndTheDefault)
{
    const struct {
        std::vector<unsigned> races;
        const char* node;
    } rows[] = {
        {{0x00013492, 0x0401BC4A}, "NPC NeckHub"},
        {{0x00017929}, "[body]"},
        {{0x00020E26}, "Sabrecat_Neck[Nek2]"},
        {{0x000264EF}, "Neck"},
        {{0x00040C6A}, "SlaughterfishNeck"},
        {{0x00042529}, "Wisp Neck"},
        {{0x00043592}, "DragPriestNPC Neck [Neck]"},
        {{0x0004E782}, "Neck3"},
        {{0x0004FBF5}, "Canine_Neck2"},
        {{0x000517AB, 0x04028537}, "NPC Neck [Neck]2"},
        {{0x000538F9}, "IW Seg01"},
        {{0x00059060}, "[Neck3]"},
        {{0x00059255}, "Mammoth Neck"},
        {{0x0005DDA2, 0x04017F53}, "NPC Neck"},
        {{0x00060716}, "HorseNeck4"},
        {{0x0006B7C9}, "Jaw"},
        {{0x0006DC9C}, "RabbitNeck2"},
        {{0x0006F276}, "Goat_Neck4"},
        {{0x00076B30}, "ElkNeck4"},
        {{0x0007874D}, "NPC Spine2"},
        {{0x000800EC}, "NPC LowerJaw"},
        {{0x00081C7A}, "DwarvenSpiderBody"},
        {{0x000868FC}, "NPC Neck2"},
        {{0x0008691C}, "FireAtronach_Neck [Neck]"},
        {{0x00086F43}, "Witchlight Body Lag"},
        {{0x0008CA6B}, "Horker_Neck4"},
        {{0x000A919E}, "Neck2"},
        {{0x000BA549}, "Mcrab_Body"},
        {{0x02005205}, "ChaurusFlyerNeck"},
        {{0x04019AD2}, "Neck [Neck]"},
        {{0x0401DCBC}, "NPC COM [COM ]"},
        {{0x0401E2A3}, "Boar_Reikling_Neck"},
        {{0x0401FEB9}, "NetchPelvis [Pelv]"},
        {{0x0402B018}, "MainBody"},
        // Any other id, among them near misses of listed ones.
        {{0x00000000, 0x12345678, 0xFFFFFFFF, 0x00059525, 0x00013493, 0x0401BC4B}, "NPC Neck [Neck]"},
    };
    for (const auto& row : rows) {
        for (const unsigned race : row.races) {
            EXPECT_EQ(std::string(LookAtNodeNameForRace(race)), row.node) << std::hex << race;
        }
    }
}

}  // namespace

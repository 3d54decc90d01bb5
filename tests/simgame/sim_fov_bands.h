// The distance bands the plugin picks a speaker's FOV by, as the README's
// settings table gives them (never taken from the plugin's headers, so that a
// wrong edge on either side shows). A test that means a band rather than a
// distance places its speaker with these:
//
//     sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand)});  // f4thFOV
//     sim::PlaceSpeaker({sim::FarEdgeOf(sim::kFirstBand)});        // exactly on the first edge
#pragma once

namespace sim {

// The bands, nearest first, each named after the FOV key it takes in first
// person (f1stFOV ... f6thFOV).
enum FovBand : int { kFirstBand, kSecondBand, kThirdBand, kFourthBand, kFifthBand, kSixthBand, kFovBandCount };

// Where the bands meet, in world units from the player to the speaker: the
// far edge of each band but the last. The first edge belongs to the band
// beyond it, every other edge to the band before it.
constexpr float kFovBandEdges[kFovBandCount - 1] = {50.0f, 75.0f, 100.0f, 125.0f, 150.0f};

constexpr float FarEdgeOf(int band) { return kFovBandEdges[band]; }

// How far a speaker placed in a band stands inside it.
constexpr float kIntoBand = 10.0f;

// A distance well inside `band`: kIntoBand beyond the edge it shares with the
// band before it (the first band: short of its far edge).
constexpr float DistanceInBand(int band)
{
    return band == kFirstBand ? FarEdgeOf(kFirstBand) - kIntoBand : FarEdgeOf(band - 1) + kIntoBand;
}

constexpr bool EveryBandIsWiderThanTheWayIn()
{
    float nearEdge = 0.0f;
    for (const float farEdge : kFovBandEdges) {
        if (farEdge - nearEdge <= kIntoBand) return false;
        nearEdge = farEdge;
    }
    return true;
}
static_assert(EveryBandIsWiderThanTheWayIn(), "DistanceInBand would land on or beyond an edge");

}  // namespace sim

// The field-of-view blend of a dialogue-camera episode, whole: its length and
// target, its start (when a dialogue opens or closes), its step on every
// camera update, and its end on the last frame, which lands on the targets
// exactly and lets the turning after the blend begin. Everything here works
// on what it is given; the episode record keeps the blend between updates.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "host/game_objects.h"

// Blend length in frames for a camera speed: at least 1.
std::int32_t BlendFrameCount(float cameraSpeed);

// The FOV settings of the six distance bands, nearest first (f1stFOV ...
// f6thFOV). The farthest band's FOV is also the one of a conversation held in
// third person.
constexpr std::size_t kFovBandCount = 6;
struct FovBands {
    float fov[kFovBandCount];
};

// Where the bands meet, in world units from the player to the speaker,
// nearest first: band 0 lies nearer than the first edge, the last band beyond
// the last edge. The first edge belongs to the band beyond it, every other
// edge to the band before it.
inline constexpr float kFovBandEdges[kFovBandCount - 1] = {50.0f, 75.0f, 100.0f, 125.0f, 150.0f};

// The band's FOV for a speaker at `distance` in first person (the farthest
// band's for a distance that is no number).
float FovForDistance(float distance, const FovBands& bands);

// The field of view, in degrees, that a blend may head for. The settings keep
// whatever the player wrote, but a camera given 0, a negative angle or 180
// and more has no picture to show.
struct FovRange {
    float lowest;
    float highest;
};
inline constexpr FovRange kUsableFovRange{1.0f, 179.0f};

// `fov` within kUsableFovRange: a value outside takes the nearer end, a value
// inside is returned exactly as given. A value that is no finite number (a
// game default the game never set, say) is no field of view at all: it is
// returned as it is, and a blend toward it leaves the camera's value alone.
float UsableFov(float fov);

// The one rule for every FOV value Calveth writes into the camera: the
// camera's value `current` moved to `wanted` on the way to `target`, taken
// within kUsableFovRange. When the target or the value is no finite number
// the camera keeps `current` as it is, so that no such value is ever written.
inline float FovTowards(float current, float target, float wanted)
{
    return std::isfinite(target) && std::isfinite(wanted) ? UsableFov(wanted) : current;
}

// A blend of both FOV values: where it heads, and how long it has left to
// run, in camera updates and in seconds (the updates at 60 a second). Each
// step keeps both, so a blend goes on without a jump when the pace changes
// from updates to time or back.
struct FovBlend {
    float target1;
    float target2;
    std::int32_t framesLeft;  // 0: none is running
    float secondsLeft;
    std::int32_t length;      // the updates it was started with: where an eased blend is on its curve
};

// A blend toward the targets, each taken within kUsableFovRange, over
// BlendFrameCount(cameraSpeed) updates (that many 60ths of a second), from
// wherever the camera's values are when it runs. Of a target that is no
// finite number the camera keeps the value it has: no step writes one.
FovBlend StartFovBlend(float target1, float target2, float cameraSpeed);

// The way a step moves the values: a straight line, or eased (Smoothstep of
// the share of the blend still to run, motion_easing.h). Either goes on from
// the camera's values as they are, so the curve may change from one update
// to the next without a jump.
enum class FovCurve { Straight, Eased };

enum class FovBlendFrame {
    None,        // no blend is running
    BeforeLast,  // a step toward the targets
    Last,        // the targets are set; the blend is done
};

// What one camera update did: which frame of the blend it was, and what is
// left of the blend afterwards.
struct FovBlendStep {
    FovBlendFrame frame;
    FovBlend left;
};

// One camera update's share of `blend` on the camera's FOV values (none
// without a camera): Straight, an equal part of what remains per update left;
// Eased, what remains less the part Smoothstep(updates left after / length) /
// Smoothstep(updates left before / length) of it.
FovBlendStep StepFovBlend(const FovBlend& blend, const game::PlayerCamera& camera, FovCurve curve);

// The same for `seconds` of time: Straight, seconds / secondsLeft of what
// remains; Eased, as above with the time left over the length in seconds; all
// of it (the last frame) once `seconds` reaches the time left.
FovBlendStep StepFovBlendOver(const FovBlend& blend, const game::PlayerCamera& camera, float seconds, FovCurve curve);

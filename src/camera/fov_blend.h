// The field-of-view blend of a dialogue-camera episode, whole: its length and
// target, its start (when a dialogue opens or closes), its step on every
// camera update, and its end on the last frame, which lands on the targets
// exactly and lets the turning after the blend begin.
#pragma once

#include <cstdint>

// Blend length in frames for a camera speed: at least 1.
std::int32_t BlendFrameCount(float cameraSpeed);

// The FOV setting for a speaker at `distance` in first person.
float FovForDistance(float distance);

// The field of view, in degrees, that a blend may head for. The settings keep
// whatever the player wrote (a negative value even reads back from the file
// as some four billion), but a camera given 0, a negative angle or 180 and
// more has no picture to show.
struct FovRange {
    float lowest;
    float highest;
};
inline constexpr FovRange kUsableFovRange{1.0f, 179.0f};

// `fov` within kUsableFovRange: a value outside takes the nearer end, a value
// inside is returned exactly as given.
float UsableFov(float fov);

// Blends both FOV values toward the targets, each taken within
// kUsableFovRange, over BlendFrameCount(fCameraSpeed) frames, starting from
// wherever the camera's values are then.
void StartFovBlend(float target1, float target2);

enum class FovBlendFrame {
    None,        // no blend is running
    BeforeLast,  // an equal step toward the targets
    Last,        // the targets are set; the blend is done
};

// One camera update's share of the blend.
FovBlendFrame StepFovBlend();

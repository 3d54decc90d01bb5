// One scripted conversation with the real plugin in the simulated game: the
// dialogue opens on a speaker, the game runs its camera update every frame
// through the plugin's hook and turns a first-person player as the plugin
// asks, the dialogue closes, the FOV blends back. Each frame takes the time
// the chosen frame rate gives it on the clock the plugin reads.
#pragma once

#include <string>
#include <vector>

#include "preview_options.h"

namespace preview {

struct FrameSample {
    int frame;
    double time;            // seconds from the opening to this frame's camera update
    double interval;        // seconds since the frame before (or the opening)
    std::string event;      // "open", "close" or empty; it comes before the frame's camera update
    float fov1;
    float fov2;
    double headingToGoDeg;  // from the player's heading to the speaker's look-at point
    double pitchToGoDeg;
    std::string view;       // "first", "third" or "other"
};

struct ConversationResult {
    std::vector<FrameSample> frames;
    float targetFov;         // what the FOV blended to while talking
    float defaultFov1;
    float defaultFov2;
    int facedAtFrame = -1;   // first frame within 1 degree of the speaker
    int fovSettledAtFrame = -1;
    int fovRestoredAtFrame = -1;
    int turnLastMovedAtFrame = -1;  // last frame of the talk whose turn moved the heading or pitch
    int closedAtFrame = -1;
    std::string startView;
    std::string endView;
};

// Runs the conversation; false with a message when the plugin did not start.
bool RunConversation(const Options& options, ConversationResult& result, std::string& error);

}  // namespace preview

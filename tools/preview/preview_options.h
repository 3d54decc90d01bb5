// What a preview run is asked to show: the plugin's settings and the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace preview {

struct RaceChoice {
    const char* name;
    std::uint32_t formId;
    const char* nodeName;  // null: the model has no node the plugin looks for
};

// The races the preview can put in front of the player.
const std::vector<RaceChoice>& RaceChoices();

struct Options {
    // plugin settings
    int cameraSpeed = 700;
    int fov[6] = {65, 60, 55, 50, 40, 30};
    bool lockOn = true;
    bool forceFirstPerson = true;
    bool frameRateIndependent = false;
    bool easedMotion = false;
    // scene
    double distance = 100.0;    // world units, player to speaker
    double bearingDeg = 35.0;   // where the speaker stands, from the player's heading
    double heightOffset = 10.0; // speaker's look-at node above the player's eye
    RaceChoice race = {"human", 0x00013746, "NPC Neck [Neck]"};
    bool startInFirstPerson = false;
    int talkFrames = 0;         // frames from opening to closing; 0: half a second after faced and settled
    // the game's frame rate: one rate, or several that take turns frame by frame
    std::vector<double> framesPerSecond = {60.0};
    // output
    std::string csvPath;
    bool quiet = false;         // summary only
    int every = 5;              // table shows every n-th frame besides events
    bool help = false;
};

// Parses argv; on a bad option or value returns false with a message.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

std::string Usage();

}  // namespace preview

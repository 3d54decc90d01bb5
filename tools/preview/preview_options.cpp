/*
 * Turns the command line into an Options value for the preview run and supplies the help text.
 * ParseOptions walks the arguments once, sets the flags itself and looks the other options up in a
 * table whose entries parse one value each and store it in Options. The number parsers build on
 * each other, so the range check and its message sit in one place. Failure is reported by
 * returning false with a message in the caller's error string, and parsing stops at the first one.
 */
#include "preview_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace preview {

const std::vector<RaceChoice>& RaceChoices()
{
    // The order here is the order in which ParseRace lists the names in its message. "nonode"
    // shares the form id of "human" but has a null node name, which makes PlaceSpeaker aim at
    // three quarters of the bounding box, 0.75 * 240 = 180 above the speaker's feet, instead of at
    // the --height offset.
    static const std::vector<RaceChoice> races = {
        {"human", 0x00013746, "NPC Neck [Neck]"},
        {"lowerjaw", 0x000800EC, "NPC LowerJaw"},
        {"horse", 0x00060716, "HorseNeck4"},
        {"wolf", 0x0004FBF5, "Canine_Neck2"},
        {"mammoth", 0x00059255, "Mammoth Neck"},
        {"nonode", 0x00013746, nullptr},
    };
    return races;
}

namespace {

// Accepts what strtod reads, so "1e3" is 1000, provided the number lies within low to high, both
// ends included. On failure value keeps what it held.
bool ParseNumber(const char* text, double low, double high, double& value, std::string& error, const char* option)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const double parsed = std::strtod(text, &end);
    // Refuses text with no number at all, characters left after it ("60x"), and overflow. The
    // range test is written as a negation so that NaN, which fails every comparison, is refused
    // too.
    if (end == text || *end != '\0' || errno != 0 || !(parsed >= low && parsed <= high)) {
        char range[96];
        std::snprintf(range, sizeof range, ": expected a number from %g to %g, got '", low, high);
        error = std::string(option) + range + text + "'";
        return false;
    }
    value = parsed;
    return true;
}

// The range check comes first, so the cast to int below cannot overflow.
bool ParseWhole(const char* text, int low, int high, int& value, std::string& error, const char* option)
{
    double parsed = 0;
    if (!ParseNumber(text, low, high, parsed, error, option)) {
        return false;
    }
    // A fraction is lost in the cast and shows as a difference: 72.5 becomes 72 and is refused,
    // while "72.0" passes as 72.
    if (parsed != static_cast<int>(parsed)) {
        error = std::string(option) + ": expected a whole number, got '" + text + "'";
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

bool ParseSwitch(const char* text, bool& value, std::string& error, const char* option)
{
    int parsed = 0;
    if (!ParseWhole(text, 0, 1, parsed, error, option)) {
        return false;
    }
    value = parsed != 0;
    return true;
}

// One frame rate, or several separated by commas that take turns frame by
// frame ("200,50": 5 ms and 20 ms frames by turns).
bool ParseFrameRates(const char* text, std::vector<double>& rates, std::string& error)
{
    std::vector<double> parsed;
    const std::string list = text;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = list.find(',', begin);
        // For "200,50" the comma is at 3, giving "200"; the next round starts at 4, finds no comma
        // and takes the rest, "50". An empty part, as in "60,", fails in ParseNumber.
        const std::string part = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        double rate = 0;
        if (!ParseNumber(part.c_str(), 10, 1000, rate, error, "--fps")) {
            return false;
        }
        parsed.push_back(rate);
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    // Stored only once every part has parsed, so a bad list leaves the earlier rates in place. The
    // list has at least one entry, which FrameInterval needs for its modulo.
    rates = parsed;
    return true;
}

bool ParseRace(const char* text, RaceChoice& race, std::string& error)
{
    // The match is exact and case-sensitive.
    for (const RaceChoice& choice : RaceChoices()) {
        if (std::strcmp(choice.name, text) == 0) {
            race = choice;
            return true;
        }
    }
    error = std::string("--race: unknown race '") + text + "' (choose from";
    for (const RaceChoice& choice : RaceChoices()) {
        error += std::string(" ") + choice.name;
    }
    error += ")";
    return false;
}

bool ParseView(const char* text, bool& firstPerson, std::string& error)
{
    if (std::strcmp(text, "first") == 0 || std::strcmp(text, "third") == 0) {
        firstPerson = std::strcmp(text, "first") == 0;
        return true;
    }
    error = std::string("--view: expected first or third, got '") + text + "'";
    return false;
}

using ValueParser = std::function<bool(const char*, Options&, std::string&)>;

// Each entry names its option twice, as the key and for the error message, and the two must agree.
// The lower bound of 1 for --every matters because PrintTable takes the frame number modulo it.
const std::map<std::string, ValueParser>& ValueOptions()
{
    static const std::map<std::string, ValueParser> parsers = {
        {"--speed", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 100, 100000, o.cameraSpeed, e, "--speed"); }},
        {"--fov1", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 179, o.fov[0], e, "--fov1"); }},
        {"--fov2", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 179, o.fov[1], e, "--fov2"); }},
        {"--fov3", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 179, o.fov[2], e, "--fov3"); }},
        {"--fov4", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 179, o.fov[3], e, "--fov4"); }},
        {"--fov5", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 179, o.fov[4], e, "--fov5"); }},
        {"--fov6", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 179, o.fov[5], e, "--fov6"); }},
        {"--lock-on", [](const char* v, Options& o, std::string& e) { return ParseSwitch(v, o.lockOn, e, "--lock-on"); }},
        {"--force-first-person", [](const char* v, Options& o, std::string& e) { return ParseSwitch(v, o.forceFirstPerson, e, "--force-first-person"); }},
        {"--frame-rate-independent", [](const char* v, Options& o, std::string& e) { return ParseSwitch(v, o.frameRateIndependent, e, "--frame-rate-independent"); }},
        {"--eased-motion", [](const char* v, Options& o, std::string& e) { return ParseSwitch(v, o.easedMotion, e, "--eased-motion"); }},
        {"--distance", [](const char* v, Options& o, std::string& e) { return ParseNumber(v, 1, 5000, o.distance, e, "--distance"); }},
        {"--bearing", [](const char* v, Options& o, std::string& e) { return ParseNumber(v, -180, 180, o.bearingDeg, e, "--bearing"); }},
        {"--height", [](const char* v, Options& o, std::string& e) { return ParseNumber(v, -500, 500, o.heightOffset, e, "--height"); }},
        {"--race", [](const char* v, Options& o, std::string& e) { return ParseRace(v, o.race, e); }},
        {"--view", [](const char* v, Options& o, std::string& e) { return ParseView(v, o.startInFirstPerson, e); }},
        {"--fps", [](const char* v, Options& o, std::string& e) { return ParseFrameRates(v, o.framesPerSecond, e); }},
        {"--talk-frames", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 0, 5000, o.talkFrames, e, "--talk-frames"); }},
        {"--every", [](const char* v, Options& o, std::string& e) { return ParseWhole(v, 1, 1000, o.every, e, "--every"); }},
        {"--csv", [](const char* v, Options& o, std::string&) { o.csvPath = v; return true; }},
    };
    return parsers;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            options.help = true;
            // Parsing goes on after --help, so a bad option later on still ends in an error.
            continue;
        }
        if (option == "--quiet") {
            options.quiet = true;
            continue;
        }
        const auto parser = ValueOptions().find(option);
        if (parser == ValueOptions().end()) {
            error = "unknown option '" + option + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = option + ": missing value";
            return false;
        }
        // Steps past the value as it is read, so "--bearing -20" does not take "-20" for an
        // option. A repeated option overwrites the earlier value.
        if (!parser->second(argv[++i], options, error)) {
            return false;
        }
    }
    return true;
}

std::string Usage()
{
    // The ranges and race names are written out by hand here and must be kept in step with
    // ValueOptions and RaceChoices.
    return "usage: preview [options]\n"
           "plugin settings:\n"
           "  --speed N               fCameraSpeed, 100..100000 (default 700; larger is slower)\n"
           "  --fov1 .. --fov6 N      f1stFOV .. f6thFOV, 1..179 (defaults 65 60 55 50 40 30)\n"
           "  --lock-on 0|1           bLockOn (default 1)\n"
           "  --force-first-person 0|1  bForceFirstPerson (default 1)\n"
           "  --frame-rate-independent 0|1  bFrameRateIndependent (default 0)\n"
           "  --eased-motion 0|1      bEasedMotion (default 0)\n"
           "scene:\n"
           "  --distance D            speaker's distance from the player, 1..5000 (default 100)\n"
           "  --bearing DEG           where the speaker stands, -180..180 from the player's heading (default 35)\n"
           "  --height H              speaker's look-at point above the player's eye, -500..500 (default 10)\n"
           "  --race NAME             human, lowerjaw, horse, wolf, mammoth, nonode (default human)\n"
           "  --view first|third      the camera when the dialogue opens (default third)\n"
           "  --fps N                 the game's frame rate, 10..1000 (default 60); several rates\n"
           "                          separated by commas take turns frame by frame (200,50)\n"
           "  --talk-frames N         frames from opening to closing, 1..5000; 0 (default): close half\n"
           "                          a second after the speaker is faced and the FOV settled\n"
           "output:\n"
           "  --csv FILE              also write every frame as CSV\n"
           "  --every N               table rows: every N-th frame besides events (default 5)\n"
           "  --quiet                 print the summary only\n";
}

}  // namespace preview

#include "conversation.h"

#include <algorithm>
#include <cmath>

#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"

namespace preview {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Where every camera state reports the camera: the player's eye.
constexpr float kEyeHeight = 120.0f;
constexpr double kFacedWithinDeg = 1.0;
// The conversation closes this long after the speaker is faced and the FOV
// has settled (unless --talk-frames says when), at the latest after the
// longest talk, and the run ends this long after the FOV is back at the
// defaults: 30, 2000 and 5 frames at 60 frames per second.
constexpr double kSecondsAfterFaced = 0.5;
constexpr double kLongestTalkSeconds = 2000.0 / 60;
constexpr double kSecondsAfterRestore = 5.0 / 60;
constexpr double kReferenceFramesPerSecond = 60.0;

// The time between the camera update of `frame` and the one before it: the
// chosen rates take turns.
double FrameInterval(const Options& o, int frame)
{
    return 1.0 / o.framesPerSecond[static_cast<std::size_t>(frame) % o.framesPerSecond.size()];
}

// The frames the chosen rates take for `seconds`, at least one.
int FramesIn(const Options& o, double seconds)
{
    double frameTime = 0.0;
    for (double rate : o.framesPerSecond) {
        frameTime += 1.0 / rate;
    }
    frameTime /= static_cast<double>(o.framesPerSecond.size());
    return std::max(1, static_cast<int>(std::ceil(seconds / frameTime - 1e-9)));
}

// The frames a blend of fCameraSpeed takes at most: its updates one per
// frame, or in time its updates' 60ths of a second at the fastest rate.
int BlendFramesAtMost(const Options& o)
{
    const int updates = std::max(1, o.cameraSpeed * 60 / 1000);
    const double fastest = *std::max_element(o.framesPerSecond.begin(), o.framesPerSecond.end());
    return static_cast<int>(std::ceil(updates * std::max(1.0, fastest / kReferenceFramesPerSecond)));
}

double Degrees(double radians) { return radians * 180.0 / kPi; }

double WrapDeg(double degrees)
{
    return std::remainder(degrees, 360.0);
}

std::string ViewName(const sim::World& world)
{
    if (world.InFirstPerson()) return "first";
    if (world.InThirdPerson()) return "third";
    return "other";
}

std::string IniText(const Options& o)
{
    std::vector<sim::IniValue> values = {
        {"bLockOn", o.lockOn},
        {"bForceFirstPerson", o.forceFirstPerson},
        {"fCameraSpeed", o.cameraSpeed},
        {"bFrameRateIndependent", o.frameRateIndependent},
        {"bEasedMotion", o.easedMotion}};
    const char* keys[6] = {"f1stFOV", "f2ndFOV", "f3rdFOV", "f4thFOV", "f5thFOV", "f6thFOV"};
    for (int i = 0; i < 6; ++i) {
        values.push_back({keys[i], o.fov[i]});
    }
    return sim::SettingsIni(values);
}

struct Scene {
    sim::Ref speaker;
    sim::Vec3 lookAt;  // where the plugin should look
    sim::Vec3 eye;
};

// The speaker stands on the player's ground; its look-at node, when its
// race has one, is the option's height above the player's eye.
Scene PlaceSpeaker(const Options& o, sim::Vec3 eye)
{
    sim::SpeakerPlacement placement;
    placement.distance = static_cast<float>(o.distance);
    placement.bearing = o.bearingDeg * kPi / 180.0;
    placement.raceId = o.race.formId;
    placement.node = o.race.nodeName;
    placement.nodeHeight = eye.z + static_cast<float>(o.heightOffset);
    Scene scene;
    scene.eye = eye;
    scene.speaker = sim::PlaceSpeaker(placement);
    const float boxTop = 2.0f * kEyeHeight;
    scene.speaker.SetBoundingBox({-20.0f, -20.0f, 0.0f}, {20.0f, 20.0f, boxTop});
    const sim::Vec3 feet = scene.speaker.position();
    const float lookAtHeight = o.race.nodeName != nullptr ? placement.nodeHeight : boxTop * 0.75f;
    scene.lookAt = {feet.x, feet.y, feet.z + lookAtHeight};
    return scene;
}

FrameSample Sample(sim::World& world, const Scene& scene, int frame, double time, double interval,
                   const std::string& event)
{
    const double vx = scene.lookAt.x - scene.eye.x;
    const double vy = scene.lookAt.y - scene.eye.y;
    const double vz = scene.lookAt.z - scene.eye.z;
    const double yawGoal = std::atan2(vx, vy);
    const double pitchGoal = std::atan2(-vz, std::sqrt(vx * vx + vy * vy));
    FrameSample sample;
    sample.frame = frame;
    sample.time = time;
    sample.interval = interval;
    sample.event = event;
    sample.fov1 = world.fov1();
    sample.fov2 = world.fov2();
    sample.headingToGoDeg = WrapDeg(Degrees(yawGoal - world.player().heading()));
    sample.pitchToGoDeg = WrapDeg(Degrees(pitchGoal - world.player().pitch()));
    sample.view = ViewName(world);
    return sample;
}

// The FOV has settled on the first frame of the talk that leaves it as the
// frame before did: the frame before was the blend's last. The turn last
// moved on the last frame of the talk that changed the angle still to turn.
void NoteMilestones(ConversationResult& result, const FrameSample& sample, float fovBefore)
{
    const bool talking = result.closedAtFrame < 0;
    if (talking && sample.frame > 0) {
        const FrameSample& before = result.frames[static_cast<std::size_t>(sample.frame - 1)];
        if (sample.headingToGoDeg != before.headingToGoDeg || sample.pitchToGoDeg != before.pitchToGoDeg) {
            result.turnLastMovedAtFrame = sample.frame;
        }
    }
    if (talking && result.facedAtFrame < 0 && std::fabs(sample.headingToGoDeg) <= kFacedWithinDeg &&
        std::fabs(sample.pitchToGoDeg) <= kFacedWithinDeg) {
        result.facedAtFrame = sample.frame;
    }
    if (talking && result.fovSettledAtFrame < 0) {
        if (sample.fov1 != fovBefore) {
            result.targetFov = sample.fov1;
        } else {
            result.fovSettledAtFrame = std::max(0, sample.frame - 1);
        }
    }
    if (!talking && result.fovRestoredAtFrame < 0 && sample.fov1 == result.defaultFov1 &&
        sample.fov2 == result.defaultFov2) {
        result.fovRestoredAtFrame = sample.frame;
    }
}

}  // namespace

bool RunConversation(const Options& options, ConversationResult& result, std::string& error)
{
    sim::Session session;
    sim::World& world = sim::World::Get();
    world.SetRecording(false);
    session.SetFirstPersonController(true);
    sim::Scene start;
    start.eye = {0.0f, 0.0f, kEyeHeight};
    start.cameraState = options.startInFirstPerson ? sim::kFirstPersonStateId : sim::kThirdPersonStateId;
    sim::ResetScene(start);

    error = session.Start(IniText(options));
    if (!error.empty()) {
        return false;
    }
    // The plugin times its camera updates on this clock; the frame rate
    // moves it on before every update.
    sim::Clock& clock = sim::Clock::Get();
    if (!clock.InstallIn(session.host().Module())) {
        error = "the plugin's performance counter could not be pointed at the simulated clock";
        return false;
    }

    const Scene scene = PlaceSpeaker(options, start.eye);
    result.defaultFov1 = world.defaultFov1();
    result.defaultFov2 = world.defaultFov2();
    result.startView = ViewName(world);
    result.targetFov = world.fov1();

    int closeAt = options.talkFrames > 0 ? options.talkFrames : FramesIn(options, kLongestTalkSeconds);
    const int lastFrame = closeAt + BlendFramesAtMost(options) + 2 * FramesIn(options, kSecondsAfterRestore);
    double time = 0.0;
    for (int frame = 0; frame <= lastFrame; ++frame) {
        std::string event;
        std::int32_t answer = 0;
        if (frame == 0) {
            answer = sim::OpenDialogue();
            event = "open";
        } else if (frame == closeAt) {
            answer = sim::CloseDialogue();
            event = "close";
            result.closedAtFrame = frame;
        }
        if (answer != 0) {
            error = "the plugin answered the dialogue menu's " + event + " with " + std::to_string(answer);
            return false;
        }
        const double interval = FrameInterval(options, frame);
        clock.Advance(interval);
        time += interval;
        const float fovBefore = world.fov1();
        error = session.Update().problem;
        if (!error.empty()) {
            return false;
        }

        result.frames.push_back(Sample(world, scene, frame, time, interval, event));
        NoteMilestones(result, result.frames.back(), fovBefore);
        if (options.talkFrames == 0 && result.closedAtFrame < 0 && result.facedAtFrame >= 0 &&
            result.fovSettledAtFrame >= 0) {
            const int lastMilestone = std::max(result.facedAtFrame, result.fovSettledAtFrame);
            closeAt = std::min(closeAt, lastMilestone + FramesIn(options, kSecondsAfterFaced));
        }
        if (result.fovRestoredAtFrame >= 0 &&
            frame >= result.fovRestoredAtFrame + FramesIn(options, kSecondsAfterRestore)) {
            break;
        }
    }
    result.endView = ViewName(world);
    session.host().Unload();
    return true;
}

}  // namespace preview

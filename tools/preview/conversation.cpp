#include "conversation.h"

#include <algorithm>
#include <cmath>

#include "simgame/sim_session.h"

namespace preview {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Where every camera state reports the camera: the player's eye.
constexpr float kEyeHeight = 120.0f;
// The conversation closes this long after the speaker is faced and the FOV
// has settled (unless --talk-frames says when), and the run ends this long
// after the FOV is back at the defaults.
constexpr double kFacedWithinDeg = 1.0;
constexpr int kFramesAfterFaced = 30;
constexpr int kMaxTalkFrames = 2000;
constexpr int kFramesAfterRestore = 5;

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
        {"bLockOn", o.lockOn}, {"bForceFirstPerson", o.forceFirstPerson}, {"fCameraSpeed", o.cameraSpeed}};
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

FrameSample Sample(sim::World& world, const Scene& scene, int frame, const std::string& event)
{
    const double vx = scene.lookAt.x - scene.eye.x;
    const double vy = scene.lookAt.y - scene.eye.y;
    const double vz = scene.lookAt.z - scene.eye.z;
    const double yawGoal = std::atan2(vx, vy);
    const double pitchGoal = std::atan2(-vz, std::sqrt(vx * vx + vy * vy));
    FrameSample sample;
    sample.frame = frame;
    sample.event = event;
    sample.fov1 = world.fov1();
    sample.fov2 = world.fov2();
    sample.headingToGoDeg = WrapDeg(Degrees(yawGoal - world.player().heading()));
    sample.pitchToGoDeg = WrapDeg(Degrees(pitchGoal - world.player().pitch()));
    sample.view = ViewName(world);
    return sample;
}

void NoteMilestones(ConversationResult& result, const FrameSample& sample)
{
    const bool talking = result.closedAtFrame < 0;
    if (talking && result.facedAtFrame < 0 && std::fabs(sample.headingToGoDeg) <= kFacedWithinDeg &&
        std::fabs(sample.pitchToGoDeg) <= kFacedWithinDeg) {
        result.facedAtFrame = sample.frame;
    }
    if (talking && result.fovSettledAtFrame < 0 && sample.fov1 == result.targetFov && sample.frame > 0) {
        result.fovSettledAtFrame = sample.frame;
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

    const Scene scene = PlaceSpeaker(options, start.eye);
    result.defaultFov1 = world.defaultFov1();
    result.defaultFov2 = world.defaultFov2();
    result.startView = ViewName(world);

    const int blendFrames = std::max(1, options.cameraSpeed * 60 / 1000);
    int closeAt = options.talkFrames > 0 ? options.talkFrames : kMaxTalkFrames;
    const int lastFrame = kMaxTalkFrames + blendFrames + 2 * kFramesAfterRestore;
    for (int frame = 0; frame <= lastFrame; ++frame) {
        std::string event;
        std::int32_t answer = 0;
        if (frame == 0) {
            answer = sim::OpenDialogue();
            event = "open";
            result.targetFov = world.fov1();  // replaced below once the blend has run
        } else if (frame == closeAt) {
            answer = sim::CloseDialogue();
            event = "close";
            result.closedAtFrame = frame;
        }
        if (answer != 0) {
            error = "the plugin answered the dialogue menu's " + event + " with " + std::to_string(answer);
            return false;
        }
        error = session.Update().problem;
        if (!error.empty()) {
            return false;
        }

        if (frame == blendFrames - 1 || (frame == 0 && blendFrames <= 1)) {
            result.targetFov = world.fov1();
        }
        result.frames.push_back(Sample(world, scene, frame, event));
        NoteMilestones(result, result.frames.back());
        if (options.talkFrames == 0 && result.closedAtFrame < 0 && result.facedAtFrame >= 0 &&
            result.fovSettledAtFrame >= 0) {
            closeAt = std::min(closeAt, std::max(result.facedAtFrame, result.fovSettledAtFrame) + kFramesAfterFaced);
        }
        if (result.fovRestoredAtFrame >= 0 && frame >= result.fovRestoredAtFrame + kFramesAfterRestore) {
            break;
        }
    }
    result.endView = ViewName(world);
    session.host().Unload();
    return true;
}

}  // namespace preview

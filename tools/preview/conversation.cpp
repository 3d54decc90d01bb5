#include "conversation.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "simgame/sim_code_sites.h"
#include "simgame/sim_game.h"
#include "simgame/sim_host.h"
#include "simgame/sim_world.h"

namespace preview {

namespace {

constexpr float kEyeHeight = 120.0f;
constexpr std::uint32_t kSpeakerHandle = 0x51;
constexpr std::uint32_t kMessageMenuManagerReady = 6;
constexpr double kFacedWithinDeg = 1.0;
constexpr int kFramesAfterRestore = 5;
constexpr double kPi = 3.14159265358979323846;
constexpr int kFramesAfterFaced = 30;
constexpr int kMaxTalkFrames = 2000;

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
    std::string text = "[Settings]\r\n";
    text += "bLockOn=" + std::to_string(o.lockOn ? 1 : 0) + "\r\n";
    text += "bForceFirstPerson=" + std::to_string(o.forceFirstPerson ? 1 : 0) + "\r\n";
    text += "fCameraSpeed=" + std::to_string(o.cameraSpeed) + "\r\n";
    const char* keys[6] = {"f1stFOV", "f2ndFOV", "f3rdFOV", "f4thFOV", "f5thFOV", "f6thFOV"};
    for (int i = 0; i < 6; ++i) {
        text += std::string(keys[i]) + "=" + std::to_string(o.fov[i]) + "\r\n";
    }
    return text;
}

// The game's first-person controller: it carries out a turn the plugin left
// in the first-person turn record (flag 0), here within the frame.
void ApplyFirstPersonTurn(sim::World& world)
{
    sim::FirstPersonTurnRecord& record = world.turnRecord();
    if (record.flag == 0 && world.InFirstPerson()) {
        world.player().heading() = record.goalHeading;
        world.player().pitch() = record.goalPitch;
        record.flag = 1;
    }
}

struct Scene {
    sim::Ref speaker;
    sim::Vec3 lookAt;  // where the plugin should look
    sim::Vec3 eye;
};

Scene PlaceSpeaker(sim::World& world, const Options& o)
{
    const double bearing = o.bearingDeg * kPi / 180.0;
    const sim::Vec3 position{static_cast<float>(o.distance * std::sin(bearing)),
                             static_cast<float>(o.distance * std::cos(bearing)), 0.0f};
    Scene scene;
    scene.eye = {0.0f, 0.0f, kEyeHeight};
    scene.speaker = world.AddActor(position);
    scene.speaker.SetRaceFormId(o.race.formId);
    const float boxTop = 2.0f * kEyeHeight;
    scene.speaker.SetBoundingBox({-20.0f, -20.0f, 0.0f}, {20.0f, 20.0f, boxTop});
    if (o.race.nodeName != nullptr) {
        scene.lookAt = {position.x, position.y, kEyeHeight + static_cast<float>(o.heightOffset)};
        scene.speaker.AddNode(o.race.nodeName, scene.lookAt);
    } else {
        scene.lookAt = {position.x, position.y, position.z + boxTop * 0.75f};
    }
    world.MapHandle(kSpeakerHandle, scene.speaker);
    world.SetSpeakerHandles(kSpeakerHandle, world.invalidHandle());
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

void Deliver(sim::World& world, bool opening)
{
    const sim::MenuOpenCloseEvent event = sim::World::MakeMenuEvent(world.dialogueMenuName(), opening);
    world.DeliverToRegisteredSinks(event);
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
    sim::BuildGame();
    sim::World& world = sim::World::Get();
    world.SetRecording(false);
    world.SetCurrentCameraState(options.startInFirstPerson ? sim::kFirstPersonStateId : sim::kThirdPersonStateId);

    auto host = std::make_unique<sim::Host>();
    host->WriteIni(IniText(options));
    if (!host->Start()) {
        error = "the plugin did not start (see its log)";
        return false;
    }
    host->Send(kMessageMenuManagerReady);
    if (world.registeredSinks().empty()) {
        error = "the plugin registered no menu event sink";
        return false;
    }

    const Scene scene = PlaceSpeaker(world, options);
    world.SetCameraPosition(scene.eye);
    result.defaultFov1 = world.defaultFov1();
    result.defaultFov2 = world.defaultFov2();
    result.startView = ViewName(world);

    const int blendFrames = std::max(1, options.cameraSpeed * 60 / 1000);
    int closeAt = options.talkFrames > 0 ? options.talkFrames : kMaxTalkFrames;
    const int lastFrame = kMaxTalkFrames + blendFrames + 2 * kFramesAfterRestore;
    for (int frame = 0; frame <= lastFrame; ++frame) {
        std::string event;
        if (frame == 0) {
            Deliver(world, true);
            event = "open";
            result.targetFov = world.fov1();  // replaced below once the blend has run
        } else if (frame == closeAt) {
            Deliver(world, false);
            event = "close";
            result.closedAtFrame = frame;
        }
        sim::RegisterSnapshot registers{};
        sim::RunCameraUpdate(0x1000 + static_cast<std::uint64_t>(frame), &registers);
        ApplyFirstPersonTurn(world);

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
    host->Unload();
    return true;
}

}  // namespace preview

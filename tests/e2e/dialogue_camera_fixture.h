// What the dialogue camera's end-to-end tests share: the plugin started with
// a few options, camera updates through whichever hook it installed, and
// the FOV values a blend passes through.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "simgame/sim_session.h"

namespace dialogue_camera_e2e {

using sim::GameCall;
using sim::GameFn;
using sim::PointFrom;
using sim::Ref;
using sim::Vec3;
using sim::World;

constexpr std::uint32_t kSpeakerHandle = sim::kSpeakerHandle;
constexpr std::uint32_t kOtherSpeakerHandle = 0x2002;
constexpr std::uint32_t kUnmappedHandle = 0x3003;

// Default FOV settings, one per distance band.
constexpr float kBandFov[sim::kFovBandCount] = {65.0f, 60.0f, 55.0f, 50.0f, 40.0f, 30.0f};

struct PluginOptions {
    bool lockOn = false;
    bool forceFirstPerson = true;
    bool legacyHook = true;
    // The smallest speed the plugin accepts: 6 blend frames, each turn step
    // a third of the remaining angle.
    int cameraSpeed = 100;
};

inline int BlendFrames(int cameraSpeed) { return cameraSpeed * 60 / 1000; }
inline double TurnDivisor(int cameraSpeed) { return cameraSpeed * 60.0 / 2000.0; }

inline std::string IniText(const PluginOptions& options)
{
    return sim::SettingsIni({{"bLockOn", options.lockOn},
                             {"bForceFirstPerson", options.forceFirstPerson},
                             {"bLegacyHook", options.legacyHook},
                             {"fCameraSpeed", options.cameraSpeed}});
}

inline std::vector<std::string> Names(const std::vector<GameCall>& calls)
{
    std::vector<std::string> names;
    for (const GameCall& call : calls) names.push_back(sim::GameFnName(call.fn));
    return names;
}

// What one camera update did besides the game's own work.
struct FrameReport {
    int turnSteps = 0;  // look-at computations that asked for a node name
    std::vector<GameCall> calls;
};

class DialogueCameraTest : public ::testing::Test {
protected:
    void StartPlugin(const PluginOptions& options)
    {
        options_ = options;
        ASSERT_EQ(session.Start(IniText(options)), "");
        world.ClearCalls();
    }

    void OpenDialogue() { EXPECT_EQ(sim::OpenDialogue(), 0); }
    void CloseDialogue() { EXPECT_EQ(sim::CloseDialogue(), 0); }

    // One camera update, through whichever hook the plugin installed. The
    // game's own function must run last, with its arguments untouched, and
    // its result must come back.
    FrameReport Frame()
    {
        sim::UpdateReport update = session.Update();
        EXPECT_EQ(update.problem, "");
        FrameReport report;
        report.calls = std::move(update.calls);
        for (const GameCall& call : report.calls) {
            if (call.fn == GameFn::MakeFixedString) ++report.turnSteps;
        }
        return report;
    }

    std::vector<FrameReport> Frames(int count)
    {
        std::vector<FrameReport> reports;
        for (int i = 0; i < count; ++i) reports.push_back(Frame());
        return reports;
    }

    static int TurnSteps(const std::vector<FrameReport>& reports)
    {
        int steps = 0;
        for (const FrameReport& report : reports) steps += report.turnSteps;
        return steps;
    }

    int BlendFrames() const { return dialogue_camera_e2e::BlendFrames(options_.cameraSpeed); }
    double TurnDivisor() const { return dialogue_camera_e2e::TurnDivisor(options_.cameraSpeed); }

    sim::Session session;
    World& world = World::Get();
    // Where every camera state reports the camera; the player stands
    // elsewhere, so a look vector started at the wrong place shows.
    const Vec3 kEye = sim::Scene{}.eye;

private:
    PluginOptions options_;
};

// The FOV values a blend of `frames` frames passes through: each frame moves
// the remaining difference divided by the frames left, in 32-bit floats.
inline std::vector<float> BlendSequence(float from, float to, int frames)
{
    std::vector<float> values;
    float value = from;
    for (int left = frames; left >= 1; --left) {
        value = left == 1 ? to : (to - value) / static_cast<float>(left) + value;
        values.push_back(value);
    }
    return values;
}

}  // namespace dialogue_camera_e2e

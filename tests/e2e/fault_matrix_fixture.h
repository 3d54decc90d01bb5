// What the fault matrix's cases share: the plugin started from given INI
// bytes, checked camera updates, and the FOV blend of a dialogue with a near
// speaker, watched to its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simgame/sim_session.h"

namespace fault_matrix_e2e {

using sim::World;

// Frames to watch a blend for; a longer blend counts as still running.
constexpr int kBlendWatchFrames = 400;
constexpr int kStillBlending = -1;

// A first-person speaker in the nearest band (f1stFOV).
constexpr sim::Vec3 kNearSpeaker{0.0f, sim::DistanceInBand(sim::kFirstBand), 0.0f};

// What a dialogue did to the FOV: how many camera updates its blend took
// (kStillBlending when longer than the watch), and where it ended.
struct BlendSeen {
    int frames;
    float fov1;
    bool firstPerson;
};

class FaultMatrix : public ::testing::Test {
protected:
    void StartPlugin(const std::string& iniBytes) { ASSERT_EQ(session.Start(iniBytes), ""); }
    void Listen() { ASSERT_EQ(session.Listen(), ""); }

    void Open() { EXPECT_EQ(sim::OpenDialogue(), 0); }
    void Close() { EXPECT_EQ(sim::CloseDialogue(), 0); }

    // One camera update through the patched call site (or the table slot);
    // the game's own function must have run with its result passed back.
    void Frame() { ASSERT_EQ(session.Update().problem, ""); }

    void Frames(int count)
    {
        for (int i = 0; i < count && !HasFatalFailure(); ++i) Frame();
    }

    // Opens a dialogue with a near speaker and watches the blend.
    BlendSeen WatchDialogueBlend()
    {
        sim::AddSpeaker(kNearSpeaker);
        world.fov1() = 70.0f;
        Open();
        BlendSeen seen{0, world.fov1(), world.InFirstPerson()};
        for (int frame = 1; frame <= kBlendWatchFrames && !HasFatalFailure(); ++frame) {
            Frame();
            if (world.fov1() != seen.fov1) {
                seen.fov1 = world.fov1();
                seen.frames = frame;
            }
        }
        if (seen.frames == kBlendWatchFrames) seen.frames = kStillBlending;
        return seen;
    }

    // The look flag the game ends up with when it stores 1.
    std::uint8_t LookFlagAfterStoringOne()
    {
        sim::RegisterSnapshot registers{};
        sim::RunLookFlagStore(1, &registers);
        return world.lookFlag();
    }

    // Runs updates until the FOV is back at the game's defaults (at most
    // `limit`); true when it got there and the camera is in `view`.
    bool BlendsBackTo(std::uint32_t view, int limit)
    {
        for (int i = 0; i < limit && !HasFatalFailure(); ++i) {
            if (world.fov1() == world.defaultFov1() && world.fov2() == world.defaultFov2()) break;
            Frame();
        }
        return world.fov1() == world.defaultFov1() && world.fov2() == world.defaultFov2() &&
               world.currentCameraState() == world.cameraState(view);
    }

    sim::Session session;
    sim::Host& host = session.host();
    World& world = World::Get();
};

}  // namespace fault_matrix_e2e

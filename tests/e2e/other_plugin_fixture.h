// What the tests of Calveth beside other plugins (and beside itself) share:
// the log lines they expect, the game code and table slots read before and
// after, and the fixture that starts the plugin with the other plugin in place.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/jump_blocks.h"
#include "simgame/sim_image.h"
#include "simgame/sim_other_plugin.h"
#include "simgame/sim_session.h"

namespace other_plugins_e2e {

using sim::Bytes;
using sim::GameFn;
using sim::OtherPlugin;
using sim::World;
namespace gameoffset = sim::gameoffset;

constexpr OtherPlugin::Place kImage = OtherPlugin::Place::ImageSpareRoom;
constexpr OtherPlugin::Place kBlock = OtherPlugin::Place::BlockNearImage;

constexpr char kCallSiteExpects[] = "the camera update call";
constexpr char kLookSiteExpects[] = "the store of the look flag";

// fCameraSpeed 100: each FOV blend takes six camera updates.
constexpr int kSpeed = 100;
constexpr int kBlendFrames = 6;
constexpr double kFullTurn = 6.283185307179586;

inline std::string OffsetText(std::uintptr_t offset)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

// What Calveth does about a place it found taken, the end of its line.
constexpr char kStaysOut[] = "no hooks installed";
constexpr char kTablesInstead[] = "the camera-state tables are hooked instead";
constexpr char kNoLookLock[] = "the player's look input is not held back during conversations";

inline std::string UnexpectedCodeLine(std::uintptr_t siteOffset, const Bytes& bytes, const char* expected,
                               const char* consequence)
{
    return "unexpected code at game offset " + OffsetText(siteOffset) + ": " + sim::HexBytes(bytes) + " (expected " +
           expected + "); " + consequence;
}

inline std::string RedirectedLine(const std::string& target)
{
    return "the camera update call at game offset " + OffsetText(gameoffset::kCameraUpdateCallSite) +
           " was already redirected to " + target + "; it is called in turn";
}

// How the log must name the other plugin's entry: in the spare room it is
// part of the game's module (the launcher), in its library an offset of
// OtherPlugin.dll, and in its block, in no module, its address.
inline std::string ExpectedTargetName(OtherPlugin::Place place, std::uintptr_t entry)
{
    switch (place) {
    case OtherPlugin::Place::ImageSpareRoom: {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, sizeof path);
        const char* name = std::strrchr(path, '\\');
        return std::string(name != nullptr ? name + 1 : path) + "+" + OffsetText(entry - sim::ImageBase());
    }
    case OtherPlugin::Place::OwnLibrary:
        return "OtherPlugin.dll+" + OffsetText(entry - reinterpret_cast<std::uintptr_t>(OtherPlugin::Get().library()));
    case OtherPlugin::Place::BlockNearImage:
        break;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(entry));
    return text;
}

// The call site calls through Calveth's jump entry and camera-move stub into
// its camera-move body.
inline void ExpectCalvethAtCallSite(HMODULE calveth)
{
    const std::uintptr_t entry = jumpblocks::Call5Target(jumpblocks::Game(gameoffset::kCameraUpdateCallSite));
    ASSERT_NE(entry, 0u) << "no call at the call site";
    ASSERT_EQ(jumpblocks::BytesAt(entry, 6), (Bytes{0xFF, 0x25, 0x00, 0x00, 0x00, 0x00}));
    const std::uintptr_t stub = jumpblocks::JumpEntryTarget(entry);
    const std::uintptr_t body = jumpblocks::CameraMoveBodyOf(stub);
    EXPECT_EQ(jumpblocks::BytesAt(stub, jumpblocks::kCameraMoveStubSize),
              jumpblocks::CameraMoveStub(body, jumpblocks::Game(gameoffset::kCameraUpdateCallSiteResume)));
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(body)), calveth);
}

// The look site calls through Calveth's slot to its look stub.
inline void ExpectCalvethAtLookSite(HMODULE calveth)
{
    const std::uintptr_t slot = jumpblocks::Call6Slot(jumpblocks::Game(gameoffset::kLookFlagSite));
    ASSERT_NE(slot, 0u) << "no jump at the look site";
    const auto stub = jumpblocks::ReadAt<std::uintptr_t>(slot);
    const std::uintptr_t body = jumpblocks::LookBodyOf(stub);
    EXPECT_EQ(jumpblocks::BytesAt(stub, jumpblocks::kLookStubSize),
              jumpblocks::LookStub(body));
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(body)), calveth);
}

// What the game's code and tables, and the other plugin's code, hold.
struct GameCode {
    Bytes callSite;
    Bytes lookSite;
    void* slotA;
    void* slotB;
    Bytes otherCode;
    DWORD callTargetState;  // of the memory the call site's rel32 leads to
    DWORD callTargetProtection;
};

inline GameCode ReadGameCode()
{
    GameCode code{sim::CallSiteBytes(),
                  sim::LookSiteBytes(),
                  sim::CameraStateUpdateSlot(gameoffset::kCameraStateTableA),
                  sim::CameraStateUpdateSlot(gameoffset::kCameraStateTableB),
                  OtherPlugin::Get().CodeNow(),
                  0,
                  0};
    std::int32_t displacement = 0;
    std::memcpy(&displacement, code.callSite.data() + 1, sizeof displacement);
    MEMORY_BASIC_INFORMATION region{};
    const std::uintptr_t target = jumpblocks::Game(gameoffset::kCameraUpdateCallSiteResume) + displacement;
    if (VirtualQuery(reinterpret_cast<const void*>(target), &region, sizeof region) != 0) {
        code.callTargetState = region.State;
        code.callTargetProtection = region.Protect;
    }
    return code;
}

inline void ExpectUnchanged(const GameCode& before)
{
    const GameCode now = ReadGameCode();
    EXPECT_EQ(sim::HexBytes(now.callSite), sim::HexBytes(before.callSite)) << "camera update call site";
    EXPECT_EQ(sim::HexBytes(now.lookSite), sim::HexBytes(before.lookSite)) << "look-flag site";
    EXPECT_EQ(now.slotA, before.slotA) << "slot 3 of camera-state table A";
    EXPECT_EQ(now.slotB, before.slotB) << "slot 3 of camera-state table B";
    EXPECT_EQ(now.otherCode, before.otherCode) << "the other plugin's code";
    EXPECT_EQ(now.callTargetState, before.callTargetState) << "the memory the call site leads to";
    EXPECT_EQ(now.callTargetProtection, before.callTargetProtection) << "the memory the call site leads to";
}

class OtherPluginTest : public ::testing::Test {
protected:
    // One camera update through a call site Calveth left alone: the game's
    // side holds, the game's function runs once and last with what the
    // game's code loaded for it; when the other plugin's hook is on the way,
    // it runs once, calls the game's function (and nothing else) with those
    // arguments and passes the result on.
    void CallSiteUpdate(bool otherPluginHooked, std::uint64_t first)
    {
        const std::size_t hookedBefore = other.hookedUpdates().size();
        const sim::UpdateReport report = sim::RunCallSiteUpdate(first, sim::CalleeGets::WhatTheSiteLoaded);
        ExpectOneHookedUpdate(report, otherPluginHooked ? hookedBefore + 1 : hookedBefore);
    }

    // The same through the session's own update (the hook Calveth installed).
    void SessionUpdate(bool otherPluginHooked)
    {
        const std::size_t hookedBefore = other.hookedUpdates().size();
        const sim::UpdateReport report = session.Update();
        ExpectOneHookedUpdate(report, otherPluginHooked ? hookedBefore + 1 : hookedBefore);
    }

    void ExpectOneHookedUpdate(const sim::UpdateReport& report, std::size_t hookedAfter)
    {
        ASSERT_EQ(report.problem, "");
        int gameCalls = 0;
        for (const sim::GameCall& call : report.calls) gameCalls += call.fn == GameFn::CameraUpdateCallee ? 1 : 0;
        ASSERT_EQ(gameCalls, 1) << "the game's camera update must run once per update";
        ASSERT_EQ(other.hookedUpdates().size(), hookedAfter) << "the other plugin's hook must run once per update";
        if (hookedAfter == 0) return;
        const OtherPlugin::HookedUpdate& hooked = other.hookedUpdates().back();
        const std::vector<sim::GameCall>& calls = world.calls();
        if (calvethWithinOtherHook) {
            // Calveth's frame work, then the game's function, all within its hook.
            ASSERT_EQ(report.calls.size(), calls.size() - hooked.gameCallsBefore)
                << "everything of the update ran within the other plugin's hook";
        } else {
            ASSERT_EQ(hooked.gameCallsBefore + 1, calls.size()) << "within the other plugin's hook only the game's "
                                                                   "function ran, and nothing ran after it";
        }
        // The game's function got exactly what the other plugin passed, and
        // the other plugin got its result.
        EXPECT_EQ(hooked.first, calls.back().object);
        EXPECT_EQ(hooked.flag, calls.back().integerArg);
        EXPECT_EQ(hooked.result, sim::CameraUpdateCalleeResult(hooked.first, hooked.flag));
    }

    // Whole conversations through the call site, every update through the
    // other plugin's hook as well: first person forced, the blend (Calveth's
    // frame work runs once per update, so it takes exactly kBlendFrames), the
    // turn to the speaker, the close, the blend back.
    void RunConversationsThroughTheCallSite()
    {
        struct Conversation {
            float distance;
            double bearing;
            float bandFov;  // the default FOV of its distance band
        };
        const Conversation kConversations[] = {{sim::DistanceInBand(sim::kFourthBand), 0.4, 50.0f},
                                               {sim::DistanceInBand(sim::kFirstBand), -0.7, 65.0f},
                                               {sim::DistanceInBand(sim::kFifthBand), 1.2, 40.0f}};
        session.SetFirstPersonController(true);
        world.ClearCalls();
        for (const Conversation& talk : kConversations) {
            SCOPED_TRACE(::testing::Message() << "speaker at " << talk.distance);
            sim::PlaceSpeaker({talk.distance, talk.bearing});
            ASSERT_EQ(sim::OpenDialogue(), 0);
            EXPECT_TRUE(world.InFirstPerson());
            for (int frame = 1; frame <= kBlendFrames; ++frame) {
                SessionUpdate(true);
                if (HasFatalFailure()) return;
                EXPECT_EQ(world.fov1() == talk.bandFov, frame == kBlendFrames) << "frame " << frame;
            }
            for (int frame = 0; frame < 30 && !HasFatalFailure(); ++frame) SessionUpdate(true);
            EXPECT_NEAR(std::remainder(world.player().heading() - talk.bearing, kFullTurn), 0.0, 1e-3)
                << "the player faces the speaker";

            ASSERT_EQ(sim::CloseDialogue(), 0);
            for (int frame = 0; frame < kBlendFrames && !HasFatalFailure(); ++frame) SessionUpdate(true);
            EXPECT_EQ(world.fov1(), world.defaultFov1());
            EXPECT_EQ(world.fov2(), world.defaultFov2());
            EXPECT_TRUE(world.InThirdPerson());
        }
        EXPECT_EQ(other.hookedUpdates().size(), session.updates());
        EXPECT_EQ(world.CallsTo(GameFn::CameraUpdateCallee).size(), session.updates());
    }

    sim::Session session;
    sim::Host& host = session.host();
    World& world = World::Get();
    OtherPlugin& other = OtherPlugin::Get();
    // Whether the other plugin loaded after Calveth: its hook then leads
    // into Calveth's, which runs the game's function last.
    bool calvethWithinOtherHook = false;
};

}  // namespace other_plugins_e2e

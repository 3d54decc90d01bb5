// Checks of the stand-in for another plugin, without Calveth: each way it
// patches a site must leave a game that still runs (its hooks called on
// every pass, the game's own work done, registers and stack intact), so
// that a test of Calveth beside it fails only for Calveth's sake.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "simgame/sim_image.h"
#include "simgame/sim_other_plugin.h"
#include "simgame/sim_session.h"

namespace {

using sim::GameFn;
using sim::OtherPlugin;
using sim::World;

DWORD ProtectionOf(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION region{};
    VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region);
    return region.Protect;
}

// Where the other plugin's code must lie for each place: in the game's
// module at its spare room, in its own library, or in no module at all.
void ExpectCodeIn(OtherPlugin::Place place, std::uintptr_t address)
{
    const HMODULE module = sim::ModuleContaining(reinterpret_cast<const void*>(address));
    switch (place) {
    case OtherPlugin::Place::ImageSpareRoom:
        EXPECT_EQ(module, GetModuleHandleA(nullptr));
        EXPECT_EQ(address & ~static_cast<std::uintptr_t>(0xFFF), sim::ImageBase() + sim::spareoffset::kOtherPluginArea);
        break;
    case OtherPlugin::Place::OwnLibrary:
        EXPECT_NE(module, nullptr);
        EXPECT_EQ(module, GetModuleHandleA("OtherPlugin.dll"));
        EXPECT_EQ(module, OtherPlugin::Get().library());
        break;
    case OtherPlugin::Place::BlockNearImage:
        EXPECT_EQ(module, nullptr);
        break;
    }
    EXPECT_EQ(ProtectionOf(address), static_cast<DWORD>(PAGE_EXECUTE_READ));
}

// Each camera update runs the other plugin's hook once, and the hook runs
// the game's function, as the last call into the game, with the arguments
// the game's code loaded for it and gives its result back.
void ExpectHookedCameraUpdates(sim::Session& session, int count)
{
    const OtherPlugin& other = OtherPlugin::Get();
    session.SetCallSiteCallee(sim::CalleeGets::WhatTheSiteLoaded);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const std::size_t hookedBefore = other.hookedUpdates().size();
        const sim::UpdateReport report = session.Update();
        EXPECT_EQ(report.problem, "");
        ASSERT_EQ(other.hookedUpdates().size(), hookedBefore + 1);
        const OtherPlugin::HookedUpdate& hooked = other.hookedUpdates().back();
        const std::vector<sim::GameCall>& calls = World::Get().calls();
        ASSERT_EQ(hooked.gameCallsBefore + 1, calls.size()) << "the game's function is all the hook ran";
        EXPECT_EQ(calls.back().fn, GameFn::CameraUpdateCallee);
        EXPECT_EQ(hooked.first, calls.back().object);
        EXPECT_EQ(hooked.flag, calls.back().integerArg);
        EXPECT_EQ(hooked.result, sim::CameraUpdateCalleeResult(hooked.first, hooked.flag));
    }
}

class SimOtherPluginRedirect : public ::testing::TestWithParam<OtherPlugin::Place> {
protected:
    sim::Session session;
};

TEST_P(SimOtherPluginRedirect, RedirectedCallRunsItsHookAroundTheGamesUpdate)
{
    OtherPlugin& other = OtherPlugin::Get();
    other.RedirectCameraUpdateCall(GetParam());

    EXPECT_EQ(*sim::AtOffset(sim::gameoffset::kCameraUpdateCallSite), 0xE8);
    EXPECT_EQ(sim::CallSiteRel32Target(), other.callSiteTarget());
    ExpectCodeIn(GetParam(), other.callSiteTarget());
    EXPECT_EQ(other.chainedCameraUpdate(), sim::ImageBase() + sim::gameoffset::kCameraUpdateCallee);
    ExpectHookedCameraUpdates(session, 4);
}

INSTANTIATE_TEST_SUITE_P(Place, SimOtherPluginRedirect,
                         ::testing::Values(OtherPlugin::Place::ImageSpareRoom, OtherPlugin::Place::BlockNearImage,
                                           OtherPlugin::Place::OwnLibrary),
                         [](const ::testing::TestParamInfo<OtherPlugin::Place>& info) {
                             return std::string(OtherPlugin::Name(info.param));
                         });

class SimOtherPluginJumpOverCall : public ::testing::TestWithParam<OtherPlugin::Place> {
protected:
    sim::Session session;
};

TEST_P(SimOtherPluginJumpOverCall, RunsItsHookAndGoesOnBehindTheCall)
{
    OtherPlugin& other = OtherPlugin::Get();
    other.JumpOverCameraUpdateCall(GetParam());

    EXPECT_EQ(*sim::AtOffset(sim::gameoffset::kCameraUpdateCallSite), 0xE9);
    EXPECT_EQ(sim::CallSiteRel32Target(), other.callSiteTarget());
    ExpectCodeIn(GetParam(), other.callSiteTarget());
    ExpectHookedCameraUpdates(session, 4);
}

INSTANTIATE_TEST_SUITE_P(Place, SimOtherPluginJumpOverCall,
                         ::testing::Values(OtherPlugin::Place::ImageSpareRoom, OtherPlugin::Place::BlockNearImage),
                         [](const ::testing::TestParamInfo<OtherPlugin::Place>& info) {
                             return std::string(OtherPlugin::Name(info.param));
                         });

// The look routine through each base register, as built and with the other
// plugin's jump over its store: the flag gets the byte, AL keeps it, and the
// registers (the base among them) come back as they were.
class SimOtherPluginLookSite : public ::testing::TestWithParam<sim::LookStoreBase> {
protected:
    void ExpectStores(std::size_t hookedPerStore)
    {
        World& world = World::Get();
        const OtherPlugin& other = OtherPlugin::Get();
        for (std::uint8_t value : {0x00, 0x01, 0x5A, 0xFF}) {
            SCOPED_TRACE(static_cast<int>(value));
            const std::size_t hookedBefore = other.hookedLookStores().size();
            world.lookFlag() = static_cast<std::uint8_t>(~value);
            sim::RegisterSnapshot after{};

            const std::uint64_t result = sim::RunLookFlagStore(value, &after);

            EXPECT_EQ(world.lookFlag(), value);
            EXPECT_EQ(static_cast<std::uint8_t>(result), value);
            EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
            EXPECT_EQ(after.rspAfterSite, after.rspBeforeSite);
            ASSERT_EQ(other.hookedLookStores().size(), hookedBefore + hookedPerStore);
            if (hookedPerStore == 1) {
                EXPECT_EQ(other.hookedLookStores().back(), value);
            }
        }
    }

    sim::Session session;
};

TEST_P(SimOtherPluginLookSite, RoutineStoresThroughItsBaseAndSoDoesTheJumpOverIt)
{
    struct Encoding {
        sim::LookStoreBase base;
        unsigned char modrm;  // mod 10, reg AL, r/m the base
    };
    const Encoding kEncodings[] = {
        {sim::LookStoreBase::Rcx, 0x81}, {sim::LookStoreBase::Rdx, 0x82}, {sim::LookStoreBase::Rbx, 0x83},
        {sim::LookStoreBase::Rbp, 0x85}, {sim::LookStoreBase::Rsi, 0x86}, {sim::LookStoreBase::Rdi, 0x87},
    };
    unsigned char modrm = 0;
    for (const Encoding& encoding : kEncodings) {
        if (encoding.base == GetParam()) modrm = encoding.modrm;
    }
    OtherPlugin& other = OtherPlugin::Get();
    other.RearrangeLookRoutine(GetParam());
    ASSERT_EQ(sim::LookSiteBytes(), (sim::Bytes{0x88, modrm, 0xD8, 0x01, 0x00, 0x00}));
    ExpectStores(0);

    other.JumpOverLookStore(OtherPlugin::Place::ImageSpareRoom);

    ASSERT_EQ(sim::GameBytes(sim::gameoffset::kLookFlagSite, 2), (sim::Bytes{0xFF, 0x25}));
    ExpectStores(1);
}

INSTANTIATE_TEST_SUITE_P(Base, SimOtherPluginLookSite,
                         ::testing::Values(sim::LookStoreBase::Rcx, sim::LookStoreBase::Rdx, sim::LookStoreBase::Rbx,
                                           sim::LookStoreBase::Rbp, sim::LookStoreBase::Rsi, sim::LookStoreBase::Rdi),
                         [](const ::testing::TestParamInfo<sim::LookStoreBase>& info) {
                             std::string name = sim::LookStoreBaseName(info.param);
                             name[0] = static_cast<char>(name[0] - 'a' + 'A');
                             return name;
                         });

}  // namespace

namespace {

// Moving the game's own instruction aside: each pass runs its hook once, then
// the moved instruction in its trampoline (the game's call still reaching the
// game's update with what the game's code loaded, the store still made), and
// the game goes on behind the site with its registers and stack.
TEST(SimOtherPluginMoveAside, GamesCallAndStoreMovedIntoItsTrampolinesRunAsBefore)
{
    sim::Session session;
    OtherPlugin& other = OtherPlugin::Get();
    other.MoveInstructionAside(sim::gameoffset::kCameraUpdateCallSite, OtherPlugin::Place::BlockNearImage,
                               OtherPlugin::JumpBack::Absolute);
    other.MoveInstructionAside(sim::gameoffset::kLookFlagSite, OtherPlugin::Place::BlockNearImage,
                               OtherPlugin::JumpBack::Rel32);
    ASSERT_EQ(sim::GameBytes(sim::gameoffset::kCameraUpdateCallSite, 1), (sim::Bytes{0xE9}));
    ASSERT_EQ(sim::GameBytes(sim::gameoffset::kLookFlagSite + 5, 1), (sim::Bytes{0x90}));
    ExpectCodeIn(OtherPlugin::Place::BlockNearImage, other.movedInstruction(sim::gameoffset::kLookFlagSite));
    const auto* moved = reinterpret_cast<const unsigned char*>(other.movedInstruction(sim::gameoffset::kLookFlagSite));
    EXPECT_EQ(sim::Bytes(moved, moved + 6), (sim::Bytes{0x88, 0x81, 0xD8, 0x01, 0x00, 0x00}))
        << "the store is copied as it is";

    for (std::uint64_t pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(sim::RunCallSiteUpdate(0x5EC0DE00000000ull + pass, sim::CalleeGets::WhatTheSiteLoaded).problem, "");
        EXPECT_EQ(other.movedAsidePasses(sim::gameoffset::kCameraUpdateCallSite), pass);
        World::Get().lookFlag() = 0xAA;
        sim::RegisterSnapshot after{};
        EXPECT_EQ(sim::RunLookFlagStore(0x5A, &after) & 0xFF, 0x5Au);
        EXPECT_EQ(World::Get().lookFlag(), 0x5A);
        EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
        EXPECT_EQ(after.rspAfterSite, after.rspBeforeSite);
        EXPECT_EQ(after.callerAfterReturn, sim::LookCallerRegisters());
        EXPECT_EQ(other.movedAsidePasses(sim::gameoffset::kLookFlagSite), pass);
    }
}

}  // namespace

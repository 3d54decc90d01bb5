// The game code at the two patched sites: what the simulated game holds
// there, and that the plugin's patches keep the game's side of the bargain —
// the game's registers and stack come back as they were, and the game gets
// the result its own code would have produced.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simgame/sim_image.h"
#include "simgame/sim_session.h"

namespace {

using sim::GameFn;
using sim::World;

// RDI values with the high half set, clear, and zero: a stub that kept only
// ECX, or dropped RDI, shows.
const std::uint64_t kRdiValues[] = {0x00007FF612345678, 0xFEDCBA9876543210, 0x0000000000000000, 0x00000000DEADBEEF};
const std::uint8_t kLookValues[] = {0x00, 0x01, 0x5A, 0xFF};

std::vector<unsigned char> BytesAt(std::uintptr_t offset, std::size_t count)
{
    const unsigned char* at = sim::AtOffset(offset);
    return std::vector<unsigned char>(at, at + count);
}

void ExpectCameraUpdateKeepsTheGamesSide(std::uint64_t (*run)(std::uint64_t, sim::RegisterSnapshot*),
                                         sim::CalleeGets expected)
{
    World& world = World::Get();
    for (std::uint64_t rdi : kRdiValues) {
        SCOPED_TRACE(::testing::Message() << "rdi 0x" << std::hex << rdi);
        world.ClearCalls();

        // Result, registers, stack, and the callee's arguments as its last call.
        EXPECT_EQ(sim::RunCallSiteUpdate(rdi, expected, run).problem, "");

        EXPECT_EQ(world.CallsTo(GameFn::CameraUpdateCallee).size(), 1u);
    }
}

// Runs the look routine with each of kLookValues: the flag and the low
// byte of RAX must hold the value, or 0 where the flag is held at zero, and
// the game's registers and stack must come back as they were.
void ExpectLookStoresKeepTheGamesSide(bool heldAtZero)
{
    World& world = World::Get();
    for (std::uint8_t value : kLookValues) {
        SCOPED_TRACE(static_cast<int>(value));
        world.lookFlag() = static_cast<std::uint8_t>(~value);
        sim::RegisterSnapshot after{};

        std::uint64_t result = sim::RunLookFlagStore(value, &after);

        const std::uint8_t stored = heldAtZero ? 0 : value;
        EXPECT_EQ(world.lookFlag(), stored);
        EXPECT_EQ(static_cast<std::uint8_t>(result), stored);
        EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
        EXPECT_EQ(after.rspAfterSite, after.rspBeforeSite);
    }
}

// --- The game as built, before any plugin -------------------------------------------

class GameCodeSites : public ::testing::Test {
protected:
    sim::Session session;
};

// The game's code before its call leaves in RCX and EDX what the routine was
// given for them (mov rcx, r8; mov edx, r9d), never the object in RDI.
TEST_F(GameCodeSites, CallSiteHoldsTheGamesCallOfTheCameraUpdateCallee)
{
    EXPECT_EQ(BytesAt(sim::gameoffset::kCameraUpdateCallSite - 6, 7),
              (std::vector<unsigned char>{0x4C, 0x89, 0xC1, 0x44, 0x89, 0xCA, 0xE8}));
    EXPECT_EQ(sim::CallSiteRel32Target(), sim::ImageBase() + sim::gameoffset::kCameraUpdateCallee);
}

TEST_F(GameCodeSites, LookSiteHoldsTheStoreOfTheLookFlag)
{
    EXPECT_EQ(sim::LookSiteBytes(), (std::vector<unsigned char>{0x88, 0x81, 0xD8, 0x01, 0x00, 0x00}));
}

TEST_F(GameCodeSites, CodeIsReadExecuteAndTablesReadOnly)
{
    struct Expected {
        const char* what;
        std::uintptr_t offset;
        std::uint32_t protection;
    };
    const Expected kPages[] = {
        {"camera-update call site", sim::gameoffset::kCameraUpdateCallSite, PAGE_EXECUTE_READ},
        {"look-flag site", sim::gameoffset::kLookFlagSite, PAGE_EXECUTE_READ},
        {"camera-update callee", sim::gameoffset::kCameraUpdateCallee, PAGE_EXECUTE_READ},
        {"console command table", sim::gameoffset::kConsoleCommandTable, PAGE_READONLY},
        {"camera state table A", sim::gameoffset::kCameraStateTableA, PAGE_READONLY},
        {"camera state table B", sim::gameoffset::kCameraStateTableB, PAGE_READONLY},
    };
    for (const Expected& page : kPages) {
        EXPECT_EQ(sim::ProtectionAt(page.offset), page.protection) << page.what;
    }
    // Globals stay as the loader mapped the image's data (copy-on-write under Wine).
    EXPECT_NE(sim::ProtectionAt(sim::gameoffset::kPlayerCamera) & (PAGE_READWRITE | PAGE_WRITECOPY), 0u);
}

TEST_F(GameCodeSites, CameraUpdateCallsTheCalleeAndKeepsRegisters)
{
    ExpectCameraUpdateKeepsTheGamesSide(&sim::RunCameraUpdate, sim::CalleeGets::WhatTheSiteLoaded);
}

TEST_F(GameCodeSites, BaselineCopyBehavesLikeTheRoutineAtTheSite)
{
    ExpectCameraUpdateKeepsTheGamesSide(&sim::RunBaselineCameraUpdate, sim::CalleeGets::WhatTheSiteLoaded);
}

TEST_F(GameCodeSites, LookRoutineStoresTheValueInTheLookFlag)
{
    ExpectLookStoresKeepTheGamesSide(/*heldAtZero=*/false);
}

// --- The same code with the plugin started ------------------------------------------

class PatchedCodeSites : public ::testing::Test {
protected:
    void Start(const std::string& ini)
    {
        originalCallSite = sim::CallSiteBytes();
        originalSlotA = sim::CameraStateUpdateSlot(sim::gameoffset::kCameraStateTableA);
        originalSlotB = sim::CameraStateUpdateSlot(sim::gameoffset::kCameraStateTableB);
        ASSERT_EQ(session.StartPlugin(ini), "");
    }

    sim::Session session;
    std::vector<unsigned char> originalCallSite;
    void* originalSlotA = nullptr;
    void* originalSlotB = nullptr;
};

TEST_F(PatchedCodeSites, CameraUpdateThroughTheHookKeepsRegistersAndResult)
{
    Start("");
    ASSERT_EQ(*sim::AtOffset(sim::gameoffset::kCameraUpdateCallSite), 0xE8) << "the call site is no longer a call";
    ASSERT_NE(sim::CallSiteBytes(), originalCallSite) << "the call site was not patched";

    ExpectCameraUpdateKeepsTheGamesSide(&sim::RunCameraUpdate, sim::CalleeGets::GameRdiAndFalse);
}

TEST_F(PatchedCodeSites, BaselineCopyStaysUnpatched)
{
    Start("");
    EXPECT_EQ(*sim::AtOffset(sim::spareoffset::kBaselineCameraUpdateSite), 0xE8);

    ExpectCameraUpdateKeepsTheGamesSide(&sim::RunBaselineCameraUpdate, sim::CalleeGets::WhatTheSiteLoaded);
}

TEST_F(PatchedCodeSites, LegacyHookPatchesTheCallSiteAndLeavesTheTables)
{
    Start("[Settings]\r\nbLegacyHook=1\r\n");

    EXPECT_NE(sim::CallSiteBytes(), originalCallSite);
    EXPECT_EQ(sim::CameraStateUpdateSlot(sim::gameoffset::kCameraStateTableA), originalSlotA);
    EXPECT_EQ(sim::CameraStateUpdateSlot(sim::gameoffset::kCameraStateTableB), originalSlotB);
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::CallSite));
}

TEST_F(PatchedCodeSites, SlotHookLeavesTheCallSiteAndReplacesBothTableSlots)
{
    Start("[Settings]\r\nbLegacyHook=0\r\n");

    EXPECT_EQ(sim::CallSiteBytes(), originalCallSite);
    void* slotA = sim::CameraStateUpdateSlot(sim::gameoffset::kCameraStateTableA);
    EXPECT_NE(slotA, originalSlotA);
    EXPECT_EQ(sim::ModuleContaining(slotA), session.host().Module());
    void* slotB = sim::CameraStateUpdateSlot(sim::gameoffset::kCameraStateTableB);
    EXPECT_NE(slotB, originalSlotB);
    EXPECT_EQ(sim::ModuleContaining(slotB), session.host().Module());
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::TableSlot));

    ExpectCameraUpdateKeepsTheGamesSide(&sim::RunCameraUpdate, sim::CalleeGets::WhatTheSiteLoaded);
}

struct LookCase {
    const char* name;
    const char* ini;
    bool lockOn;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class PatchedLookSite : public PatchedCodeSites, public ::testing::WithParamInterface<LookCase> {};

TEST_P(PatchedLookSite, StoreThroughTheHookKeepsRegisters)
{
    Start(GetParam().ini);
    ASSERT_EQ(BytesAt(sim::gameoffset::kLookFlagSite, 2), (std::vector<unsigned char>{0xFF, 0x15}))
        << "the look site was not patched";

    ExpectLookStoresKeepTheGamesSide(GetParam().lockOn);
}

const LookCase kLookCases[] = {
    {"LockOnByDefault", "", true},
    {"LockOff", "[Settings]\r\nbLockOn=0\r\n", false},
};

INSTANTIATE_TEST_SUITE_P(Settings, PatchedLookSite, ::testing::ValuesIn(kLookCases),
                         [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

}  // namespace

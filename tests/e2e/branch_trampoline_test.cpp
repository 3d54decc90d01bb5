// The code the plugin writes at start-up, read back from the game's memory:
// the two 64 KB blocks right below the game image, the stubs and jump pieces
// in them, the jumps at the game sites, the camera-state slots of the
// slot variant and what they forward to, long runs through the patched game
// code, and the blocks going away with the library.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/jump_blocks.h"
#include "simgame/sim_image.h"
#include "simgame/sim_other_plugin.h"
#include "simgame/sim_session.h"

namespace {

using namespace jumpblocks;
namespace gameoffset = sim::gameoffset;
using sim::GameFn;
using sim::World;

const std::vector<std::string> kLegacyStartLog = sim::HealthyStartLog(sim::Hook::CallSite);
const std::vector<std::string> kSlotStartLog = sim::HealthyStartLog(sim::Hook::TableSlot);

// With the 128 KB below the image free, the branch trampoline takes the
// upper 64 KB and the code buffer, searching after it, the next 64 KB.
const std::uintptr_t kBranchBlockBelow = 0x10000;
const std::uintptr_t kCodeBlockBelow = 0x20000;

class JumpBlocks : public ::testing::Test {
protected:
    void Start(const std::string& ini)
    {
        ASSERT_TRUE(IsFreeRange(Below(kCodeBlockBelow), kCodeBlockBelow))
            << "the simulated game expects the 128 KB below its image to be free";
        ASSERT_EQ(session.StartPlugin(ini), "");
    }

    bool InPlugin(std::uintptr_t address) const
    {
        return sim::ModuleContaining(reinterpret_cast<const void*>(address)) == host.Module();
    }

    sim::Session session;
    sim::Host& host = session.host();
    const Bytes originalCallSite = sim::CallSiteBytes();
};

// --- Default settings: the call-site variant --------------------------------------

TEST_F(JumpBlocks, BothBlocksAreCommittedExecutable64KbRightBelowTheImage)
{
    Start("");

    {
        SCOPED_TRACE("branch trampoline");
        ExpectJumpBlockAt(Below(kBranchBlockBelow));
    }
    {
        SCOPED_TRACE("code buffer");
        ExpectJumpBlockAt(Below(kCodeBlockBelow));
    }
    EXPECT_EQ(sim::ReadLogLines(), kLegacyStartLog);
}

// The camera-move stub at the start, the look stub right behind it, then the
// look stub's unwind data, nothing else.
TEST_F(JumpBlocks, CodeBufferHoldsTheCameraMoveStubThenTheLookStub)
{
    Start("");
    const std::uintptr_t code = Below(kCodeBlockBelow);
    const std::uintptr_t cameraBody = CameraMoveBodyOf(code);
    const std::uintptr_t lookStub = code + kCameraMoveStubSize;
    const std::uintptr_t lookBody = LookBodyOf(lookStub);

    EXPECT_TRUE(InPlugin(cameraBody));
    EXPECT_TRUE(InPlugin(lookBody));
    EXPECT_NE(cameraBody, lookBody);
    EXPECT_EQ(BytesAt(code, kCameraMoveStubSize), CameraMoveStub(cameraBody, Game(gameoffset::kCameraUpdateCallSiteResume)));
    EXPECT_EQ(BytesAt(lookStub, kLookStubSize), LookStub(lookBody));
    const std::uintptr_t unwindDataEnd = ExpectLookStubUnwindData(lookStub);
    EXPECT_EQ(FirstNonZeroByte(code, unwindDataEnd - code), kBlockSize);
}

// The jump entry leads the game's call to the camera-move stub, the slot
// behind it the look site's call to the look stub.
TEST_F(JumpBlocks, BranchTrampolineHoldsTheJumpEntryThenTheUnalignedSlot)
{
    Start("");
    const std::uintptr_t branch = Below(kBranchBlockBelow);
    const std::uintptr_t code = Below(kCodeBlockBelow);

    EXPECT_EQ(BytesAt(branch, kJumpEntrySize), JumpEntry(code));
    EXPECT_EQ(BytesAt(branch + kJumpEntrySize, 8), Address(code + kCameraMoveStubSize));
    EXPECT_EQ(FirstNonZeroByte(branch, kJumpEntrySize + 8), kBlockSize);
}

TEST_F(JumpBlocks, SitesLeadIntoTheBranchTrampoline)
{
    Start("");

    // The game's call stays a call: E8, rel32 = entry - (site + 5) = (-0x10000) - 0x69EE5F = -0x6AEE5F
    EXPECT_EQ(sim::CallSiteBytes(), (Bytes{0xE8, 0xA1, 0x11, 0x95, 0xFF}));
    // The store becomes a call: FF 15, disp32 = slot - (site + 6) = (-0x10000 + 14) - 0x705536 = -0x715528
    EXPECT_EQ(sim::LookSiteBytes(), (Bytes{0xFF, 0x15, 0xD8, 0xAA, 0x8E, 0xFF}));
}

// --- bLegacyHook=0: the slot variant ------------------------------------------------

TEST_F(JumpBlocks, SlotVariantBuildsOnlyTheLookPath)
{
    Start("[Settings]\r\nbLegacyHook=0\r\n");
    const std::uintptr_t branch = Below(kBranchBlockBelow);
    const std::uintptr_t code = Below(kCodeBlockBelow);
    const std::uintptr_t lookBody = LookBodyOf(code);

    EXPECT_TRUE(InPlugin(lookBody));
    EXPECT_EQ(BytesAt(code, kLookStubSize), LookStub(lookBody));
    const std::uintptr_t unwindDataEnd = ExpectLookStubUnwindData(code);
    EXPECT_EQ(FirstNonZeroByte(code, unwindDataEnd - code), kBlockSize);

    EXPECT_EQ(BytesAt(branch, 8), Address(code));
    EXPECT_EQ(FirstNonZeroByte(branch, 8), kBlockSize);

    // disp32 = slot - (site + 6) = (-0x10000) - 0x705536 = -0x715536
    EXPECT_EQ(sim::LookSiteBytes(), (Bytes{0xFF, 0x15, 0xCA, 0xAA, 0x8E, 0xFF}));
    EXPECT_EQ(sim::CallSiteBytes(), originalCallSite);
    EXPECT_EQ(sim::ReadLogLines(), kSlotStartLog);
}

TEST_F(JumpBlocks, SlotVariantPutsPluginFunctionsInBothTablesAndSealsThemAgain)
{
    Start("[Settings]\r\nbLegacyHook=0\r\n");

    EXPECT_TRUE(InPlugin(reinterpret_cast<std::uintptr_t>(sim::CameraStateUpdateSlot(gameoffset::kCameraStateTableA))));
    EXPECT_TRUE(InPlugin(reinterpret_cast<std::uintptr_t>(sim::CameraStateUpdateSlot(gameoffset::kCameraStateTableB))));

    struct Page {
        const char* what;
        std::uintptr_t offset;
        std::uint32_t protection;
    };
    const Page kPages[] = {
        {"camera state table A", gameoffset::kCameraStateTableA, PAGE_READONLY},
        {"camera state table B", gameoffset::kCameraStateTableB, PAGE_READONLY},
        {"look-flag site", gameoffset::kLookFlagSite, PAGE_EXECUTE_READ},
    };
    for (const Page& page : kPages) {
        EXPECT_EQ(sim::ProtectionAt(page.offset), page.protection) << page.what;
    }
}

TEST_F(JumpBlocks, CallVariantGivesTheSitesTheirReadExecuteProtectionBack)
{
    Start("");

    EXPECT_EQ(sim::ProtectionAt(gameoffset::kCameraUpdateCallSite), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
    EXPECT_EQ(sim::ProtectionAt(gameoffset::kLookFlagSite), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
}

// What the replaced slot 3 passes control to: the game's first-person update
// for the player camera's first-person state, the other one for every other
// state, whichever table the game called through and whichever state is
// current (the game also updates a state it switches away from or to).
struct SlotCallCase {
    const char* name;
    std::uint32_t currentState;
    std::uint32_t updatedState;  // the object the game passes
    std::uintptr_t tableOffset;
    GameFn expected;
};

const SlotCallCase kSlotCallCases[] = {
    {"FirstPersonThroughTableA", sim::kFirstPersonStateId, sim::kFirstPersonStateId, gameoffset::kCameraStateTableA,
     GameFn::CameraStateUpdateA},
    {"ThirdPersonThroughTableB", sim::kThirdPersonStateId, sim::kThirdPersonStateId, gameoffset::kCameraStateTableB,
     GameFn::CameraStateUpdateB},
    {"OtherStateThroughTableB", 3, 3, gameoffset::kCameraStateTableB, GameFn::CameraStateUpdateB},
    {"ThirdPersonThroughTableA", sim::kThirdPersonStateId, sim::kThirdPersonStateId, gameoffset::kCameraStateTableA,
     GameFn::CameraStateUpdateB},
    {"FirstPersonThroughTableB", sim::kFirstPersonStateId, sim::kFirstPersonStateId, gameoffset::kCameraStateTableB,
     GameFn::CameraStateUpdateA},
    {"FirstPersonStateWhileThirdPersonIsCurrent", sim::kThirdPersonStateId, sim::kFirstPersonStateId,
     gameoffset::kCameraStateTableA, GameFn::CameraStateUpdateA},
    {"ThirdPersonStateWhileFirstPersonIsCurrent", sim::kFirstPersonStateId, sim::kThirdPersonStateId,
     gameoffset::kCameraStateTableB, GameFn::CameraStateUpdateB},
    {"OtherStateWhileFirstPersonIsCurrent", sim::kFirstPersonStateId, 3, gameoffset::kCameraStateTableB,
     GameFn::CameraStateUpdateB},
};

void PrintTo(const SlotCallCase& c, std::ostream* out)
{
    *out << c.name;
}

class FaultMatrixSlotForwarding : public JumpBlocks, public ::testing::WithParamInterface<SlotCallCase> {};

TEST_P(FaultMatrixSlotForwarding, AnyStateUpdated_ReachesThatStatesOwnGameUpdateWithBothArguments)
{
    const SlotCallCase& c = GetParam();
    Start("[Settings]\r\nbLegacyHook=0\r\n");
    World& world = World::Get();
    world.SetCurrentCameraState(c.currentState);
    world.ClearCalls();
    using UpdateFn = std::uintptr_t (*)(void* state, void* second);
    auto update = reinterpret_cast<UpdateFn>(sim::CameraStateUpdateSlot(c.tableOffset));
    void* state = world.cameraState(c.updatedState);
    void* second = reinterpret_cast<void*>(0x00007FF6A5A5C3C0);

    const std::uintptr_t result = update(state, second);

    const std::uintptr_t expected = c.expected == GameFn::CameraStateUpdateA
                                        ? sim::CameraStateUpdateAResult(state, second)
                                        : sim::CameraStateUpdateBResult(state, second);
    EXPECT_EQ(result, expected);
    ASSERT_EQ(world.calls().size(), 1u);
    EXPECT_EQ(world.calls()[0].fn, c.expected) << sim::GameFnName(world.calls()[0].fn);
    EXPECT_EQ(world.calls()[0].object, state);
    EXPECT_EQ(world.calls()[0].pointerArg, second);
}

INSTANTIATE_TEST_SUITE_P(States, FaultMatrixSlotForwarding, ::testing::ValuesIn(kSlotCallCases),
                         [](const ::testing::TestParamInfo<SlotCallCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Long runs through the patched code ------------------------------------------------

// Counts the passes that came back wrong and keeps the first, so that ten
// thousand passes give one readable failure.
struct PassTally {
    int bad = 0;
    int firstBad = -1;

    void Add(int pass, bool good)
    {
        if (!good && bad++ == 0) {
            firstBad = pass;
        }
    }
};

constexpr int kPasses = 10000;

TEST_F(JumpBlocks, TenThousandCameraUpdatesKeepTheGamesStackRegistersAndResult)
{
    Start("");
    World::Get().SetRecording(false);
    PassTally tally;

    for (int pass = 0; pass < kPasses; ++pass) {
        const std::uint64_t rdi = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(pass + 1);
        // Result, registers and stack pointer.
        tally.Add(pass, sim::RunCallSiteUpdate(rdi).problem.empty());
    }

    EXPECT_EQ(tally.bad, 0) << "first bad pass " << tally.firstBad;
}

TEST_F(JumpBlocks, TenThousandLookStoresKeepTheGamesStackRegistersAndResult)
{
    Start("[Settings]\r\nbLockOn=0\r\n");
    World& world = World::Get();
    PassTally tally;

    for (int pass = 0; pass < kPasses; ++pass) {
        const auto value = static_cast<std::uint8_t>(pass * 37 + 1);
        world.lookFlag() = static_cast<std::uint8_t>(~value);
        sim::RegisterSnapshot after{};
        const std::uint64_t result = sim::RunLookFlagStore(value, &after);
        tally.Add(pass, static_cast<std::uint8_t>(result) == value && world.lookFlag() == value &&
                            after.afterSite == sim::LoadedRegisters() && after.rspAfterSite == after.rspBeforeSite);
    }

    EXPECT_EQ(tally.bad, 0) << "first bad pass " << tally.firstBad;
}

// --- The library's lifetime -------------------------------------------------------

bool IsMapped(HMODULE module)
{
    return !IsFree(reinterpret_cast<std::uintptr_t>(module));
}

// Once the game can reach the plugin, the host's FreeLibrary must not unmap
// it: the game would go on calling into freed code at the next camera update.
TEST_F(JumpBlocks, FreeLibraryAfterLoadLeavesThePluginMappedAndTheGameRunningThroughIt)
{
    Start("[Settings]\r\nfCameraSpeed=100\r\n");
    ASSERT_EQ(session.Listen(), "");
    const HMODULE plugin = host.Module();
    const Bytes patchedCallSite = sim::CallSiteBytes();

    host.Unload();

    ASSERT_TRUE(IsMapped(plugin));
    ExpectJumpBlockAt(Below(kBranchBlockBelow));
    ExpectJumpBlockAt(Below(kCodeBlockBelow));
    EXPECT_EQ(sim::CallSiteBytes(), patchedCallSite);
    // A whole conversation through the hooks and the menu event sink.
    World& world = World::Get();
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand)});
    ASSERT_EQ(sim::OpenDialogue(), 0);
    ASSERT_EQ(session.Updates(6), "");
    EXPECT_EQ(world.fov1(), 50.0f);  // f4thFOV
    ASSERT_EQ(sim::CloseDialogue(), 0);
    ASSERT_EQ(session.Updates(6), "");
    EXPECT_EQ(world.fov1(), world.defaultFov1());
    EXPECT_TRUE(world.InThirdPerson());
}

// Nothing of the plugin's is reachable from the game after a refused Load
// that wrote nothing: the host may unload it, and both blocks go with it.
TEST_F(JumpBlocks, FreeLibraryAfterALoadThatWroteNothingUnmapsThePluginAndReleasesBothBlocks)
{
    // Another plugin took the camera update call, and a camera-state table
    // holds no code: the camera hook has no place, and Load writes nothing.
    sim::OtherPlugin::Get().JumpOverCameraUpdateCall(sim::OtherPlugin::Place::ImageSpareRoom);
    sim::OtherPlugin::Get().WriteCameraStateUpdateSlot(gameoffset::kCameraStateTableA, 0);
    ASSERT_TRUE(IsFreeRange(Below(kCodeBlockBelow), kCodeBlockBelow));
    ASSERT_EQ(session.StartPlugin(""), "the plugin refused Load (see its log)");
    const HMODULE plugin = host.Module();
    ExpectJumpBlockAt(Below(kBranchBlockBelow));
    ExpectJumpBlockAt(Below(kCodeBlockBelow));
    const Bytes callSite = sim::CallSiteBytes();

    host.Unload();

    EXPECT_EQ(sim::CallSiteBytes(), callSite);

    EXPECT_FALSE(IsMapped(plugin));
    EXPECT_TRUE(IsFree(Below(kBranchBlockBelow))) << "branch trampoline";
    EXPECT_TRUE(IsFree(Below(kCodeBlockBelow))) << "code buffer";
}

}  // namespace

// Calveth meeting itself: a second Load in the same process writes nothing,
// and a call site or table slot that already leads into Calveth's module or
// blocks is never taken for another plugin's hook and called in turn. Each
// test is a case of the fault matrix (scripts/fault-matrix.sh).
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

#include "e2e/other_plugin_fixture.h"

namespace {

using namespace other_plugins_e2e;

// --- Calveth never takes its own hook for another plugin's ---------------------------------------

// Both of Calveth's blocks, byte for byte: the jump pieces and the stubs.
struct CalvethBlocks {
    Bytes branch;
    Bytes code;
};

CalvethBlocks ReadCalvethBlocks()
{
    return CalvethBlocks{jumpblocks::BytesAt(jumpblocks::Below(0x10000), jumpblocks::kBlockSize),
                         jumpblocks::BytesAt(jumpblocks::Below(0x20000), jumpblocks::kBlockSize)};
}

// A conversation after the fact: each camera update runs the game's own
// update exactly once and returns, the blend reaches its band and goes back.
void TalkOnceThroughTheInstalledHook(sim::Session& session)
{
    World& world = World::Get();
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand), 0.4});
    ASSERT_EQ(sim::OpenDialogue(), 0);
    for (int frame = 1; frame <= kBlendFrames + 20; ++frame) {
        const sim::UpdateReport report = session.Update();
        ASSERT_EQ(report.problem, "") << "frame " << frame;
        int gameUpdates = 0;
        for (const sim::GameCall& call : report.calls) {
            gameUpdates += call.fn == GameFn::CameraUpdateCallee || call.fn == GameFn::CameraStateUpdateA ||
                                   call.fn == GameFn::CameraStateUpdateB
                               ? 1
                               : 0;
        }
        ASSERT_EQ(gameUpdates, 1) << "frame " << frame;
        EXPECT_EQ(world.fov1() == 50.0f, frame >= kBlendFrames) << "frame " << frame;
    }
    ASSERT_EQ(sim::CloseDialogue(), 0);
    EXPECT_EQ(session.Updates(kBlendFrames), "");
    EXPECT_EQ(world.fov1(), world.defaultFov1());
}

class CalvethLoadTwice : public OtherPluginTest, public ::testing::WithParamInterface<sim::Hook> {
protected:
    std::string SettingsOfThisHook() const
    {
        return sim::SettingsIni({{"fCameraSpeed", kSpeed}, {"bLegacyHook", GetParam() == sim::Hook::CallSite}});
    }

    // Loads once more after the first Load, which logged `log`: the second
    // fails, adds its one line and writes nothing anywhere.
    void ExpectSecondLoadChangesNothing(std::vector<std::string> log)
    {
        const GameCode before = ReadGameCode();
        const CalvethBlocks blocksBefore = ReadCalvethBlocks();
        const std::size_t registrations = host.Registrations().size();

        EXPECT_FALSE(host.LoadPlugin());

        log.push_back("Load called again: Calveth loads once per process, nothing changed");
        EXPECT_EQ(sim::ReadLogLines(), log);
        ExpectUnchanged(before);
        const CalvethBlocks blocksAfter = ReadCalvethBlocks();
        EXPECT_TRUE(blocksAfter.branch == blocksBefore.branch) << "the branch trampoline changed";
        EXPECT_TRUE(blocksAfter.code == blocksBefore.code) << "the code buffer changed";
        EXPECT_EQ(host.Registrations().size(), registrations) << "the second Load registered a listener";
        EXPECT_EQ(sim::InstalledHook(), GetParam());
    }
};

// A second Load in the same process finds Calveth's own hooks where it
// patches; it must not call them in turn (the camera update would call
// itself for ever): it writes nothing, says so, and fails.
TEST_P(CalvethLoadTwice, SecondLoad_WritesNothingOneLineAndFails)
{
    ASSERT_EQ(session.Start(SettingsOfThisHook()), "");
    ExpectSecondLoadChangesNothing(sim::HealthyStartLog(GetParam()));
    EXPECT_EQ(host.Registrations().size(), 1u);

    TalkOnceThroughTheInstalledHook(session);
}

// The first Load stops short after it has patched the game, as the host
// offers no messages. A second Load, with messages on offer now, must still
// find Load's work begun: it writes nothing (the hooks it would find are its
// own, no other plugin's), registers nothing, and says so.
TEST_P(CalvethLoadTwice, SecondLoadAfterAFailedFirst_WritesNothingOneLineAndFails)
{
    host.SetMessagingAvailable(false);
    ASSERT_EQ(session.StartPlugin(SettingsOfThisHook()), "the plugin refused Load (see its log)");
    std::vector<std::string> log = sim::HealthyStartLog(GetParam());
    log.push_back("couldn't get messaging interface");
    ASSERT_EQ(sim::ReadLogLines(), log) << "the first Load patched the game, then failed";

    host.SetMessagingAvailable(true);
    ExpectSecondLoadChangesNothing(log);
    EXPECT_TRUE(host.Registrations().empty());
}

INSTANTIATE_TEST_SUITE_P(Hook, CalvethLoadTwice, ::testing::Values(sim::Hook::CallSite, sim::Hook::TableSlot),
                         [](const ::testing::TestParamInfo<sim::Hook>& info) {
                             return std::string(info.param == sim::Hook::CallSite ? "CallSite" : "TableSlot");
                         });

// An entry at a place Calveth patches that already leads into Calveth's own
// module or one of its two blocks was written by Calveth, whatever put it
// there: it is never called in turn as another plugin's hook. Calveth writes
// nothing and stays out.
struct OwnEntryCase {
    const char* name;
    bool legacyHook;
    const char* place;             // how the log line names the place
    std::uintptr_t placeOffset;    // and the game offset it gives
    std::uintptr_t (*entry)(HMODULE calveth);  // where the place is made to lead
    bool intoModule;               // the entry lies in Calveth's module (else in a block)
    void (*write)(std::uintptr_t entry);
};

void PrintTo(const OwnEntryCase& c, std::ostream* out)
{
    *out << c.name;
}

void CallFromCallSite(std::uintptr_t entry)
{
    OtherPlugin::Get().CallFromCallSiteTo(entry);
}

void FirstPersonSlotTo(std::uintptr_t entry)
{
    OtherPlugin::Get().WriteCameraStateUpdateSlot(gameoffset::kCameraStateTableA, entry);
}

void OtherSlotTo(std::uintptr_t entry)
{
    OtherPlugin::Get().WriteCameraStateUpdateSlot(gameoffset::kCameraStateTableB, entry);
}

std::uintptr_t ExportOf(HMODULE calveth, const char* name)
{
    return reinterpret_cast<std::uintptr_t>(GetProcAddress(calveth, name));
}

constexpr char kCallPlace[] = "the camera update call";
constexpr char kSlotPlace[] = "slot 3 of the camera-state table";

const OwnEntryCase kOwnEntries[] = {
    {"CallIntoTheBranchTrampoline", true, kCallPlace, gameoffset::kCameraUpdateCallSite,
     [](HMODULE) { return jumpblocks::Below(0x10000); }, false, CallFromCallSite},
    {"CallIntoTheCodeBuffer", true, kCallPlace, gameoffset::kCameraUpdateCallSite,
     [](HMODULE) { return jumpblocks::Below(0x20000) + 0x40; }, false, CallFromCallSite},
    {"FirstPersonSlotIntoCalvethsModule", false, kSlotPlace, gameoffset::kCameraStateTableA,
     [](HMODULE calveth) { return ExportOf(calveth, "TarnexPlugin_Load"); }, true, FirstPersonSlotTo},
    {"OtherSlotIntoTheCodeBuffer", false, kSlotPlace, gameoffset::kCameraStateTableB,
     [](HMODULE) { return jumpblocks::Below(0x20000); }, false, OtherSlotTo},
};

class CalvethOwnEntry : public OtherPluginTest, public ::testing::WithParamInterface<OwnEntryCase> {};

TEST_P(CalvethOwnEntry, EntryLeadsIntoCalveth_NotCalledInTurnNothingWrittenAndLoadFails)
{
    const OwnEntryCase& c = GetParam();
    host.WriteIni(sim::SettingsIni({{"bLegacyHook", c.legacyHook}}));
    ASSERT_TRUE(host.Load());
    ASSERT_TRUE(host.Query());  // both blocks exist from here on
    {
        SCOPED_TRACE("Calveth's blocks");
        jumpblocks::ExpectJumpBlockAt(jumpblocks::Below(0x10000));
        jumpblocks::ExpectJumpBlockAt(jumpblocks::Below(0x20000));
    }
    const std::uintptr_t entry = c.entry(host.Module());
    ASSERT_NE(entry, 0u);
    c.write(entry);
    const GameCode before = ReadGameCode();

    EXPECT_FALSE(host.LoadPlugin());

    std::string target;
    if (c.intoModule) {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(host.Module(), path, sizeof path);
        target = std::string(std::strrchr(path, '\\') + 1) + "+" +
                 OffsetText(entry - reinterpret_cast<std::uintptr_t>(host.Module()));
    } else {
        target = ExpectedTargetName(kBlock, entry);
    }
    EXPECT_EQ(sim::ReadLogLines(),
              (std::vector<std::string>{"Load", std::string(c.place) + " at game offset " + OffsetText(c.placeOffset) +
                                                    " already leads into Calveth (" + target +
                                                    "); no hooks installed"}));
    ExpectUnchanged(before);
    EXPECT_EQ(jumpblocks::FirstNonZeroByte(jumpblocks::Below(0x10000), 0), jumpblocks::kBlockSize) << "branch trampoline";
    EXPECT_EQ(jumpblocks::FirstNonZeroByte(jumpblocks::Below(0x20000), 0), jumpblocks::kBlockSize) << "code buffer";
    host.Send(sim::kMenuManagerReadyMessage);
    EXPECT_TRUE(world.registeredSinks().empty());
}

INSTANTIATE_TEST_SUITE_P(Entry, CalvethOwnEntry, ::testing::ValuesIn(kOwnEntries),
                         [](const ::testing::TestParamInfo<OwnEntryCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

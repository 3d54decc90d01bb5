// Calveth beside another plugin that patched the same game code before it
// loaded (the stand-in of simgame/sim_other_plugin.h). A camera update call
// the other plugin redirected in the usual way is patched and the other
// plugin's function is called in turn; a look store through another base
// register is the game's store all the same; anything else at either site
// makes Calveth write nothing, log the site and what it holds, and fail
// Load, leaving the game to the other plugin. Each test is a case of the
// fault matrix (scripts/fault-matrix.sh): Group.Case_Expected.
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
#include "e2e/shadow_stack.h"
#include "simgame/sim_image.h"
#include "simgame/sim_other_plugin.h"
#include "simgame/sim_session.h"

#include "e2e/other_plugin_fixture.h"

namespace {

using namespace other_plugins_e2e;

// --- A redirected call: patched, and chained ---------------------------------------------

class OtherPluginChain : public OtherPluginTest, public ::testing::WithParamInterface<OtherPlugin::Place> {};

TEST_P(OtherPluginChain, RedirectedCall_PatchedAndEveryUpdateRunsBothHooksOnce)
{
    other.RedirectCameraUpdateCall(GetParam());
    const GameCode before = ReadGameCode();

    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", kSpeed}})), "");

    const std::vector<std::string> start = sim::HealthyStartLog(sim::Hook::CallSite);
    EXPECT_EQ(sim::ReadLogLines(),
              (std::vector<std::string>{start[0], RedirectedLine(ExpectedTargetName(GetParam(), other.callSiteTarget())),
                                        start[1], start[2]}));
    ExpectCalvethAtCallSite(host.Module());
    ExpectCalvethAtLookSite(host.Module());
    EXPECT_EQ(other.CodeNow(), before.otherCode) << "the other plugin's code is its own";

    RunConversationsThroughTheCallSite();
}

INSTANTIATE_TEST_SUITE_P(Place, OtherPluginChain,
                         ::testing::Values(kImage, OtherPlugin::Place::OwnLibrary, kBlock),
                         [](const ::testing::TestParamInfo<OtherPlugin::Place>& info) {
                             return std::string(OtherPlugin::Name(info.param));
                         });

// --- Another plugin that redirects the call after Calveth ------------------------------------

// Calveth's patch is a call like the game's, so a plugin that loads later
// and redirects the call the usual way (reads its target, calls it in turn)
// leads into Calveth, which returns to it; the game resumes behind its call
// with its stack and registers as they were. Called in turn, Calveth passes
// on what that plugin passed (here what the game's code loaded), not the
// game's RDI: the other plugin's code keeps what it likes in RDI.
class OtherPluginAfter : public OtherPluginTest, public ::testing::WithParamInterface<OtherPlugin::Place> {};

TEST_P(OtherPluginAfter, RedirectsTheCallAfterCalveth_EveryUpdateRunsItsHookCalvethAndTheGameOnce)
{
    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", kSpeed}})), "");
    const std::uintptr_t calvethEntry = jumpblocks::Call5Target(jumpblocks::Game(gameoffset::kCameraUpdateCallSite));
    ASSERT_NE(calvethEntry, 0u) << "Calveth left no call at the call site";

    other.RedirectCameraUpdateCall(GetParam());

    EXPECT_EQ(other.chainedCameraUpdate(), calvethEntry) << "the other plugin calls Calveth's entry in turn";
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::CallSite));
    calvethWithinOtherHook = true;
    session.SetCallSiteCallee(sim::CalleeGets::WhatTheSiteLoaded);
    RunConversationsThroughTheCallSite();
}

INSTANTIATE_TEST_SUITE_P(Place, OtherPluginAfter,
                         ::testing::Values(kImage, OtherPlugin::Place::OwnLibrary, kBlock),
                         [](const ::testing::TestParamInfo<OtherPlugin::Place>& info) {
                             return std::string(OtherPlugin::Name(info.param));
                         });

// --- Another plugin that moves Calveth's instructions aside after Calveth ------------------

// A plugin that hooks the middle of a game function the usual way moves the
// instruction at each site into a trampoline of its own (fixing its
// RIP-relative displacement) and jumps to its hook in its place; its hook
// then runs the trampoline: Calveth's instruction, and a jump back behind
// the site. Calveth's call of the camera-move stub then returns into that
// trampoline, not behind the call site, and is still the game's call: the
// game's update gets the game's RDI and a false flag as through the site
// itself (the game's code loaded other values, CalleeGets::GameRdiAndFalse
// holds each update to it). The look site's call of the look stub, moved,
// still returns behind the store. Every return goes where its call came
// from, through the other plugin's code as well.
struct MovedAsideCase {
    const char* name;
    OtherPlugin::Place place;
    OtherPlugin::JumpBack back;
};

void PrintTo(const MovedAsideCase& c, std::ostream* out)
{
    *out << c.name;
}

class OtherPluginMovesCalvethsInstructions : public OtherPluginTest,
                                             public ::testing::WithParamInterface<MovedAsideCase> {
protected:
    std::vector<shadowstack::Piece> Pieces(std::uintptr_t siteOffset, std::size_t length, const char* site,
                                           const char* stub, std::uintptr_t calvethStub, std::size_t calvethStubLength)
    {
        const std::uintptr_t at = jumpblocks::Game(siteOffset);
        return {{site, at, at + length},
                {"the other plugin's detour", other.detourBegin(siteOffset), other.detourEnd(siteOffset)},
                {stub, calvethStub, calvethStub + calvethStubLength}};
    }
};

// The game's camera update as a function that calls nothing, so that the
// steps stay out of system code.
std::uintptr_t PlainCameraUpdate(void* first, std::uint8_t flag)
{
    return sim::CameraUpdateCalleeResult(first, flag);
}

TEST_P(OtherPluginMovesCalvethsInstructions, MovedIntoItsTrampolines_TheGamesCallKeepsItsArgumentsAndTheLookLockHolds)
{
    const MovedAsideCase& c = GetParam();
    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", kSpeed}})), "");
    const std::uintptr_t callSite = jumpblocks::Game(gameoffset::kCameraUpdateCallSite);
    const std::uintptr_t lookSite = jumpblocks::Game(gameoffset::kLookFlagSite);
    const std::uintptr_t calvethEntry = jumpblocks::Call5Target(callSite);
    const std::uintptr_t calvethLookSlot = jumpblocks::Call6Slot(lookSite);
    ASSERT_NE(calvethEntry, 0u);
    ASSERT_NE(calvethLookSlot, 0u);

    other.MoveInstructionAside(gameoffset::kCameraUpdateCallSite, c.place, c.back);
    other.MoveInstructionAside(gameoffset::kLookFlagSite, c.place, c.back);

    EXPECT_EQ(jumpblocks::Call5Target(other.movedInstruction(gameoffset::kCameraUpdateCallSite)), calvethEntry);
    EXPECT_EQ(jumpblocks::Call6Slot(other.movedInstruction(gameoffset::kLookFlagSite)), calvethLookSlot);
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::CallSite));

    // A conversation: every update through the other plugin's hook and
    // Calveth's, the blend and the turn as ever.
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand), 0.4});
    ASSERT_EQ(sim::OpenDialogue(), 0);
    for (int frame = 1; frame <= kBlendFrames + 30; ++frame) {
        ASSERT_EQ(session.Update().problem, "") << "frame " << frame;
        EXPECT_EQ(world.fov1() == 50.0f, frame >= kBlendFrames) << "frame " << frame;
    }
    EXPECT_EQ(other.movedAsidePasses(gameoffset::kCameraUpdateCallSite), session.updates());
    ASSERT_EQ(sim::CloseDialogue(), 0);
    EXPECT_EQ(session.Updates(kBlendFrames), "");
    EXPECT_EQ(world.fov1(), world.defaultFov1());

    // The look flag held at 0, the game's registers and stack as they were.
    world.lookFlag() = 0xAA;
    sim::RegisterSnapshot after{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &after) & 0xFF, 0u);
    EXPECT_EQ(world.lookFlag(), 0);
    EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
    EXPECT_EQ(after.rspAfterSite, after.rspBeforeSite);
    EXPECT_EQ(after.callerAfterReturn, sim::LookCallerRegisters());
    EXPECT_EQ(other.movedAsidePasses(gameoffset::kLookFlagSite), 1u);

    // Stepped: each return to where its call came from.
    const std::uintptr_t lookStub = jumpblocks::ReadAt<std::uintptr_t>(calvethLookSlot);
    const std::vector<shadowstack::Piece> lookPieces =
        Pieces(gameoffset::kLookFlagSite, sim::sitelength::kLookFlagStore, "the look-flag site", "the look stub",
               lookStub, jumpblocks::kLookStubCodeEnd);
    sim::RegisterSnapshot stepped{};
    shadowstack::ExpectEveryReturnToItsCall(
        shadowstack::StepRoutine(sim::gameroutine::kLook, lookPieces, [&] { sim::RunLookFlagStore(1, &stepped); }),
        lookPieces);
    const std::vector<shadowstack::Piece> cameraPieces =
        Pieces(gameoffset::kCameraUpdateCallSite, sim::sitelength::kCameraUpdateCall, "the camera update call site",
               "the camera-move stub", jumpblocks::JumpEntryTarget(calvethEntry), jumpblocks::kCameraMoveStubBody);
    sim::PlaceFunction(gameoffset::kCameraUpdateCallee, reinterpret_cast<const void*>(&PlainCameraUpdate));
    const std::uint64_t first = 0x5EED00004321ull;
    std::uint64_t result = 0;
    shadowstack::ExpectEveryReturnToItsCall(
        shadowstack::StepRoutine(sim::gameroutine::kCameraUpdate, cameraPieces,
                                 [&] { result = sim::RunCameraUpdate(first, &stepped); }),
        cameraPieces);
    EXPECT_EQ(result, sim::CameraUpdateCalleeResult(reinterpret_cast<const void*>(first), 0))
        << "the game's update did not get the game's RDI and a false flag";
}

const MovedAsideCase kMovedAsideCases[] = {
    {"ImageSpareRoomJumpingBackRel32", kImage, OtherPlugin::JumpBack::Rel32},
    {"BlockNearImageJumpingBackRel32", kBlock, OtherPlugin::JumpBack::Rel32},
    {"BlockNearImageJumpingBackThroughAnAddress", kBlock, OtherPlugin::JumpBack::Absolute},
};

INSTANTIATE_TEST_SUITE_P(Place, OtherPluginMovesCalvethsInstructions, ::testing::ValuesIn(kMovedAsideCases),
                         [](const ::testing::TestParamInfo<MovedAsideCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Slot 3 of a camera-state table replaced by another plugin --------------------------------

struct SlotChainCase {
    const char* name;
    bool firstPersonTable;  // which tables the other plugin replaced slot 3 of
    bool otherTable;
    bool afterCalveth;      // it loaded after Calveth (else before)
    OtherPlugin::Place place = kBlock;  // where its hooks lie
};

void PrintTo(const SlotChainCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string ReplacedSlotLine(std::uintptr_t tableOffset, OtherPlugin::Place place, std::uintptr_t entry)
{
    return "slot 3 of the camera-state table at game offset " + OffsetText(tableOffset) + " was already replaced by " +
           ExpectedTargetName(place, entry) + "; it is called in turn";
}

class OtherPluginSlotChain : public OtherPluginTest, public ::testing::WithParamInterface<SlotChainCase> {
protected:
    void ReplaceSlots()
    {
        const SlotChainCase& c = GetParam();
        if (c.firstPersonTable) other.ReplaceCameraStateUpdateSlot(gameoffset::kCameraStateTableA, c.place);
        if (c.otherTable) other.ReplaceCameraStateUpdateSlot(gameoffset::kCameraStateTableB, c.place);
    }

    // One camera update through slot 3 of the current state's table: the
    // game's side holds, the state's own game update runs once and last, and
    // the other plugin's hook runs once when it replaced that table's slot.
    void SlotUpdate(std::uintptr_t tableOffset, bool hooked)
    {
        const std::size_t hookedBefore = other.hookedStateUpdates().size();
        const std::size_t callsBefore = world.calls().size();
        const sim::UpdateReport report = session.Update();
        ASSERT_EQ(report.problem, "");
        int gameUpdates = 0;
        for (const sim::GameCall& call : report.calls) {
            gameUpdates += call.fn == GameFn::CameraStateUpdateA || call.fn == GameFn::CameraStateUpdateB ? 1 : 0;
        }
        ASSERT_EQ(gameUpdates, 1) << "the state's update must run once per camera update";
        ASSERT_EQ(other.hookedStateUpdates().size(), hookedBefore + (hooked ? 1 : 0));
        if (!hooked) return;
        const OtherPlugin::HookedStateUpdate& seen = other.hookedStateUpdates().back();
        EXPECT_EQ(seen.tableOffset, tableOffset);
        EXPECT_EQ(seen.state, world.currentCameraState());
        EXPECT_EQ(seen.result, report.calls.back().fn == GameFn::CameraStateUpdateA
                                   ? sim::CameraStateUpdateAResult(seen.state, seen.second)
                                   : sim::CameraStateUpdateBResult(seen.state, seen.second));
        if (!GetParam().afterCalveth) {
            EXPECT_EQ(seen.gameCallsBefore + 1, world.calls().size())
                << "within the other plugin's hook only the game's update ran";
        } else {
            EXPECT_EQ(seen.gameCallsBefore, callsBefore) << "Calveth's frame work runs within the other plugin's hook";
        }
    }
};

TEST_P(OtherPluginSlotChain, ReplacedSlot_ChainedAndEveryUpdateRunsBothHooksOnce)
{
    const SlotChainCase& c = GetParam();
    if (!c.afterCalveth) ReplaceSlots();

    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", kSpeed}, {"bLegacyHook", 0}})), "");
    if (c.afterCalveth) ReplaceSlots();

    const std::vector<std::string> start = sim::HealthyStartLog(sim::Hook::TableSlot);
    std::vector<std::string> expected = {start[0]};
    if (!c.afterCalveth && c.firstPersonTable) {
        expected.push_back(
            ReplacedSlotLine(gameoffset::kCameraStateTableA, c.place, other.slotEntry(gameoffset::kCameraStateTableA)));
    }
    if (!c.afterCalveth && c.otherTable) {
        expected.push_back(
            ReplacedSlotLine(gameoffset::kCameraStateTableB, c.place, other.slotEntry(gameoffset::kCameraStateTableB)));
    }
    expected.insert(expected.end(), start.begin() + 1, start.end());
    EXPECT_EQ(sim::ReadLogLines(), expected);
    ExpectCalvethAtLookSite(host.Module());

    // A conversation begun in third person: forced to first person (the
    // first-person state's table), then back (the other table's).
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand), 0.4});
    ASSERT_EQ(sim::OpenDialogue(), 0);
    ASSERT_TRUE(world.InFirstPerson());
    for (int frame = 1; frame <= kBlendFrames; ++frame) {
        SlotUpdate(gameoffset::kCameraStateTableA, c.firstPersonTable);
        if (HasFatalFailure()) return;
        EXPECT_EQ(world.fov1() == 50.0f, frame == kBlendFrames) << "frame " << frame;
    }
    ASSERT_EQ(sim::CloseDialogue(), 0);
    ASSERT_TRUE(world.InThirdPerson());
    for (int frame = 1; frame <= kBlendFrames; ++frame) {
        SlotUpdate(gameoffset::kCameraStateTableB, c.otherTable);
        if (HasFatalFailure()) return;
        EXPECT_EQ(world.fov1() == world.defaultFov1(), frame == kBlendFrames) << "frame " << frame;
    }
}

const SlotChainCase kSlotChainCases[] = {
    {"FirstPersonTableBefore", true, false, false},
    {"OtherTableBefore", false, true, false},
    {"BothTablesBefore", true, true, false},
    {"BothTablesAfter", true, true, true},
    // Another plugin's hooks lie in its own library, or in a code cave of the
    // game's image: code there that is not the state's own update is a hook.
    {"BothTablesBeforeInItsLibrary", true, true, false, OtherPlugin::Place::OwnLibrary},
    {"OtherTableBeforeInTheGameImage", false, true, false, OtherPlugin::Place::ImageSpareRoom},
    {"BothTablesBeforeInTheGameImage", true, true, false, OtherPlugin::Place::ImageSpareRoom},
    {"BothTablesAfterInItsLibrary", true, true, true, OtherPlugin::Place::OwnLibrary},
};

INSTANTIATE_TEST_SUITE_P(Slots, OtherPluginSlotChain, ::testing::ValuesIn(kSlotChainCases),
                         [](const ::testing::TestParamInfo<SlotChainCase>& info) {
                             return std::string(info.param.name);
                         });

// Anything in slot 3 that is no code: nothing written anywhere, one line, Load fails.
struct SlotRefusalCase {
    const char* name;
    std::uintptr_t tableOffset;
    std::uintptr_t (*entry)();
};

void PrintTo(const SlotRefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

// Data of another module: committed, outside the game's image, not code.
const std::uint64_t kDataOutsideTheImage[2] = {};

const SlotRefusalCase kSlotRefusals[] = {
    {"Null", gameoffset::kCameraStateTableA, [] { return std::uintptr_t{0}; }},
    {"GameData", gameoffset::kCameraStateTableA, [] { return sim::ImageBase() + gameoffset::kPlayerCamera; }},
    {"ReadOnlyTable", gameoffset::kCameraStateTableB, [] { return sim::ImageBase() + gameoffset::kCameraStateTableA; }},
    {"FreeMemory", gameoffset::kCameraStateTableB, [] { return sim::FreeAddressAboveImage(); }},
    {"DataOutsideTheImage", gameoffset::kCameraStateTableB,
     [] { return reinterpret_cast<std::uintptr_t>(&kDataOutsideTheImage); }},
};

class OtherPluginSlotRefused : public OtherPluginTest,
                                          public ::testing::WithParamInterface<SlotRefusalCase> {};

TEST_P(OtherPluginSlotRefused, NoCodeInSlot3_NothingWrittenOneLineAndLoadFails)
{
    const SlotRefusalCase& c = GetParam();
    const std::uintptr_t entry = c.entry();
    other.WriteCameraStateUpdateSlot(c.tableOffset, entry);
    const GameCode before = ReadGameCode();
    host.WriteIni(sim::SettingsIni({{"bLegacyHook", 0}}));
    ASSERT_TRUE(host.Load());
    ASSERT_TRUE(host.Query());

    EXPECT_FALSE(host.LoadPlugin());

    char line[200];
    std::snprintf(line, sizeof line,
                  "unexpected entry in slot 3 of the camera-state table at game offset 0x%llX: %016llX "
                  "(expected the camera state's update); no hooks installed",
                  static_cast<unsigned long long>(c.tableOffset), static_cast<unsigned long long>(entry));
    EXPECT_EQ(sim::ReadLogLines(), (std::vector<std::string>{"Load", line}));
    ExpectUnchanged(before);
    host.Send(sim::kMenuManagerReadyMessage);
    EXPECT_TRUE(host.Registrations().empty());
    EXPECT_TRUE(world.registeredSinks().empty());
    // The game runs on through its call site as if Calveth were not installed.
    for (std::uint64_t update = 1; update <= 3 && !HasFatalFailure(); ++update) {
        CallSiteUpdate(false, 0x5EC0DE00000000ull + update);
    }
}

INSTANTIATE_TEST_SUITE_P(Entry, OtherPluginSlotRefused, ::testing::ValuesIn(kSlotRefusals),
                         [](const ::testing::TestParamInfo<SlotRefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// --- The table-slot hook leaves the call site to the other plugin ---------------------------

struct CallSitePatch {
    const char* name;
    void (*patch)();
};

void PrintTo(const CallSitePatch& c, std::ostream* out)
{
    *out << c.name;
}

class OtherPluginTableSlot : public OtherPluginTest, public ::testing::WithParamInterface<CallSitePatch> {};

TEST_P(OtherPluginTableSlot, CallSitePatchedBeforeCalveth_LeftAloneAndBothHooksStillRun)
{
    GetParam().patch();
    const GameCode before = ReadGameCode();

    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", kSpeed}, {"bLegacyHook", 0}})), "");

    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(sim::Hook::TableSlot));
    EXPECT_EQ(sim::HexBytes(sim::CallSiteBytes()), sim::HexBytes(before.callSite));
    EXPECT_EQ(other.CodeNow(), before.otherCode);
    ExpectCalvethAtLookSite(host.Module());
    ASSERT_EQ(sim::InstalledHook(), sim::Hook::TableSlot);

    // Each frame the game updates the camera through both: the table slot,
    // where Calveth's work runs, and the call site, where only the other
    // plugin's does.
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand)});
    ASSERT_EQ(sim::OpenDialogue(), 0);
    for (int frame = 1; frame <= kBlendFrames; ++frame) {
        ASSERT_EQ(session.Update().problem, "");
        const float fov = world.fov1();
        CallSiteUpdate(true, 0x5EC0DE00000000ull + static_cast<std::uint64_t>(frame));
        if (HasFatalFailure()) return;
        EXPECT_EQ(world.fov1(), fov) << "the call site runs no work of Calveth's";
        EXPECT_EQ(fov == 50.0f, frame == kBlendFrames) << "frame " << frame;
    }
    EXPECT_EQ(other.hookedUpdates().size(), static_cast<std::size_t>(kBlendFrames));
}

const CallSitePatch kCallSitePatches[] = {
    {"RedirectedCall", [] { OtherPlugin::Get().RedirectCameraUpdateCall(kImage); }},
    {"JumpOverCall", [] { OtherPlugin::Get().JumpOverCameraUpdateCall(kImage); }},
};

INSTANTIATE_TEST_SUITE_P(Patch, OtherPluginTableSlot, ::testing::ValuesIn(kCallSitePatches),
                         [](const ::testing::TestParamInfo<CallSitePatch>& info) {
                             return std::string(info.param.name);
                         });

// --- The look store through another base register ---------------------------------------------

struct BaseCase {
    const char* name;
    sim::LookStoreBase base;
    bool legacyHook;
};

void PrintTo(const BaseCase& c, std::ostream* out)
{
    *out << c.name;
}

class OtherPluginLookBase : public OtherPluginTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(OtherPluginLookBase, LookStoreThroughAnotherRegister_AcceptedAndHookedAsUsual)
{
    const BaseCase& c = GetParam();
    other.RearrangeLookRoutine(c.base);

    ASSERT_EQ(session.Start(sim::SettingsIni({{"bLegacyHook", c.legacyHook}})), "");

    const sim::Hook hook = c.legacyHook ? sim::Hook::CallSite : sim::Hook::TableSlot;
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog(hook));
    EXPECT_EQ(sim::InstalledHook(), hook);
    ExpectCalvethAtLookSite(host.Module());
    if (c.legacyHook) {
        ExpectCalvethAtCallSite(host.Module());
        for (int update = 0; update < 3 && !HasFatalFailure(); ++update) SessionUpdate(false);
    } else {
        EXPECT_EQ(session.Updates(3), "");
    }

    // bLockOn (1 by default) holds the flag at 0; at 0 the game's byte goes
    // through. Either way the game's registers, the base among them, and its
    // stack come back as they were.
    for (bool lockOn : {true, false}) {
        if (!lockOn) {
            ASSERT_EQ(sim::EnterCommand("bLockOn", 0), 1);
        }
        for (std::uint8_t value : {0x01, 0x5A, 0xFF}) {
            SCOPED_TRACE(::testing::Message() << "bLockOn " << lockOn << ", value " << static_cast<int>(value));
            world.lookFlag() = 0xAA;
            sim::RegisterSnapshot after{};
            const std::uint64_t result = sim::RunLookFlagStore(value, &after);
            const std::uint8_t stored = lockOn ? 0 : value;
            EXPECT_EQ(world.lookFlag(), stored);
            EXPECT_EQ(static_cast<std::uint8_t>(result), stored);
            EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
            EXPECT_EQ(after.rspAfterSite, after.rspBeforeSite);
        }
    }
}

const BaseCase kBaseCases[] = {
    {"Rdx", sim::LookStoreBase::Rdx, true},
    {"Rbx", sim::LookStoreBase::Rbx, true},
    {"Rbp", sim::LookStoreBase::Rbp, true},
    {"Rsi", sim::LookStoreBase::Rsi, true},
    {"Rdi", sim::LookStoreBase::Rdi, true},
    {"RbxWithTableSlotHook", sim::LookStoreBase::Rbx, false},
};

INSTANTIATE_TEST_SUITE_P(Base, OtherPluginLookBase, ::testing::ValuesIn(kBaseCases),
                         [](const ::testing::TestParamInfo<BaseCase>& info) { return std::string(info.param.name); });

// --- A place taken in a way Calveth cannot share: one feature less ---------------------------

// The camera update call taken: the camera-state tables are hooked instead.
// The look-flag store taken: the camera is hooked without the look lock.
// Either way the taken place keeps its bytes, the other plugin's code there
// still runs on every pass, and Load succeeds.
struct TakenCase {
    const char* name;
    bool legacyHook;
    void (*patch)();     // what the other plugin (or the game build) did before Calveth loads
    bool callSiteTaken;  // holds what Calveth cannot share (only looked at with bLegacyHook)
    bool lookSiteTaken;
    bool callSiteRuns;   // whether the game's camera update routine can still run through the call site
    bool lookSiteRuns;   // whether the game's look routine can still run
};

void PrintTo(const TakenCase& c, std::ostream* out)
{
    *out << c.name;
}

class OtherPluginTaken : public OtherPluginTest, public ::testing::WithParamInterface<TakenCase> {
protected:
    sim::Hook ExpectedHook() const
    {
        return GetParam().legacyHook && !GetParam().callSiteTaken ? sim::Hook::CallSite : sim::Hook::TableSlot;
    }

    std::vector<std::string> ExpectedLog(const GameCode& before) const
    {
        const TakenCase& c = GetParam();
        const std::vector<std::string> start = sim::HealthyStartLog(ExpectedHook());
        std::vector<std::string> log = {start[0]};
        if (c.legacyHook && c.callSiteTaken) {
            log.push_back(UnexpectedCodeLine(gameoffset::kCameraUpdateCallSite, before.callSite, kCallSiteExpects,
                                             kTablesInstead));
        }
        if (c.lookSiteTaken) {
            log.push_back(UnexpectedCodeLine(gameoffset::kLookFlagSite, before.lookSite, kLookSiteExpects, kNoLookLock));
        }
        if (ExpectedHook() == sim::Hook::CallSite && other.callSiteTarget() != 0) {
            log.push_back(RedirectedLine(ExpectedTargetName(kImage, other.callSiteTarget())));
        }
        log.insert(log.end(), start.begin() + 1, start.end());
        return log;
    }

    // One frame of the game: the camera update through the hook Calveth
    // installed and, when Calveth took the tables, through the call site as
    // well, where only the other plugin's code runs (on every pass).
    void GameFrame(std::uint64_t frame)
    {
        const TakenCase& c = GetParam();
        if (ExpectedHook() == sim::Hook::CallSite) {
            SessionUpdate(other.callSiteTarget() != 0);
            return;
        }
        ASSERT_EQ(session.Update().problem, "");
        if (c.callSiteRuns) CallSiteUpdate(other.callSiteTarget() != 0, 0x5EC0DE00000000ull + frame);
    }
};

TEST_P(OtherPluginTaken, TakenPlace_LeftAsItIsAndTheRestHooked)
{
    const TakenCase& c = GetParam();
    c.patch();
    const GameCode before = ReadGameCode();

    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", kSpeed}, {"bLegacyHook", c.legacyHook}})), "");

    EXPECT_EQ(sim::ReadLogLines(), ExpectedLog(before));
    ASSERT_EQ(sim::InstalledHook(), ExpectedHook());
    if (ExpectedHook() == sim::Hook::TableSlot) {
        EXPECT_EQ(sim::HexBytes(sim::CallSiteBytes()), sim::HexBytes(before.callSite));
    } else {
        ExpectCalvethAtCallSite(host.Module());
    }
    if (c.lookSiteTaken) {
        EXPECT_EQ(sim::HexBytes(sim::LookSiteBytes()), sim::HexBytes(before.lookSite));
    } else {
        ExpectCalvethAtLookSite(host.Module());
    }
    EXPECT_EQ(other.CodeNow(), before.otherCode) << "the other plugin's code is its own";

    // A whole conversation with bLockOn: the blend, and a turn step on every
    // frame (each builds the name of the speaker's look-at node once).
    session.SetFirstPersonController(true);
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand), 0.4});
    ASSERT_EQ(sim::OpenDialogue(), 0);
    ASSERT_TRUE(world.InFirstPerson());
    for (std::uint64_t frame = 1; frame <= 40; ++frame) {
        const std::size_t turnSteps = world.CallsTo(GameFn::MakeFixedString).size();
        GameFrame(frame);
        if (HasFatalFailure()) return;
        ASSERT_EQ(world.CallsTo(GameFn::MakeFixedString).size(), turnSteps + 1) << "frame " << frame;
        EXPECT_EQ(world.fov1() == 50.0f, frame >= kBlendFrames) << "frame " << frame;
    }
    EXPECT_NEAR(std::remainder(world.player().heading() - 0.4, kFullTurn), 0.0, 1e-3) << "the player faces the speaker";

    // The look flag: held at 0 by Calveth's hook, or left to the game (and
    // the other plugin) where the store was taken.
    if (c.lookSiteRuns) {
        const std::size_t hookedBefore = other.hookedLookStores().size();
        world.lookFlag() = 0xAA;
        sim::RegisterSnapshot after{};
        sim::RunLookFlagStore(1, &after);
        EXPECT_EQ(world.lookFlag(), c.lookSiteTaken ? 1 : 0);
        EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
        EXPECT_EQ(other.hookedLookStores().size(), hookedBefore + (other.jumpsOverLookStore() ? 1 : 0));
    }

    ASSERT_EQ(sim::CloseDialogue(), 0);
    for (std::uint64_t frame = 1; frame <= kBlendFrames && !HasFatalFailure(); ++frame) GameFrame(100 + frame);
    EXPECT_EQ(world.fov1(), world.defaultFov1());
    EXPECT_TRUE(world.InThirdPerson());
}

void LookBytes(const Bytes& bytes)
{
    OtherPlugin::Get().WriteAtSite(gameoffset::kLookFlagSite, bytes);
}

void JumpOverCall()
{
    OtherPlugin::Get().JumpOverCameraUpdateCall(kImage);
}

void JumpOverLookStore()
{
    OtherPlugin::Get().JumpOverLookStore(kImage);
}

// The game's own instruction moved into the other plugin's trampoline, a
// jump to its hook in its place (as after Calveth, but first).
void MoveCallAside()
{
    OtherPlugin::Get().MoveInstructionAside(gameoffset::kCameraUpdateCallSite, kBlock, OtherPlugin::JumpBack::Rel32);
}

void MoveLookStoreAside()
{
    OtherPlugin::Get().MoveInstructionAside(gameoffset::kLookFlagSite, kBlock, OtherPlugin::JumpBack::Rel32);
}

const TakenCase kTaken[] = {
    // the call site taken: the tables instead
    {"JumpOverCall", true, JumpOverCall, true, false, true, true},
    {"CallMovedAside", true, MoveCallAside, true, false, true, true},
    {"CallIntoGameData", true,
     [] { OtherPlugin::Get().CallFromCallSiteTo(sim::ImageBase() + gameoffset::kPlayerCamera); }, true, false, false,
     true},
    {"CallIntoReadOnlyTable", true,
     [] { OtherPlugin::Get().CallFromCallSiteTo(sim::ImageBase() + gameoffset::kCameraStateTableA); }, true, false,
     false, true},
    {"CallIntoFreeMemory", true, [] { OtherPlugin::Get().CallFromCallSiteTo(sim::FreeAddressAboveImage()); }, true,
     false, false, true},
    {"CallNoppedOut", true,
     [] { OtherPlugin::Get().WriteAtSite(gameoffset::kCameraUpdateCallSite, {0x90, 0x90, 0x90, 0x90, 0x90}); }, true,
     false, false, true},
    // the look site taken: no look lock
    {"JumpOverLookStore", true, JumpOverLookStore, false, true, true, true},
    {"JumpOverLookStoreWithTableSlotHook", false, JumpOverLookStore, false, true, true, true},
    {"LookStoreMovedAside", true, MoveLookStoreAside, false, true, true, true},
    {"RedirectedCallAndJumpOverLookStore", true,
     [] {
         OtherPlugin::Get().RedirectCameraUpdateCall(kImage);
         JumpOverLookStore();
     },
     false, true, true, true},
    // a call through an address in place of the store, as Calveth writes
    // one: written by someone else, it is not Calveth's to take
    {"IndirectCallInPlaceOfLookStore", true, [] { LookBytes({0xFF, 0x15, 0x00, 0x10, 0x00, 0x00}); }, false, true,
     true, false},
    {"LookStoreNoppedOut", true, [] { LookBytes({0x90, 0x90, 0x90, 0x90, 0x90, 0x90}); }, false, true, true, false},
    // near misses of the store, one part of it wrong each
    {"StoreOfClNotAl", true, [] { LookBytes({0x88, 0x89, 0xD8, 0x01, 0x00, 0x00}); }, false, true, true, false},
    {"StoreOfEaxNotAl", true, [] { LookBytes({0x89, 0x81, 0xD8, 0x01, 0x00, 0x00}); }, false, true, true, false},
    {"StoreWithOneByteDisplacement", true, [] { LookBytes({0x88, 0x41, 0xD8, 0x01, 0x00, 0x00}); }, false, true, true,
     false},
    // r/m 100: the byte after the ModRM is a SIB byte (here [rax+rbx*8+disp32]), not the displacement
    {"StoreWithSibByte", true, [] { LookBytes({0x88, 0x84, 0xD8, 0x01, 0x00, 0x00}); }, false, true, true, false},
    {"StoreThroughR8WithRex", true, [] { LookBytes({0x41, 0x88, 0x80, 0xD8, 0x01, 0x00}); }, false, true, true,
     false},
    {"StoreToAnotherField", true, [] { LookBytes({0x88, 0x81, 0xD0, 0x01, 0x00, 0x00}); }, false, true, true, false},
    // through RAX, AL would be the low byte of the object's own address, not the flag
    {"StoreThroughRaxItself", true, [] { LookBytes({0x88, 0x80, 0xD8, 0x01, 0x00, 0x00}); }, false, true, true,
     false},
    {"StoreThroughRaxItselfWithTableSlotHook", false, [] { LookBytes({0x88, 0x80, 0xD8, 0x01, 0x00, 0x00}); }, false,
     true, true, false},
    // both taken: the tables, no look lock
    {"JumpsOverBothSites", true,
     [] {
         JumpOverCall();
         JumpOverLookStore();
     },
     true, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Code, OtherPluginTaken, ::testing::ValuesIn(kTaken),
                         [](const ::testing::TestParamInfo<TakenCase>& info) {
                             return std::string(info.param.name);
                         });

// --- No place left for the camera hook: nothing written, Load fails ---------------------------------

// The call site taken and slot 3 of a camera-state table holding no code:
// the camera has no hook, and Calveth stays out of the game altogether.
struct StayOutCase {
    const char* name;
    void (*patch)();
    bool callSiteRuns;
};

void PrintTo(const StayOutCase& c, std::ostream* out)
{
    *out << c.name;
}

class OtherPluginRefused : public OtherPluginTest, public ::testing::WithParamInterface<StayOutCase> {};

TEST_P(OtherPluginRefused, CallSiteTakenAndNoCodeInATableSlot_NothingWrittenOneLineAndLoadFails)
{
    const StayOutCase& c = GetParam();
    c.patch();
    const GameCode before = ReadGameCode();
    host.WriteIni(sim::SettingsIni({{"bLegacyHook", 1}}));
    ASSERT_TRUE(host.Load());
    ASSERT_TRUE(host.Query());

    EXPECT_FALSE(host.LoadPlugin());

    EXPECT_EQ(sim::ReadLogLines(),
              (std::vector<std::string>{"Load", UnexpectedCodeLine(gameoffset::kCameraUpdateCallSite, before.callSite,
                                                                   kCallSiteExpects, kStaysOut)}));
    ExpectUnchanged(before);
    host.Send(sim::kMenuManagerReadyMessage);
    EXPECT_TRUE(host.Registrations().empty());
    EXPECT_TRUE(world.registeredSinks().empty());

    // The game runs on as if Calveth were not installed.
    for (std::uint64_t update = 1; update <= 3 && c.callSiteRuns && !HasFatalFailure(); ++update) {
        CallSiteUpdate(other.callSiteTarget() != 0, 0x5EC0DE00000000ull + update);
    }
    const std::size_t hookedBefore = other.hookedLookStores().size();
    world.lookFlag() = 0;
    sim::RegisterSnapshot after{};
    sim::RunLookFlagStore(1, &after);
    EXPECT_EQ(world.lookFlag(), 1) << "no hook of Calveth's holds the flag at 0";
    EXPECT_EQ(after.afterSite, sim::LoadedRegisters());
    EXPECT_EQ(other.hookedLookStores().size(), hookedBefore + (other.jumpsOverLookStore() ? 1 : 0));
}

const StayOutCase kStayOut[] = {
    {"JumpOverCallAndNullInTheFirstPersonTable",
     [] {
         JumpOverCall();
         OtherPlugin::Get().WriteCameraStateUpdateSlot(gameoffset::kCameraStateTableA, 0);
     },
     true},
    {"CallNoppedOutAndDataInTheOtherTable",
     [] {
         OtherPlugin::Get().WriteAtSite(gameoffset::kCameraUpdateCallSite, {0x90, 0x90, 0x90, 0x90, 0x90});
         OtherPlugin::Get().WriteCameraStateUpdateSlot(gameoffset::kCameraStateTableB,
                                                       sim::ImageBase() + gameoffset::kPlayerCamera);
     },
     false},
    {"BothSitesTakenAndNullInTheOtherTable",
     [] {
         JumpOverCall();
         JumpOverLookStore();
         OtherPlugin::Get().WriteCameraStateUpdateSlot(gameoffset::kCameraStateTableB, 0);
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Code, OtherPluginRefused, ::testing::ValuesIn(kStayOut),
                         [](const ::testing::TestParamInfo<StayOutCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

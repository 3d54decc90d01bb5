// Fault matrix, continued: game memory the plugin must not trust (a speaker
// gone, a camera between states or switched within a step, a console record
// across two pages, angles that are no numbers) and a platform that refuses
// it (page protection, allocations, INI and log calls). Each test is one
// case; scripts/fault-matrix.sh runs every case in its own process.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "simgame/sim_image.h"
#include "simgame/sim_imports.h"
#include "simgame/sim_other_plugin.h"
#include "simgame/sim_session.h"

#include "e2e/fault_matrix_fixture.h"

namespace {

using namespace fault_matrix_e2e;

// --- A speaker gone, a camera between states -----------------------------------

class FaultMatrixGameMemoryByHook : public FaultMatrix, public ::testing::WithParamInterface<bool> {
protected:
    std::string Ini(bool lockOn) const
    {
        return sim::SettingsIni({{"fCameraSpeed", 100}, {"bLockOn", lockOn}, {"bLegacyHook", GetParam()}});
    }
};

// The game unloads the character right after a talk whose closing the plugin
// ignores (here: the dialogue-skip byte was set). Nothing may reach for it.
TEST_P(FaultMatrixGameMemoryByHook, FormerSpeakerFreedAfterAnIgnoredClosing_UpdatesRunWithoutFaultAndNothingTurns)
{
    StartPlugin(Ini(/*lockOn=*/true));
    sim::Ref speaker = sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(10);
    const float fovInConversation = world.fov1();
    world.dialogueSkipByte() = 1;
    Close();
    world.dialogueSkipByte() = 0;
    speaker.SetMemoryAccessible(false);
    world.turnRecord().goalHeading = 123.0f;

    Frames(100);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "a turn step after the closing";
    EXPECT_EQ(world.fov1(), fovInConversation) << "the ignored closing started a blend";
    EXPECT_TRUE(world.InFirstPerson()) << "the ignored closing switched the camera";

    // The next conversation, with someone else, turns as usual.
    sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(2);
    EXPECT_NE(world.turnRecord().goalHeading, 123.0f);
}

// No current camera state, and no first- or third-person entry either: no
// view at all. The updates go on; the table slot passes on to the update of
// the other states (Session::Update checks which ran), and the player is
// turned from where he stands.
TEST_P(FaultMatrixGameMemoryByHook, CameraWithoutCurrentStateMidConversation_UpdatesPassOnAndTheLookStartsAtThePlayer)
{
    StartPlugin(Ini(/*lockOn=*/true));
    const sim::Vec3 feet{40.0f, -30.0f, 5.0f};
    world.player().position() = feet;
    world.SetCameraPosition({300.0f, -200.0f, 900.0f});
    sim::Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    speaker.AddNode("NPC Neck [Neck]", sim::PointFrom(feet, 0.3, 100.0f));
    Open();
    Frames(8);
    world.ClearCurrentCameraState();
    world.ClearCameraStateEntry(sim::kFirstPersonStateId);
    world.ClearCameraStateEntry(sim::kThirdPersonStateId);
    world.player().heading() = 0.0f;
    world.player().pitch() = 0.0f;
    world.ClearCalls();

    Frame();
    const std::vector<sim::GameCall> headings = world.CallsTo(sim::GameFn::SetHeading);
    ASSERT_EQ(headings.size(), 1u) << "neither view: the player is turned";
    EXPECT_NEAR(headings[0].floatArg, 0.3 / 3.0, 2e-5) << "the look vector must start at the player's feet";
    EXPECT_EQ(world.CallsTo(sim::GameFn::SetPitch).size(), 1u);
    Frames(30);
    EXPECT_NEAR(world.player().heading(), 0.3, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Variant, FaultMatrixGameMemoryByHook, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CallSite" : "TableSlot";
                         });

// --- The camera switched within a turn step --------------------------------------------

// The game may switch the camera in reaction to the step's own set-pitch
// call. On the restricted first-person path the yaw offset is written after
// that call: it must go to the first-person state the step tested, never to
// whatever state is current by then (no state at all, or the third-person
// state, whose field at the same offset is one the game restores the view
// from).
struct SwitchDuringStepCase {
    const char* name;
    void (*switchCamera)();
};

void PrintTo(const SwitchDuringStepCase& c, std::ostream* out) { *out << c.name; }

const SwitchDuringStepCase kSwitchDuringStepCases[] = {
    {"ToThirdPerson", [] { World::Get().SetCurrentCameraState(sim::kThirdPersonStateId); }},
    {"ToNoStateAtAll", [] { World::Get().ClearCurrentCameraState(); }},
};

class FaultMatrixGameMemorySwitch : public FaultMatrix, public ::testing::WithParamInterface<SwitchDuringStepCase> {};

TEST_P(FaultMatrixGameMemorySwitch, CameraSwitchedBySetPitchInARestrictedFirstPersonStep_OffsetGoesToTheTestedState)
{
    StartPlugin(sim::SettingsIni({{"fCameraSpeed", 100}, {"bForceFirstPerson", 0}}));
    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    world.player().stateWord1() = 0x4000;
    world.referenceHeading() = 0.0f;
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kSecondBand), 0.5});
    Open();
    const float thirdPersonField = world.CameraStateFloat(sim::kThirdPersonStateId, sim::gamefield::kFirstPersonYawOffset);
    world.DuringNextSetPitch(GetParam().switchCamera);

    Frame();

    EXPECT_GT(world.firstPersonYawOffset(), 0.0f) << "the step's yaw offset went elsewhere";
    EXPECT_EQ(world.CameraStateFloat(sim::kThirdPersonStateId, sim::gamefield::kFirstPersonYawOffset),
              thirdPersonField);
    // The next updates see the camera as the game left it and go on.
    Frames(3);
}

INSTANTIATE_TEST_SUITE_P(Switch, FaultMatrixGameMemorySwitch, ::testing::ValuesIn(kSwitchDuringStepCases),
                         [](const ::testing::TestParamInfo<SwitchDuringStepCase>& info) {
                             return std::string(info.param.name);
                         });

// --- The console record across two pages ---------------------------------------------------

// The record is found at run time, 0x50 bytes anywhere in the table: it can
// lie across two pages that the game keeps with different protections. Each
// page gets its own back.
TEST(FaultMatrixGameMemoryConsole, RecordAcrossTwoPagesOfDifferentProtection_RewrittenAndEachPageKeepsItsOwn)
{
    sim::Session session(sim::CommandTableKind::TargetAcrossPages);
    const std::uintptr_t secondPage = sim::kTargetRecordPageBoundary;
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(sim::AtOffset(secondPage), 0x1000, PAGE_EXECUTE_READ, &previous));
    ASSERT_EQ(sim::ProtectionAt(secondPage - 1), static_cast<std::uint32_t>(PAGE_READONLY));

    ASSERT_EQ(session.Start(""), "");

    EXPECT_EQ(sim::ProtectionAt(secondPage - 1), static_cast<std::uint32_t>(PAGE_READONLY));
    EXPECT_EQ(sim::ProtectionAt(secondPage), static_cast<std::uint32_t>(PAGE_EXECUTE_READ));
    EXPECT_STREQ(sim::TargetCommandRecord().longName, "SetClvVariable");
    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog());
    ASSERT_EQ(sim::EnterCommand("fCameraSpeed", 900), 1);
    EXPECT_EQ(sim::PrintedTexts(), std::vector<std::string>{"> set Settings::fCameraSpeed = 900"});
}

// --- Angles that are not numbers ----------------------------------------------------

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kFirstPerson = sim::kFirstPersonStateId;
constexpr std::uint32_t kThirdPerson = sim::kThirdPersonStateId;
const sim::Vec3 kEye = sim::Scene{}.eye;

// Garbage in one of the values a turn step reads: the look-at point (the
// speaker's node, or its position and bounding box), the camera's position,
// the player's angles, and on the restricted path (player state word 1 with
// a bit of 0x3C000) the camera's reference heading and the view's offsets.
struct NonFiniteCase {
    const char* name;
    std::uint32_t view;
    std::uint32_t stateWord1;
    void (*arrange)(World& world, const sim::Ref& speaker);
};

void PrintTo(const NonFiniteCase& c, std::ostream* out) { *out << c.name; }

// The neck 0.3 to the right of the eye, 100 ahead and 30 below.
void AddNeck(const sim::Ref& speaker) { speaker.AddNode("NPC Neck [Neck]", sim::PointFrom(kEye, 0.3, 100.0f, -30.0f)); }

const NonFiniteCase kNonFiniteCases[] = {
    {"NodeNaN", kThirdPerson, 0,
     [](World&, const sim::Ref& s) { s.AddNode("NPC Neck [Neck]", {kNaN, 100.0f, 70.0f}); }},
    {"NodeInfinite", kFirstPerson, 0,
     [](World&, const sim::Ref& s) { s.AddNode("NPC Neck [Neck]", {0.0f, 100.0f, kInfinity}); }},
    {"PositionNaNWithoutNode", kThirdPerson, 0, [](World&, const sim::Ref& s) { s.position().y = kNaN; }},
    {"BoundingBoxInfiniteWithoutNode", kFirstPerson, 0,
     [](World&, const sim::Ref& s) { s.SetBoundingBox({-20.0f, -20.0f, 0.0f}, {20.0f, 20.0f, kInfinity}); }},
    {"CameraPositionNaN", kFirstPerson, 0,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.SetCameraPosition({kNaN, 0.0f, 100.0f}); }},
    {"PlayerHeadingNaN", kThirdPerson, 0, [](World& w, const sim::Ref& s) { AddNeck(s); w.player().heading() = kNaN; }},
    {"PlayerPitchMinusInfinite", kFirstPerson, 0,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.player().pitch() = -kInfinity; }},
    {"RestrictedFirstPersonReferenceHeadingNaN", kFirstPerson, 0x4000,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.referenceHeading() = kNaN; }},
    {"RestrictedFirstPersonYawOffsetInfinite", kFirstPerson, 0x8000,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.firstPersonYawOffset() = kInfinity; }},
    {"RestrictedThirdPersonReferenceHeadingInfinite", kThirdPerson, 0x10000,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.referenceHeading() = kInfinity; }},
    {"RestrictedThirdPersonYawOffsetNaN", kThirdPerson, 0x20000,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.thirdPersonYawOffset() = kNaN; }},
    {"RestrictedThirdPersonPitchOffsetMinusInfinite", kThirdPerson, 0x4000,
     [](World& w, const sim::Ref& s) { AddNeck(s); w.thirdPersonPitchOffset() = -kInfinity; }},
};

// Bit patterns, so that a NaN compares equal to itself.
template <typename T>
std::vector<unsigned char> BitsOf(const T& value)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    return std::vector<unsigned char>(bytes, bytes + sizeof value);
}

class FaultMatrixGarbageInGameMemory : public FaultMatrix, public ::testing::WithParamInterface<NonFiniteCase> {
protected:
    // What a turn step may write besides calling the game: the first-person
    // turn record (flag included) and the three view offsets.
    std::vector<unsigned char> WritableState() const
    {
        std::vector<unsigned char> bits = BitsOf(world.turnRecord());
        for (float* offset :
             {&world.firstPersonYawOffset(), &world.thirdPersonYawOffset(), &world.thirdPersonPitchOffset()}) {
            const std::vector<unsigned char> more = BitsOf(*offset);
            bits.insert(bits.end(), more.begin(), more.end());
        }
        return bits;
    }

    std::size_t LookAtComputations() const { return world.CallsTo(sim::GameFn::MakeFixedString).size(); }
};

// Without bLockOn the step's result ends the turning: a step that found
// garbage must answer 0, not NaN, or the camera would go on asking forever.
TEST_P(FaultMatrixGarbageInGameMemory, NonFiniteTurnInput_TurnStepWritesNothingAndTheTurningEnds)
{
    const NonFiniteCase& c = GetParam();
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nbLockOn=0\r\nbForceFirstPerson=0\r\n");
    world.SetCurrentCameraState(c.view);
    world.player().stateWord1() = c.stateWord1;
    world.player().heading() = 0.05f;
    world.player().pitch() = 0.02f;
    world.referenceHeading() = 0.1f;
    world.firstPersonYawOffset() = 0.2f;
    world.thirdPersonYawOffset() = 0.3f;
    world.thirdPersonPitchOffset() = 0.4f;
    world.turnRecord() = sim::FirstPersonTurnRecord{7, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 8, 0x5A, {1, 2, 3}};
    const sim::Ref speaker = sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    c.arrange(world, speaker);
    const std::vector<unsigned char> before = WritableState();
    Open();
    world.ClearCalls();

    Frames(6);  // the blend of fCameraSpeed 100, a turn step riding on each frame
    EXPECT_EQ(LookAtComputations(), 6u) << "the turn step did not run on every frame of the blend";
    EXPECT_TRUE(world.CallsTo(sim::GameFn::SetHeading).empty());
    EXPECT_TRUE(world.CallsTo(sim::GameFn::SetPitch).empty());
    EXPECT_EQ(WritableState(), before) << "the turn record or a view offset was written";
    Frames(3);
    EXPECT_EQ(LookAtComputations(), 6u) << "the turning went on after the blend";
}

INSTANTIATE_TEST_SUITE_P(Input, FaultMatrixGarbageInGameMemory, ::testing::ValuesIn(kNonFiniteCases),
                         [](const ::testing::TestParamInfo<NonFiniteCase>& info) {
                             return std::string(info.param.name);
                         });

// --- The platform refuses ------------------------------------------------------------

std::vector<unsigned char> GameBytes(std::uintptr_t offset, std::size_t count)
{
    const unsigned char* at = sim::AtOffset(offset);
    return std::vector<unsigned char>(at, at + count);
}

std::uintptr_t SlotOffset(std::uintptr_t table) { return table + sizeof(void*) * sim::gameslot::kCameraStateUpdate; }

// Loads the plugin, lets `redirect` rewrite its imports, then runs Query and
// Load; Load's answer.
template <typename Redirect>
bool LoadWithImports(sim::Host& host, const std::string& ini, Redirect redirect)
{
    host.WriteIni(ini);
    if (!host.Load()) {
        ADD_FAILURE() << "LoadLibrary error " << host.LoadError();
        return false;
    }
    redirect(host.Module());
    EXPECT_TRUE(host.Query());
    return host.LoadPlugin();
}

using VirtualProtectFn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);
VirtualProtectFn realVirtualProtect = nullptr;
std::uintptr_t protectionRefusedAt = 0;
int protectionRefusals = 0;

constexpr DWORD kProtectionRefusal = ERROR_INVALID_ADDRESS;  // 0x1E7

BOOL WINAPI RefusingVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
{
    if (reinterpret_cast<std::uintptr_t>(address) == protectionRefusedAt) {
        ++protectionRefusals;
        SetLastError(kProtectionRefusal);
        return FALSE;
    }
    return realVirtualProtect(address, size, protection, previous);
}

struct ProtectionCase {
    const char* name;
    bool legacyHook;
    std::uintptr_t offset;  // where VirtualProtect is refused
    std::size_t size;
    const char* what;
    std::vector<std::string> logBefore;  // after "Load"
    const char* logAfter;                // null: nothing
    void (*otherPluginFirst)() = nullptr;  // what another plugin patched before Calveth loaded
};

void PrintTo(const ProtectionCase& c, std::ostream* out) { *out << c.name; }

const char kJump5Failed[] = "Assertion failed in BranchTrampoline (242): result";
const char kJump6Failed[] = "Assertion failed in BranchTrampoline (174): result";
const char kSlotWhat[] = "slot 3 of a camera-state table";

const ProtectionCase kProtectionCases[] = {
    {"CallSite", true, sim::gameoffset::kCameraUpdateCallSite, 5, "the 5-byte call", {}, kJump5Failed},
    {"LookSite", true, sim::gameoffset::kLookFlagSite, 6, "the 6-byte call", {"Legacy Hook is used"}, kJump6Failed},
    {"FirstPersonTableSlot", false, SlotOffset(sim::gameoffset::kCameraStateTableA), 8, kSlotWhat, {}, nullptr},
    {"OtherTableSlot", false, SlotOffset(sim::gameoffset::kCameraStateTableB), 8, kSlotWhat, {}, nullptr},
    {"LookSiteWithTableSlots", false, sim::gameoffset::kLookFlagSite, 6, "the 6-byte call",
     {"Legacy Hook is not used"}, kJump6Failed},
    // Another plugin's hook is called in turn only once Calveth's own is in
    // place: no line may say so when it is not.
    {"CallSiteRedirectedByAnotherPlugin", true, sim::gameoffset::kCameraUpdateCallSite, 5, "the 5-byte call", {},
     kJump5Failed, [] { sim::OtherPlugin::Get().RedirectCameraUpdateCall(sim::OtherPlugin::Place::ImageSpareRoom); }},
    {"OtherTableSlotWithTheFirstReplacedByAnotherPlugin", false, SlotOffset(sim::gameoffset::kCameraStateTableB), 8,
     kSlotWhat, {}, nullptr,
     [] {
         sim::OtherPlugin::Get().ReplaceCameraStateUpdateSlot(sim::gameoffset::kCameraStateTableA,
                                                              sim::OtherPlugin::Place::BlockNearImage);
     }},
};

class FaultMatrixPlatformProtection : public FaultMatrix, public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(FaultMatrixPlatformProtection, VirtualProtectRefused_LoadFailsWithOneLineAndNothingWrittenThere)
{
    const ProtectionCase& c = GetParam();
    if (c.otherPluginFirst != nullptr) c.otherPluginFirst();
    protectionRefusedAt = sim::ImageBase() + c.offset;
    const std::vector<unsigned char> original = GameBytes(c.offset, c.size);

    const bool loaded = LoadWithImports(host, sim::SettingsIni({{"bLegacyHook", c.legacyHook}}), [](HMODULE plugin) {
        realVirtualProtect = reinterpret_cast<VirtualProtectFn>(sim::RedirectImport(
            plugin, "KERNEL32.dll", "VirtualProtect", reinterpret_cast<const void*>(&RefusingVirtualProtect)));
        ASSERT_NE(realVirtualProtect, nullptr);
    });

    EXPECT_FALSE(loaded);
    EXPECT_EQ(protectionRefusals, 1);
    EXPECT_EQ(GameBytes(c.offset, c.size), original);
    char refused[160];
    std::snprintf(refused, sizeof refused, "couldn't write %s at game offset 0x%llX: VirtualProtect failed (%08lX)",
                  c.what, static_cast<unsigned long long>(c.offset), static_cast<unsigned long>(kProtectionRefusal));
    std::vector<std::string> expected = {"Load"};
    expected.insert(expected.end(), c.logBefore.begin(), c.logBefore.end());
    expected.push_back(refused);
    if (c.logAfter != nullptr) expected.push_back(c.logAfter);
    EXPECT_EQ(sim::ReadLogLines(), expected);
    EXPECT_TRUE(host.Registrations().empty());
    // Whatever was patched before the refusal still gives the game its
    // update: through Calveth's stub once the call site was written, else
    // as the game's code (or the other plugin) calls it.
    const bool callSiteWritten = c.legacyHook && c.offset != sim::gameoffset::kCameraUpdateCallSite;
    session.SetCallSiteCallee(callSiteWritten ? sim::CalleeGets::GameRdiAndFalse : sim::CalleeGets::WhatTheSiteLoaded);
    Frames(3);
}

INSTANTIATE_TEST_SUITE_P(Place, FaultMatrixPlatformProtection, ::testing::ValuesIn(kProtectionCases),
                         [](const ::testing::TestParamInfo<ProtectionCase>& info) {
                             return std::string(info.param.name);
                         });

// The stub generator keeps its label bookkeeping on the heap: out of memory
// there, it throws. The first allocation of the plugin after a point of Load
// fails (operator new then throws std::bad_alloc); the point is chosen by
// what the plugin has just done through its imports. Only that one fails:
// with every allocation failing the throw itself cannot finish (the C++
// runtime's emergency exception pool takes a lock whose first use allocates).
using MallocFn = void*(__cdecl*)(std::size_t);
MallocFn realMalloc = nullptr;
using ProfileStringFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, LPWSTR, DWORD, LPCWSTR);
ProfileStringFn realGetPrivateProfileString = nullptr;
using FlushFn = BOOL(WINAPI*)(HANDLE, LPCVOID, SIZE_T);
FlushFn realFlushInstructionCache = nullptr;

enum class FailAfter {
    SettingsRead,      // bLegacyHook, which picks the hook, has been read
    CallSiteWritten,   // the camera-update call site has been patched
};
FailAfter failAfter = FailAfter::SettingsRead;
bool nextAllocationFails = false;
int failedAllocations = 0;

void* __cdecl FailingMalloc(std::size_t size)
{
    if (nextAllocationFails) {
        nextAllocationFails = false;
        ++failedAllocations;
        errno = ENOMEM;
        return nullptr;
    }
    return realMalloc(size);
}

DWORD WINAPI WatchedGetPrivateProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR text,
                                            DWORD size, LPCWSTR path)
{
    const DWORD length = realGetPrivateProfileString(section, key, defaultText, text, size, path);
    if (failAfter == FailAfter::SettingsRead && key != nullptr && std::wcscmp(key, L"bLegacyHook") == 0) {
        nextAllocationFails = true;
    }
    return length;
}

BOOL WINAPI WatchedFlushInstructionCache(HANDLE process, LPCVOID address, SIZE_T size)
{
    const BOOL result = realFlushInstructionCache(process, address, size);
    if (failAfter == FailAfter::CallSiteWritten && address == sim::AtOffset(sim::gameoffset::kCameraUpdateCallSite)) {
        nextAllocationFails = true;
    }
    return result;
}

template <typename Fn, typename Replacement>
void Redirect(HMODULE plugin, const char* dll, const char* name, Fn* original, Replacement replacement)
{
    *original = reinterpret_cast<Fn>(sim::RedirectImport(plugin, dll, name, reinterpret_cast<const void*>(replacement)));
    ASSERT_NE(*original, nullptr) << name;
}

struct StubCase {
    const char* name;
    bool legacyHook;
    FailAfter failAfter;
    std::vector<std::string> log;
    bool callSitePatched;
};

void PrintTo(const StubCase& c, std::ostream* out) { *out << c.name; }

const StubCase kStubCases[] = {
    {"CameraMoveStub", true, FailAfter::SettingsRead, {"Load", "couldn't generate the camera-move stub: std::bad_alloc"},
     false},
    {"LookStub", true, FailAfter::CallSiteWritten,
     {"Load", "Legacy Hook is used", "couldn't generate the look stub: std::bad_alloc"}, true},
    {"LookStubWithTableSlots", false, FailAfter::SettingsRead,
     {"Load", "Legacy Hook is not used", "couldn't generate the look stub: std::bad_alloc"}, false},
};

class FaultMatrixPlatformStubs : public FaultMatrix, public ::testing::WithParamInterface<StubCase> {};

TEST_P(FaultMatrixPlatformStubs, AllocationFailsDuringStubGeneration_LoadFailsNamingTheStub)
{
    const StubCase& c = GetParam();
    failAfter = c.failAfter;
    const std::vector<unsigned char> callSite = sim::CallSiteBytes();
    const std::vector<unsigned char> lookSite = sim::LookSiteBytes();

    const bool loaded = LoadWithImports(host, sim::SettingsIni({{"bLegacyHook", c.legacyHook}}), [](HMODULE plugin) {
        Redirect(plugin, "msvcrt.dll", "malloc", &realMalloc, &FailingMalloc);
        Redirect(plugin, "KERNEL32.dll", "GetPrivateProfileStringW", &realGetPrivateProfileString,
                 &WatchedGetPrivateProfileString);
        Redirect(plugin, "KERNEL32.dll", "FlushInstructionCache", &realFlushInstructionCache,
                 &WatchedFlushInstructionCache);
    });

    EXPECT_FALSE(loaded);
    EXPECT_EQ(failedAllocations, 1) << "Load never got to the point where an allocation fails";
    EXPECT_EQ(sim::ReadLogLines(), c.log);
    EXPECT_EQ(sim::LookSiteBytes(), lookSite) << "the look site was patched";
    EXPECT_EQ(sim::CallSiteBytes() != callSite, c.callSitePatched);
    EXPECT_TRUE(host.Registrations().empty());
    session.SetCallSiteCallee(c.callSitePatched ? sim::CalleeGets::GameRdiAndFalse
                                                : sim::CalleeGets::WhatTheSiteLoaded);
    Frames(3);
}

INSTANTIATE_TEST_SUITE_P(Stub, FaultMatrixPlatformStubs, ::testing::ValuesIn(kStubCases),
                         [](const ::testing::TestParamInfo<StubCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

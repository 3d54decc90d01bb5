// Soak: many conversations in one game process, with varied distances,
// bearings, races, camera states and settings, and the interleavings a
// player produces (a close during the blend, a reopen before the blend back
// ends, the FOV-reset menu mid-conversation, console changes mid-
// conversation). After every close and its blend the FOV values must be the
// game's defaults exactly and the camera must be back in the view it started
// in; memory and handles must stay flat from the early conversations to the
// last.
//
// ctest runs a short soak; scripts/soak.sh runs the long one by setting
// CALVETH_SOAK_CONVERSATIONS (and optionally CALVETH_SOAK_SEED).
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "simgame/sim_session.h"

namespace {

using sim::World;

constexpr int kShortSoakConversations = 300;
constexpr unsigned kDefaultSeed = 20240611;
constexpr std::uint32_t kPrimaryHandle = sim::kSpeakerHandle;
constexpr std::uint32_t kSecondaryHandle = 0x2002;
constexpr int kMinFramesPerConversation = 100;
// Memory is sampled once the process has settled (allocator pools, file
// caches of the first INI writes) and again after the last conversation.
constexpr int kSettledAfterConversations = 1000;
// "Flat": what the process may gain between the two samples without anything
// growing per conversation — a few pages of allocator and file-cache slack.
constexpr long long kMemorySlackBytes = 512 * 1024;
constexpr long long kHandleSlack = 0;

int EnvironmentInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

struct RaceNode {
    std::uint32_t raceId;
    const char* node;
};

// Races the look-at point is chosen by; the last has no row of its own.
const RaceNode kRaces[] = {
    {0x00013492, "NPC NeckHub"},        {0x000264EF, "Neck"},
    {0x0004FBF5, "Canine_Neck2"},       {0x00059255, "Mammoth Neck"},
    {0x00043592, "DragPriestNPC Neck [Neck]"}, {0x0401DCBC, "NPC COM [COM ]"},
    {sim::kUnlistedRaceId, "NPC Neck [Neck]"},
};

// What the test knows of the plugin's settings: it changes them only through
// the console command, so it can follow them.
struct KnownSettings {
    int cameraSpeed = 700;
    bool lockOn = true;
    bool forceFirstPerson = true;
};

int BlendFrames(int cameraSpeed)
{
    const int frames = cameraSpeed * 60 / 1000;
    return frames < 1 ? 1 : frames;
}

struct ProcessUsage {
    long long privateBytes;
    long long handles;
};

// Windows reports a process's private commit both as PrivateUsage and as
// PagefileUsage; Wine 8 leaves PrivateUsage at 0 but fills PagefileUsage.
long long PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    return static_cast<long long>(std::max(memory.PrivateUsage, memory.PagefileUsage));
}

// The system handle table's layout (information class 16).
struct SystemHandleEntry {
    ULONG ownerProcessId;
    BYTE objectType;
    BYTE flags;
    USHORT handleValue;
    PVOID object;
    ULONG access;
};
struct SystemHandleTable {
    ULONG count;
    SystemHandleEntry entries[1];
};

long long HandlesInSystemTable()
{
    using QueryFn = LONG(NTAPI*)(ULONG, PVOID, ULONG, PULONG);
    const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    constexpr ULONG kSystemHandleInformation = 16;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 20);
    ULONG length = 0;
    LONG status = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length)) ==
           kInfoLengthMismatch) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0) return -1;
    const auto* table = reinterpret_cast<const SystemHandleTable*>(buffer.data());
    long long own = 0;
    for (ULONG i = 0; i < table->count; ++i) {
        if (table->entries[i].ownerProcessId == GetCurrentProcessId()) ++own;
    }
    return own;
}

// GetProcessHandleCount answers 0 under Wine 8; the system handle table
// still lists the process's handles there.
long long HandleCount()
{
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) return handles;
    return HandlesInSystemTable();
}

ProcessUsage MeasureProcess()
{
    return ProcessUsage{PrivateBytes(), HandleCount()};
}

// How often each interleaving came up, to show the run covered them.
struct Tally {
    int endings[3] = {};
    int fovResets = 0;
    int otherMenus = 0;
    int consoleChanges = 0;
    int thirdPersonStarts = 0;
};

// The interleavings of one conversation's close.
enum class Ending {
    CloseAfterTheBlend,
    CloseDuringTheBlend,
    ReopenBeforeTheBlendBackEnds,
};

class SoakRun {
public:
    SoakRun(bool legacyHook, unsigned seed) : m_legacyHook(legacyHook), m_random(seed) {}

    void Start(sim::Session& session)
    {
        m_session = &session;
        World::Get().SetRecording(false);
        session.SetFirstPersonController(true);
        ASSERT_EQ(session.Start(sim::SettingsIni({{"bLegacyHook", m_legacyHook}})), "");
    }

    // One conversation from set-up to the end of the blend back; returns a
    // description of what failed, empty when it held.
    std::string Converse(int index)
    {
        m_failure.clear();
        SetUpScene();
        const std::uint32_t startState = m_startState;
        const Ending ending = static_cast<Ending>(Pick(0, 2));
        m_tally.endings[static_cast<int>(ending)] += 1;
        if (startState == sim::kThirdPersonStateId) m_tally.thirdPersonStarts += 1;

        Open();
        RunFrames(FramesBeforeClose(ending));
        if (ending == Ending::ReopenBeforeTheBlendBackEnds) {
            Close();
            // The speed's floor of 100 keeps every blend at 6 frames or more.
            RunFrames(Pick(1, BlendFrames(m_settings.cameraSpeed) - 1));
            Open();
            RunFrames(Pick(1, 60));
        }
        Close();
        const int blendBack = BlendFrames(m_settings.cameraSpeed);
        RunFrames(std::max(blendBack, kMinFramesPerConversation - m_framesThisConversation));
        CheckRestored(startState, index, "after the blend back");
        RunFrames(3);
        CheckRestored(startState, index, "three frames later");
        sim::ClearPrintedLines();
        return m_failure;
    }

    int frames() const { return m_totalFrames; }
    const Tally& tally() const { return m_tally; }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    float PickFloat(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }

    void SetUpScene()
    {
        m_framesThisConversation = 0;
        m_startState = Chance(50) ? sim::kThirdPersonStateId : sim::kFirstPersonStateId;
        sim::Scene scene;
        scene.eye = {PickFloat(-5.0f, 5.0f), PickFloat(-5.0f, 5.0f), PickFloat(90.0f, 130.0f)};
        scene.cameraState = m_startState;
        scene.playerPosition = {PickFloat(-500.0f, 500.0f), PickFloat(-500.0f, 500.0f), PickFloat(-50.0f, 50.0f)};
        scene.playerHeading = PickFloat(0.0f, 6.2831855f);
        scene.playerPitch = PickFloat(-1.0f, 1.0f);
        sim::ResetScene(scene);

        World& world = World::Get();
        // Game defaults that are not whole numbers, so "exactly" means exactly.
        world.defaultFov1() = PickFloat(55.0f, 95.0f);
        world.defaultFov2() = PickFloat(55.0f, 95.0f);
        world.fov1() = PickFloat(40.0f, 100.0f);
        world.fov2() = PickFloat(40.0f, 100.0f);
        world.player().stateWord1() = Chance(20) ? 0x4000u << Pick(0, 3) : 0u;
        const std::uint32_t viewFields[] = {0x00, 0x20, 0x60, 0xE0};
        world.player().stateWord2() = viewFields[Pick(0, 3)];
        SetUpSpeaker(world);
    }

    void SetUpSpeaker(World& world)
    {
        sim::SpeakerPlacement placement;
        placement.distance = PickFloat(5.0f, 300.0f);
        placement.bearing = PickFloat(-3.1415927f, 3.1415927f);
        placement.rise = PickFloat(-40.0f, 40.0f);
        const RaceNode& race = kRaces[Pick(0, static_cast<int>(std::size(kRaces)) - 1)];
        placement.raceId = race.raceId;
        if (Chance(70)) {
            placement.node = race.node;
            placement.nodeHeight = PickFloat(50.0f, 150.0f);
        }
        // The speaker comes through the primary handle, or the secondary one
        // when the primary is empty, invalid or unresolved.
        const int route = Pick(0, 3);
        const sim::Ref speaker = sim::PlaceSpeaker(placement, route == 0 ? kPrimaryHandle : kSecondaryHandle);
        const std::uint32_t primaries[] = {kPrimaryHandle, 0, world.invalidHandle(), 0x7777};
        world.SetSpeakerHandles(primaries[route], route == 0 ? world.invalidHandle() : kSecondaryHandle);
        if (Chance(5)) speaker.SetModelLoaded(false);
        if (Chance(5)) speaker.RemoveRace();
    }

    int FramesBeforeClose(Ending ending)
    {
        const int blend = BlendFrames(m_settings.cameraSpeed);
        if (ending == Ending::CloseDuringTheBlend) return Pick(0, blend - 1);
        return Pick(blend, blend + 120);
    }

    // A stretch of camera updates with the occasional other event in it.
    void RunFrames(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (Chance(1)) {
                SendMenu(World::Get().fovResetMenuName(), Chance(70));
                m_tally.fovResets += 1;
            }
            if (Chance(1)) {
                SendMenu(World::Get().otherMenuName(), Chance(50));
                m_tally.otherMenus += 1;
            }
            if (Chance(1)) {
                ChangeASetting();
                m_tally.consoleChanges += 1;
            }
            Frame();
        }
    }

    void Frame()
    {
        const sim::UpdateReport report = m_session->Update();
        if (!report.problem.empty()) Fail(report.problem);
        ++m_totalFrames;
        ++m_framesThisConversation;
    }

    void ChangeASetting()
    {
        switch (Pick(0, 3)) {
        case 0:
            m_settings.cameraSpeed = Pick(100, 1500);
            Console("fCameraSpeed", m_settings.cameraSpeed);
            break;
        case 1:
            m_settings.lockOn = Chance(50);
            Console("bLockOn", m_settings.lockOn ? 1 : 0);
            break;
        case 2:
            m_settings.forceFirstPerson = Chance(70);
            Console("bForceFirstPerson", m_settings.forceFirstPerson ? 1 : 0);
            break;
        default: {
            const char* const keys[] = {"f1stFOV", "f2ndFOV", "f3rdFOV", "f4thFOV", "f5thFOV", "f6thFOV"};
            Console(keys[Pick(0, 5)], Pick(20, 110));
            break;
        }
        }
    }

    void Console(const char* key, int value)
    {
        if (sim::EnterCommand(key, value) != 1) Fail("the console handler did not return true");
    }

    void SendMenu(const char* name, bool opening)
    {
        if (sim::SendMenuEvent(name, opening) != 0) Fail("a menu event was not answered with 0");
    }

    void Open() { SendMenu(World::Get().dialogueMenuName(), true); }
    void Close() { SendMenu(World::Get().dialogueMenuName(), false); }

    void CheckRestored(std::uint32_t startState, int index, const char* when)
    {
        World& world = World::Get();
        char text[256];
        if (world.fov1() != world.defaultFov1() || world.fov2() != world.defaultFov2()) {
            std::snprintf(text, sizeof text, "conversation %d, %s: FOV %.9g/%.9g, defaults %.9g/%.9g", index, when,
                          world.fov1(), world.fov2(), world.defaultFov1(), world.defaultFov2());
            Fail(text);
        }
        if (world.currentCameraState() != world.cameraState(startState)) {
            std::snprintf(text, sizeof text, "conversation %d, %s: began in camera state %u, ended elsewhere", index,
                          when, static_cast<unsigned>(startState));
            Fail(text);
        }
    }

    void Fail(const std::string& what)
    {
        if (m_failure.empty()) m_failure = what;
    }

    const bool m_legacyHook;
    std::mt19937 m_random;
    KnownSettings m_settings;
    sim::Session* m_session = nullptr;
    std::uint32_t m_startState = sim::kThirdPersonStateId;
    int m_totalFrames = 0;
    int m_framesThisConversation = 0;
    std::string m_failure;
    Tally m_tally;
};

class Soak : public ::testing::TestWithParam<bool> {};

TEST_P(Soak, EveryConversationEndsAtTheDefaultFovInItsStartingViewWithFlatMemoryAndHandles)
{
    const int conversations = EnvironmentInt("CALVETH_SOAK_CONVERSATIONS", kShortSoakConversations);
    const unsigned seed = static_cast<unsigned>(EnvironmentInt("CALVETH_SOAK_SEED", static_cast<int>(kDefaultSeed)));
    const int settledAt = std::min(kSettledAfterConversations, conversations / 3);
    sim::Session session;
    SoakRun run(GetParam(), seed);
    run.Start(session);
    ASSERT_FALSE(HasFatalFailure());

    ProcessUsage settled{};
    for (int index = 1; index <= conversations; ++index) {
        const std::string failure = run.Converse(index);
        ASSERT_EQ(failure, "") << "seed " << seed;
        if (index == settledAt) settled = MeasureProcess();
    }
    const ProcessUsage last = MeasureProcess();
    ASSERT_GT(settled.privateBytes, 0) << "the platform reports no private memory";
    ASSERT_GT(settled.handles, 0) << "the platform reports no handles";

    const Tally& tally = run.tally();
    std::printf("soak: conversations=%d frames=%d seed=%u third_person_starts=%d closes_after_blend=%d "
                "closes_during_blend=%d reopens_during_blend_back=%d fov_reset_menus=%d other_menus=%d "
                "console_changes=%d\n",
                conversations, run.frames(), seed, tally.thirdPersonStarts, tally.endings[0], tally.endings[1],
                tally.endings[2], tally.fovResets, tally.otherMenus, tally.consoleChanges);
    std::printf("soak: private_bytes %lld -> %lld, handles %lld -> %lld (after conversation %d -> after the last)\n",
                settled.privateBytes, last.privateBytes, settled.handles, last.handles, settledAt);
    EXPECT_GE(run.frames(), conversations * kMinFramesPerConversation);
    EXPECT_LE(last.privateBytes - settled.privateBytes, kMemorySlackBytes)
        << "private memory grew from conversation " << settledAt << " to " << conversations;
    EXPECT_LE(last.handles - settled.handles, kHandleSlack)
        << "handles grew from conversation " << settledAt << " to " << conversations;
}

INSTANTIATE_TEST_SUITE_P(HookVariant, Soak, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CallSite" : "TableSlot";
                         });

}  // namespace

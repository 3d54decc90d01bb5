// Fault and bad-input matrix: the plugin in the simulated game under broken
// settings files, an unusable log, game objects missing at the moment they
// are used, and garbage from the console. Each test is one case; its name
// says the case and the outcome expected of it (the designed one, or the
// sound one where the design leaves it open). scripts/fault-matrix.sh
// runs every case in its own process and prints the table.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

using sim::World;

// Frames to watch a blend for; a longer blend counts as still running.
constexpr int kBlendWatchFrames = 400;
constexpr int kStillBlending = -1;

// A first-person speaker 30 units away falls in the nearest band (f1stFOV).
constexpr sim::Vec3 kNearSpeaker{0.0f, 30.0f, 0.0f};

std::string Utf16LeWithBom(const std::string& ascii)
{
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// What a dialogue did to the FOV: how many camera updates its blend took
// (kStillBlending when longer than the watch), and where it ended.
struct BlendSeen {
    int frames;
    float fov1;
    bool firstPerson;
};

// Everything the process printed on standard output between construction
// and Text(); the plugin shares the C runtime's stdout with the test.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = _dup(1);
        m_file = std::tmpfile();
        _dup2(_fileno(m_file), 1);
    }
    ~StdoutCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::vector<std::string> Lines()
    {
        Restore();
        std::rewind(m_file);
        std::vector<std::string> lines;
        char line[1024];
        while (std::fgets(line, sizeof line, m_file) != nullptr) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            lines.push_back(text);
        }
        return lines;
    }

private:
    void Restore()
    {
        if (m_saved < 0) return;
        std::fflush(stdout);
        _dup2(m_saved, 1);
        _close(m_saved);
        m_saved = -1;
    }

    int m_saved = -1;
    std::FILE* m_file = nullptr;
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

// --- INI file ------------------------------------------------------------------

using FaultMatrixIni = FaultMatrix;

TEST_F(FaultMatrixIni, NonNumericValues_ReadAsZeroWithTheSpeedRaisedTo100)
{
    StartPlugin("[Settings]\r\nbLockOn=yes\r\nfCameraSpeed=fast\r\nf1stFOV=wide\r\n");

    EXPECT_EQ(LookFlagAfterStoringOne(), 1) << "bLockOn=yes reads as 0";
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_TRUE(blend.firstPerson);
    EXPECT_EQ(blend.frames, 6) << "fCameraSpeed=fast reads as 0, raised to 100";
    EXPECT_EQ(blend.fov1, 0.0f) << "f1stFOV=wide reads as 0";
}

TEST_F(FaultMatrixIni, NegativeFov_ReadAsUnsignedAndBlendedTo4294967296)
{
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=-5\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, static_cast<float>(4294967291u));
}

TEST_F(FaultMatrixIni, NegativeSpeed_CountsAsBelowTheFloor)
{
    // -700 reads as 4294966596 (the top bit set): taken as written, a blend
    // of 257698037 frames that never visibly moves. It counts as the floor.
    StartPlugin("[Settings]\r\nfCameraSpeed=-700\r\nbLockOn=1\r\nf1stFOV=45\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 45.0f);
    EXPECT_TRUE(std::isfinite(world.player().heading()));
    EXPECT_TRUE(std::isfinite(world.turnRecord().goalHeading));
}

TEST_F(FaultMatrixIni, HugeValues_KeepTheirLow32Bits)
{
    // 99999999999 = 23 * 2^32 + 1215752191.
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=99999999999\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, static_cast<float>(1215752191u));
}

TEST_F(FaultMatrixIni, EmptyValues_TakeTheDefaults)
{
    StartPlugin("[Settings]\r\nbLockOn=\r\nbForceFirstPerson=\r\nfCameraSpeed=\r\nf1stFOV=\r\n");

    EXPECT_EQ(LookFlagAfterStoringOne(), 0) << "bLockOn defaults to 1";
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_TRUE(blend.firstPerson);
    EXPECT_EQ(blend.frames, 42);
    EXPECT_EQ(blend.fov1, 65.0f);
}

TEST_F(FaultMatrixIni, MissingSection_AllDefaults)
{
    StartPlugin("[Setting]\r\nfCameraSpeed=100\r\nf1stFOV=20\r\nbLockOn=0\r\n");

    EXPECT_EQ(LookFlagAfterStoringOne(), 0);
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 42);
    EXPECT_EQ(blend.fov1, 65.0f);
}

TEST_F(FaultMatrixIni, DuplicateKeys_FirstValueCounts)
{
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=20\r\nfCameraSpeed=1000\r\nf1stFOV=90\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 20.0f);
}

TEST_F(FaultMatrixIni, Utf16FileWithByteOrderMark_ReadAndWrittenBackAsUtf16)
{
    StartPlugin(Utf16LeWithBom("[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=20\r\n"));

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 20.0f);

    EXPECT_EQ(sim::EnterCommand("f2ndFOV", 33), 1);
    const std::string file = host.ReadIni();
    EXPECT_EQ(file.compare(0, 2, "\xFF\xFE"), 0) << "the file lost its byte order mark";
    EXPECT_NE(file.find(Utf16LeWithBom("f2ndFOV=33.000000").substr(2)), std::string::npos);
    EXPECT_NE(file.find(Utf16LeWithBom("f1stFOV=20").substr(2)), std::string::npos);
}

TEST_F(FaultMatrixIni, OneMegabyteFile_KeysAfterTheBulkAreReadAndAChangeKeepsTheRest)
{
    std::string text = "[Padding]\r\n";
    for (int line = 0; text.size() < (1u << 20); ++line) {
        text += "key" + std::to_string(line) + "=filler text that only makes the file large\r\n";
    }
    const std::size_t bulk = text.size();
    text += "[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=20\r\n";
    StartPlugin(text);

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 20.0f);

    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 900), 1);
    const std::string file = host.ReadIni();
    EXPECT_GE(file.size(), bulk);
    EXPECT_NE(file.find("key1000=filler text"), std::string::npos);
    EXPECT_NE(file.find("fCameraSpeed=900.000000"), std::string::npos);
}

// Whether this process may write a file marked read-only: root under Wine
// may (its file-permission override), an ordinary user may not.
bool PlatformWritesReadOnlyFiles(const std::wstring& folder)
{
    const std::wstring probe = folder + L"\\read-only-probe";
    HANDLE created = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(created);
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE opened = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = opened != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(opened);
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(probe.c_str());
    return writable;
}

// Gives the INI its write permission back however the test ends, so the
// next run can empty the work folder.
class ReadOnlyIni {
public:
    explicit ReadOnlyIni(std::wstring path) : m_path(std::move(path))
    {
        SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnlyIni() { SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL); }
    ReadOnlyIni(const ReadOnlyIni&) = delete;
    ReadOnlyIni& operator=(const ReadOnlyIni&) = delete;

private:
    std::wstring m_path;
};

TEST_F(FaultMatrixIni, ReadOnlyFile_ConsoleChangeTakesEffectInMemoryAndTheFileStaysUnchanged)
{
    const std::string original = "[Settings]\r\nfCameraSpeed=100\r\n";
    host.WriteIni(original);
    ReadOnlyIni readOnly(host.IniPath());
    ASSERT_TRUE(host.Start());
    Listen();

    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 1000), 1);
    EXPECT_EQ(sim::PrintedTexts(), std::vector<std::string>{"> set Settings::fCameraSpeed = 1000"});
    EXPECT_EQ(WatchDialogueBlend().frames, 60) << "the new speed must hold in memory";

    if (PlatformWritesReadOnlyFiles(host.WorkFolder())) {
        std::printf("note: this process writes read-only files (root under Wine); the unchanged file is checked "
                    "by scripts/fault-matrix.sh without that override\n");
    } else {
        EXPECT_EQ(host.ReadIni(), original);
    }
}

// --- log -----------------------------------------------------------------------

using FaultMatrixLog = FaultMatrix;

TEST_F(FaultMatrixLog, AllSixNamesHeldByAnotherWriter_PluginRunsWithoutALog)
{
    CreateDirectoryA(sim::LogFolderPath().c_str(), nullptr);
    std::vector<std::FILE*> held;
    held.push_back(_fsopen(sim::LogFilePath().c_str(), "w", _SH_DENYWR));
    for (int n = 0; n <= 4; ++n) {
        held.push_back(_fsopen((sim::LogFilePath() + std::to_string(n)).c_str(), "w", _SH_DENYWR));
    }
    for (std::FILE* file : held) ASSERT_NE(file, nullptr) << "the test could not hold a log name";

    StdoutCapture output;
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\n");
    const std::vector<std::string> lines = output.Lines();

    for (std::FILE* file : held) std::fclose(file);
    EXPECT_EQ(sim::ReadLogFile(), "");
    for (int n = 0; n <= 4; ++n) EXPECT_EQ(sim::ReadLogFile(sim::LogFilePath() + std::to_string(n)), "");
    EXPECT_EQ(lines, sim::HealthyStartLog())
        << "the lines still reach standard output";
    EXPECT_EQ(WatchDialogueBlend().frames, 6);
}

HRESULT WINAPI FailingFolderLookup(HWND, int, HANDLE, DWORD, LPSTR path)
{
    path[0] = '\0';
    SetLastError(ERROR_PATH_NOT_FOUND);
    return E_FAIL;
}

TEST_F(FaultMatrixLog, DocumentsFolderLookupFails_TwoLinesOnStdoutNoFileAndThePluginWorks)
{
    host.WriteIni("[Settings]\r\nfCameraSpeed=100\r\n");
    ASSERT_TRUE(host.Load());
    ASSERT_NE(sim::RedirectImport(host.Module(), "SHELL32.dll", "SHGetFolderPathA",
                                  reinterpret_cast<const void*>(&FailingFolderLookup)),
              nullptr);

    StdoutCapture output;
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());
    const std::vector<std::string> lines = output.Lines();

    std::vector<std::string> expected = {
        "SHGetFolderPath 00000005 failed (result = 80004005 lasterr = 00000003)",
        "Assertion failed in IDebugLog (64): SUCCEEDED(err) (code = FFFFFFFF80004005 (-2147467259))"};
    const std::vector<std::string> start = sim::HealthyStartLog();
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(sim::LogFileExists());
    Listen();
    EXPECT_EQ(WatchDialogueBlend().frames, 6);
}

// --- game state ------------------------------------------------------------------

using FaultMatrixGameState = FaultMatrix;

TEST_F(FaultMatrixGameState, ConsoleObjectGoneMidConversation_SettingAppliesSilentlyAndTheCameraRestores)
{
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\n");
    sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(3);
    sim::SetConsolePresent(false);

    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 200), 1);
    EXPECT_TRUE(sim::PrintedLines().empty());
    Close();
    Frames(11);
    EXPECT_NE(world.fov1(), world.defaultFov1()) << "the blend back must take 12 frames at the new speed";
    Frame();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 0));
}

class FaultMatrixGameStateByHook : public FaultMatrix, public ::testing::WithParamInterface<bool> {
protected:
    std::string Ini() const { return sim::SettingsIni({{"fCameraSpeed", 100}, {"bLegacyHook", GetParam()}}); }
};

TEST_P(FaultMatrixGameStateByHook, PlayerCameraGoneMidConversation_UpdatesPassOnEventsAreIgnoredThenItRecovers)
{
    StartPlugin(Ini());
    sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(2);
    const float fovBefore = world.fov1();
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCamera);

    Frames(10);
    EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), true), 0);
    Close();

    world.RestorePointerGlobals();
    EXPECT_EQ(world.fov1(), fovBefore) << "nothing may write the camera while the game has none";
    EXPECT_TRUE(world.InFirstPerson()) << "the close without a camera is ignored";
    Close();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10));
}

TEST_P(FaultMatrixGameStateByHook, PlayerCharacterGoneMidConversation_TurningPausesAndTheCloseStillRestores)
{
    StartPlugin(Ini());
    sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(2);
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCharacter);
    world.turnRecord().goalHeading = 123.0f;

    Frames(10);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "no turn step without a player";
    world.ClearCalls();
    Close();
    EXPECT_TRUE(world.CallsTo(sim::GameFn::PlayerDialogueSkipTest).empty()) << "the skip test is never asked about no one";
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10)) << "the close needs no player to restore the view";

    world.RestorePointerGlobals();
    Frames(10);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "the speaker was dropped at the close";
}

TEST_P(FaultMatrixGameStateByHook, PlayerCharacterGoneAtOpening_NothingStarts)
{
    StartPlugin(Ini());
    sim::AddSpeaker(kNearSpeaker);
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCharacter);
    const float fovBefore = world.fov1();
    Open();
    Frames(10);
    EXPECT_EQ(world.fov1(), fovBefore);
    EXPECT_TRUE(world.InThirdPerson());
    world.RestorePointerGlobals();
    Close();
    Frames(10);
    EXPECT_EQ(world.fov1(), fovBefore) << "a close after an opening without a speaker blends nothing";
}

TEST_P(FaultMatrixGameStateByHook, SpeakerModelUnloadedMidConversation_TurningStopsAndTheCameraRestores)
{
    StartPlugin(Ini() + "bLockOn=0\r\n");
    sim::Ref speaker = sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(3);
    speaker.SetModelLoaded(false);
    world.turnRecord().goalHeading = 123.0f;

    Frames(20);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "no turn step toward a speaker without a model";
    speaker.SetModelLoaded(true);
    Frames(5);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "the turn ended when the point was lost";
    Close();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10));
}

TEST_P(FaultMatrixGameStateByHook, CameraEntersStateOtherThan0Or9MidDialogue_CloseIgnoredUntilTheCameraReturns)
{
    constexpr std::uint32_t kOtherCameraState = 3;
    StartPlugin(Ini());
    sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(3);
    world.SetCurrentCameraState(kOtherCameraState);

    Frames(10);
    Close();
    Frames(10);
    EXPECT_NE(world.fov1(), world.defaultFov1()) << "a close in another camera state changes nothing";
    EXPECT_EQ(world.currentCameraState(), world.cameraState(kOtherCameraState));

    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    Close();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10));
}

INSTANTIATE_TEST_SUITE_P(Variant, FaultMatrixGameStateByHook, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CallSite" : "TableSlot";
                         });

TEST_F(FaultMatrixGameState, LookControlGone_LookStoreReturnsToTheGameWithoutWriting)
{
    StartPlugin("[Settings]\r\nbLockOn=1\r\n");
    world.ClearPointerGlobal(sim::gameoffset::kLookControl);

    sim::RegisterSnapshot registers{};
    const std::uint64_t result = sim::RunLookFlagStore(1, &registers);

    EXPECT_EQ(result & 0xFF, 0u) << "the byte bLockOn calls for comes back all the same";
    EXPECT_EQ(registers.afterSite, sim::LoadedRegisters());
    EXPECT_EQ(registers.rspAfterSite, registers.rspBeforeSite);
    world.RestorePointerGlobals();
    EXPECT_EQ(world.lookFlag(), 0xAA) << "nothing was written while the object was gone";
}

TEST_F(FaultMatrixGameState, MenuManagerMissingAtTheMessage_NoSinkAndThePluginStillRuns)
{
    ASSERT_EQ(session.StartPlugin("[Settings]\r\nfCameraSpeed=100\r\n"), "");
    world.ClearPointerGlobal(sim::gameoffset::kMenuManager);

    host.Send(sim::kMenuManagerReadyMessage);
    world.RestorePointerGlobals();
    host.Send(sim::kMenuManagerReadyMessage + 1);

    EXPECT_TRUE(world.registeredSinks().empty());
    Frames(20);
    EXPECT_EQ(sim::EnterCommand("bLockOn", 0), 1);
    EXPECT_EQ(LookFlagAfterStoringOne(), 1);
}

// --- console ---------------------------------------------------------------------

using FaultMatrixConsole = FaultMatrix;

// A block whose length field matches its text: any bytes, any value, the
// way the game would hand over a block it compiled wrongly.
std::vector<unsigned char> RandomBlock(std::mt19937& random)
{
    std::string text(random() % 48, '\0');
    for (char& c : text) c = static_cast<char>(random());
    const auto number = static_cast<std::int32_t>(random());
    return sim::CompileParameters(text, number, [&random] { return static_cast<unsigned char>(random()); });
}

bool IsReply(const std::string& text)
{
    return text.rfind("> set Settings::", 0) == 0 || text.rfind("> (Error) Settings::", 0) == 0;
}

TEST_F(FaultMatrixConsole, RandomBlocksDuringAConversation_OneReplyEachAndTheCameraStillRestores)
{
    constexpr int kIterations = 3000;
    constexpr unsigned kSeed = 0xFA017;
    std::mt19937 random(kSeed);
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nbLockOn=1\r\n");
    sim::AddSpeaker(kNearSpeaker);
    Open();

    for (int i = 0; i < kIterations && !HasFailure(); ++i) {
        sim::ClearPrintedLines();
        ASSERT_EQ(sim::CallCommandHandler(sim::TargetCommandRecord(), RandomBlock(random).data()), 1) << "seed " << kSeed << ", iteration " << i;
        const std::vector<std::string> replies = sim::PrintedTexts();
        ASSERT_EQ(replies.size(), 1u) << "seed " << kSeed << ", iteration " << i;
        EXPECT_TRUE(IsReply(replies[0])) << replies[0];
        Frame();
    }
    Close();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10));
}

}  // namespace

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

using sim::Utf16LeWithBom;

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


// --- The game's call of its camera update -----------------------------------------

using FaultMatrixCallSite = FaultMatrix;

// The game is free to leave anything in RCX and EDX at its call (the
// simulated game leaves values that are never its RDI nor a false flag, and
// differ on every run): the camera update still gets the game's RDI and a
// false flag, and the game resumes behind its call with its registers,
// stack and the callee's result, through a whole conversation.
TEST_F(FaultMatrixCallSite, GamesCodeLeavesOtherValuesInRcxAndEdx_TheCameraUpdateGetsTheGamesRdiAndFalse)
{
    StartPlugin(sim::SettingsIni({{"fCameraSpeed", 100}}));
    const std::uint64_t kRdiValues[] = {0x0000000000000000, 0x00007FF612345678, 0xFEDCBA9876543210,
                                        0x00000000FFFFFFFF, 0x8000000000000000};
    int update = 0;
    auto updates = [&](int count) {
        for (int i = 0; i < count && !HasFatalFailure(); ++i, ++update) {
            const std::uint64_t rdi = kRdiValues[update % 5] + static_cast<std::uint64_t>(update);
            const sim::UpdateReport report = sim::RunCallSiteUpdate(rdi);
            ASSERT_EQ(report.problem, "") << "update " << update;
            ASSERT_EQ(world.CallsTo(sim::GameFn::CameraUpdateCallee).size(), static_cast<std::size_t>(update + 1));
            sim::RunFirstPersonController();
        }
    };
    sim::AddSpeaker(kNearSpeaker);
    Open();
    updates(40);
    EXPECT_TRUE(world.InFirstPerson());
    Close();
    updates(10);
    EXPECT_EQ(world.fov1(), world.defaultFov1());
    EXPECT_TRUE(world.InThirdPerson());
}

// --- INI file ------------------------------------------------------------------

using FaultMatrixIni = FaultMatrix;

TEST_F(FaultMatrixIni, NonNumericValues_ReadAsZeroWithTheSpeedRaisedTo100)
{
    StartPlugin("[Settings]\r\nbLockOn=yes\r\nfCameraSpeed=fast\r\nf1stFOV=wide\r\n");

    EXPECT_EQ(LookFlagAfterStoringOne(), 1) << "bLockOn=yes reads as 0";
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_TRUE(blend.firstPerson);
    EXPECT_EQ(blend.frames, 6) << "fCameraSpeed=fast reads as 0, raised to 100";
    EXPECT_EQ(blend.fov1, 1.0f) << "f1stFOV=wide reads as 0; the blend heads for the lowest usable FOV";
}

TEST_F(FaultMatrixIni, NegativeFov_ReadAsWrittenAndBlendedTo1)
{
    // -5, as the console takes it; the blend heads for the lowest usable FOV.
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=-5\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 1.0f);
}

TEST_F(FaultMatrixIni, NegativeSpeed_CountsAsBelowTheFloor)
{
    StartPlugin("[Settings]\r\nfCameraSpeed=-700\r\nbLockOn=1\r\nf1stFOV=45\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 45.0f);
    EXPECT_TRUE(std::isfinite(world.player().heading()));
    EXPECT_TRUE(std::isfinite(world.turnRecord().goalHeading));
}

TEST_F(FaultMatrixIni, HugeValues_CountAsTheLargestTheConsoleTakes)
{
    // 98784247858 = 23 * 2^32 + 50: not its low 32 bits (a usable 50), but
    // 2147483647, beyond the highest usable FOV.
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nf1stFOV=98784247858\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 179.0f);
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

// The path of the plugin's INI as its log names it (the ANSI code page).
std::string IniPathAsLogged(const sim::Host& host)
{
    const std::wstring& path = host.IniPath();
    const int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<std::size_t>(size - 1));
    return narrow;
}

const std::string kNotSavedReply =
    "> not saved to Calveth.ini: this change holds until the game ends (see Calveth.log)";

// The change holds in memory and the reply is the usual one, followed by a
// line that says it is not saved; the file keeps its text, and the log says
// why the value will be gone after a restart.
// Where this process writes read-only files anyway (root under Wine) the
// file check cannot be made here: the launcher calveth_e2e_no_root_override
// (scripts/wine-without-root-override.sh) makes it, and there it must.
TEST_F(FaultMatrixIni, ReadOnlyFile_ConsoleChangeTakesEffectInMemoryAndTheLogNamesTheFile)
{
    const std::string original = "[Settings]\r\nfCameraSpeed=100\r\n";
    host.WriteIni(original);
    ReadOnlyIni readOnly(host.IniPath());
    ASSERT_TRUE(host.Start());
    Listen();
    const bool mustHold = std::getenv("CALVETH_READ_ONLY_FILES_HOLD") != nullptr;
    const bool writesAnyway = PlatformWritesReadOnlyFiles(host.WorkFolder());
    ASSERT_FALSE(mustHold && writesAnyway) << "this process writes read-only files although it was run not to";

    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 1000), 1);
    std::vector<std::string> printed{"> set Settings::fCameraSpeed = 1000"};
    if (!writesAnyway) printed.push_back(kNotSavedReply);
    EXPECT_EQ(sim::PrintedTexts(), printed);
    EXPECT_EQ(WatchDialogueBlend().frames, 60) << "the new speed must hold in memory";

    std::vector<std::string> log = sim::HealthyStartLog();
    log.push_back("  fCameraSpeed = 1000");
    if (writesAnyway) {
        std::printf("note: this process writes read-only files (root under Wine); the unchanged file and the log "
                    "line are checked without that override (launcher calveth_e2e_no_root_override)\n");
    } else {
        EXPECT_EQ(host.ReadIni(), original);
        log.push_back("couldn't write fCameraSpeed to " + IniPathAsLogged(host) +
                      " (00000005): the change holds until the game ends");
    }
    EXPECT_EQ(sim::ReadLogLines(), log);
}

// Another program holds the file open and lets nobody write it (an editor,
// a backup or sync tool): the same, wherever the tests run.
TEST_F(FaultMatrixIni, HeldOpenByAnotherProgram_ConsoleChangeTakesEffectInMemoryAndTheLogNamesTheFile)
{
    const std::string original = "[Settings]\r\nfCameraSpeed=100\r\n";
    StartPlugin(original);
    const HANDLE held =
        CreateFileW(host.IniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(sim::EnterCommand("f1stFOV", 40), 1);
    EXPECT_EQ(sim::PrintedTexts(), (std::vector<std::string>{"> set Settings::f1stFOV = 40", kNotSavedReply}));
    CloseHandle(held);
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.fov1, 40.0f) << "the new FOV must hold in memory";
    EXPECT_EQ(host.ReadIni(), original);
    std::vector<std::string> log = sim::HealthyStartLog();
    log.push_back("  f1stFOV = 40");
    log.push_back("couldn't write f1stFOV to " + IniPathAsLogged(host) +
                  " (00000020): the change holds until the game ends");
    EXPECT_EQ(sim::ReadLogLines(), log);
}

// --- Settings: minus one for the speed and for a FOV --------------------------------

TEST_F(FaultMatrixIni, MinusOneForSpeedAndFov_SpeedCountsAsTheFloorFovBlendsTo1)
{
    StartPlugin("[Settings]\r\nfCameraSpeed=-1\r\nf1stFOV=-1\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 1.0f);
}

// --- log -----------------------------------------------------------------------

using FaultMatrixLog = FaultMatrix;

TEST_F(FaultMatrixLog, AllSixNamesHeldByAnotherWriter_PluginRunsWithoutALog)
{
    ASSERT_TRUE(sim::CreateLogFolder());
    std::vector<std::FILE*> held;
    held.push_back(_fsopen(sim::LogFilePath().c_str(), "w", _SH_DENYWR));
    for (int n = 0; n < sim::kLogFallbackNames; ++n) {
        held.push_back(_fsopen(sim::LogFallbackPath(n).c_str(), "w", _SH_DENYWR));
    }
    for (std::FILE* file : held) ASSERT_NE(file, nullptr) << "the test could not hold a log name";

    StdoutCapture output;
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\n");
    const std::vector<std::string> lines = output.Lines();

    for (std::FILE* file : held) std::fclose(file);
    EXPECT_EQ(sim::ReadLogFile(), "");
    for (int n = 0; n < sim::kLogFallbackNames; ++n) EXPECT_EQ(sim::ReadLogFile(sim::LogFallbackPath(n)), "");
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

// Game memory the plugin must not trust, and a platform that refuses it.
// Kept apart from the cases above: each suite here has fixtures of its own.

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
    sim::AddSpeaker({0.0f, 40.0f, 0.0f});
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
    sim::Ref speaker = sim::AddSpeaker({0.0f, 60.0f, 0.0f});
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
    sim::PlaceSpeaker({60.0f, 0.5});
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
    const sim::Ref speaker = sim::AddSpeaker({0.0f, 60.0f, 0.0f});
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

// --- Settings: minus one for the speed and for a FOV --------------------------------

TEST_F(FaultMatrixIni, MinusOneForSpeedAndFov_SpeedCountsAsTheFloorFovBlendsTo1)
{
    StartPlugin("[Settings]\r\nfCameraSpeed=-1\r\nf1stFOV=-1\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 1.0f);
}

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
    {"LookSite", true, sim::gameoffset::kLookFlagSite, 6, "the 6-byte jump", {"Legacy Hook is used"}, kJump6Failed},
    {"FirstPersonTableSlot", false, SlotOffset(sim::gameoffset::kCameraStateTableA), 8, kSlotWhat, {}, nullptr},
    {"OtherTableSlot", false, SlotOffset(sim::gameoffset::kCameraStateTableB), 8, kSlotWhat, {}, nullptr},
    {"LookSiteWithTableSlots", false, sim::gameoffset::kLookFlagSite, 6, "the 6-byte jump",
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

=======
}  // namespace

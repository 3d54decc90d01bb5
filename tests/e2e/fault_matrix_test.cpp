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
        // Text still buffered from before the capture is pushed out first, so it reaches the real
        // output and not the temporary file.
        std::fflush(stdout);
        // The duplicate must be taken before _dup2 below redirects descriptor 1; without it there
        // would be no way back to the original output.
        m_saved = _dup(1);
        m_file = std::tmpfile();
        _dup2(_fileno(m_file), 1);
    }
    ~StdoutCapture()
    {
        // Restoring comes first so that descriptor 1 points at the original output again even when
        // Lines() was never called, as after an early return from a failed ASSERT.
        Restore();
        std::fclose(m_file);
    }
    // A copy would own the same saved descriptor and the same file, and both would be closed
    // twice.
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // Reading ends the capture: Restore() puts the original output back, and what is printed
    // afterwards no longer lands in the file. A second call rewinds and returns the same lines
    // again.
    std::vector<std::string> Lines()
    {
        Restore();
        std::rewind(m_file);
        std::vector<std::string> lines;
        // fgets takes at most 1023 characters at a time, so a longer line would come back as
        // several entries.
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
        // -1 marks the output as already restored, which lets both Lines() and the destructor call
        // this.
        if (m_saved < 0) return;
        // The flush has to happen while descriptor 1 still leads to the file; after _dup2 the last
        // buffered lines would go to the original output and be missing from the capture.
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
    // Zero, a value with its top bit set and one that fills just the low 32 bits are among these,
    // so an RDI that is cut short or sign-extended on its way to the callee shows up.
    const std::uint64_t kRdiValues[] = {0x0000000000000000, 0x00007FF612345678, 0xFEDCBA9876543210,
                                        0x00000000FFFFFFFF, 0x8000000000000000};
    // The counter runs on across both calls of the lambda, which gives each update its own RDI:
    // update 7 takes entry 2 plus 7, 0xFEDCBA9876543217.
    int update = 0;
    auto updates = [&](int count) {
        // A failed ASSERT leaves just the lambda, not the test; the HasFatalFailure check keeps a
        // later call of updates() from running on after it.
        for (int i = 0; i < count && !HasFatalFailure(); ++i, ++update) {
            const std::uint64_t rdi = kRdiValues[update % 5] + static_cast<std::uint64_t>(update);
            const sim::UpdateReport report = sim::RunCallSiteUpdate(rdi);
            ASSERT_EQ(report.problem, "") << "update " << update;
            // The calls are never cleared, so the total must be one more than the update's index:
            // exactly one call of the callee for each update, neither skipped nor doubled.
            ASSERT_EQ(world.CallsTo(sim::GameFn::CameraUpdateCallee).size(), static_cast<std::size_t>(update + 1));
            sim::RunFirstPersonController();
        }
    };
    sim::AddSpeaker(kNearSpeaker);
    Open();
    updates(40);
    EXPECT_TRUE(world.InFirstPerson());
    Close();
    // Ten updates are enough for the way back, since a blend at speed 100 takes six.
    updates(10);
    EXPECT_EQ(world.fov1(), world.defaultFov1());
    EXPECT_TRUE(world.InThirdPerson());
}

// --- INI file ------------------------------------------------------------------

using FaultMatrixIni = FaultMatrix;

TEST_F(FaultMatrixIni, NonNumericValues_ReadAsZeroWithTheSpeedRaisedTo100)
{
    StartPlugin("[Settings]\r\nbLockOn=yes\r\nfCameraSpeed=fast\r\nf1stFOV=wide\r\n");

    // The helper has the game store a 1 into its look flag and reads what arrives: 1 means the
    // plugin let it through, 0 means bLockOn held it down.
    EXPECT_EQ(LookFlagAfterStoringOne(), 1) << "bLockOn=yes reads as 0";
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_TRUE(blend.firstPerson);
    // The blend's length grows with the speed, 6 frames per 100: the floor of 100 gives 6, the
    // default 700 gives 42, and 1000 gives 60. The frame counts in the other tests follow from
    // this.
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
    // The size of the number is chosen to tell the floor from a dropped sign: 700 would blend in
    // 42 frames, the floor of 100 in 6.
    StartPlugin("[Settings]\r\nfCameraSpeed=-700\r\nbLockOn=1\r\nf1stFOV=45\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 45.0f);
    // The turn depends on the speed as well, so the player's heading and the turn's goal are
    // checked for infinities and NaN along with the blend.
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
    // A key with nothing behind its equals sign counts as absent, unlike text such as "yes", which
    // reads as 0. Hence the 42 frames of speed 700 and the FOV of 65 below.
    StartPlugin("[Settings]\r\nbLockOn=\r\nbForceFirstPerson=\r\nfCameraSpeed=\r\nf1stFOV=\r\n");

    EXPECT_EQ(LookFlagAfterStoringOne(), 0) << "bLockOn defaults to 1";
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_TRUE(blend.firstPerson);
    EXPECT_EQ(blend.frames, 42);
    EXPECT_EQ(blend.fov1, 65.0f);
}

TEST_F(FaultMatrixIni, MissingSection_AllDefaults)
{
    // The section name lacks its last letter. Each value under it differs from its default, so a
    // plugin that took keys from the wrong section would show 6 frames, a FOV of 20 and a look
    // flag of 1.
    StartPlugin("[Setting]\r\nfCameraSpeed=100\r\nf1stFOV=20\r\nbLockOn=0\r\n");

    EXPECT_EQ(LookFlagAfterStoringOne(), 0);
    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 42);
    EXPECT_EQ(blend.fov1, 65.0f);
}

TEST_F(FaultMatrixIni, DuplicateKeys_FirstValueCounts)
{
    // Taking the last value instead would give 60 frames and a FOV of 90, so both pairs tell first
    // from last.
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

    // This key is not in the file yet, so the write has to add a line in the file's own encoding.
    EXPECT_EQ(sim::EnterCommand("f2ndFOV", 33), 1);
    const std::string file = host.ReadIni();
    EXPECT_EQ(file.compare(0, 2, "\xFF\xFE"), 0) << "the file lost its byte order mark";
    // The helper puts a byte order mark in front of its text; substr(2) drops those two bytes, as
    // the mark occurs just at the start of the file and the search would otherwise fail.
    EXPECT_NE(file.find(Utf16LeWithBom("f2ndFOV=33.000000").substr(2)), std::string::npos);
    // The older key keeps its spelling, without the decimals a console change writes: the change
    // touched no other line.
    EXPECT_NE(file.find(Utf16LeWithBom("f1stFOV=20").substr(2)), std::string::npos);
}

TEST_F(FaultMatrixIni, OneMegabyteFile_KeysAfterTheBulkAreReadAndAChangeKeepsTheRest)
{
    // The filler sits in a section of its own ahead of [Settings], so the keys that count begin
    // beyond the first 1048576 bytes.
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
    // Writing 900.000000 over 100 makes the file longer, so a size below the filler's means that
    // text was lost in the rewrite.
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
    // The attribute is set by now, so an open for writing that still succeeds shows that it does
    // not bind this process.
    HANDLE opened = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = opened != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(opened);
    // DeleteFileW refuses a file marked read-only, so the attribute has to go before the probe can
    // be removed.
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
        // The file has to exist by now, so callers write the INI before they create this guard.
        SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    ~ReadOnlyIni() { SetFileAttributesW(m_path.c_str(), FILE_ATTRIBUTE_NORMAL); }
    // The destructor of a copy would lift the write protection while the original still relies on
    // it.
    ReadOnlyIni(const ReadOnlyIni&) = delete;
    ReadOnlyIni& operator=(const ReadOnlyIni&) = delete;

private:
    std::wstring m_path;
};

// The path of the plugin's INI as its log names it (the ANSI code page).
std::string IniPathAsLogged(const sim::Host& host)
{
    const std::wstring& path = host.IniPath();
    // With no output buffer the call returns the number of bytes needed. The length of -1 makes
    // that count include the terminating null.
    const int size = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow.data(), size, nullptr, nullptr);
    // Drops the null that the conversion wrote into the string; left in, it would sit in the
    // middle of the expected log line and break the comparison.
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
    // Marked after the text is written and before the plugin starts, so the file is read-only for
    // the plugin's whole run.
    ReadOnlyIni readOnly(host.IniPath());
    ASSERT_TRUE(host.Start());
    Listen();
    // The launcher's promise is checked against the probe: if writes get through although they
    // should not, the test fails instead of quietly taking the weaker branch below.
    const bool mustHold = std::getenv("CALVETH_READ_ONLY_FILES_HOLD") != nullptr;
    const bool writesAnyway = PlatformWritesReadOnlyFiles(host.WorkFolder());
    ASSERT_FALSE(mustHold && writesAnyway) << "this process writes read-only files although it was run not to";

    // The command still returns 1 when saving fails; the failure shows in the printed lines and in
    // the log.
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
        // 00000005 is the Windows error ERROR_ACCESS_DENIED, the answer to opening a read-only
        // file for writing. The line follows the one for the change itself, and the whole log is
        // compared, so the order counts.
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
    // Sharing for reading alone lets others read the file but makes an open for writing fail with
    // ERROR_SHARING_VIOLATION, the 00000020 in the log line below. The handle is taken after the
    // start, so the settings were read normally.
    const HANDLE held =
        CreateFileW(host.IniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(sim::EnterCommand("f1stFOV", 40), 1);
    EXPECT_EQ(sim::PrintedTexts(), (std::vector<std::string>{"> set Settings::f1stFOV = 40", kNotSavedReply}));
    // The file is free again before the blend runs, yet it holds no f1stFOV, so the 40 seen below
    // can come from memory alone.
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
    // Minus one has to count as a written value and not as a sign for a missing key: the defaults
    // would show as 42 frames and a FOV of 65.
    StartPlugin("[Settings]\r\nfCameraSpeed=-1\r\nf1stFOV=-1\r\n");

    const BlendSeen blend = WatchDialogueBlend();
    EXPECT_EQ(blend.frames, 6);
    EXPECT_EQ(blend.fov1, 1.0f);
}

// --- log -----------------------------------------------------------------------

using FaultMatrixLog = FaultMatrix;

TEST_F(FaultMatrixLog, AllSixNamesHeldByAnotherWriter_PluginRunsWithoutALog)
{
    // The folder has to exist before the plugin runs, because _fsopen creates a file but not the
    // folder around it.
    ASSERT_TRUE(sim::CreateLogFolder());
    std::vector<std::FILE*> held;
    // _SH_DENYWR refuses write access to other openers for as long as the stream stays open, so
    // the plugin finds the main name and each fallback name taken.
    held.push_back(_fsopen(sim::LogFilePath().c_str(), "w", _SH_DENYWR));
    for (int n = 0; n < sim::kLogFallbackNames; ++n) {
        held.push_back(_fsopen(sim::LogFallbackPath(n).c_str(), "w", _SH_DENYWR));
    }
    for (std::FILE* file : held) ASSERT_NE(file, nullptr) << "the test could not hold a log name";

    StdoutCapture output;
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\n");
    // The capture ends before the checks, so that messages of failed checks reach the real output.
    const std::vector<std::string> lines = output.Lines();

    for (std::FILE* file : held) std::fclose(file);
    // Opening with "w" emptied these files and the test wrote nothing into them, so any text here
    // would have come from the plugin.
    EXPECT_EQ(sim::ReadLogFile(), "");
    for (int n = 0; n < sim::kLogFallbackNames; ++n) EXPECT_EQ(sim::ReadLogFile(sim::LogFallbackPath(n)), "");
    EXPECT_EQ(lines, sim::HealthyStartLog())
        << "the lines still reach standard output";
    EXPECT_EQ(WatchDialogueBlend().frames, 6);
}

// Stands in for SHGetFolderPathA and so needs its exact signature and calling convention. Its
// result and last error reappear in the expected lines: E_FAIL as 80004005, ERROR_PATH_NOT_FOUND
// as 00000003.
HRESULT WINAPI FailingFolderLookup(HWND, int, HANDLE, DWORD, LPSTR path)
{
    path[0] = '\0';
    SetLastError(ERROR_PATH_NOT_FOUND);
    return E_FAIL;
}

TEST_F(FaultMatrixLog, DocumentsFolderLookupFails_TwoLinesOnStdoutNoFileAndThePluginWorks)
{
    host.WriteIni("[Settings]\r\nfCameraSpeed=100\r\n");
    // The start is done step by step because the import can be replaced only once the module is
    // loaded, and must be replaced before Query and LoadPlugin run the plugin's code.
    ASSERT_TRUE(host.Load());
    ASSERT_NE(sim::RedirectImport(host.Module(), "SHELL32.dll", "SHGetFolderPathA",
                                  reinterpret_cast<const void*>(&FailingFolderLookup)),
              nullptr);

    StdoutCapture output;
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());
    const std::vector<std::string> lines = output.Lines();

    // The second line shows the same E_FAIL again, sign-extended to 64 bits and as a signed
    // decimal: 80004005 becomes FFFFFFFF80004005, or -2147467259.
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
    // Three of the blend's six frames, so the console vanishes while the camera is still moving.
    Frames(3);
    sim::SetConsolePresent(false);

    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 200), 1);
    EXPECT_TRUE(sim::PrintedLines().empty());
    Close();
    // Speed 200 makes the blend back 12 frames long. At the old speed it would be over after 6, so
    // a FOV still on its way after 11 proves that the silent change took effect.
    Frames(11);
    EXPECT_NE(world.fov1(), world.defaultFov1()) << "the blend back must take 12 frames at the new speed";
    Frame();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 0));
}

class FaultMatrixGameStateByHook : public FaultMatrix, public ::testing::WithParamInterface<bool> {
protected:
    // The parameter selects the hook variant: true is the call site, false the table slot. Each
    // test of this suite runs once with either.
    std::string Ini() const { return sim::SettingsIni({{"fCameraSpeed", 100}, {"bLegacyHook", GetParam()}}); }
};

TEST_P(FaultMatrixGameStateByHook, PlayerCameraGoneMidConversation_UpdatesPassOnEventsAreIgnoredThenItRecovers)
{
    StartPlugin(Ini());
    sim::AddSpeaker(kNearSpeaker);
    Open();
    // Two of six frames leave the blend unfinished, so a write that got through while the camera
    // is gone would move the FOV away from fovBefore.
    Frames(2);
    const float fovBefore = world.fov1();
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCamera);

    Frames(10);
    EXPECT_EQ(sim::SendMenuEvent(world.fovResetMenuName(), true), 0);
    Close();

    world.RestorePointerGlobals();
    EXPECT_EQ(world.fov1(), fovBefore) << "nothing may write the camera while the game has none";
    EXPECT_TRUE(world.InFirstPerson()) << "the close without a camera is ignored";
    // The first close was dropped and not kept for later, so it takes a second one, sent with the
    // camera back, to start the blend home.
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
    // A marker value: a turn step writes its own goal here, so an unchanged 123 shows that none
    // ran.
    world.turnRecord().goalHeading = 123.0f;

    Frames(10);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "no turn step without a player";
    // Forgets the calls made up to here, so that the check below covers the close alone.
    world.ClearCalls();
    Close();
    EXPECT_TRUE(world.CallsTo(sim::GameFn::PlayerDialogueSkipTest).empty()) << "the skip test is never asked about no one";
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10)) << "the close needs no player to restore the view";

    // With the player back, a speaker still remembered would start the turning again and overwrite
    // the marker.
    world.RestorePointerGlobals();
    Frames(10);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "the speaker was dropped at the close";
}

TEST_P(FaultMatrixGameStateByHook, PlayerCharacterGoneAtOpening_NothingStarts)
{
    StartPlugin(Ini());
    sim::AddSpeaker(kNearSpeaker);
    // The player is gone before the opening, so the plugin has nobody to turn and must not begin a
    // blend either.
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
    // The added key counts just because the text from Ini() ends with a finished line inside
    // [Settings].
    StartPlugin(Ini() + "bLockOn=0\r\n");
    sim::Ref speaker = sim::AddSpeaker(kNearSpeaker);
    Open();
    Frames(3);
    speaker.SetModelLoaded(false);
    world.turnRecord().goalHeading = 123.0f;

    Frames(20);
    EXPECT_EQ(world.turnRecord().goalHeading, 123.0f) << "no turn step toward a speaker without a model";
    // Loading the model again must not revive the turn: losing the speaker's point ended it for
    // this conversation.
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

    // Frames run both before and after the close, so a reaction that came an update late would
    // show as well.
    Frames(10);
    Close();
    Frames(10);
    EXPECT_NE(world.fov1(), world.defaultFov1()) << "a close in another camera state changes nothing";
    EXPECT_EQ(world.currentCameraState(), world.cameraState(kOtherCameraState));

    // Back in first person, the dialogue needs a fresh close, since the one sent in the other
    // state had no effect.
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
    // Runs the game's store of a 1 through the hook and records the registers and the stack
    // pointer around it.
    const std::uint64_t result = sim::RunLookFlagStore(1, &registers);

    EXPECT_EQ(result & 0xFF, 0u) << "the byte bLockOn calls for comes back all the same";
    // The game resumes in the middle of its own code, so the hook has to hand back each recorded
    // register and an even stack also on this path, where it skips the write.
    EXPECT_EQ(registers.afterSite, sim::LoadedRegisters());
    EXPECT_EQ(registers.rspAfterSite, registers.rspBeforeSite);
    world.RestorePointerGlobals();
    // Neither the game's 1 nor the 0 that bLockOn calls for would leave 0xAA here.
    EXPECT_EQ(world.lookFlag(), 0xAA) << "nothing was written while the object was gone";
}

TEST_F(FaultMatrixGameState, MenuManagerMissingAtTheMessage_NoSinkAndThePluginStillRuns)
{
    // Started through the session and not through the fixture's StartPlugin, so that the test can
    // take the menu manager away before it sends the ready message itself.
    ASSERT_EQ(session.StartPlugin("[Settings]\r\nfCameraSpeed=100\r\n"), "");
    world.ClearPointerGlobal(sim::gameoffset::kMenuManager);

    host.Send(sim::kMenuManagerReadyMessage);
    world.RestorePointerGlobals();
    // A different message, sent with the menu manager back in place, must not make up for the
    // missed registration.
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
    // Lengths run from 0 to 47, and the bytes may include nulls and control characters.
    std::string text(random() % 48, '\0');
    for (char& c : text) c = static_cast<char>(random());
    const auto number = static_cast<std::int32_t>(random());
    // The generator is captured by reference, so the filler bytes carry its sequence on; a copy
    // would leave it in place and the next block would repeat them.
    return sim::CompileParameters(text, number, [&random] { return static_cast<unsigned char>(random()); });
}

bool IsReply(const std::string& text)
{
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the rest of the text.
    return text.rfind("> set Settings::", 0) == 0 || text.rfind("> (Error) Settings::", 0) == 0;
}

TEST_F(FaultMatrixConsole, RandomBlocksDuringAConversation_OneReplyEachAndTheCameraStillRestores)
{
    constexpr int kIterations = 3000;
    // The fixed seed makes each run produce the same blocks, so the iteration named in a failure
    // message can be reached again.
    constexpr unsigned kSeed = 0xFA017;
    std::mt19937 random(kSeed);
    StartPlugin("[Settings]\r\nfCameraSpeed=100\r\nbLockOn=1\r\n");
    sim::AddSpeaker(kNearSpeaker);
    Open();

    // HasFailure also counts failed EXPECTs, so the loop stops at the first reply of the wrong
    // form instead of reporting thousands.
    for (int i = 0; i < kIterations && !HasFailure(); ++i) {
        // Cleared for each block, so that the count below means one reply to this block and not a
        // running total.
        sim::ClearPrintedLines();
        ASSERT_EQ(sim::CallCommandHandler(sim::TargetCommandRecord(), RandomBlock(random).data()), 1) << "seed " << kSeed << ", iteration " << i;
        const std::vector<std::string> replies = sim::PrintedTexts();
        ASSERT_EQ(replies.size(), 1u) << "seed " << kSeed << ", iteration " << i;
        EXPECT_TRUE(IsReply(replies[0])) << replies[0];
        // A camera update after each block lets whatever the block changed act on the running
        // conversation before the next one arrives.
        Frame();
    }
    Close();
    EXPECT_TRUE(BlendsBackTo(sim::kThirdPersonStateId, 10));
}

}  // namespace

// Calveth.ini edited while the game runs: the plugin looks at the file at
// each counted opening of the dialogue menu and takes up, from that opening
// on, each key whose text changed; its own console writes are no edit.
// Observed on the game's side: the FOV blend of each conversation (its
// length from fCameraSpeed, its target from f2ndFOV), the look flag the game
// stores (bLockOn, read at every store), and the log.
//
// Each edit gives the file a last-write time of its own, one 100 ns tick
// after the edit before and far from any time the plugin's own writes give
// it, so that two edits are two versions however fast the test runs (a
// file system stamps writes within one tick of its clock alike).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simgame/sim_session.h"

namespace {

using sim::World;
using Lines = std::vector<std::string>;

// 2001-01-01 00:00 UTC in the platform's 100 ns ticks since 1601.
constexpr std::uint64_t kFirstEditTime = 126227808000000000ull;

// A blend to f2ndFOV: the speaker stands in the second distance band.
struct BlendSeen {
    int updates;  // the update that moved the FOV last
    float fov;
};

const std::string kBaseIni =
    sim::SettingsIni({{"bLockOn", 1}, {"fCameraSpeed", 100}, {"f2ndFOV", 55}, {"bLegacyHook", 1}});

// fCameraSpeed 100, 200, 300 blend over 6, 12, 18 updates.
constexpr int kUpdatesAt100 = 6;
constexpr int kUpdatesAt200 = 12;
constexpr int kUpdatesAt300 = 18;

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " is not in the file";
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class IniEditTest : public ::testing::Test {
protected:
    void Start(const std::string& ini)
    {
        ASSERT_EQ(session.Start(ini), "");
        sim::PlaceSpeaker({sim::DistanceInBand(sim::kSecondBand)});
        logLinesSeen = sim::ReadLogLines().size();
    }

    // Saves the file as an editor does, with a last-write time of its own.
    void EditIni(const std::string& text)
    {
        host.WriteIni(text);
        const HANDLE file = CreateFileW(host.IniPath().c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const FILETIME time{static_cast<DWORD>(nextEditTime), static_cast<DWORD>(nextEditTime >> 32)};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
        CloseHandle(file);
        ++nextEditTime;
    }

    // The log's lines since the last call (or the start).
    Lines NewLogLines()
    {
        const Lines lines = sim::ReadLogLines();
        const Lines fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(logLinesSeen, lines.size())),
                          lines.end());
        logLinesSeen = lines.size();
        return fresh;
    }

    // Opens the dialogue and watches its blend to the end.
    BlendSeen Open()
    {
        EXPECT_EQ(sim::OpenDialogue(), 0);
        return WatchBlend();
    }

    // Closes the dialogue; how many updates the FOV took back to the defaults.
    int Close()
    {
        EXPECT_EQ(sim::CloseDialogue(), 0);
        const BlendSeen back = WatchBlend();
        EXPECT_EQ(back.fov, world.defaultFov1());
        return back.updates;
    }

    BlendSeen WatchBlend()
    {
        BlendSeen seen{0, world.fov1()};
        for (int update = 1; update <= 60; ++update) {
            EXPECT_EQ(session.Update().problem, "");
            if (world.fov1() != seen.fov) seen = BlendSeen{update, world.fov1()};
        }
        return seen;
    }

    // The look flag the game ends up with when it stores 1: 0 while bLockOn
    // holds the look input back.
    std::uint8_t LookFlagAfterStoringOne()
    {
        sim::RegisterSnapshot registers{};
        sim::RunLookFlagStore(1, &registers);
        return world.lookFlag();
    }

    sim::Session session;
    sim::Host& host = session.host();
    World& world = World::Get();
    std::size_t logLinesSeen = 0;
    std::uint64_t nextEditTime = kFirstEditTime;
};

void ExpectBlend(const BlendSeen& seen, int updates, float fov)
{
    EXPECT_EQ(seen.updates, updates);
    EXPECT_EQ(seen.fov, fov);
}

TEST_F(IniEditTest, AnEditBetweenConversationsCountsFromTheNextCountedOpeningOnAndNotBefore)
{
    Start(kBaseIni);
    ExpectBlend(Open(), kUpdatesAt100, 55.0f);
    Close();
    EditIni(sim::SettingsIni({{"bLockOn", 0}, {"fCameraSpeed", 200}, {"f2ndFOV", 60}, {"bLegacyHook", 1}}));

    ASSERT_EQ(session.Updates(10), "");
    // An opening the game's skip test holds back does not count.
    world.SetPlayerDialogueSkip(true);
    EXPECT_EQ(sim::OpenDialogue(), 0);
    world.SetPlayerDialogueSkip(false);
    EXPECT_EQ(LookFlagAfterStoringOne(), 0) << "bLockOn=1 holds until the next counted opening";
    EXPECT_EQ(NewLogLines(), Lines{});

    ExpectBlend(Open(), kUpdatesAt200, 60.0f);
    EXPECT_EQ(LookFlagAfterStoringOne(), 1);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: bLockOn 1 -> 0, fCameraSpeed 100 -> 200, f2ndFOV 55 -> 60"});
    EXPECT_EQ(Close(), kUpdatesAt200);

    ExpectBlend(Open(), kUpdatesAt200, 60.0f);
    EXPECT_EQ(NewLogLines(), Lines{}) << "the file is as it was at the opening before";
}

TEST_F(IniEditTest, AnEditDuringAConversationWaitsForTheNextOpening)
{
    Start(kBaseIni);
    EXPECT_EQ(sim::OpenDialogue(), 0);
    ASSERT_EQ(session.Updates(3), "");
    EditIni(sim::SettingsIni({{"bLockOn", 0}, {"fCameraSpeed", 200}, {"f2ndFOV", 60}}));
    const BlendSeen rest = WatchBlend();
    EXPECT_EQ(rest.updates, kUpdatesAt100 - 3);
    EXPECT_EQ(rest.fov, 55.0f);
    EXPECT_EQ(LookFlagAfterStoringOne(), 0);

    EXPECT_EQ(Close(), kUpdatesAt100) << "the close still blends at the speed the opening took";
    EXPECT_EQ(NewLogLines(), Lines{});

    ExpectBlend(Open(), kUpdatesAt200, 60.0f);
    EXPECT_EQ(LookFlagAfterStoringOne(), 1);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: bLockOn 1 -> 0, fCameraSpeed 100 -> 200, f2ndFOV 55 -> 60"});
}

// The console writes its change into the file: that write is no edit, and
// an edit of another key, before or after it, keeps the console's value.
TEST_F(IniEditTest, ConsoleChangesAndEditsOfOtherKeysAreAllKept)
{
    Start(kBaseIni);
    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 200), 1);
    ExpectBlend(Open(), kUpdatesAt200, 55.0f);
    EXPECT_EQ(NewLogLines(), Lines{"  fCameraSpeed = 200"}) << "the console's own write is no edit";
    Close();

    EditIni(Replaced(host.ReadIni(), "f2ndFOV=55", "f2ndFOV=60"));
    ExpectBlend(Open(), kUpdatesAt200, 60.0f);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: f2ndFOV 55 -> 60"});
    Close();

    // An edit not taken up yet, then a console change: the console's write
    // leaves the edit to be taken up at the opening.
    EditIni(Replaced(host.ReadIni(), "f2ndFOV=60", "f2ndFOV=50"));
    EXPECT_EQ(sim::EnterCommand("bLockOn", 0), 1);
    ExpectBlend(Open(), kUpdatesAt200, 50.0f);
    EXPECT_EQ(LookFlagAfterStoringOne(), 1);
    EXPECT_EQ(NewLogLines(), (Lines{"  bLockOn = 0", "Calveth.ini changed: f2ndFOV 60 -> 50"}));
}

// A console change the file could not take stays until the file's own text
// for that key changes.
TEST_F(IniEditTest, AnUnsavedConsoleChangeHoldsUntilAnEditOfThatKey)
{
    Start(kBaseIni);
    // Another program holds the file and lets nobody write it.
    const HANDLE held =
        CreateFileW(host.IniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(sim::EnterCommand("fCameraSpeed", 200), 1);
    CloseHandle(held);
    EXPECT_EQ(host.ReadIni(), kBaseIni);
    NewLogLines();

    EditIni(Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV=60"));
    ExpectBlend(Open(), kUpdatesAt200, 60.0f);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: f2ndFOV 55 -> 60"});
    Close();

    EditIni(Replaced(host.ReadIni(), "fCameraSpeed=100", "fCameraSpeed=300"));
    ExpectBlend(Open(), kUpdatesAt300, 60.0f);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: fCameraSpeed 200 -> 300"});
}

// Two saves of the same size within one second (here one 100 ns tick apart)
// are two versions: the time is compared at the platform's full resolution.
TEST_F(IniEditTest, AnEditOfTheSameSizeOneTickLaterIsSeen)
{
    Start(kBaseIni);
    EditIni(Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV=54"));
    ExpectBlend(Open(), kUpdatesAt100, 54.0f);
    Close();
    EditIni(Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV=53"));
    ExpectBlend(Open(), kUpdatesAt100, 53.0f);
    EXPECT_EQ(NewLogLines(), (Lines{"Calveth.ini changed: f2ndFOV 55 -> 54", "Calveth.ini changed: f2ndFOV 54 -> 53"}));
}

// Versions of the file that change no setting; each is said in the log once,
// and a later edit is taken up as usual.
struct KeptCase {
    const char* name;
    std::string edited;  // the file's text, or no file when deleted
    Lines logged;
    bool deleted = false;
};

class IniEditKeepsTheSettings : public IniEditTest, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(IniEditKeepsTheSettings, AndTakesUpTheNextEdit)
{
    const KeptCase& kept = GetParam();
    Start(kBaseIni);
    if (kept.deleted) {
        ASSERT_TRUE(DeleteFileW(host.IniPath().c_str()));
    } else {
        EditIni(kept.edited);
    }
    ExpectBlend(Open(), kUpdatesAt100, 55.0f);
    EXPECT_EQ(NewLogLines(), kept.logged);
    Close();
    ExpectBlend(Open(), kUpdatesAt100, 55.0f);
    EXPECT_EQ(NewLogLines(), Lines{}) << "said once";
    EXPECT_EQ(sim::InstalledHook(), sim::Hook::CallSite);
    Close();

    EditIni("[Settings]\r\nf2ndFOV=50\r\n");
    ExpectBlend(Open(), kUpdatesAt100, 50.0f);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: f2ndFOV 55 -> 50"});
}

const KeptCase kKeptCases[] = {
    {"KeyVanished", "[Settings]\r\nbLockOn=1\r\nfCameraSpeed=100\r\n", {"Calveth.ini changed: no setting applied"}},
    {"EmptyValue", Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV="), {"Calveth.ini changed: no setting applied"}},
    {"EmptyFile", "", {"Calveth.ini changed and holds no settings: every setting stays as it is"}},
    {"ValueStatesNoNumber",
     Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV=wide"),
     {"Calveth.ini changed: no setting applied", "Calveth.ini: f2ndFOV=wide is no number; f2ndFOV stays 55"}},
    {"FileDeleted", "", {"couldn't read Calveth.ini (00000002): every setting stays as it is"}, true},
    {"CommentBehindTheValue",
     Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV=55 ; wider"),
     {"Calveth.ini changed: f2ndFOV 55 -> 55"}},
    {"LegacyHookAtTheNextStart",
     Replaced(kBaseIni, "bLegacyHook=1", "bLegacyHook=0"),
     {"Calveth.ini changed: no setting applied", "Calveth.ini: bLegacyHook 1 -> 0 takes effect at the next start"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, IniEditKeepsTheSettings, ::testing::ValuesIn(kKeptCases),
                         [](const ::testing::TestParamInfo<KeptCase>& info) { return info.param.name; });

// The file changed but cannot be read (another program holds it and lets
// nobody read it): the settings stay, the log says so once, and once the
// file is free the edit is taken up.
TEST_F(IniEditTest, AnUnreadableFileChangesNothingUntilItCanBeRead)
{
    Start(kBaseIni);
    EditIni(Replaced(kBaseIni, "f2ndFOV=55", "f2ndFOV=50"));
    const HANDLE held = CreateFileW(host.IniPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectBlend(Open(), kUpdatesAt100, 55.0f);
    Close();
    ExpectBlend(Open(), kUpdatesAt100, 55.0f);
    Close();
    EXPECT_EQ(NewLogLines(), Lines{"couldn't read Calveth.ini (00000020): every setting stays as it is"});
    CloseHandle(held);

    ExpectBlend(Open(), kUpdatesAt100, 50.0f);
    EXPECT_EQ(NewLogLines(), Lines{"Calveth.ini changed: f2ndFOV 55 -> 50"});
}

}  // namespace

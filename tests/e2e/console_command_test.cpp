// The console command SetClvVariable (sclvv) end to end: the real plugin
// rewrites the game's "TogglePathLine" record at load, and the game runs the
// command through that record the way it runs any console command. Observed
// on the game's side only: the record's bytes and page protection, the lines
// the game's console printed, the INI file beside the plugin, the log, and
// the camera code that reads the settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "calveth_settings.h"
#include "simgame/sim_image.h"
#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

using sim::CommandTableKind;
using sim::ConsoleCommandRecord;
using sim::World;

// The log a healthy start leaves. Tests compare the whole log with this plus the lines they expect
// on top, so a stray extra line fails them as surely as a missing one.
const std::vector<std::string> kHealthyStartLog = sim::HealthyStartLog();
const char kNotInstalledLine[] = "console command not installed: \"TogglePathLine\" not found";

// Looks the name up among the original records: after a successful load the live record is called
// "SetClvVariable", and a search of the live table for the old name would find nothing.
std::size_t TargetIndex()
{
    return sim::OriginalCommandIndex(sim::kTargetCommandName);
}

// Gives an offset from the image base, not an address; add sim::ImageBase() before comparing it
// with a pointer. Records are 0x50 bytes each, so index 3 lies 0xF0 past the start of the table.
std::uintptr_t RecordOffset(std::size_t index)
{
    return sim::gameoffset::kConsoleCommandTable + index * sizeof(ConsoleCommandRecord);
}

// Compares raw bytes, so pointer fields are compared as pointers: a record whose name was replaced
// by an equal text at another address counts as changed.
bool SameBytes(const ConsoleCommandRecord& a, const ConsoleCommandRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Takes the first list by value, so appending to it leaves the shared kHealthyStartLog as it was.
std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The text up to its first zero byte, as a C routine sees it.
std::string UpToNul(const std::string& text)
{
    // The constructor from a C string stops at the first zero byte: the nine bytes "bLockOn\0x"
    // come back as "bLockOn".
    return std::string(text.c_str());
}

// The error reply names just the part before a zero byte. A refused "bLockOn\0x" is therefore
// reported as "Settings::bLockOn", which looks like a valid key although the full name was
// refused.
std::string ErrorReply(const std::string& name)
{
    return "> (Error) Settings::" + UpToNul(name) + " is not found.";
}

// Echoes the name as typed and the number as entered, not what was stored: "fCameraSpeed" with 50
// is answered with 50, while the INI file gets the floor, 100. The name needs no cutting, as one
// with a zero byte is refused.
std::string SetReply(const std::string& name, std::int32_t value)
{
    return "> set Settings::" + name + " = " + std::to_string(value);
}

// Each test builds the game with the console table it needs (before the
// host loads the plugin), so the session is made in the test.
class ConsoleCommandTest : public ::testing::Test {
protected:
    // Its ASSERTs return from this helper alone, so tests call it inside ASSERT_NO_FATAL_FAILURE
    // to stop there too. The check for an empty console lets them compare the printed lines with
    // the replies to their own commands.
    void StartGame(CommandTableKind kind = CommandTableKind::Standard, const std::string& ini = "")
    {
        BuildGame(kind);
        ASSERT_EQ(session->StartPlugin(ini), "");
        ASSERT_TRUE(sim::PrintedLines().empty()) << "the load printed into the console";
    }

    // Kept apart from starting the plugin, so that a test can rearrange the table or redirect an
    // import while the game exists but the plugin has not yet loaded.
    void BuildGame(CommandTableKind kind = CommandTableKind::Standard)
    {
        session = std::make_unique<sim::Session>(kind);
    }

    // A reference into the live table: read after the load it shows what the plugin wrote. The
    // state before the load comes from sim::OriginalCommandRecord.
    const ConsoleCommandRecord& Command() const { return sim::TargetCommandRecord(); }

    // The player enters the command: the game compiles the two parameters
    // and calls the handler through the record.
    std::uint8_t Enter(const std::string& name, std::int32_t value) const { return sim::EnterCommand(name, value); }

    bool InPlugin(const void* address) const { return sim::ModuleContaining(address) == host().Module(); }

    sim::Host& host() const { return session->host(); }

    // Null until BuildGame has run; host() must not be called before that.
    std::unique_ptr<sim::Session> session;
};

// --- The record after load ------------------------------------------------------

TEST_F(ConsoleCommandTest, RecordCarriesThePluginsNamesParametersAndHandler)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    const ConsoleCommandRecord& record = Command();

    ASSERT_NE(record.longName, nullptr);
    ASSERT_NE(record.shortName, nullptr);
    ASSERT_NE(record.helpText, nullptr);
    EXPECT_STREQ(record.longName, "SetClvVariable");
    EXPECT_STREQ(record.shortName, "sclvv");
    EXPECT_STREQ(record.helpText, "");
    EXPECT_EQ(record.paramCount, 2u);
    EXPECT_EQ(record.byte20, 0u);
    EXPECT_EQ(record.qword40, 0u);
    EXPECT_EQ(record.word48, 0u);
    // The game keeps using these after load: they must be the plugin's own,
    // not copies on some stack or heap.
    EXPECT_TRUE(InPlugin(record.longName));
    EXPECT_TRUE(InPlugin(record.shortName));
    EXPECT_TRUE(InPlugin(record.helpText));
    EXPECT_TRUE(InPlugin(record.handler));
    EXPECT_TRUE(InPlugin(record.paramTable));
}

TEST_F(ConsoleCommandTest, ParameterTableHasAStringRowAndAnIntegerRow)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    // The record holds the table as an untyped pointer. Reading two rows through it relies on the
    // parameter count of 2 that the plugin writes into the same record.
    const auto* rows = static_cast<const sim::ConsoleParamRow*>(Command().paramTable);
    ASSERT_NE(rows, nullptr);
    // Rules out that the plugin kept the game's own parameter table and changed nothing but the
    // count.
    ASSERT_NE(rows, sim::GameTogglePathLineParams());

    struct ExpectedRow {
        const char* typeName;
        std::uint32_t typeCode;
    };
    const ExpectedRow kRows[] = {{"String", 0}, {"Integer", 1}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        ASSERT_NE(rows[i].typeName, nullptr);
        EXPECT_STREQ(rows[i].typeName, kRows[i].typeName);
        EXPECT_TRUE(InPlugin(rows[i].typeName));
        EXPECT_EQ(rows[i].typeCode, kRows[i].typeCode);
        EXPECT_EQ(rows[i].word, 0u);
    }
}

TEST_F(ConsoleCommandTest, FieldsThePluginDoesNotOwnKeepTheGamesValues)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    const ConsoleCommandRecord& now = Command();
    // The expected values come from the record as the game was built, not from constants, so the
    // test holds whatever the game keeps in these fields.
    const ConsoleCommandRecord& before = sim::OriginalCommandRecord(TargetIndex());

    EXPECT_EQ(now.number, before.number);
    EXPECT_EQ(now.word14, before.word14);
    EXPECT_EQ(now.byte21, before.byte21);
    EXPECT_EQ(now.word24, before.word24);
    EXPECT_EQ(now.qword38, before.qword38);
    EXPECT_EQ(now.word4C, before.word4C);
}

TEST_F(ConsoleCommandTest, OnlyTheTargetRecordChangesAndItsPageIsReadOnlyAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    const std::size_t target = TargetIndex();

    for (std::size_t i = 0; i < sim::CommandRecordCount(); ++i) {
        if (i != target) {
            EXPECT_TRUE(SameBytes(sim::CommandRecordAt(i), sim::OriginalCommandRecord(i)))
                << "record " << i << " (" << sim::OriginalCommandRecord(i).longName << ") was changed";
        }
    }
    // Without this the loop above would also pass for a plugin that wrote nothing at all.
    EXPECT_FALSE(SameBytes(sim::CommandRecordAt(target), sim::OriginalCommandRecord(target)));
    EXPECT_EQ(sim::ProtectionAt(RecordOffset(target)), static_cast<std::uint32_t>(PAGE_READONLY));
    // Protection is kept per page and a record may straddle two of them, so its last byte is
    // checked as well as its first. A plugin that restored just the first page would be caught
    // here.
    EXPECT_EQ(sim::ProtectionAt(RecordOffset(target) + sizeof(ConsoleCommandRecord) - 1),
              static_cast<std::uint32_t>(PAGE_READONLY));
    EXPECT_EQ(sim::ReadLogLines(), kHealthyStartLog);
}

TEST_F(ConsoleCommandTest, EnteringTheCommandNoLongerRunsTheGamesOwnHandler)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());

    EXPECT_EQ(Enter("fCameraSpeed", 900), 1);

    // The return value of 1 proves little, since the game's own handler returns 1 as well; the run
    // counter tells which of the two was called.
    EXPECT_EQ(sim::GameTogglePathLineRuns(), 0);
    EXPECT_NE(Command().handler, sim::GameTogglePathLineHandler());
}

// --- Recording VirtualProtect calls on the command table --------------------------

struct ProtectCall {
    // An absolute address as passed to VirtualProtect, not a game offset.
    std::uintptr_t address;
    SIZE_T size;
    DWORD protection;
};

using VirtualProtectFn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);
// The function the plugin's import led to before it was redirected. The watcher forwards to it, so
// it has to be set before the plugin makes its first VirtualProtect call.
VirtualProtectFn realVirtualProtect = nullptr;
// While true, calls that start inside the command table fail; protection changes elsewhere still
// go through, so the plugin's other patches succeed.
bool refuseTableProtection = false;
std::vector<ProtectCall> tableProtectCalls;

// Judges by the start address alone, over a half-open range: the first byte after the last record
// is already outside. This keeps the plugin's protection changes at its other patch sites out of
// the recorded calls.
bool InCommandTable(const void* address)
{
    const std::uintptr_t start = sim::ImageBase() + sim::gameoffset::kConsoleCommandTable;
    const std::uintptr_t end = start + sim::CommandRecordCount() * sizeof(ConsoleCommandRecord);
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= start && at < end;
}

// Stands in for VirtualProtect in the plugin's import table, so it needs the same signature and
// calling convention. Calls made by the test itself do not pass through it, because they use the
// test program's own import.
BOOL WINAPI WatchedVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous)
{
    if (InCommandTable(address)) {
        // Recorded before the refusal is decided, so a refused attempt counts too: the refusal
        // test expects exactly one entry.
        tableProtectCalls.push_back(ProtectCall{reinterpret_cast<std::uintptr_t>(address), size, protection});
        if (refuseTableProtection) {
            // The plugin prints this error code in its log line; ERROR_ACCESS_DENIED is 5 and
            // appears there as 00000005.
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return realVirtualProtect(address, size, protection, previous);
}

class ConsoleCommandProtectionTest : public ConsoleCommandTest {
protected:
    // Takes the host's steps one by one instead of calling StartPlugin, because the redirection
    // has to fall between them: after Load, when the module and its import table are in memory,
    // and before Query and LoadPlugin run plugin code that may change page protection.
    void StartWatched(bool refuse)
    {
        BuildGame();
        refuseTableProtection = refuse;
        ASSERT_TRUE(host().Load());
        // The watcher sees just what goes through this import. If the plugin reached
        // VirtualProtect in some other way, the recorded calls would mean nothing, so that is
        // ruled out first.
        ASSERT_TRUE(sim::ImportsFunction(host().Module(), "KERNEL32.dll", "VirtualProtect"));
        realVirtualProtect = reinterpret_cast<VirtualProtectFn>(sim::RedirectImport(
            host().Module(), "KERNEL32.dll", "VirtualProtect", reinterpret_cast<const void*>(&WatchedVirtualProtect)));
        ASSERT_NE(realVirtualProtect, nullptr);
        ASSERT_TRUE(host().Query());
        ASSERT_TRUE(host().LoadPlugin()) << "a command that cannot be installed must not fail the load";
    }
};

TEST_F(ConsoleCommandProtectionTest, RecordIsOpenedForWritingThenGivenItsProtectionBack)
{
    ASSERT_NO_FATAL_FAILURE(StartWatched(/*refuse=*/false));
    const std::uintptr_t record = sim::ImageBase() + RecordOffset(TargetIndex());

    // Fatal, because the lines below index both entries. The pair must cover the same address and
    // size: the first call opens the record, the second gives back PAGE_READONLY, the protection
    // the table had before.
    ASSERT_EQ(tableProtectCalls.size(), 2u);
    EXPECT_EQ(tableProtectCalls[0].address, record);
    EXPECT_EQ(tableProtectCalls[0].size, sizeof(ConsoleCommandRecord));
    EXPECT_EQ(tableProtectCalls[0].protection, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    EXPECT_EQ(tableProtectCalls[1].address, record);
    EXPECT_EQ(tableProtectCalls[1].size, sizeof(ConsoleCommandRecord));
    EXPECT_EQ(tableProtectCalls[1].protection, static_cast<DWORD>(PAGE_READONLY));
}

TEST_F(ConsoleCommandProtectionTest, RecordThatCannotBeMadeWritableIsLeftAlone)
{
    ASSERT_NO_FATAL_FAILURE(StartWatched(/*refuse=*/true));

    EXPECT_EQ(tableProtectCalls.size(), 1u) << "nothing to give back after a refusal";
    for (std::size_t i = 0; i < sim::CommandRecordCount(); ++i) {
        EXPECT_TRUE(SameBytes(sim::CommandRecordAt(i), sim::OriginalCommandRecord(i))) << "record " << i;
    }
    // The expected line is built from the original index and the record size of 0x50. The code in
    // brackets is the error the watcher set, as eight hexadecimal digits.
    char refused[128];
    std::snprintf(refused, sizeof refused,
                  "couldn't write the console command record at game offset 0x%llX: VirtualProtect failed (00000005)",
                  static_cast<unsigned long long>(sim::gameoffset::kConsoleCommandTable +
                                                  sim::OriginalCommandIndex(sim::kTargetCommandName) * 0x50));
    EXPECT_EQ(sim::ReadLogLines(), Concat(kHealthyStartLog, {refused}));
    // The listener is still registered, so the refusal costs the plugin its command and not the
    // rest of its work.
    EXPECT_EQ(host().Registrations().size(), 1u);
    EXPECT_EQ(Enter("anything", 1), 1);
    EXPECT_EQ(sim::GameTogglePathLineRuns(), 1) << "the game's own command must still work";
}

// --- Tables without a reachable "TogglePathLine" ----------------------------------

struct TableCase {
    const char* name;
    CommandTableKind kind;
};

void PrintTo(const TableCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConsoleCommandTableTest : public ConsoleCommandTest, public ::testing::WithParamInterface<TableCase> {};

// Covers a table where the search must stop before it reaches the name and one that lacks the
// name. Both have to leave each record as it was and log the same single line, and the load must
// still succeed.
TEST_P(ConsoleCommandTableTest, NothingIsRewrittenAndTheLoadGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartGame(GetParam().kind));

    for (std::size_t i = 0; i < sim::CommandRecordCount(); ++i) {
        EXPECT_TRUE(SameBytes(sim::CommandRecordAt(i), sim::OriginalCommandRecord(i))) << "record " << i;
    }
    EXPECT_EQ(sim::ProtectionAt(sim::gameoffset::kConsoleCommandTable), static_cast<std::uint32_t>(PAGE_READONLY));
    EXPECT_EQ(sim::ReadLogLines(), Concat(kHealthyStartLog, {kNotInstalledLine}));
    ASSERT_EQ(host().Registrations().size(), 1u);
    EXPECT_EQ(host().Registrations()[0].sender, "Tarnex");

    // Goes one step past the load, since a plugin can report success and still fail to start
    // listening.
    EXPECT_EQ(session->Listen(), "") << "the plugin must go on working without its command";
}

const TableCase kTableCases[] = {
    {"EndBeforeTarget", CommandTableKind::EndBeforeTarget},
    {"WithoutTarget", CommandTableKind::WithoutTarget},
};

INSTANTIATE_TEST_SUITE_P(Tables, ConsoleCommandTableTest, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// Tables the fixture does not build: "TogglePathLine" sitting exactly on the
// bound, either as the first record or as the record numbered 0x2B4 that
// closes the console commands. The game's table is rearranged before the
// plugin loads; a search that tests the bound after the name, or treats
// 0x2B4 as a console command, rewrites it.
struct BoundCase {
    const char* name;
    // The kind of table built before the test rearranges it.
    CommandTableKind kind;
    bool firstRecord;  // otherwise the record numbered exactly 0x2B4
};

void PrintTo(const BoundCase& c, std::ostream* out)
{
    *out << c.name;
}

// Reads the table as built, before NameRecordAtBound changes a number. The table must contain a
// record with the bounding number, as nothing else ends the loop.
std::size_t FirstIndexNumberedAtBound()
{
    std::size_t index = 0;
    while (sim::CommandRecordAt(index).number != sim::kFirstNonConsoleCommandNumber) {
        ++index;
    }
    return index;
}

// Gives one record both the target's name and the bounding number, so a search that looks at the
// name first would take it for the command. Call it before the plugin loads, and inside
// ASSERT_NO_FATAL_FAILURE, since its ASSERTs leave this function alone.
void NameRecordAtBound(std::size_t index)
{
    auto* table = &sim::Global<ConsoleCommandRecord>(sim::gameoffset::kConsoleCommandTable);
    const std::size_t bytes = sim::CommandRecordCount() * sizeof(ConsoleCommandRecord);
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(table, bytes, PAGE_READWRITE, &previous));
    table[index].longName = sim::kTargetCommandName;
    table[index].number = sim::kFirstNonConsoleCommandNumber;
    // Puts the table's protection back, so the plugin meets a read-only table as it does
    // elsewhere. VirtualProtect fails when its last argument is null, hence the reuse of the
    // variable.
    ASSERT_TRUE(VirtualProtect(table, bytes, previous, &previous));
}

class ConsoleCommandBoundTest : public ConsoleCommandTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(ConsoleCommandBoundTest, TargetNumberedAtTheBoundIsNotACommand)
{
    const BoundCase& c = GetParam();
    BuildGame(c.kind);
    ASSERT_NO_FATAL_FAILURE(NameRecordAtBound(c.firstRecord ? 0 : FirstIndexNumberedAtBound()));
    // A snapshot taken after the rearrangement and before the load. Compared with the table as
    // first built, the test's own edit would show up as a change.
    std::vector<ConsoleCommandRecord> arranged;
    for (std::size_t i = 0; i < sim::CommandRecordCount(); ++i) {
        arranged.push_back(sim::CommandRecordAt(i));
    }

    // Starts the plugin directly: StartGame would build a fresh game and lose the rearranged
    // record.
    ASSERT_EQ(session->StartPlugin(""), "");

    for (std::size_t i = 0; i < arranged.size(); ++i) {
        EXPECT_TRUE(SameBytes(sim::CommandRecordAt(i), arranged[i])) << "record " << i;
    }
    EXPECT_EQ(sim::ReadLogLines(), Concat(kHealthyStartLog, {kNotInstalledLine}));
}

// With the first record the search must stop before it has accepted anything. With the second it
// passes the genuine console commands and must stop on the record that closes them.
const BoundCase kBoundCases[] = {
    {"FirstRecord", CommandTableKind::Standard, true},
    {"RecordThatClosesTheCommands", CommandTableKind::EndBeforeTarget, false},
};

INSTANTIATE_TEST_SUITE_P(Bounds, ConsoleCommandBoundTest, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleCommandTest, RecordPastTheEndOfTheConsoleCommandsStaysTheGames)
{
    ASSERT_NO_FATAL_FAILURE(StartGame(CommandTableKind::EndBeforeTarget));
    const ConsoleCommandRecord& record = Command();
    // Checks the premise: in this table the target must sit at or past the bound, otherwise the
    // expectations below would test an ordinary command.
    ASSERT_GE(record.number, sim::kFirstNonConsoleCommandNumber) << "the fixture lost its shape";

    EXPECT_STREQ(record.longName, sim::kTargetCommandName);
    // The parameters would be valid for the plugin's command. The game's handler runs instead, and
    // no INI file appears.
    EXPECT_EQ(Enter("fCameraSpeed", 900), 1);
    EXPECT_EQ(sim::GameTogglePathLineRuns(), 1);
    EXPECT_FALSE(host().IniExists());
}

// --- Replies, settings and the INI file --------------------------------------------

struct CommandCase {
    // Also used as the gtest parameter name, so it must be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::string text;  // the first parameter, zero bytes included
    std::int32_t number;
    bool consolePresent;
    // The exact lines expected in the console; empty when the console object is absent, even for a
    // command that takes effect.
    std::vector<std::string> printed;
    std::string iniText;  // empty: no file
    // Lines expected after those of the healthy start.
    std::vector<std::string> logLines;
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

// The file as it looks when the plugin creates it for one setting: the section header, then the
// line, both ending in CR LF.
std::string IniWith(const std::string& line)
{
    return "[Settings]\r\n" + line + "\r\n";
}

CommandCase Accepted(std::string name, std::string text, std::int32_t number, const std::string& iniLine,
                     const std::string& logLine)
{
    // Built before the return statement, because the text is moved from there; the reply would
    // otherwise be made from an emptied name.
    std::vector<std::string> printed = {SetReply(text, number)};
    return CommandCase{std::move(name), std::move(text), number, true, printed, IniWith(iniLine), {logLine}};
}

// A refusal leaves one error reply and no other trace: no INI file and no log line.
CommandCase Refused(std::string name, std::string text, std::int32_t number)
{
    std::vector<std::string> printed = {ErrorReply(text)};
    return CommandCase{std::move(name), std::move(text), number, true, printed, "", {}};
}

// The expected texts follow different spellings and values. "blockon" is stored under the table's
// "bLockOn" but logged as typed. 16777217 is 2^24 + 1, which a float cannot hold, so file and log
// show 16777216 while the reply repeats the number entered. Names with zero bytes are built with
// an explicit length, because a plain literal would be cut at the first zero.
std::vector<CommandCase> CommandCases()
{
    // Twelve characters of a valid key and 288 more make 300, so a handler that compared just the
    // start of the name would wrongly accept it.
    const std::string longName = "fCameraSpeed" + std::string(288, 'x');
    return {
        Accepted("CameraSpeedBelowFloorIsRaised", "fCameraSpeed", 50, "fCameraSpeed=100.000000",
                 "  fCameraSpeed = 100"),
        Accepted("CameraSpeedAtFloor", "fCameraSpeed", 100, "fCameraSpeed=100.000000", "  fCameraSpeed = 100"),
        Accepted("CameraSpeedAboveFloor", "fCameraSpeed", 900, "fCameraSpeed=900.000000", "  fCameraSpeed = 900"),
        Accepted("LockOnWithFive", "bLockOn", 5, "bLockOn=1", "  bLockOn = 1"),
        Accepted("LockOnWithMinusOne", "bLockOn", -1, "bLockOn=1", "  bLockOn = 1"),
        Accepted("LowerCaseLockOff", "blockon", 0, "bLockOn=0", "  blockon = 0"),
        Accepted("ForceFirstPersonOff", "bForceFirstPerson", 0, "bForceFirstPerson=0", "  bForceFirstPerson = 0"),
        Accepted("SixthFovNegative", "f6thFOV", -20, "f6thFOV=-20.000000", "  f6thFOV = -20"),
        Accepted("FirstFovMixedCase", "f1STfov", 70, "f1stFOV=70.000000", "  f1STfov = 70"),
        Accepted("SecondFovLowestInteger", "f2ndFOV", INT_MIN, "f2ndFOV=-2147483648.000000",
                 "  f2ndFOV = -2147483648"),
        Accepted("ThirdFovZero", "f3rdFOV", 0, "f3rdFOV=0.000000", "  f3rdFOV = 0"),
        Accepted("FourthFov", "f4thFOV", 85, "f4thFOV=85.000000", "  f4thFOV = 85"),
        Accepted("FifthFovLarge", "f5thFOV", 16777217, "f5thFOV=16777216.000000", "  f5thFOV = 16777216"),
        Refused("UpperCaseBooleanLetterRefused", "BLockOn", 1),
        Refused("UpperCaseNumberLetterRefused", "FCameraSpeed", 900),
        Refused("LegacyHookRefused", "bLegacyHook", 1),
        Refused("BooleanNameWithNumberLetterRefused", "fLockOn", 1),
        Refused("NumberNameWithBooleanLetterRefused", "bCameraSpeed", 900),
        Refused("OtherFirstLetterRefused", "xCameraSpeed", 900),
        Refused("PrefixOfKeyRefused", "fCameraSpee", 900),
        Refused("KeyWithTailRefused", "bLockOnX", 0),
        Refused("KeyWithTrailingSpaceRefused", "bLockOn ", 0),
        Refused("EmptyName", "", 1),
        Refused("NameOf300Characters", longName, 900),
        Refused("PrintfDirectivesInNumberName", "f%s%n%x", 7),
        Refused("PrintfDirectivesInBooleanName", "b%n%n%n%n%s%s%s%s%p%d", 1),
        Refused("EmbeddedZeroByte", std::string("bLockOn\0x", 9), 0),
        Refused("TrailingZeroByte", std::string("fCameraSpeed\0", 13), 900),
        Refused("LeadingZeroByte", std::string("\0bLockOn", 8), 0),
        CommandCase{"NoConsoleObjectStillSets", "fCameraSpeed", 900, false, {},
                    IniWith("fCameraSpeed=900.000000"), {"  fCameraSpeed = 900"}},
        CommandCase{"NoConsoleObjectRefusedSilently", "BLockOn", 1, false, {}, "", {}},
    };
}

class ConsoleCommandReplyTest : public ConsoleCommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ConsoleCommandReplyTest, RepliesSetsWritesAndLogsAsTheNameAndValueCallFor)
{
    const CommandCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartGame());
    // Set after the start, so the load itself runs with a console, and before the command, whose
    // reply depends on it.
    sim::SetConsolePresent(c.consolePresent);

    EXPECT_EQ(Enter(c.text, c.number), 1);

    EXPECT_EQ(sim::PrintedTexts(), c.printed);
    // With no console there are no lines and the loop does nothing; the comparison above has
    // already required that.
    for (const sim::PrintedLine& line : sim::PrintedLines()) {
        EXPECT_EQ(line.console, sim::ConsoleObject());
    }
    if (c.iniText.empty()) {
        EXPECT_FALSE(host().IniExists()) << host().ReadIni();
    } else {
        EXPECT_EQ(host().ReadIni(), c.iniText);
    }
    // Compares the whole log, so a refused command that logged anything would fail here.
    EXPECT_EQ(sim::ReadLogLines(), Concat(kHealthyStartLog, c.logLines));
}

INSTANTIATE_TEST_SUITE_P(Commands, ConsoleCommandReplyTest, ::testing::ValuesIn(CommandCases()),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The lower-case name must find the existing line and keep its spelling and place, the comment
// line must survive, and a key not yet in the file goes to the end. The refused bLegacyHook keeps
// its old value of 1.
TEST_F(ConsoleCommandTest, SuccessiveCommandsChangeTheExistingFileInPlace)
{
    ASSERT_NO_FATAL_FAILURE(StartGame(
        CommandTableKind::Standard, "[Settings]\r\n; turning pace\r\nfCameraSpeed=700\r\nbLockOn=1\r\nbLegacyHook=1\r\n"));

    EXPECT_EQ(Enter("fcameraspeed", 250), 1);
    EXPECT_EQ(Enter("bLockOn", 0), 1);
    EXPECT_EQ(Enter("bLegacyHook", 0), 1);
    EXPECT_EQ(Enter("f6thFOV", 45), 1);

    EXPECT_EQ(host().ReadIni(), "[Settings]\r\n; turning pace\r\nfCameraSpeed=250.000000\r\nbLockOn=0\r\n"
                              "bLegacyHook=1\r\nf6thFOV=45.000000\r\n");
    EXPECT_EQ(sim::PrintedTexts(), (std::vector<std::string>{"> set Settings::fcameraspeed = 250",
                                                        "> set Settings::bLockOn = 0",
                                                        "> (Error) Settings::bLegacyHook is not found.",
                                                        "> set Settings::f6thFOV = 45"}));
}

TEST_F(ConsoleCommandTest, RepliesResumeOnceTheConsoleExists)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    sim::SetConsolePresent(false);
    // This command takes effect, but its reply is dropped rather than kept for later: just the
    // reply for 81 appears below.
    EXPECT_EQ(Enter("f1stFOV", 80), 1);
    sim::SetConsolePresent(true);
    EXPECT_EQ(Enter("f1stFOV", 81), 1);

    EXPECT_EQ(sim::PrintedTexts(), std::vector<std::string>{"> set Settings::f1stFOV = 81"});
    EXPECT_EQ(host().ReadIni(), IniWith("f1stFOV=81.000000"));
}

// --- Changes reach the camera at once ------------------------------------------------

struct LookCase {
    const char* name;
    const char* ini;
    // A std::string rather than a C string, so that a case can carry a name with a zero byte in
    // it.
    std::string text;
    std::int32_t number;
    // Whether the flag is expected to be held at 0 under the starting INI text, before the command
    // is entered.
    bool heldBefore;
    bool heldAfter;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConsoleCommandLookTest : public ConsoleCommandTest, public ::testing::WithParamInterface<LookCase> {};

// Runs the game's look routine with a few values and tells whether the
// plugin held the flag at 0 for every one of them (false: every value passed).
void ExpectLookFlag(bool held)
{
    World& world = World::Get();
    for (std::uint8_t value : {std::uint8_t{1}, std::uint8_t{0x5A}, std::uint8_t{0xFF}}) {
        // Starts from a value that is neither 0 nor one of those stored, so a routine that wrote
        // nothing fails in both modes. The stored values are all non-zero, which keeps a held flag
        // apart from one that passed through.
        world.lookFlag() = 0x33;
        sim::RegisterSnapshot after{};
        sim::RunLookFlagStore(value, &after);
        EXPECT_EQ(world.lookFlag(), held ? 0 : value) << "value " << static_cast<int>(value);
    }
}

TEST_P(ConsoleCommandLookTest, LookFlagFollowsTheCommandAtOnce)
{
    const LookCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartGame(CommandTableKind::Standard, c.ini));
    {
        // Proves the starting state first. Without it, a case where nothing should change could
        // not be told from one where the INI text was ignored.
        SCOPED_TRACE("before the command");
        ExpectLookFlag(c.heldBefore);
    }

    EXPECT_EQ(Enter(c.text, c.number), 1);

    SCOPED_TRACE("after the command");
    ExpectLookFlag(c.heldAfter);
}

// The lock is on by default, so an empty INI text starts with the flag held. The refused names are
// given numbers that would flip the lock if they were accepted.
const LookCase kLookCases[] = {
    {"LockOff", "", "bLockOn", 0, true, false},
    {"LockOffLowerCase", "", "blockon", 0, true, false},
    {"LockOnAgain", "[Settings]\r\nbLockOn=0\r\n", "bLockOn", 7, false, true},
    {"UpperCaseLetterChangesNothing", "", "BLockOn", 0, true, true},
    {"OtherBooleanChangesNothing", "", "bForceFirstPerson", 0, true, true},
    {"ZeroByteNameChangesNothing", "[Settings]\r\nbLockOn=0\r\n", std::string("bLockOn\0", 8), 1, false,
     false},
};

INSTANTIATE_TEST_SUITE_P(Lock, ConsoleCommandLookTest, ::testing::ValuesIn(kLookCases),
                         [](const ::testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

// The commands are entered after the start and before the dialogue opens, with no restart between,
// so the blend can run as expected just when the camera code reads the changed settings.
TEST_F(ConsoleCommandTest, NewSpeedAndFovShapeTheNextDialogue)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_EQ(session->Listen(), "");
    World& world = World::Get();
    ASSERT_TRUE(world.InThirdPerson());

    // 200 gives a blend of 12 frames (700 would give 42); a camera that stays
    // in third person blends toward the sixth FOV.
    ASSERT_EQ(Enter("fCameraSpeed", 200), 1);
    ASSERT_EQ(Enter("f6thFOV", 45), 1);
    ASSERT_EQ(Enter("bForceFirstPerson", 0), 1);

    sim::AddSpeaker({0.0f, sim::DistanceInBand(sim::kSecondBand), 0.0f});
    sim::OpenDialogue();

    EXPECT_TRUE(world.InThirdPerson()) << "bForceFirstPerson was switched off";
    const float start = world.fov1();
    // For frames 1 to 11 the FOV must lie strictly between its start and 45; frame 12, after the
    // loop, must land on 45 exactly. A blend that ended early or ran on would miss one of the two.
    for (int frame = 1; frame < 12; ++frame) {
        EXPECT_EQ(session->Update().problem, "");
        EXPECT_LT(world.fov1(), start) << "frame " << frame;
        EXPECT_GT(world.fov1(), 45.0f) << "frame " << frame;
    }
    EXPECT_EQ(session->Update().problem, "");
    EXPECT_EQ(world.fov1(), 45.0f);
    EXPECT_EQ(world.fov2(), 45.0f);
}

// --- Whatever the game hands the handler -------------------------------------------

// A compiled block placed so that its last byte is the last readable byte
// before an inaccessible page: a handler reading past the block faults.
class GuardedBlock {
public:
    // 0x20000 is 131072 bytes, room for a name of 65535 bytes and the rest of its block. It is
    // also a multiple of the page size, so the guard page begins exactly at its end.
    static constexpr std::size_t kUsable = 0x20000;

    GuardedBlock()
    {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        m_page = system.dwPageSize;
        // Reserves one page more than the usable part and then makes that page inaccessible. If
        // the allocation fails, the protection step is skipped and the object merely reports that
        // it is not ready.
        m_base = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, kUsable + m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        m_guarded = m_base != nullptr && VirtualProtect(m_base + kUsable, m_page, PAGE_NOACCESS, &previous);
    }
    ~GuardedBlock()
    {
        if (m_base != nullptr) {
            // MEM_RELEASE requires the base address of the allocation and a size of 0; the guard
            // page goes with it.
            VirtualFree(m_base, 0, MEM_RELEASE);
        }
    }
    // Not copyable: two objects with the same base would free it twice.
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    bool Ready() const { return m_guarded; }

    // Right-aligns the bytes: ten of them start at offset 0x1FFF6 and end at the guard page. The
    // object must be ready and the block no larger than kUsable. The next call overwrites the same
    // area, so the pointer is good for one handler call at a time.
    const unsigned char* Place(const std::vector<unsigned char>& bytes)
    {
        unsigned char* start = m_base + kUsable - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }

private:
    unsigned char* m_base = nullptr;
    DWORD m_page = 0;
    bool m_guarded = false;
};

using calveth_settings::Setting;

// The settings the console may change, from the settings table.
std::vector<Setting> ConsoleSettings()
{
    std::vector<Setting> settable;
    for (const Setting& setting : calveth_settings::kSettings) {
        if (setting.console) settable.push_back(setting);
    }
    return settable;
}

// Match returns pointers into this vector, so it has to stay unchanged for the whole run.
const std::vector<Setting> kSettableKeys = ConsoleSettings();

// What a number entered for `setting` is stored as: at least its floor.
float Stored(const Setting& setting, std::int32_t value)
{
    // Converted before it is compared with the floor, so the result is the float that gets stored:
    // 50 with a floor of 100 gives 100, and 16777217 gives 16777216.
    const float number = static_cast<float>(value);
    return setting.hasFloor && number < static_cast<float>(setting.floor) ? static_cast<float>(setting.floor) : number;
}

bool SameIgnoringAsciiCase(const std::string& a, const char* b)
{
    // Compares the full length, zero bytes included, with the key's C length, so "bLockOn" with a
    // zero byte after it is already unequal here.
    if (a.size() != std::strlen(b)) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z alone, by setting bit 0x20: 'F' (0x46) becomes 'f' (0x66). Bytes above 0x7F
        // are compared as they are, whatever the locale.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// What the plugin's settings should make of a sequence of commands: the
// replies, the INI file and the log, worked out from the rules of the
// command and the setters.
class ExpectedSettings {
public:
    // The one reply the command should print.
    std::string Apply(const std::string& name, std::int32_t value)
    {
        // Besides returning the reply this changes the model, so it must be called once for each
        // command given to the plugin, in the same order.
        const Setting* key = Match(name);
        if (key == nullptr) {
            return ErrorReply(name);
        }
        if (key->type == calveth_settings::Type::Bool) {
            // The file uses the table's spelling of the key, the log line below the spelling the
            // player typed.
            Store(key->key, value != 0 ? "1" : "0");
            m_logLines.push_back("  " + name + " = " + (value != 0 ? "1" : "0"));
        } else {
            const float stored = Stored(*key, value);
            char text[64];
            std::snprintf(text, sizeof text, "%.6f", static_cast<double>(stored));
            Store(key->key, text);
            // The log shows the stored value as a whole number. The cast is defined just while the
            // float fits 32 bits, so a number that rounds up to 2^31 must not be passed in.
            m_logLines.push_back("  " + name + " = " + std::to_string(static_cast<std::int32_t>(stored)));
        }
        return SetReply(name, value);
    }

    // Empty while nothing was written.
    std::string IniText() const
    {
        if (m_iniValues.empty()) {
            return std::string();
        }
        std::string text = "[Settings]\r\n";
        for (const auto& entry : m_iniValues) {
            text += entry.first + "=" + entry.second + "\r\n";
        }
        return text;
    }

    const std::vector<std::string>& LogLines() const { return m_logLines; }

private:
    static const Setting* Match(const std::string& name)
    {
        // The first letter must be a lower-case b or f, although the rest of the name may be in
        // any case: "blockon" matches, "BLockOn" does not. A zero byte anywhere refuses the name.
        if (name.empty() || name.find('\0') != std::string::npos || (name[0] != 'b' && name[0] != 'f')) {
            return nullptr;
        }
        // The first letter names the type the command takes the number as.
        const bool asBool = name[0] == 'b';
        // Searches just the settings the console may change, so a setting read at start-up alone
        // gets the same error reply as an unknown name.
        for (const Setting& key : kSettableKeys) {
            if (SameIgnoringAsciiCase(name, key.key) && asBool == (key.type == calveth_settings::Type::Bool)) {
                return &key;
            }
        }
        return nullptr;
    }

    // New keys go to the end of the section, known ones keep their place.
    void Store(const std::string& key, const std::string& text)
    {
        for (auto& entry : m_iniValues) {
            if (entry.first == key) {
                entry.second = text;
                return;
            }
        }
        m_iniValues.emplace_back(key, text);
    }

    // A vector of pairs and not a map: the file lists keys in the order they were first written,
    // where a map would sort them.
    std::vector<std::pair<std::string, std::string>> m_iniValues;
    std::vector<std::string> m_logLines;
};

// Names a player might type, or garbage: settable keys in any letter case,
// keys with one byte changed, short and long runs of arbitrary bytes.
class NameSource {
public:
    // Keeps a reference, so the generator must outlive this object. Names, values and filler bytes
    // drawn from one generator form a single sequence that the seed repeats.
    explicit NameSource(std::mt19937& rng) : m_rng(rng) {}

    std::string Next()
    {
        // Each kind of name has an even chance. Arbitrary bytes come in two lengths, up to 16 and
        // up to 3000, so that names near a key's length and far beyond it are both tried.
        switch (Below(5)) {
        case 0: return CaseShuffledKey();
        case 1: return MutatedKey();
        case 2: return RandomBytes(Below(17));
        case 3: return std::string(1, Below(2) == 0 ? 'b' : 'f') + RandomPrintable(Below(40));
        default: return RandomBytes(Below(3001));
        }
    }

private:
    // The bound must be at least 1: with 0 the subtraction would wrap round to the largest value.
    std::size_t Below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(m_rng); }
    char AnyByte() { return static_cast<char>(Below(256)); }

    std::string AnyKey()
    {
        return kSettableKeys[Below(kSettableKeys.size())].key;
    }

    std::string CaseShuffledKey()
    {
        std::string name = AnyKey();
        // In three of four names the first letter is left alone, so they stay settable; in the
        // fourth it may turn upper-case and must then be refused. Flipping bit 0x20 swaps case for
        // letters alone, hence the isalpha test: '6' would become a control character.
        for (std::size_t i = Below(4) == 0 ? 0 : 1; i < name.size(); ++i) {
            if (Below(2) == 0 && std::isalpha(static_cast<unsigned char>(name[i]))) {
                name[i] = static_cast<char>(name[i] ^ 0x20);
            }
        }
        return name;
    }

    std::string MutatedKey()
    {
        std::string name = AnyKey();
        const std::size_t at = Below(name.size());
        // Replace, insert, delete or append one byte. The result can still be a valid key, for
        // instance when the drawn byte equals the old one or is the same letter in the other case;
        // the model decides which reply is right.
        switch (Below(4)) {
        case 0: name[at] = AnyByte(); break;
        case 1: name.insert(name.begin() + static_cast<std::ptrdiff_t>(at), AnyByte()); break;
        case 2: name.erase(at, 1); break;
        default: name.push_back(AnyByte()); break;
        }
        return name;
    }

    std::string RandomBytes(std::size_t length)
    {
        std::string text(length, '\0');
        for (char& c : text) {
            c = AnyByte();
        }
        return text;
    }

    std::string RandomPrintable(std::size_t length)
    {
        std::string text(length, ' ');
        for (char& c : text) {
            // The 95 printable ASCII characters, from the space (0x20) to the tilde (0x7E).
            c = static_cast<char>(' ' + Below(95));
        }
        return text;
    }

    std::mt19937& m_rng;
};

class ConsoleCommandFuzzTest : public ConsoleCommandTest {
protected:
    void SetUp() override
    {
        // A fatal failure in here keeps gtest from running the test body, so the tests can rely on
        // a started game and a ready guard block.
        StartGame();
        ASSERT_TRUE(guard.Ready());
    }

    // The game's handler call with the block placed against the guard page;
    // the bytes the handler must not depend on are drawn from `noise`.
    std::uint8_t RunBlock(const std::string& name, std::int32_t value, std::mt19937& noise)
    {
        // The compiled block may be discarded on return, as Place copies it in front of the guard
        // page and the handler gets that copy.
        const std::vector<unsigned char> block =
            sim::CompileParameters(name, value, [&noise] { return static_cast<unsigned char>(noise()); });
        return sim::CallCommandHandler(Command(), guard.Place(block));
    }

    // Runs one command and checks its reply against the model; false after
    // the first mismatch, so a failing run reports one case, not hundreds.
    bool RunAndCheck(const std::string& name, std::int32_t value, std::mt19937& noise, const std::string& context)
    {
        // Clears earlier replies first, so the comparison below demands exactly one line from this
        // command.
        sim::ClearPrintedLines();
        const std::string reply = expected.Apply(name, value);
        const std::uint8_t result = RunBlock(name, value, noise);
        EXPECT_EQ(result, 1) << context;
        EXPECT_EQ(sim::PrintedTexts(), std::vector<std::string>{reply}) << context;
        // HasFailure covers the whole test, so once anything has failed each later call returns
        // false as well.
        return !HasFailure();
    }

    // Compares the total effect of the run. Each command since the start must have gone through
    // the model too, or file and log will differ from it.
    void ExpectFileAndLogMatchTheModel()
    {
        const std::string iniText = expected.IniText();
        if (iniText.empty()) {
            EXPECT_FALSE(host().IniExists());
        } else {
            EXPECT_EQ(host().ReadIni(), iniText);
        }
        EXPECT_EQ(sim::ReadLogLines(), Concat(kHealthyStartLog, expected.LogLines()));
    }

    GuardedBlock guard;
    ExpectedSettings expected;
};

// Every row of the settings table, so that a new setting is tested here as
// soon as it has its row: one the console may change is set, written and
// logged (a number below its floor as the floor); one read at start-up only
// is refused and left alone.
class ConsoleCommandEverySettingTest : public ConsoleCommandFuzzTest,
                                       public ::testing::WithParamInterface<Setting> {};

TEST_P(ConsoleCommandEverySettingTest, IsSetOrRefusedAsTheSettingsTableSays)
{
    const Setting& setting = GetParam();
    std::mt19937 noise(0x5C1F0004);
    // Away from its default; below its floor where it has one.
    const std::int32_t value = setting.type == calveth_settings::Type::Bool ? (setting.defaultValue == 0 ? 1 : 0)
                               : setting.hasFloor ? setting.floor - 1
                                                  : setting.defaultValue - 20;

    ASSERT_TRUE(RunAndCheck(setting.key, value, noise, setting.key));

    ExpectFileAndLogMatchTheModel();
    // Checks the model itself against the table, so that the plugin and the model cannot agree on
    // the wrong outcome unnoticed.
    EXPECT_EQ(expected.LogLines().size(), setting.console ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(SettingsTable, ConsoleCommandEverySettingTest,
                         ::testing::ValuesIn(calveth_settings::kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.key); });

// Every value the command can carry except the last 128: their float rounds
// to 2^31, which has no 32-bit integer for the log line.
std::int32_t AnyValue(std::mt19937& rng)
{
    // Half of the values come from a narrow range, where floors and zero matter; across the full
    // range such numbers would hardly turn up.
    if (rng() % 2 == 0) {
        return std::uniform_int_distribution<std::int32_t>(-1000, 1000)(rng);
    }
    // The highest value drawn is 2147483519, whose nearest float is 2147483520 and still fits.
    // INT_MAX itself would round to 2147483648.
    return std::uniform_int_distribution<std::int32_t>(INT_MIN, INT_MAX - 128)(rng);
}

TEST_F(ConsoleCommandFuzzTest, RandomCommandsAlwaysGiveOneReplyAndTheRightSettings)
{
    constexpr std::uint32_t kSeed = 0x5C1F0001;
    constexpr int kIterations = 4000;
    std::mt19937 rng(kSeed);
    NameSource names(rng);

    for (int i = 0; i < kIterations; ++i) {
        const std::string name = names.Next();
        const std::int32_t value = AnyValue(rng);
        const std::string context = "seed " + std::to_string(kSeed) + ", iteration " + std::to_string(i) +
                                    ", name length " + std::to_string(name.size());
        // The generator also supplies the filler bytes, so the name of one round depends on all
        // the rounds before it. To repeat a failure, run from the seed up to the reported
        // iteration.
        if (!RunAndCheck(name, value, rng, context)) {
            break;
        }
    }
    ExpectFileAndLogMatchTheModel();
    // Asks for 400 accepted commands out of 4000. The case-shuffled fifth alone gives about 800
    // names, of which some seven in eight keep their lower-case first letter, so around 700 are
    // expected.
    EXPECT_GE(expected.LogLines().size(), static_cast<std::size_t>(kIterations / 10))
        << "the names rarely hit a settable key: the run says little about accepted commands";
}

TEST_F(ConsoleCommandFuzzTest, EveryFirstCharacterIsJudgedByCaseAndLetter)
{
    std::mt19937 noise(0x5C1F0002);
    const char* const kTails[] = {"LockOn", "CameraSpeed", "ForceFirstPerson", "6thFOV", ""};

    // Starts at 1, as zero bytes in names are covered elsewhere. The byte also serves as the
    // value: 'f' is 102, which is above the camera speed's floor, and 'b' is 98, which switches a
    // boolean on.
    for (int first = 0x01; first <= 0xFF; ++first) {
        for (const char* tail : kTails) {
            const std::string name = std::string(1, static_cast<char>(first)) + tail;
            const std::string context = "first byte " + std::to_string(first) + ", tail \"" + tail + "\"";
            if (!RunAndCheck(name, first, noise, context)) {
                break;
            }
        }
        // The break above leaves just the loop over the tails; this one ends the run over first
        // bytes.
        if (HasFailure()) {
            break;
        }
    }
    ExpectFileAndLogMatchTheModel();
    // The four are bLockOn, bForceFirstPerson, fCameraSpeed and f6thFOV. The empty tail leaves a
    // bare "b" or "f", which names no setting.
    EXPECT_EQ(expected.LogLines().size(), 4u) << "only lower-case b and f with a key's tail are settable";
}

TEST_F(ConsoleCommandFuzzTest, LongestNameTheBlockCanCarry)
{
    std::mt19937 noise(0x5C1F0003);
    const std::string name(0xFFFF, 'f');

    // Calls the block directly and not through RunAndCheck, because the full reply is not
    // prescribed for a name of this length.
    EXPECT_EQ(RunBlock(name, 900, noise), 1);

    ASSERT_EQ(sim::PrintedLines().size(), 1u);
    const std::string& printed = sim::PrintedLines()[0].text;
    const std::string start = "> (Error) Settings::fff";
    // Just the beginning of the reply is compared, so a handler that shortens such a long name
    // passes, as long as it prints one line and neither faults nor writes a file.
    EXPECT_EQ(printed.compare(0, start.size(), start), 0) << printed.substr(0, 80);
    EXPECT_FALSE(host().IniExists());
}

}  // namespace

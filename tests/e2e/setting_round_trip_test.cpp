// A setting means the same however it got there: entered in the console, read
// after a restart from the file the console wrote, or written into the file by
// hand. For every FOV key and fCameraSpeed, with values across the range
// (negative, 0, 1, 99, 100, 179, 180 and both ends of what the console takes),
// the three give the same camera: the same FOV the blend heads for, the same
// number of blend updates, the same values update by update.
//
// A restart is a new game process. Each row runs this same test twice more,
// each time in a process of its own (the launcher started again with this test
// alone, told by CALVETH_ROUND_TRIP_PART which part to play): once entering
// the values in the console, once starting with the file that run left. The
// test's own process then starts with the hand-written file and compares.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "simgame/sim_session.h"

namespace {

namespace fs = std::filesystem;
using sim::World;

constexpr const char* kPartVariable = "CALVETH_ROUND_TRIP_PART";
constexpr const char* kConsolePart = "console";
constexpr const char* kRestartPart = "restart";

// Across the range, both ends of the console's 32-bit number included.
constexpr std::int32_t kValues[] = {INT32_MIN, -20, 0, 1, 99, 100, 179, 180, INT32_MAX};
constexpr std::size_t kValueCount = std::size(kValues);

// The FOV key of each distance band, nearest first: a FOV row talks to a
// speaker in each band, a speed row to one in the fourth.
const char* const kFovKeys[sim::kFovBandCount] = {"f1stFOV", "f2ndFOV", "f3rdFOV", "f4thFOV", "f5thFOV", "f6thFOV"};
constexpr float kFourthBandFov = 50.0f;  // f4thFOV's default

// The FOV rows run at fCameraSpeed 100: a blend of 6 updates.
constexpr std::int32_t kFovRowSpeed = 100;
// Updates watched after an opening and after a closing: past every blend the
// table's speeds give (10 updates for 179 and 180) but the largest.
constexpr int kWatchedUpdates = 14;
// Where each conversation starts: no whole number, so that every blend moves.
constexpr float kStartFov = 70.5f;

struct Row {
    std::string name;
    bool fovRow;  // six FOV keys, six conversations; else fCameraSpeed, one
    std::vector<std::pair<std::string, std::int32_t>> values;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::string ValueName(std::int32_t value)
{
    if (value == INT32_MIN) return "LowestInteger";
    if (value == INT32_MAX) return "HighestInteger";
    return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
}

// Each FOV row gives the six keys six different values, shifted by one from
// row to row: every key takes every value once, and keys mixed up show.
std::vector<Row> MakeRows()
{
    std::vector<Row> rows;
    for (std::size_t first = 0; first < kValueCount; ++first) {
        Row row{"FovsFrom" + ValueName(kValues[first]), true, {}};
        for (std::size_t key = 0; key < std::size(kFovKeys); ++key) {
            row.values.emplace_back(kFovKeys[key], kValues[(first + key) % kValueCount]);
        }
        rows.push_back(row);
    }
    for (const std::int32_t value : kValues) {
        rows.push_back(Row{"Speed" + ValueName(value), false, {{"fCameraSpeed", value}}});
    }
    return rows;
}

// What the file holds besides the row's values.
std::string BaseIni(const Row& row)
{
    return row.fovRow ? sim::SettingsIni({{"fCameraSpeed", kFovRowSpeed}}) : "[Settings]\r\n";
}

// --- What the camera did ---------------------------------------------------------------

struct Conversation {
    float fovAfterOpening;      // FOV value 1 after the watched updates
    int lastChangeAfterOpening; // the update that last moved it (0: none did)
    float turnRate;             // the speed the first-person turn record was given
    std::vector<std::uint32_t> trace;  // per update: both FOV values, heading, turn rate (bits)

    bool operator==(const Conversation& other) const
    {
        return std::memcmp(&fovAfterOpening, &other.fovAfterOpening, sizeof(float)) == 0 &&
               lastChangeAfterOpening == other.lastChangeAfterOpening &&
               std::memcmp(&turnRate, &other.turnRate, sizeof(float)) == 0 && trace == other.trace;
    }
};

void PrintTo(const Conversation& c, std::ostream* out)
{
    *out << "FOV " << c.fovAfterOpening << " last moved on update " << c.lastChangeAfterOpening << ", turn rate "
         << c.turnRate << ", " << c.trace.size() << " traced values";
}

std::uint32_t Bits(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float FromBits(std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void Trace(Conversation& c)
{
    World& world = World::Get();
    for (const float value : {world.fov1(), world.fov2(), world.player().heading(), world.turnRecord().rate}) {
        c.trace.push_back(Bits(value));
    }
}

// One conversation with a speaker `distance` away, 30 degrees to the right:
// the opening and the closing, each followed by kWatchedUpdates updates.
Conversation Converse(sim::Session& session, float distance)
{
    World& world = World::Get();
    world.player().heading() = 0.0f;
    world.player().pitch() = 0.0f;
    world.fov1() = kStartFov;
    world.fov2() = kStartFov;
    sim::PlaceSpeaker({distance, 0.5236});
    Conversation c{};
    EXPECT_EQ(sim::OpenDialogue(), 0);
    float last = world.fov1();
    for (int update = 1; update <= kWatchedUpdates; ++update) {
        EXPECT_EQ(session.Update().problem, "");
        Trace(c);
        if (world.fov1() != last) c.lastChangeAfterOpening = update;
        last = world.fov1();
    }
    c.fovAfterOpening = world.fov1();
    c.turnRate = world.turnRecord().rate;
    EXPECT_EQ(sim::CloseDialogue(), 0);
    for (int update = 1; update <= kWatchedUpdates; ++update) {
        EXPECT_EQ(session.Update().problem, "");
        Trace(c);
    }
    return c;
}

// The plugin started with `ini` (after `before`, if given, in the running
// game), then the row's conversations: one per FOV band, or one in the fourth.
template <typename Before>
std::vector<Conversation> PlayWith(const Row& row, const std::string& ini, Before before)
{
    sim::Session session;
    EXPECT_EQ(session.Start(ini), "");
    session.SetFirstPersonController(true);
    before(session);
    std::vector<Conversation> conversations;
    if (row.fovRow) {
        for (int band = 0; band < sim::kFovBandCount; ++band) {
            conversations.push_back(Converse(session, sim::DistanceInBand(band)));
        }
    } else {
        conversations.push_back(Converse(session, sim::DistanceInBand(sim::kFourthBand)));
    }
    return conversations;
}

// --- Passing results between the processes ------------------------------------------------

std::string Serialize(const std::vector<Conversation>& conversations)
{
    std::ostringstream text;
    for (const Conversation& c : conversations) {
        text << Bits(c.fovAfterOpening) << ' ' << c.lastChangeAfterOpening << ' ' << Bits(c.turnRate) << ' '
             << c.trace.size();
        for (const std::uint32_t bits : c.trace) text << ' ' << bits;
        text << '\n';
    }
    return text.str();
}

std::vector<Conversation> Parse(const std::string& text)
{
    std::vector<Conversation> conversations;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Conversation c{};
        std::uint32_t fov = 0;
        std::uint32_t rate = 0;
        std::size_t traced = 0;
        fields >> fov >> c.lastChangeAfterOpening >> rate >> traced;
        c.fovAfterOpening = FromBits(fov);
        c.turnRate = FromBits(rate);
        c.trace.resize(traced);
        for (std::uint32_t& bits : c.trace) fields >> bits;
        conversations.push_back(c);
    }
    return conversations;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::string CurrentTestName()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

fs::path Launcher()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path);
}

// Where the parts of this test leave their results: beside the test's work
// folder, which each part's start empties.
fs::path ResultsFolder()
{
    return sim::WorkFolderOfThisTest() + L".round-trip";
}

// Runs this test once more in a process of its own, playing `part`; its exit
// status (what it printed lands in <part>.out of the results folder).
DWORD RunPart(const char* part)
{
    const fs::path output = ResultsFolder() / (std::string(part) + ".out");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE out = CreateFileW(output.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return GetLastError();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    const std::string filter = CurrentTestName();
    std::wstring command =
        L"\"" + Launcher().wstring() + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    PROCESS_INFORMATION process{};
    SetEnvironmentVariableA(kPartVariable, part);
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process);
    SetEnvironmentVariableA(kPartVariable, nullptr);
    CloseHandle(out);
    if (!started) return GetLastError();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

// The console's part: each value entered, each answered as entered; the
// file it left for the restart, and what the camera did.
void PlayConsole(const Row& row)
{
    std::string file;
    const std::vector<Conversation> conversations = PlayWith(row, BaseIni(row), [&](sim::Session& session) {
        std::vector<std::string> replies;
        for (const auto& [key, value] : row.values) {
            EXPECT_EQ(sim::EnterCommand(key, value), 1) << key;
            replies.push_back("> set Settings::" + key + " = " + std::to_string(value));
        }
        EXPECT_EQ(sim::PrintedTexts(), replies);
        file = session.host().ReadIni();
    });
    WriteFile(ResultsFolder() / "console.ini", file);
    WriteFile(ResultsFolder() / "console.report", Serialize(conversations));
}

// The restart's part: a new game with the file the console left.
void PlayRestart(const Row& row)
{
    const std::string file = ReadFile(ResultsFolder() / "console.ini");
    ASSERT_FALSE(file.empty()) << "the console's part left no file";
    WriteFile(ResultsFolder() / "restart.report", Serialize(PlayWith(row, file, [](sim::Session&) {})));
}

// --- What the rules give ------------------------------------------------------------------

// A FOV key below 1 counts as 1, above 179 as 179, where a blend starts.
float UsableFov(std::int32_t value) { return std::clamp(static_cast<float>(value), 1.0f, 179.0f); }
// fCameraSpeed below 100 counts as 100.
float UsableSpeed(std::int32_t value) { return std::max(static_cast<float>(value), 100.0f); }
// The blend takes speed * 60 / 1000 updates.
double BlendUpdates(float speed) { return std::floor(static_cast<double>(speed) * 60.0 / 1000.0); }

void ExpectTheRules(const Row& row, const std::vector<Conversation>& seen)
{
    ASSERT_EQ(seen.size(), row.fovRow ? std::size(kFovKeys) : 1u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "conversation " << i + 1);
        const float speed = row.fovRow ? static_cast<float>(kFovRowSpeed) : UsableSpeed(row.values[0].second);
        const float target = row.fovRow ? UsableFov(row.values[i].second) : kFourthBandFov;
        const double updates = BlendUpdates(speed);
        EXPECT_EQ(seen[i].turnRate, speed);
        if (updates <= kWatchedUpdates - 2) {
            EXPECT_EQ(seen[i].fovAfterOpening, target);
            EXPECT_EQ(seen[i].lastChangeAfterOpening, static_cast<int>(updates));
        } else {
            EXPECT_NE(seen[i].fovAfterOpening, target) << "a blend of " << updates << " updates ended";
        }
    }
}

// --- The test -------------------------------------------------------------------------------

class SettingRoundTrip : public ::testing::TestWithParam<Row> {};

TEST_P(SettingRoundTrip, ConsoleRestartAndHandWrittenFileGiveTheSameCamera)
{
    const Row& row = GetParam();
    if (const char* part = std::getenv(kPartVariable)) {
        if (std::strcmp(part, kConsolePart) == 0) {
            PlayConsole(row);
        } else {
            PlayRestart(row);
        }
        return;
    }

    std::error_code error;
    fs::remove_all(ResultsFolder(), error);
    ASSERT_TRUE(fs::create_directories(ResultsFolder(), error)) << error.message();
    for (const char* part : {kConsolePart, kRestartPart}) {
        ASSERT_EQ(RunPart(part), 0u) << "the " << part << " part failed:\n"
                                     << ReadFile(ResultsFolder() / (std::string(part) + ".out"));
    }
    const std::vector<Conversation> console = Parse(ReadFile(ResultsFolder() / "console.report"));
    const std::vector<Conversation> restart = Parse(ReadFile(ResultsFolder() / "restart.report"));

    std::string handWritten = BaseIni(row);
    for (const auto& [key, value] : row.values) handWritten += key + "=" + std::to_string(value) + "\r\n";
    const std::vector<Conversation> byHand = PlayWith(row, handWritten, [](sim::Session&) {});

    EXPECT_EQ(console, byHand) << "entered in the console, and written by hand:\n" << handWritten;
    EXPECT_EQ(restart, byHand) << "after a restart with the console's file:\n"
                               << ReadFile(ResultsFolder() / "console.ini") << "and written by hand:\n"
                               << handWritten;
    ExpectTheRules(row, byHand);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingRoundTrip, ::testing::ValuesIn(MakeRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace

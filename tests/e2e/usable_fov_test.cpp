// Field-of-view settings a camera cannot use, end to end: whatever the player
// writes into Calveth.ini or enters in the console stays the setting (the
// console echoes it and writes it back as given), but a conversation's FOV
// blend heads for it only within 1 to 179 degrees, the nearer end for a value
// outside. A value inside is the blend's target exactly.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "simgame/sim_session.h"

namespace {

using sim::World;

constexpr float kLowestUsable = 1.0f;
constexpr float kHighestUsable = 179.0f;
// fCameraSpeed 100: each blend takes six camera updates.
constexpr int kBlendFrames = 6;

enum class Source { IniFile, Console };

struct FovCase {
    const char* name;
    Source source;
    std::string key;
    std::string iniValue;  // the text after "<key>=" in the file (IniFile)
    std::int32_t entered;  // the command's integer parameter (Console)
    float target;          // where the blend must end
};

void PrintTo(const FovCase& c, std::ostream* out) { *out << c.name; }

FovCase FromIni(const char* name, const char* key, const char* value, float target)
{
    return FovCase{name, Source::IniFile, key, value, 0, target};
}

FovCase FromConsole(const char* name, const char* key, std::int32_t entered, float target)
{
    return FovCase{name, Source::Console, key, "", entered, target};
}

// A distance, player to speaker, whose band takes the key's FOV in first person.
float DistanceFor(const std::string& key)
{
    if (key == "f1stFOV") return sim::DistanceInBand(sim::kFirstBand);
    if (key == "f4thFOV") return sim::DistanceInBand(sim::kFourthBand);
    return sim::DistanceInBand(sim::kSixthBand);  // f6thFOV
}

class UsableFov : public ::testing::TestWithParam<FovCase> {
protected:
    // The plugin started with the case's value in force: from the file, or
    // entered in the console after a start with no FOV in the file.
    void StartWithTheValue()
    {
        const FovCase& c = GetParam();
        std::string ini = sim::SettingsIni({{"fCameraSpeed", 100}});
        if (c.source == Source::IniFile) ini += c.key + "=" + c.iniValue + "\r\n";
        ASSERT_EQ(session.Start(ini), "");
        if (c.source == Source::Console) {
            ASSERT_EQ(sim::EnterCommand(c.key, c.entered), 1);
            // Echoed as entered, and written as the float the setting holds
            // (std::to_string gives a double six decimals).
            const std::string stored = std::to_string(static_cast<double>(static_cast<float>(c.entered)));
            EXPECT_EQ(sim::PrintedTexts(),
                      std::vector<std::string>{"> set Settings::" + c.key + " = " + std::to_string(c.entered)});
            EXPECT_EQ(session.host().ReadIni(), ini + c.key + "=" + stored + "\r\n");
        }
    }

    sim::Session session;
    World& world = World::Get();
};

TEST_P(UsableFov, BlendHeadsForTheValueWithinOneTo179Degrees)
{
    const FovCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartWithTheValue());
    sim::AddSpeaker({0.0f, DistanceFor(c.key), 0.0f});
    const float start = world.fov1();
    ASSERT_NE(start, c.target) << "the blend would not move";

    ASSERT_EQ(sim::OpenDialogue(), 0);
    ASSERT_TRUE(world.InFirstPerson());
    // The first step covers a sixth of the way to the target.
    ASSERT_EQ(session.Update().problem, "");
    const float firstStep = (c.target - start) / static_cast<float>(kBlendFrames) + start;
    EXPECT_EQ(world.fov1(), firstStep);
    EXPECT_EQ(world.fov2(), firstStep);
    EXPECT_EQ(session.Updates(kBlendFrames - 1), "");
    EXPECT_EQ(world.fov1(), c.target);
    EXPECT_EQ(world.fov2(), c.target);
    EXPECT_EQ(session.Updates(2), "");
    EXPECT_EQ(world.fov1(), c.target) << "the blend ran past its end";
}

const FovCase kFovCases[] = {
    // The file is read as the console takes a number: a negative value is
    // negative, written by hand or by the console; one beyond the console's
    // range is the nearer end of it (not its low 32 bits, -20 here).
    FromIni("IniMinus20", "f1stFOV", "-20", kLowestUsable),
    FromIni("IniMinus20AsTheConsoleWritesIt", "f4thFOV", "-20.000000", kLowestUsable),
    FromIni("IniZero", "f6thFOV", "0", kLowestUsable),
    FromIni("Ini4294967276", "f1stFOV", "4294967276", kHighestUsable),
    FromIni("IniOneMillion", "f4thFOV", "1000000", kHighestUsable),
    FromIni("Ini180", "f6thFOV", "180", kHighestUsable),
    // The integer read stops at the "e".
    FromIni("Ini1e6ReadsAsOne", "f1stFOV", "1e6", 1.0f),
    FromIni("IniLowestUsable", "f4thFOV", "1", 1.0f),
    FromIni("IniHighestUsable", "f6thFOV", "179", 179.0f),
    FromIni("IniInRange", "f1stFOV", "93", 93.0f),
    FromConsole("ConsoleMinus20", "f1stFOV", -20, kLowestUsable),
    FromConsole("ConsoleZero", "f4thFOV", 0, kLowestUsable),
    // The command's parameter is a 32-bit integer: 4294967276 reaches the
    // command as its bit pattern, -20.
    FromConsole("Console4294967276", "f6thFOV", static_cast<std::int32_t>(4294967276u), kLowestUsable),
    FromConsole("ConsoleOneMillion", "f1stFOV", 1000000, kHighestUsable),
    FromConsole("ConsoleLowestInteger", "f4thFOV", INT_MIN, kLowestUsable),
    FromConsole("ConsoleHighestInteger", "f6thFOV", INT_MAX, kHighestUsable),
    FromConsole("Console180", "f1stFOV", 180, kHighestUsable),
    FromConsole("ConsoleLowestUsable", "f4thFOV", 1, 1.0f),
    FromConsole("ConsoleHighestUsable", "f6thFOV", 179, 179.0f),
    FromConsole("ConsoleInRange", "f1stFOV", 33, 33.0f),
};

INSTANTIATE_TEST_SUITE_P(Settings, UsableFov, ::testing::ValuesIn(kFovCases),
                         [](const ::testing::TestParamInfo<FovCase>& info) { return std::string(info.param.name); });

}  // namespace

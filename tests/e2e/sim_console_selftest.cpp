// Checks of the simulated console itself, where a mistake would make the
// console-command tests pass or fail for the wrong reason: the three table
// shapes, the compiled parameter block, the handler call and the print
// function reached through its game offset.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "simgame/sim_console.h"
#include "simgame/sim_game.h"
#include "simgame/sim_image.h"

namespace {

using sim::CommandTableKind;

// When targetPresent is false, targetBeforeEnd is never compared, so its value in such a row has
// no effect.
struct TableCase {
    const char* name;
    CommandTableKind kind;
    bool targetPresent;
    bool targetBeforeEnd;  // "TogglePathLine" lies among the console commands
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase; without it a failure would show the struct's raw bytes.
void PrintTo(const TableCase& c, std::ostream* out)
{
    *out << c.name;
}

class SimConsoleTable : public ::testing::TestWithParam<TableCase> {
protected:
    void SetUp() override { sim::BuildGame(GetParam().kind); }
};

// Index of the first record numbered past the console commands.
std::size_t EndOfConsoleCommands()
{
    std::size_t index = 0;
    // The count is tested first, so no record past the last one is asked for.
    while (index < sim::CommandRecordCount() &&
           sim::CommandRecordAt(index).number < sim::kFirstNonConsoleCommandNumber) {
        ++index;
    }
    // Equals CommandRecordCount() when no record is numbered that high, which the caller must rule
    // out.
    return index;
}

TEST_P(SimConsoleTable, HasTheShapeItIsNamedFor)
{
    const TableCase& c = GetParam();
    std::size_t end = EndOfConsoleCommands();
    // An index not below the record count means the command is absent.
    std::size_t target = sim::OriginalCommandIndex(sim::kTargetCommandName);

    ASSERT_LT(end, sim::CommandRecordCount()) << "a search bounded by the number must stop inside the table";
    EXPECT_EQ(target < sim::CommandRecordCount(), c.targetPresent);
    if (c.targetPresent) {
        EXPECT_EQ(target < end, c.targetBeforeEnd);
    }
    // Starts at 1 because each record is compared with the one before it. Together with the first
    // number, 0x100, this fixes record i at 0x100 + i, so record 3 is 0x103.
    for (std::size_t i = 1; i < end; ++i) {
        EXPECT_EQ(sim::CommandRecordAt(i).number, sim::CommandRecordAt(i - 1).number + 1) << "record " << i;
    }
    EXPECT_EQ(sim::CommandRecordAt(0).number, 0x100u);
    EXPECT_EQ(sim::ProtectionAt(sim::gameoffset::kConsoleCommandTable), static_cast<std::uint32_t>(PAGE_READONLY));
}

const TableCase kTableCases[] = {
    {"Standard", CommandTableKind::Standard, true, true},
    {"EndBeforeTarget", CommandTableKind::EndBeforeTarget, true, false},
    {"WithoutTarget", CommandTableKind::WithoutTarget, false, false},
};

// The lambda's result ends the test's name, as in
// Kinds/SimConsoleTable.HasTheShapeItIsNamedFor/Standard, so the case names must be unique and
// free of spaces.
INSTANTIATE_TEST_SUITE_P(Kinds, SimConsoleTable, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

class SimConsole : public ::testing::Test {
protected:
    void SetUp() override { sim::BuildGame(); }
};

TEST_F(SimConsole, CompiledBlockHoldsLengthTextAndUnalignedInteger)
{
    const std::string text = "fCameraSpeed";
    std::vector<unsigned char> block = sim::CompileParameters(text, -20);

    std::uint16_t length = 0;
    std::memcpy(&length, block.data() + 6, sizeof length);
    std::int32_t number = 0;
    // With the 12 characters of "fCameraSpeed", the length lies at 6, the text at 8 to 19, one
    // more byte at 20 and the integer at 21. That is no multiple of four, hence memcpy instead of
    // a cast pointer.
    std::memcpy(&number, block.data() + 9 + text.size(), sizeof number);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + 8), text.size()), text);
    EXPECT_EQ(number, -20);
}

TEST_F(SimConsole, HandlerCallReachesTheGamesOwnCommand)
{
    EXPECT_EQ(sim::RunConsoleCommand(sim::TargetCommandRecord(), "anything", 1), 1);
    EXPECT_EQ(sim::GameTogglePathLineRuns(), 1);
}

// The game's function takes a va_list, which only a variadic function can build from loose
// arguments.
void PrintThroughTheGame(void* console, const char* format, ...)
{
    using Print = void (*)(void*, const char*, std::va_list);
    auto print = reinterpret_cast<Print>(sim::AtOffset(sim::gameoffset::kConsolePrint));
    std::va_list args;
    va_start(args, format);
    print(console, format, args);
    va_end(args);
}

TEST_F(SimConsole, PrintFormatsAndRecordsTheLine)
{
    PrintThroughTheGame(sim::ConsoleObject(), "> set Settings::%s = %d", "fCameraSpeed", -20);

    // Stops the test here if nothing was recorded, since the lines below read element 0.
    ASSERT_EQ(sim::PrintedLines().size(), 1u);
    EXPECT_EQ(sim::PrintedLines()[0].text, "> set Settings::fCameraSpeed = -20");
    EXPECT_EQ(sim::PrintedLines()[0].console, sim::ConsoleObject());
    // Two null pointers would also satisfy the comparison above.
    EXPECT_NE(sim::ConsoleObject(), nullptr);
}

}  // namespace

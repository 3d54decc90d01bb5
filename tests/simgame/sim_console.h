// The game's developer console as far as the plugin touches it: the table of
// console command records (read-only, as in the game's image), the console
// object global, the print function, and the way the game compiles what the
// player entered and calls a command's handler with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim_offsets.h"

namespace sim {

// Command numbers from this one on are not console commands.
constexpr std::uint32_t kFirstNonConsoleCommandNumber = 0x2B4;

// One record of the game's command table, 0x50 bytes.
struct ConsoleCommandRecord {
    const char* longName;       // 0x00
    const char* shortName;      // 0x08
    std::uint32_t number;       // 0x10
    std::uint32_t word14;       // 0x14
    const char* helpText;       // 0x18
    std::uint8_t byte20;        // 0x20
    std::uint8_t byte21;        // 0x21
    std::uint16_t paramCount;   // 0x22
    std::uint32_t word24;       // 0x24
    const void* paramTable;     // 0x28
    const void* handler;        // 0x30
    std::uint64_t qword38;      // 0x38
    std::uint64_t qword40;      // 0x40
    std::uint32_t word48;       // 0x48
    std::uint32_t word4C;       // 0x4C
};
static_assert(sizeof(ConsoleCommandRecord) == 0x50, "the game's records are 0x50 bytes apart");

// One row of a command's parameter table, 16 bytes.
struct ConsoleParamRow {
    const char* typeName;
    std::uint32_t typeCode;
    std::uint32_t word;
};
static_assert(sizeof(ConsoleParamRow) == 16, "parameter rows are 16 bytes");

enum class CommandTableKind {
    // Numbers from 0x100 up, "TogglePathLine" in the middle (after records
    // whose names only resemble it), closed by a record numbered 0x2B4.
    Standard,
    // A record numbered 0x2B4 comes before "TogglePathLine".
    EndBeforeTarget,
    // No record named "TogglePathLine" at all.
    WithoutTarget,
    // "TogglePathLine" late in a long table, its record across a page
    // boundary (kTargetRecordPageBoundary).
    TargetAcrossPages,
};

// With CommandTableKind::TargetAcrossPages: the game offset of the page
// boundary the "TogglePathLine" record lies across.
constexpr std::uintptr_t kTargetRecordPageBoundary = 0x1DEE000;

constexpr const char* kTargetCommandName = "TogglePathLine";

// Fills the table, makes it read-only at SealImage, places consolePrint and
// points the console object global at a console. Call before SealImage.
void BuildConsole(CommandTableKind kind = CommandTableKind::Standard);

std::size_t CommandRecordCount();
// The record as it is now in the game's table.
const ConsoleCommandRecord& CommandRecordAt(std::size_t index);
// The record as BuildConsole wrote it.
const ConsoleCommandRecord& OriginalCommandRecord(std::size_t index);
// Index of the record originally named `longName`; CommandRecordCount() when none.
std::size_t OriginalCommandIndex(const char* longName);
// The record, as it is now, where the table had "TogglePathLine": the one
// the plugin rewrites into its own command.
const ConsoleCommandRecord& TargetCommandRecord();

// The game's own parameter table and handler of "TogglePathLine", and how
// often that handler has run.
const ConsoleParamRow* GameTogglePathLineParams();
const void* GameTogglePathLineHandler();
int GameTogglePathLineRuns();

// The console object (null while the game has none).
void SetConsolePresent(bool present);
void* ConsoleObject();

struct PrintedLine {
    void* console;
    std::string text;
};
const std::vector<PrintedLine>& PrintedLines();
// Only the texts of the printed lines, in order.
std::vector<std::string> PrintedTexts();
void ClearPrintedLines();

// The compiled parameter block the game hands a handler for a text and an
// integer parameter, exactly 13 + L bytes: the text's length L (16 bits) at
// 6, the text at 8, the integer (unaligned) at 9 + L. The other bytes are the
// game's own bookkeeping, which a handler must not depend on: they are drawn
// from `noise`, one byte after the other from the block's start, before the
// parameters are written over them.
using BlockNoise = std::function<unsigned char()>;
std::vector<unsigned char> CompileParameters(const std::string& text, std::int32_t number,
                                             const BlockNoise& noise = [] { return static_cast<unsigned char>(0xEE); });

// Calls the record's handler as the game does, with `block` as the compiled
// parameters and plausible stand-ins for the other six arguments. Returns
// the handler's one-byte result.
std::uint8_t CallCommandHandler(const ConsoleCommandRecord& record, const void* block);

// Runs a command as the game does when the player enters it: the two
// entered parameters (text and integer) are compiled and the record's
// handler is called with them.
std::uint8_t RunConsoleCommand(const ConsoleCommandRecord& record, const std::string& text, std::int32_t number);
// The same through TargetCommandRecord(): the plugin's command once it is
// installed, the game's "TogglePathLine" otherwise.
std::uint8_t EnterCommand(const std::string& text, std::int32_t number);

}  // namespace sim

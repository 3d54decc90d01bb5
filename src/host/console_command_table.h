// The game's table of console commands: the layout of its records and the
// search for a command by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game {

// One row of a command's parameter table, 16 bytes.
struct ConsoleParameterRow {
    const char* typeName;
    std::uint32_t typeCode;
    std::uint32_t unused;
};
static_assert(sizeof(ConsoleParameterRow) == 16);

// The game's console command record, 0x50 bytes, back to back in the table.
// Fields whose use is not known are named by their offset.
struct ConsoleCommandRecord {
    const char* longName;
    const char* shortName;
    std::uint32_t number;  // command numbers from 0x2B4 on are script functions, not console commands
    std::uint32_t unknown14;
    const char* helpText;
    std::uint8_t flag20;
    std::uint8_t unknown21;
    std::uint16_t parameterCount;
    std::uint32_t unknown24;
    const ConsoleParameterRow* parameters;
    const void* handler;
    std::uint64_t unknown38;
    std::uint64_t unknown40;
    std::uint32_t unknown48;
    std::uint32_t unknown4C;
};
static_assert(sizeof(ConsoleCommandRecord) == 0x50);
static_assert(offsetof(ConsoleCommandRecord, number) == 0x10);
static_assert(offsetof(ConsoleCommandRecord, parameterCount) == 0x22);
static_assert(offsetof(ConsoleCommandRecord, handler) == 0x30);
static_assert(offsetof(ConsoleCommandRecord, unknown48) == 0x48);

// The console command named exactly `longName` (letter case included), among
// the records before the first one numbered 0x2B4 or more; null when there
// is none.
ConsoleCommandRecord* FindConsoleCommand(const char* longName);

}  // namespace game

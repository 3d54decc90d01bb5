/*
 * Walks the game's own records in place, so the pointer it returns leads into the live table.
 */
#include "host/console_command_table.h"

#include <cstring>

#include "host/game_address_table.h"

namespace game {

namespace {

constexpr std::uint32_t kFirstScriptFunctionNumber = 0x2B4;

}  // namespace

ConsoleCommandRecord* FindConsoleCommand(const char* longName)
{
    auto* record = reinterpret_cast<ConsoleCommandRecord*>(gameAddresses.consoleCommandTable);
    // Only the number ends the walk: 0x2B3 is still compared, 0x2B4 stops it.
    for (; record->number < kFirstScriptFunctionNumber; ++record) {
        if (record->longName != nullptr && std::strcmp(record->longName, longName) == 0) {
            return record;
        }
    }
    return nullptr;
}

}  // namespace game

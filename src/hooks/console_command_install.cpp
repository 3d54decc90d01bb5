/*
 * Takes over an existing entry of the game's command table by building a changed copy and writing
 * it over the record in one piece. The table then points at the strings and parameters here, so
 * they need static storage.
 */
#include "hooks/console_command_install.h"

#include "common/debug_log.h"
#include "common/game_memory_write.h"
#include "host/console_command_table.h"

namespace {

constexpr const char* kReplacedCommand = "TogglePathLine";

// The game keeps pointing at these for the rest of the process.
constexpr char kLongName[] = "SetClvVariable";
constexpr char kShortName[] = "sclvv";
constexpr char kHelpText[] = "";
const game::ConsoleParameterRow kParameters[2] = {
    {"String", 0, 0},
    {"Integer", 1, 0},
};

// Found once: a later search would not know the record by its new name.
game::ConsoleCommandRecord* rewrittenRecord = nullptr;

game::ConsoleCommandRecord RewrittenCopy(const game::ConsoleCommandRecord& original, const void* handler)
{
    // Starting from the game's record keeps the values of all fields not set below.
    game::ConsoleCommandRecord copy = original;
    copy.longName = kLongName;
    copy.shortName = kShortName;
    copy.helpText = kHelpText;
    copy.flag20 = 0;
    // Has to match the number of rows in kParameters.
    copy.parameterCount = 2;
    copy.parameters = kParameters;
    copy.handler = handler;
    copy.unknown40 = 0;
    copy.unknown48 = 0;
    return copy;
}

}  // namespace

namespace ConsoleCommand {

void Register(const void* handler)
{
    IDebugLog::Message("ConsoleCommand::Register()");
    game::ConsoleCommandRecord* record = game::FindConsoleCommand(kReplacedCommand);
    // On a repeated call the old name is gone, so the remembered record is rewritten with the new
    // handler.
    if (record == nullptr) {
        record = rewrittenRecord;
    }
    if (record == nullptr) {
        IDebugLog::Message("console command not installed: \"%s\" not found", kReplacedCommand);
        return;
    }
    const game::ConsoleCommandRecord replacement = RewrittenCopy(*record, handler);
    if (!WriteGameMemory(record, &replacement, sizeof replacement, "the console command record")) {
        return;
    }
    rewrittenRecord = record;
}

}  // namespace ConsoleCommand

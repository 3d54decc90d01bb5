#include "settings/console_command.h"

#include <cstring>
#include <string>

#include "host/game_console.h"
#include "settings/settings.h"

namespace {

// The compiled parameter block: u16 length at 6, the text at 8, one byte
// skipped, then an unaligned int32.
struct CommandArguments {
    std::string name;
    std::int32_t value;
};

CommandArguments ReadArguments(const std::uint8_t* block)
{
    std::uint16_t length = 0;
    std::memcpy(&length, block + 6, sizeof length);
    CommandArguments arguments;
    arguments.name.assign(reinterpret_cast<const char*>(block + 8), length);
    std::memcpy(&arguments.value, block + 9 + length, sizeof arguments.value);
    return arguments;
}

Settings::SetResult ApplySetting(const CommandArguments& arguments)
{
    // A name with an embedded zero would be cut short by the setters: no
    // setting is spelt that way.
    if (arguments.name.empty() || arguments.name.find('\0') != std::string::npos) {
        return Settings::SetResult{false, false};
    }
    switch (arguments.name.front()) {
    case 'b':
        return Settings::SetBool(arguments.name.c_str(), arguments.value != 0);
    case 'f':
        return Settings::SetFloat(arguments.name.c_str(), static_cast<float>(arguments.value));
    default:
        return Settings::SetResult{false, false};
    }
}

}  // namespace

namespace ConsoleCommand {

bool Execute(const void* /*paramInfo*/, const std::uint8_t* compiledBlock)
{
    const CommandArguments arguments = ReadArguments(compiledBlock);
    const Settings::SetResult result = ApplySetting(arguments);
    if (!result.taken) {
        game::PrintToConsole("> (Error) Settings::%s is not found.", arguments.name.c_str());
        return true;
    }
    game::PrintToConsole("> set Settings::%s = %d", arguments.name.c_str(), arguments.value);
    // The player is at the console, not in the log: a change that is not in
    // the file is lost at the next start, so say so here too.
    if (!result.saved) {
        game::PrintToConsole("> not saved to Calveth.ini: this change holds until the game ends (see Calveth.log)");
    }
    return true;
}

}  // namespace ConsoleCommand

#include "settings/console_command.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

#include "common/debug_log.h"
#include "common/game_memory_write.h"
#include "host/game_functions.h"
#include "host/game_objects.h"
#include "settings/settings.h"

namespace {

// The game's console command record, 0x50 bytes; fields not named here are
// kept as the game left them.
struct ParameterRow {
    const char* typeName;
    std::uint32_t typeCode;
    std::uint32_t unused;
};
static_assert(sizeof(ParameterRow) == 16);

struct CommandRecord {
    const char* longName;
    const char* shortName;
    std::uint32_t number;
    std::uint32_t unknown14;
    const char* helpText;
    std::uint8_t flag20;
    std::uint8_t unknown21;
    std::uint16_t parameterCount;
    std::uint32_t unknown24;
    const ParameterRow* parameters;
    const void* handler;
    std::uint64_t unknown38;
    std::uint64_t unknown40;
    std::uint32_t unknown48;
    std::uint32_t unknown4C;
};
static_assert(sizeof(CommandRecord) == 0x50);
static_assert(offsetof(CommandRecord, number) == 0x10);
static_assert(offsetof(CommandRecord, parameterCount) == 0x22);
static_assert(offsetof(CommandRecord, handler) == 0x30);
static_assert(offsetof(CommandRecord, unknown48) == 0x48);

constexpr const char* kReplacedCommand = "TogglePathLine";
constexpr std::uint32_t kCommandNumberBound = 0x2B4;

// The game keeps pointing at these for the rest of the process.
constexpr char kLongName[] = "SetClvVariable";
constexpr char kShortName[] = "sclvv";
constexpr char kHelpText[] = "";
const ParameterRow kParameters[2] = {
    {"String", 0, 0},
    {"Integer", 1, 0},
};

CommandRecord* rewrittenRecord = nullptr;

CommandRecord* FindReplacedCommand()
{
    auto* record = reinterpret_cast<CommandRecord*>(gameAddresses.consoleCommandTable);
    for (; record->number < kCommandNumberBound; ++record) {
        if (record->longName != nullptr && std::strcmp(record->longName, kReplacedCommand) == 0) {
            return record;
        }
    }
    return nullptr;
}

CommandRecord RewrittenCopy(const CommandRecord& original)
{
    CommandRecord copy = original;
    copy.longName = kLongName;
    copy.shortName = kShortName;
    copy.helpText = kHelpText;
    copy.flag20 = 0;
    copy.parameterCount = 2;
    copy.parameters = kParameters;
    copy.handler = reinterpret_cast<const void*>(&ConsoleCommand::Execute);
    copy.unknown40 = 0;
    copy.unknown48 = 0;
    return copy;
}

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

bool ApplySetting(const CommandArguments& arguments)
{
    // A name with an embedded zero would be cut short by the setters: no
    // setting is spelt that way.
    if (arguments.name.empty() || arguments.name.find('\0') != std::string::npos) {
        return false;
    }
    switch (arguments.name.front()) {
    case 'b':
        return Settings::SetBool(arguments.name.c_str(), arguments.value != 0);
    case 'f':
        return Settings::SetFloat(arguments.name.c_str(), static_cast<float>(arguments.value));
    default:
        return false;
    }
}

}  // namespace

namespace ConsoleCommand {

void Register()
{
    IDebugLog::Message("ConsoleCommand::Register()");
    CommandRecord* record = FindReplacedCommand();
    if (record == nullptr) {
        record = rewrittenRecord;
    }
    if (record == nullptr) {
        IDebugLog::Message("console command not installed: \"%s\" not found", kReplacedCommand);
        return;
    }
    const CommandRecord replacement = RewrittenCopy(*record);
    if (!WriteGameMemory(record, &replacement, sizeof replacement, "the console command record")) {
        return;
    }
    rewrittenRecord = record;
}

bool Execute(const void* /*paramInfo*/, const std::uint8_t* compiledBlock)
{
    const CommandArguments arguments = ReadArguments(compiledBlock);
    if (ApplySetting(arguments)) {
        PrintToConsole("> set Settings::%s = %d", arguments.name.c_str(), arguments.value);
    } else {
        PrintToConsole("> (Error) Settings::%s is not found.", arguments.name.c_str());
    }
    return true;
}

}  // namespace ConsoleCommand

void PrintToConsole(const char* format, ...)
{
    void* console = game::GetConsoleObject();
    if (console == nullptr) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    game::ConsolePrint(console, format, args);
    va_end(args);
}

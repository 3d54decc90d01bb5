/*
 * Writes a console command table into the simulated image in one of four shapes, along with a
 * console object and a print function that records its output. BuildConsole must run first: it
 * fills originalRecords, copies them into the image and resets the recorded state. From then on
 * the image's copy may be rewritten while originalRecords keeps what was there before, so a test
 * can compare the two. Commands run through the handler of the record they are given, with a
 * parameter block compiled from text and a number.
 */
#include "sim_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim_image.h"

namespace sim {
namespace {

// Records by table position. The look-alike names catch a search that
// compares only a prefix or ignores letter case.
const char* const kStandardNames[] = {
    "ToggleSky",       "ToggleGrass",    "ToggleTrees",     "togglepathline", "ToggleWireframe",
    "TogglePathLin",   "ToggleDebugText", "TogglePathLines", "ToggleCollision", "TogglePathGrid",
    "TogglePathLine",  "ToggleAI",       "ToggleDetection", "ToggleMenus",    "ToggleFogOfWar",
    "ToggleBorders",
};
constexpr std::size_t kTableRecords = sizeof kStandardNames / sizeof kStandardNames[0];
// Must stay the position of "TogglePathLine" in kStandardNames: FillStandard puts the target
// record there by index, not by comparing names.
constexpr std::size_t kStandardTargetIndex = 10;
// Lies behind the look-alikes at 3, 5 and 7 but before the target at 10, so a search meets all
// three and then the end.
constexpr std::size_t kEarlyEndIndex = 8;

// A record of the long table lies across the page boundary at
// kTargetRecordPageBoundary: (0x1DEE000 - 0x1DECF60) / 0x50 = 53.2.
constexpr std::size_t kAcrossPagesTargetIndex = 53;
// The 53 records before the target, the target and the closing record; the standard table's 17 fit
// as well.
constexpr std::size_t kMaxRecords = kAcrossPagesTargetIndex + 2;
// Record 53 starts at 0x1DECF60 + 53 * 0x50 = 0x1DEDFF0, so its first 16 bytes (the two name
// pointers) lie on one page and the rest on the next.
static_assert(gameoffset::kConsoleCommandTable + kAcrossPagesTargetIndex * sizeof(ConsoleCommandRecord) <
                      kTargetRecordPageBoundary &&
                  gameoffset::kConsoleCommandTable + (kAcrossPagesTargetIndex + 1) * sizeof(ConsoleCommandRecord) >
                      kTargetRecordPageBoundary,
              "the target record must lie across the page boundary");

// Room for the records and the closing record.
ConsoleCommandRecord originalRecords[kMaxRecords];
// Names of the long table's records before the target: "ToggleCommand00" ...
char longTableNames[kAcrossPagesTargetIndex][16];
// Counts the closing record too.
std::size_t recordCount = 0;

const ConsoleParamRow kGameTogglePathLineParams[] = {
    {"Integer", 1, 0x1EEF},
};
const ConsoleParamRow kGameGenericParams[] = {
    {"Integer", 1, 0},
};

int gameTogglePathLineRuns = 0;

bool GameTogglePathLine(void*, void*, void*, void*, void*, void*, double*, void*)
{
    ++gameTogglePathLineRuns;
    return true;
}

// Counts nothing, so running a wrong command leaves gameTogglePathLineRuns as it was.
bool GameGenericCommand(void*, void*, void*, void*, void*, void*, double*, void*)
{
    return true;
}

// The console object's contents are the game's business; only its address
// is passed around.
alignas(16) unsigned char consoleObject[0x100];
std::vector<PrintedLine> printedLines;

// The text is formatted at once, since `args` is good only during the call; anything beyond 4095
// characters is cut off.
void GameConsolePrint(void* console, const char* format, std::va_list args)
{
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    printedLines.push_back(PrintedLine{console, text});
}

// Every field gets a value of its own, so that a test can tell which fields
// a rewrite kept.
ConsoleCommandRecord MakeRecord(const char* longName, std::uint32_t number, std::size_t index)
{
    // Repeats the index in all four bytes: index 10 gives 0x0A0A0A0A, and word14 becomes
    // 0x1E0A0A0A. The highest index, 54, still fits a byte here and in byte20 and byte21.
    std::uint32_t tag = static_cast<std::uint32_t>(index) * 0x01010101u;
    ConsoleCommandRecord record{};
    record.longName = longName;
    record.shortName = "";
    record.number = number;
    record.word14 = 0x14000000u | tag;
    record.helpText = "";
    record.byte20 = static_cast<std::uint8_t>(0x20 + index);
    record.byte21 = static_cast<std::uint8_t>(0x80 + index);
    record.paramCount = 1;
    record.word24 = 0x24000000u | tag;
    record.paramTable = kGameGenericParams;
    record.handler = reinterpret_cast<const void*>(&GameGenericCommand);
    record.qword38 = 0x3838383800000000ull | tag;
    record.qword40 = 0x4040404000000000ull | tag;
    record.word48 = 0x48000000u | tag;
    record.word4C = 0x4C000000u | tag;
    return record;
}

// Only the number depends on the table (0x10A in the standard one, 0x135 in the long one); the
// other fields are fixed, so the same expectations hold for both.
ConsoleCommandRecord MakeTogglePathLine(std::uint32_t number)
{
    ConsoleCommandRecord record{};
    record.longName = kTargetCommandName;
    record.shortName = "tpl";
    record.number = number;
    record.word14 = 0xA1B2C3D4;
    record.helpText = "Show the path line of the selected actor";
    record.byte20 = 0x5A;
    record.byte21 = 0xC3;
    record.paramCount = 1;
    record.word24 = 0x600DF00D;
    record.paramTable = kGameTogglePathLineParams;
    record.handler = reinterpret_cast<const void*>(&GameTogglePathLine);
    record.qword38 = 0x3838DEADBEEF3838ull;
    record.qword40 = 0x4040CAFEBABE4040ull;
    record.word48 = 0x48484848;
    record.word4C = 0x4C4C4C4C;
    return record;
}

// Keeps the index-tagged fields of an ordinary record but has no handler and no parameters.
ConsoleCommandRecord MakeEndRecord(const char* longName, std::uint32_t number, std::size_t index)
{
    ConsoleCommandRecord record = MakeRecord(longName, number, index);
    record.handler = nullptr;
    record.paramCount = 0;
    record.paramTable = nullptr;
    return record;
}

void FillStandard()
{
    for (std::size_t i = 0; i < kTableRecords; ++i) {
        std::uint32_t number = 0x100 + static_cast<std::uint32_t>(i);
        originalRecords[i] = i == kStandardTargetIndex ? MakeTogglePathLine(number)
                                                       : MakeRecord(kStandardNames[i], number, i);
    }
    originalRecords[kTableRecords] = MakeEndRecord("ShowScriptFunctions", kFirstNonConsoleCommandNumber, kTableRecords);
    recordCount = kTableRecords + 1;
}

// The records from kEarlyEndIndex on are numbered as script functions, so
// the console part of the table ends before "TogglePathLine".
void FillEndBeforeTarget()
{
    // Comes first because the loop renumbers finished records and needs recordCount. Record 8 gets
    // the first non-console number, the target that number + 2 and the closing record + 8. Names
    // and handlers stay, so the number alone marks the end.
    FillStandard();
    for (std::size_t i = kEarlyEndIndex; i < recordCount; ++i) {
        originalRecords[i].number = kFirstNonConsoleCommandNumber + static_cast<std::uint32_t>(i - kEarlyEndIndex);
    }
}

void FillWithoutTarget()
{
    FillStandard();
    // The old number is read before the record is overwritten, so the numbering has no gap where
    // the target was.
    originalRecords[kStandardTargetIndex] = MakeRecord("ToggleNavMesh", originalRecords[kStandardTargetIndex].number,
                                                       kStandardTargetIndex);
}

void FillTargetAcrossPages()
{
    for (std::size_t i = 0; i < kAcrossPagesTargetIndex; ++i) {
        // The records keep pointers to these names, hence the static array. "ToggleCommand52" and
        // its terminator fill the 16 bytes exactly.
        std::snprintf(longTableNames[i], sizeof longTableNames[i], "ToggleCommand%02u", static_cast<unsigned>(i));
        originalRecords[i] = MakeRecord(longTableNames[i], 0x100 + static_cast<std::uint32_t>(i), i);
    }
    originalRecords[kAcrossPagesTargetIndex] =
        MakeTogglePathLine(0x100 + static_cast<std::uint32_t>(kAcrossPagesTargetIndex));
    originalRecords[kAcrossPagesTargetIndex + 1] =
        MakeEndRecord("ShowScriptFunctions", kFirstNonConsoleCommandNumber, kAcrossPagesTargetIndex + 1);
    recordCount = kAcrossPagesTargetIndex + 2;
}

ConsoleCommandRecord* Table()
{
    return &Global<ConsoleCommandRecord>(gameoffset::kConsoleCommandTable);
}

}  // namespace

void BuildConsole(CommandTableKind kind)
{
    switch (kind) {
    case CommandTableKind::Standard: FillStandard(); break;
    case CommandTableKind::EndBeforeTarget: FillEndBeforeTarget(); break;
    case CommandTableKind::WithoutTarget: FillWithoutTarget(); break;
    case CommandTableKind::TargetAcrossPages: FillTargetAcrossPages(); break;
    }
    // Includes the closing record: 17 * 0x50 = 0x550 bytes for the standard table.
    std::size_t tableBytes = recordCount * sizeof(ConsoleCommandRecord);
    AtOffset(gameoffset::kConsoleCommandTable + tableBytes - 1);
    std::memcpy(Table(), originalRecords, tableBytes);
    MarkReadOnly(gameoffset::kConsoleCommandTable, tableBytes);

    PlaceFunction(gameoffset::kConsolePrint, reinterpret_cast<const void*>(&GameConsolePrint));
    SetConsolePresent(true);
    printedLines.clear();
    gameTogglePathLineRuns = 0;
}

std::size_t CommandRecordCount()
{
    return recordCount;
}

// Reads the image, so it shows what a rewrite left there; `index` must be below
// CommandRecordCount().
const ConsoleCommandRecord& CommandRecordAt(std::size_t index)
{
    return Table()[index];
}

const ConsoleCommandRecord& OriginalCommandRecord(std::size_t index)
{
    return originalRecords[index];
}

// Searches the originals, so a record is still found after its name in the image was changed. The
// match is exact: "togglepathline" gives 3 in the standard table, not 10. An absent name gives
// recordCount.
std::size_t OriginalCommandIndex(const char* longName)
{
    for (std::size_t i = 0; i < recordCount; ++i) {
        if (std::strcmp(originalRecords[i].longName, longName) == 0) {
            return i;
        }
    }
    return recordCount;
}

// Only for tables that hold the target; without it the index would be one past the closing record.
const ConsoleCommandRecord& TargetCommandRecord()
{
    return CommandRecordAt(OriginalCommandIndex(kTargetCommandName));
}

const ConsoleParamRow* GameTogglePathLineParams()
{
    return kGameTogglePathLineParams;
}

const void* GameTogglePathLineHandler()
{
    return reinterpret_cast<const void*>(&GameTogglePathLine);
}

int GameTogglePathLineRuns()
{
    return gameTogglePathLineRuns;
}

void SetConsolePresent(bool present)
{
    Global<void*>(gameoffset::kConsoleObject) = present ? consoleObject : nullptr;
}

void* ConsoleObject()
{
    return Global<void*>(gameoffset::kConsoleObject);
}

// Refers to the live list: later prints show up in it and ClearPrintedLines empties it.
// PrintedTexts returns a copy instead.
const std::vector<PrintedLine>& PrintedLines()
{
    return printedLines;
}

std::vector<std::string> PrintedTexts()
{
    std::vector<std::string> texts;
    for (const PrintedLine& line : printedLines) {
        texts.push_back(line.text);
    }
    return texts;
}

void ClearPrintedLines()
{
    printedLines.clear();
}

// Layout: 6 bytes of noise, a 16-bit length, the text, one more noise byte, then the number. "abc"
// gives 16 bytes: length at 6, text at 8, noise at 11, number at 12. The noise goes in first, so
// the bytes no field covers keep it. `text` must not exceed 65535 bytes, the most the length can
// express.
std::vector<unsigned char> CompileParameters(const std::string& text, std::int32_t number, const BlockNoise& noise)
{
    const std::uint16_t length = static_cast<std::uint16_t>(text.size());
    std::vector<unsigned char> block(9 + length + sizeof number);
    for (unsigned char& byte : block) {
        byte = noise();
    }
    std::memcpy(block.data() + 6, &length, sizeof length);
    std::memcpy(block.data() + 8, text.data(), length);
    // Copied bytewise because the text's length decides the offset, which need not be aligned for
    // a 32-bit value.
    std::memcpy(block.data() + 9 + length, &number, sizeof number);
    return block;
}

std::uint8_t CallCommandHandler(const ConsoleCommandRecord& record, const void* block)
{
    using Handler = std::uint8_t (*)(const void* paramInfo, const void* block, void* thisObject,
                                     void* containingObject, void* script, void* locals, double* result,
                                     void* opcodeOffset);
    // Stand-ins for what the game passes besides the block: distinct,
    // plausible pointers that a handler has no business reading.
    unsigned char scratch[4][16] = {};
    // Lives only for this call and is then dropped, like the scratch areas; the caller sees just
    // the handler's return byte.
    double result = 0.0;
    std::uint32_t opcodeOffset = 4;
    auto handler = reinterpret_cast<Handler>(const_cast<void*>(record.handler));
    return handler(record.paramTable, block, scratch[0], scratch[1], scratch[2], scratch[3], &result,
                   &opcodeOffset);
}

// The temporary block lives until the handler returns, so a handler must not keep the pointer.
std::uint8_t RunConsoleCommand(const ConsoleCommandRecord& record, const std::string& text, std::int32_t number)
{
    return CallCommandHandler(record, CompileParameters(text, number).data());
}

// Takes the record from the image, so a replaced handler or parameter table is what runs.
std::uint8_t EnterCommand(const std::string& text, std::int32_t number)
{
    return RunConsoleCommand(TargetCommandRecord(), text, number);
}

}  // namespace sim

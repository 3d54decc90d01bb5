// The plugin shell as the extender sees it: the identity record, the refusal
// of hosts it cannot run in, a good start with its log, the listener and the
// type-6 message that hooks the dialogue menu, the library's exports and
// imports, and the log being released at unload.
#include <share.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "simgame/sim_image.h"
#include "simgame/sim_session.h"

namespace {

using sim::GameFn;
using sim::Host;
using sim::World;

// What the log holds after an accepted Query and a Load. An accepted Query writes nothing itself,
// so these lines appear during Load.
const std::vector<std::string> kHealthyStartLog = sim::HealthyStartLog();

// Query reserves its jump block right below the game image; whether that
// memory is taken shows whether Query went past its checks.
bool BlockBelowImageTaken()
{
    // One address 64 KiB below the image base stands for the block. Reserved memory counts as
    // taken just like committed memory. If VirtualQuery failed, the zeroed State would differ from
    // MEM_FREE and the block would also count as taken.
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<void*>(sim::ImageBase() - 0x10000), &info, sizeof info);
    return info.State != MEM_FREE;
}

class HostStartup : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test calls into a
    // library that did not load.
    void SetUp() override { ASSERT_TRUE(host.Load()) << "LoadLibrary error " << host.LoadError(); }

    // Must stay ahead of `host`: members are initialized in declaration order, and `host` is a
    // reference obtained from this session.
    sim::Session session;
    World& world = World::Get();
    Host& host = session.host();
};

// --- Query: identity record, handle, refusals ---------------------------------

struct QueryCase {
    // Becomes the last part of the test name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    std::uint32_t runtimeVersion;
    bool editor;
    bool accepted;
    const char* logLine;  // the one line a refusal writes; null for acceptance
};

// The runtime check is an exact match: 0x01050270 passes, while the values one below and one above
// are refused. The last row fails both checks and expects the editor line, so the editor check has
// to win. Log lines are compared whole, spelling included.
const QueryCase kQueryCases[] = {
    {"Runtime_1_5_39", 0x01050270, false, true, nullptr},
    {"RuntimeOneBelow", 0x0105026F, false, false, "This plugin is not compatible with this versin of game."},
    {"RuntimeOneAbove", 0x01050271, false, false, "This plugin is not compatible with this versin of game."},
    {"RuntimeOfOtherGame", 0x01060280, false, false, "This plugin is not compatible with this versin of game."},
    {"RuntimeZero", 0x00000000, false, false, "This plugin is not compatible with this versin of game."},
    {"Editor", 0x01050270, true, false, "loaded in editor, marking as incompatible"},
    {"EditorWithOtherRuntime", 0x01050271, true, false, "loaded in editor, marking as incompatible"},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostQuery : public HostStartup, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(HostQuery, AnswersAndFillsIdentityWhateverTheOutcome)
{
    const QueryCase& c = GetParam();
    host.SetRuntimeVersion(c.runtimeVersion);
    host.SetEditor(c.editor);

    // EXPECT rather than ASSERT, so a wrong answer does not hide the identity checks below, which
    // hold for refused hosts too.
    EXPECT_EQ(host.Query(), c.accepted);

    EXPECT_EQ(host.IdentityRecordVersion(), 1u);
    ASSERT_NE(host.IdentityName(), nullptr);
    EXPECT_STREQ(host.IdentityName(), "Calveth plugin");
    // The pointer must lie inside the plugin's own image, as a string literal does. A name on the
    // stack or the heap would belong to no module.
    EXPECT_EQ(sim::ModuleContaining(host.IdentityName()), host.Module()) << "the name must outlive the call";
    EXPECT_EQ(host.IdentityPluginVersion(), 1u);
    // A refusing Query takes its handle as well, and exactly once.
    EXPECT_EQ(host.GetHandleCalls(), 1);
}

TEST_P(HostQuery, WritesNothingOfTheIdentityRecordButItsThreeFields)
{
    const QueryCase& c = GetParam();
    host.SetRuntimeVersion(c.runtimeVersion);
    host.SetEditor(c.editor);
    host.Query();

    // The host's buffer is expected to hold the poison value wherever Query did not write. Bytes
    // 0x04 to 0x07 are the gap before the aligned name pointer, and from 0x18 on the buffer lies
    // past the record. A plugin that cleared the whole struct, or wrote a larger one, would change
    // them.
    const unsigned char* bytes = host.IdentityBytes();
    for (std::size_t i = 0x04; i < 0x08; ++i) {
        EXPECT_EQ(bytes[i], Host::kIdentityPoison) << "byte 0x" << std::hex << i;
    }
    for (std::size_t i = 0x18; i < Host::kIdentityBytes; ++i) {
        EXPECT_EQ(bytes[i], Host::kIdentityPoison) << "byte 0x" << std::hex << i << " lies past the record";
    }
}

TEST_P(HostQuery, LogsOnlyARefusal)
{
    const QueryCase& c = GetParam();
    host.SetRuntimeVersion(c.runtimeVersion);
    host.SetEditor(c.editor);
    host.Query();

    // Stays empty for an accepted host, so the comparison then demands a log without lines.
    std::vector<std::string> expected;
    if (c.logLine != nullptr) {
        expected.push_back(c.logLine);
    }
    EXPECT_EQ(sim::ReadLogLines(), expected);
}

TEST_P(HostQuery, ReservesTheJumpBlockOnlyWhenAccepted)
{
    const QueryCase& c = GetParam();
    host.SetRuntimeVersion(c.runtimeVersion);
    host.SetEditor(c.editor);
    // Memory already in use here would make an accepted case pass without proof and a refused case
    // fail for no fault of Query, so the test stops first.
    ASSERT_FALSE(BlockBelowImageTaken()) << "the fixture expects free memory right below the image";

    host.Query();

    EXPECT_EQ(BlockBelowImageTaken(), c.accepted);
}

// The lambda replaces the numeric index with the case name, giving for example
// Hosts/HostQuery.LogsOnlyARefusal/Editor.
INSTANTIATE_TEST_SUITE_P(Hosts, HostQuery, ::testing::ValuesIn(kQueryCases),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// --- Load: a good start ---------------------------------------------------------

TEST_F(HostStartup, GoodStartLogsExactlyThreeLinesWithCrLf)
{
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    // Compares the raw file, so line ends count too. The plugin is still loaded at this point, so
    // its lines must reach the file without waiting for a close.
    EXPECT_EQ(sim::ReadLogFile(), sim::JoinLines(kHealthyStartLog, "\r\n"));
}

// --- The log's fallback names ------------------------------------------------------

// Another writer holds the log file and the first `heldFallbacks` fallback
// names: the log goes to the first free one, in the order 0 to 4.
struct HeldLogCase {
    const char* name;
    // Counts from fallback 0 upwards: 1 means that the log itself and fallback 0 are held, 0 means
    // the log alone.
    int heldFallbacks;
    int landsIn;  // the fallback name the lines land in
};

class HeldLogNames : public HostStartup, public ::testing::WithParamInterface<HeldLogCase> {};

TEST_P(HeldLogNames, LinesLandInTheFirstFreeFallbackName)
{
    ASSERT_TRUE(sim::CreateLogFolder());
    // _SH_DENYWR lets others read but makes another open for writing fail, which pushes the plugin
    // on to its next name. The folder has to exist first, because opening a file does not create
    // it.
    std::vector<std::FILE*> held{_fsopen(sim::LogFilePath().c_str(), "w", _SH_DENYWR)};
    for (int n = 0; n < GetParam().heldFallbacks; ++n) {
        held.push_back(_fsopen(sim::LogFallbackPath(n).c_str(), "w", _SH_DENYWR));
    }
    for (std::FILE* file : held) ASSERT_NE(file, nullptr) << "the test could not hold a log name";

    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());
    // Released only after Load, so the names stay held during the whole start.
    for (std::FILE* file : held) std::fclose(file);

    EXPECT_EQ(sim::ReadLogFile(sim::LogFallbackPath(GetParam().landsIn)), sim::JoinLines(kHealthyStartLog, "\r\n"));
    // Starts at heldFallbacks because the test itself created the lower files. With one fallback
    // held the lines land in 1, and 2, 3 and 4 must not exist. With four held, only 4 remains and
    // it is skipped as the landing place.
    for (int n = GetParam().heldFallbacks; n < sim::kLogFallbackNames; ++n) {
        if (n != GetParam().landsIn) {
            EXPECT_FALSE(sim::LogFileExists(sim::LogFallbackPath(n))) << sim::LogFallbackPath(n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Log, HeldLogNames,
                         ::testing::Values(HeldLogCase{"LogHeld", 0, 0}, HeldLogCase{"LogAndLog0Held", 1, 1},
                                           HeldLogCase{"AllButLog4Held", 4, 4}),
                         [](const ::testing::TestParamInfo<HeldLogCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(HostStartup, LoadRegistersTheListenerWithTheHandleQueryTook)
{
    // Set before Query, which is where the plugin asks for its handle. Load must pass on the same
    // value without asking again, so the call count stays at one.
    host.SetPluginHandle(0x80000A2Bu);
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    EXPECT_EQ(host.GetHandleCalls(), 1);
    EXPECT_EQ(host.QueriedInterfaces(), std::vector<std::uint32_t>{sim::kMessagingInterfaceId});
    // Fatal on a mismatch, because the next line indexes the first registration.
    ASSERT_EQ(host.Registrations().size(), 1u);
    const sim::ListenerRegistration& registration = host.Registrations()[0];
    EXPECT_EQ(registration.pluginHandle, 0x80000A2Bu);
    EXPECT_EQ(registration.sender, "Tarnex");
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(registration.listener)), host.Module());
}

TEST_F(HostStartup, LoadAnswersWhatTheRegistrationAnswered)
{
    host.SetRegisterListenerResult(false);
    ASSERT_TRUE(host.Query());

    // The host records the attempt and answers false, and Load has to hand that answer back. The
    // log is the same as after a good start, so the return value is what tells the two apart.
    EXPECT_FALSE(host.LoadPlugin());
    EXPECT_EQ(host.Registrations().size(), 1u);
    EXPECT_EQ(sim::ReadLogLines(), kHealthyStartLog);
}

TEST_F(HostStartup, LoadWithoutMessagingInterfaceRegistersNothing)
{
    host.SetMessagingAvailable(false);
    ASSERT_TRUE(host.Query());

    EXPECT_FALSE(host.LoadPlugin());
    EXPECT_TRUE(host.Registrations().empty());
}

TEST_F(HostStartup, LoadLeavesTheIniFileAlone)
{
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    EXPECT_FALSE(host.IniExists());
}

// --- The library's exports and imports -------------------------------------------

struct ModuleTables {
    std::vector<std::string> exports;
    std::vector<std::string> imports;
    std::vector<std::string> delayImports;
};

// A module handle is the address the image is mapped at, and e_lfanew is the offset from there to
// the NT headers. No signature or bitness is checked, so callers must pass a loaded 64-bit module.
const IMAGE_NT_HEADERS64* NtHeaders(HMODULE module)
{
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
}

// Adds relative virtual addresses straight to the module base. That works because the loader has
// mapped the sections in place; a plain copy of the file on disk would need its offsets translated
// first.
ModuleTables ReadModuleTables(HMODULE module)
{
    auto base = reinterpret_cast<const unsigned char*>(module);
    const IMAGE_DATA_DIRECTORY* directories = NtHeaders(module)->OptionalHeader.DataDirectory;
    ModuleTables tables;

    const IMAGE_DATA_DIRECTORY& exportDir = directories[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A zero address means the module has no such table. Without this test the image's own header
    // would be read as a directory.
    if (exportDir.VirtualAddress != 0) {
        auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportDir.VirtualAddress);
        auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            tables.exports.emplace_back(reinterpret_cast<const char*>(base + names[i]));
        }
        // Exports by ordinal only would have no name; count them as well.
        for (DWORD i = exports->NumberOfNames; i < exports->NumberOfFunctions; ++i) {
            // With two names and three functions, i takes the value 2 and one placeholder is
            // added, which is enough to fail the exact comparison of exports.
            tables.exports.emplace_back("#unnamed");
        }
    }

    const IMAGE_DATA_DIRECTORY& importDir = directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (importDir.VirtualAddress != 0) {
        // The import table carries no count; a descriptor with a zero Name ends it. The delay-load
        // table below ends in the same way.
        for (auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importDir.VirtualAddress);
             entry->Name != 0; ++entry) {
            tables.imports.emplace_back(reinterpret_cast<const char*>(base + entry->Name));
        }
    }

    const IMAGE_DATA_DIRECTORY& delayDir = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    if (delayDir.VirtualAddress != 0) {
        for (auto entry = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*>(base + delayDir.VirtualAddress);
             entry->DllNameRVA != 0; ++entry) {
            tables.delayImports.emplace_back(reinterpret_cast<const char*>(base + entry->DllNameRVA));
        }
    }
    return tables;
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7F could become.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// DLLs that every Windows installation has; the C++ runtime of the compiler
// (libstdc++, libgcc, winpthread) is not among them.
bool IsSystemDll(const std::string& name)
{
    static const char* const kSystemDlls[] = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "shlwapi.dll",
                                              "user32.dll",   "advapi32.dll", "ntdll.dll",  "ole32.dll"};
    // Import tables spell DLL names in varying case, such as KERNEL32.dll, while the list is in
    // lower case.
    const std::string lower = Lower(name);
    return std::any_of(std::begin(kSystemDlls), std::end(kSystemDlls),
                       [&lower](const char* system) { return lower == system; });
}

TEST_F(HostStartup, ExportsExactlyTheTwoEntryPoints)
{
    std::vector<std::string> exports = ReadModuleTables(host.Module()).exports;
    // Sorted so that the test does not depend on table order; the expected names below are
    // therefore in alphabetical order.
    std::sort(exports.begin(), exports.end());

    EXPECT_EQ(exports, (std::vector<std::string>{"TarnexPlugin_Load", "TarnexPlugin_Query"}));
}

TEST_F(HostStartup, ImportsOnlySystemDlls)
{
    ModuleTables tables = ReadModuleTables(host.Module());

    // Guards the loops below: an empty import list would pass them without a single check.
    EXPECT_NE(std::find_if(tables.imports.begin(), tables.imports.end(),
                           [](const std::string& name) { return Lower(name) == "kernel32.dll"; }),
              tables.imports.end())
        << "the import table was not found";
    for (const std::string& name : tables.imports) {
        EXPECT_TRUE(IsSystemDll(name)) << name;
    }
    // A missing delay-loaded DLL does not stop the library from loading and shows up at the first
    // call into it, so a successful load proves nothing about these.
    for (const std::string& name : tables.delayImports) {
        EXPECT_TRUE(IsSystemDll(name)) << name << " (delay-loaded)";
    }
}

// --- The host's messages ------------------------------------------------------------

class HostMessages : public HostStartup {
protected:
    void SetUp() override
    {
        HostStartup::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // Query would be called on a library that never loaded.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(host.Query());
        ASSERT_TRUE(host.LoadPlugin());
        // Drops whatever calls were recorded during the start, so the tests see just those caused
        // by the messages they send.
        world.ClearCalls();
    }

    std::vector<sim::GameCall> SinkAdditions() const { return world.CallsTo(GameFn::AddMenuEventSink); }
};

TEST_F(HostMessages, TypeSixAddsTheSinkToTheMenuEventSource)
{
    host.Send(6);

    std::vector<sim::GameCall> additions = SinkAdditions();
    ASSERT_EQ(additions.size(), 1u);
    // The address is checked twice: against the manager plus the field offset, and against the
    // address the simulated world reports for its event source.
    EXPECT_EQ(additions[0].object,
              static_cast<unsigned char*>(world.menuManager()) + sim::gamefield::kMenuEventSource);
    EXPECT_EQ(additions[0].object, world.menuEventSource());
    ASSERT_NE(additions[0].pointerArg, nullptr);
    EXPECT_EQ(sim::ModuleContaining(additions[0].pointerArg), host.Module()) << "the sink is the plugin's static one";
}

TEST_F(HostMessages, SinkHasAGameTableOfVirtualFunctions)
{
    host.Send(6);
    std::vector<sim::GameCall> additions = SinkAdditions();
    ASSERT_EQ(additions.size(), 1u);

    // The game calls entry 1 of the sink's table with each event; the entry
    // must be plugin code, and an event of an unrelated menu must come back 0.
    void* sink = const_cast<void*>(additions[0].pointerArg);
    // The object begins with the pointer to its virtual function table, so the first dereference
    // yields the table and table[1] is its second slot.
    const void* const* table = *static_cast<const void* const* const*>(sink);
    EXPECT_EQ(sim::ModuleContaining(table[1]), host.Module());
    EXPECT_EQ(world.DeliverMenuEvent(sink, World::MakeMenuEvent(world.otherMenuName(), true)), 0);
}

// The plugin does not remember that it has hooked the menu: two messages give two calls, both with
// the same sink object.
TEST_F(HostMessages, EveryTypeSixAddsTheSinkAgain)
{
    host.Send(6);
    host.Send(6);

    std::vector<sim::GameCall> additions = SinkAdditions();
    ASSERT_EQ(additions.size(), 2u);
    EXPECT_EQ(additions[0].pointerArg, additions[1].pointerArg);
    EXPECT_EQ(additions[1].object, world.menuEventSource());
}

TEST_F(HostMessages, OtherTypesDoNothing)
{
    // Includes the neighbours 5 and 7, and values that equal 6 in part of their bits: 0x106 in the
    // low byte, 0x80000006 in all but the top bit. A listener comparing fewer than 32 bits would
    // react to one of them.
    const std::uint32_t kOtherTypes[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 0x106, 0x80000006u, 0xFFFFFFFFu};
    for (std::uint32_t type : kOtherTypes) {
        SCOPED_TRACE(type);
        host.Send(type);
        // Checked after each send, so a failure is reported with the type that caused it through
        // the trace above.
        EXPECT_TRUE(world.calls().empty());
    }
}

TEST_F(HostMessages, TypeSixWithoutMenuManagerDoesNothingAndIsNotMadeUpFor)
{
    // With the global null the listener must return before making any recorded game call.
    world.ClearPointerGlobal(sim::gameoffset::kMenuManager);
    host.Send(6);
    EXPECT_TRUE(world.calls().empty());

    // Brings the menu manager back, as the next line confirms. From here a sink added on type 5 or
    // 7 would mean the plugin had kept the missed message pending.
    world.Reset();
    ASSERT_NE(world.PointerGlobal(sim::gameoffset::kMenuManager), nullptr);
    host.Send(5);
    host.Send(7);
    EXPECT_TRUE(SinkAdditions().empty()) << "a later message of another type made up for the missed one";

    // The earlier miss must not have disabled the listener: a fresh type 6 still adds the sink
    // once.
    host.Send(6);
    EXPECT_EQ(SinkAdditions().size(), 1u);
}

// --- Unload ------------------------------------------------------------------------

bool CanOpenForWriting(const std::string& path)
{
    // Fails while another handle has the file open for writing, since this call shares reading
    // only. OPEN_EXISTING neither creates nor empties the file, so a missing log also gives false
    // and the contents survive the probe.
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Closed at once, or the probe itself would keep later writers out.
    CloseHandle(file);
    return true;
}

// The game can reach a loaded plugin at any time, so it stays in the process
// (and its log with it) until the process ends.
TEST_F(HostStartup, UnloadAfterLoadKeepsThePluginAndItsLog)
{
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());
    ASSERT_FALSE(CanOpenForWriting(sim::LogFilePath())) << "the running plugin should keep other writers out";
    const HMODULE plugin = host.Module();

    host.Unload();

    // The module handle is an address inside the image, so looking it up yields the same handle
    // while the plugin is mapped and null once it is gone.
    EXPECT_EQ(sim::ModuleContaining(plugin), plugin);
    EXPECT_FALSE(CanOpenForWriting(sim::LogFilePath()));
    EXPECT_EQ(sim::ReadLogLines(), kHealthyStartLog);
}

TEST_F(HostStartup, UnloadAfterRefusalUnmapsThePluginAndClosesTheLog)
{
    host.SetEditor(true);
    ASSERT_FALSE(host.Query());
    // Taken before Unload, so the old address can still be looked up afterwards.
    const HMODULE plugin = host.Module();

    host.Unload();

    EXPECT_EQ(sim::ModuleContaining(plugin), nullptr);
    EXPECT_TRUE(CanOpenForWriting(sim::LogFilePath()));
    EXPECT_EQ(sim::ReadLogLines(), std::vector<std::string>{"loaded in editor, marking as incompatible"});
}

// The extender may call Query a second time: the plugin writes on in the log
// it opened first, and no second handle of it outlives the plugin.
TEST_F(HostStartup, SecondQueryWritesOnInTheLogItOpenedFirst)
{
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    // Equality shows that the second Query neither emptied the log nor added a line to it.
    EXPECT_EQ(sim::ReadLogLines(), kHealthyStartLog);
    // The handle from the first Query keeps other writers out, so a second open would have failed
    // on the main name and landed in fallback 0.
    EXPECT_FALSE(sim::LogFileExists(sim::LogFallbackPath(0))) << "the second Query opened another log";
}

TEST_F(HostStartup, SecondRefusedQueryLeavesNoLogOpenAfterUnload)
{
    host.SetEditor(true);
    ASSERT_FALSE(host.Query());
    ASSERT_FALSE(host.Query());

    host.Unload();

    EXPECT_TRUE(CanOpenForWriting(sim::LogFilePath())) << "a handle of the log outlived the plugin";
    // Two copies of the line, one per refusal: the second Query appended to the log instead of
    // starting it over.
    EXPECT_EQ(sim::ReadLogLines(), std::vector<std::string>(2, "loaded in editor, marking as incompatible"));
    EXPECT_FALSE(sim::LogFileExists(sim::LogFallbackPath(0)));
}

}  // namespace

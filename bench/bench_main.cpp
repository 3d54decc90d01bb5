// The hook-path benchmark. Run without arguments it is the coordinator: it
// starts itself again once per sample (each sample needs a fresh process,
// since the plugin patches the game image once per process), takes the
// median of the samples' figures and prints the table and the summary line.
// With --sample=<kind> it is one sample process (samples.h).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "samples.h"
#include "timing.h"

namespace {

using Figures = std::map<std::string, double>;

constexpr int kDefaultProcesses = 7;

struct Options {
    std::string sample;
    int processes = kDefaultProcesses;
};

// The last of a repeated option wins and unknown arguments are ignored. An empty `sample` means
// the coordinator, so `--sample=` with nothing after it runs the coordinator too.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--sample=", 0) == 0) options.sample = argument.substr(9);
        // 12 is the length of `--processes=`. atoi gives 0 for text that is no number, and the
        // lower bound of 1 turns that into one round, so the medians have at least one value.
        if (argument.rfind("--processes=", 0) == 0) options.processes = std::max(1, std::atoi(argv[i] + 12));
    }
    return options;
}

// Runs this program again with `arguments` and returns what it printed.
std::string RunSelf(const std::string& arguments, bool* ok)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The quotes keep a program path with spaces in one piece. CreateProcessW may write into its
    // command-line buffer, so it gets this string's own storage, not a literal. The arguments are
    // widened character by character, which holds for plain ASCII only.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + std::wstring(arguments.begin(), arguments.end());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // The security attributes made both ends inheritable; the child needs only the write end, so
    // the read end is taken out of what it inherits.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    *ok = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child holds its own copy of the write end. Unless this one is closed before reading,
    // ReadFile never reports the end of the pipe and the loop below hangs after the child has
    // exited.
    CloseHandle(writeEnd);

    std::string output;
    char chunk[4096];
    DWORD read = 0;
    while (*ok && ReadFile(readEnd, chunk, sizeof chunk, &read, nullptr) && read > 0) output.append(chunk, read);
    CloseHandle(readEnd);
    if (*ok) {
        // The wait comes after the pipe has been drained: a child blocked on a full pipe would
        // never exit if the coordinator waited first.
        WaitForSingleObject(process.hProcess, INFINITE);
        // Starts as a failure, so an exit code that cannot be fetched is not taken for success.
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        *ok = exitCode == 0;
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // Returned on failure as well, so that Sample can show what the child printed.
    return output;
}

// The key=value pairs of the sample line of `kind` in `output`.
Figures ParseSample(const std::string& output, const std::string& kind)
{
    Figures figures;
    std::istringstream lines(output);
    std::string line;
    // The trailing space ends the kind, so a kind whose name merely begins the same does not
    // match. Lines without this prefix are skipped.
    const std::string prefix = std::string(bench::kSampleLinePrefix) + kind + " ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::istringstream fields(line.substr(prefix.size()));
        std::string field;
        while (fields >> field) {
            const std::size_t equals = field.find('=');
            // `idle_ns=12.500` becomes figures["idle_ns"] = 12.5. A value that is not a number,
            // such as the list of names after `redirected=`, is stored as 0.
            if (equals != std::string::npos) figures[field.substr(0, equals)] = std::atof(field.c_str() + equals + 1);
        }
    }
    return figures;
}

// Starts one child and waits for it. A bad exit code or a missing sample line ends the whole
// benchmark, so the report is never built from fewer processes than it states.
Figures Sample(const std::string& kind)
{
    bool ok = false;
    const std::string output = RunSelf("--sample=" + kind, &ok);
    Figures figures = ParseSample(output, kind);
    if (!ok || figures.empty()) {
        std::fprintf(stderr, "bench: sample %s failed; it printed:\n%s\n", kind.c_str(), output.c_str());
        std::exit(1);
    }
    return figures;
}

// Per-key lists of every sample's figures.
using Samples = std::map<std::string, std::vector<double>>;

// Appends one value per key and call. Both `call_site` and `table_slot` print `cpu`, so that key
// gathers two values a round; the report does not read it.
void Collect(Samples& samples, const Figures& figures)
{
    for (const auto& [key, value] : figures) samples[key].push_back(value);
}

// Overheads and ratios are formed within each call-site process, where the
// variants ran side by side, and only then reduced to their medians.
void AddDerivedFigures(Figures& figures)
{
    // The order of these lines matters: the ratios read overheads stored above them, and
    // operator[] would supply 0 for one not stored yet. With baseline 10, floor 14 and idle 16 ns
    // the overheads are 4 and 6, and idle_floor_ratio is 1.5.
    figures["idle_overhead_ns"] = figures["idle_ns"] - figures["baseline_ns"];
    figures["floor_overhead_ns"] = figures["floor_ns"] - figures["baseline_ns"];
    figures["turn_frame_ns"] = figures["turn_ns"] - figures["baseline_ns"];
    figures["turn_frame_in_time_ns"] = figures["turn_in_time_ns"] - figures["baseline_ns"];
    // The baseline is taken off before dividing, since the call site's own cost would pull the
    // ratio towards 1. With baseline 10, turn 110 and in time 130 ns this gives 120 / 100 = 1.2,
    // where the raw times would give 1.18.
    figures["turn_in_time_ratio"] = figures["turn_frame_in_time_ns"] / figures["turn_frame_ns"];
    figures["turn_frame_in_platform_time_ns"] = figures["turn_in_platform_time_ns"] - figures["baseline_ns"];
    figures["turn_in_platform_time_ratio"] = figures["turn_frame_in_platform_time_ns"] / figures["turn_frame_ns"];
    figures["idle_floor_ratio"] = figures["idle_overhead_ns"] / figures["floor_overhead_ns"];
    // bEasedMotion against the straight motion, timed by turns: over all the
    // turning frames of a conversation, on the turn's ramp and after it.
    const double base = figures["baseline_ns"];
    figures["turn_frame_eased_ns"] = figures["turn_eased_ns"] - base;
    figures["turn_eased_ratio"] = figures["turn_frame_eased_ns"] / figures["turn_frame_ns"];
    figures["turn_eased_ramp_ratio"] =
        (figures["turn_ramp_eased_ns"] - base) / (figures["turn_ramp_straight_ns"] - base);
    figures["turn_eased_after_ramp_ratio"] =
        (figures["turn_after_ramp_eased_ns"] - base) / (figures["turn_after_ramp_straight_ns"] - base);
    figures["turn_frame_in_time_eased_ns"] = figures["turn_in_time_eased_ns"] - base;
    figures["turn_in_time_eased_ratio"] = figures["turn_frame_in_time_eased_ns"] / figures["turn_frame_in_time_ns"];
}

// Each name is also a key: the start-up sample prints it with `_calls` and `_us` appended. The
// spelling must match the table in platform_call_timer.cpp, because a name without a field counts
// as 0 and its time moves into "everything else".
const char* const kTimedPlatformCalls[] = {"GetPrivateProfileStringW", "SHGetFolderPathA", "_fsopen", "CreateDirectoryW",
                                           "fflush", "VirtualQuery", "VirtualAlloc", "VirtualProtect"};

// What is left of Query plus Load once the timed platform calls are taken off, in microseconds:
// 5000 in total with 4200 in the calls leaves 800. The timing forwarders' own cost outside their
// measured intervals stays in this rest.
void AddStartupRest(Figures& figures)
{
    double timed = 0.0;
    for (const char* call : kTimedPlatformCalls) timed += figures[std::string(call) + "_us"];
    figures["startup_rest_us"] = figures["startup_us"] - timed;
}

// A key that no sample printed gives 0.0 instead of an error, so a row of zeros can mean a key
// that matches no field.
double Med(const Samples& samples, const char* key)
{
    const auto found = samples.find(key);
    return found == samples.end() ? 0.0 : bench::Median(found->second);
}

void PrintRow(const char* variant, double nsPerUpdate, double overhead, double floorOverhead)
{
    std::printf("  %-40s %10.2f", variant, nsPerUpdate);
    // False only for NaN, which callers pass for rows that have no overhead; those rows end after
    // the first figure. Otherwise an overhead of 6 over a floor of 4 prints 1.50 in the last
    // column.
    if (overhead == overhead) {
        std::printf(" %12.2f %10.2f", overhead, overhead / floorOverhead);
    }
    std::printf("\n");
}

void PrintReport(const Samples& s, const Figures& allocations, int processes)
{
    const double floorOverhead = Med(s, "floor_overhead_ns");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::printf("Calveth hook-path benchmark: median over %d processes of per-process medians\n", processes);
    std::printf("  %-40s %10s %12s %10s\n", "variant", "ns/update", "overhead ns", "x floor");
    PrintRow("call site, unpatched copy (baseline)", Med(s, "baseline_ns"), nan, floorOverhead);
    PrintRow("floor hook (same design, empty body)", Med(s, "floor_ns"), floorOverhead, floorOverhead);
    PrintRow("call-site hook, idle", Med(s, "idle_ns"), Med(s, "idle_overhead_ns"), floorOverhead);
    PrintRow("call-site hook, turning (blend + turn)", Med(s, "turn_ns"), Med(s, "turn_frame_ns"), floorOverhead);
    PrintRow("  in time (bFrameRateIndependent)", Med(s, "turn_in_time_ns"), Med(s, "turn_frame_in_time_ns"),
             floorOverhead);
    PrintRow("  in time, the platform's counter", Med(s, "turn_in_platform_time_ns"),
             Med(s, "turn_frame_in_platform_time_ns"), floorOverhead);
    PrintRow("  eased (bEasedMotion=1)", Med(s, "turn_eased_ns"), Med(s, "turn_frame_eased_ns"),
             floorOverhead);
    // The rows for the two stretches subtract the median baseline from the median time, as no
    // per-process overhead is stored for them. The frame numbers in the labels are plain text and
    // must follow kRampFramesPerOpen (15) and kTurningFramesPerOpen (41) in samples.cpp.
    PrintRow("    straight, frames 1-15", Med(s, "turn_ramp_straight_ns"),
             Med(s, "turn_ramp_straight_ns") - Med(s, "baseline_ns"), floorOverhead);
    PrintRow("    eased, frames 1-15 (on the ramp)", Med(s, "turn_ramp_eased_ns"),
             Med(s, "turn_ramp_eased_ns") - Med(s, "baseline_ns"), floorOverhead);
    PrintRow("    straight, frames 16-41", Med(s, "turn_after_ramp_straight_ns"),
             Med(s, "turn_after_ramp_straight_ns") - Med(s, "baseline_ns"), floorOverhead);
    PrintRow("    eased, frames 16-41 (after the ramp)", Med(s, "turn_after_ramp_eased_ns"),
             Med(s, "turn_after_ramp_eased_ns") - Med(s, "baseline_ns"), floorOverhead);
    PrintRow("  in time, eased (all on the ramp)", Med(s, "turn_in_time_eased_ns"),
             Med(s, "turn_frame_in_time_eased_ns"), floorOverhead);
    // No overhead here or in the next row: the look store is timed only through its stub, and the
    // direct call is itself the reference for the table-slot hook.
    PrintRow("look-flag store through the look stub", Med(s, "look_ns"), nan, floorOverhead);
    PrintRow("table slot, direct call of game function", Med(s, "direct_ns"), nan, floorOverhead);
    // The floor was measured in the `call_site` processes and this overhead in the `table_slot`
    // ones, so the last column compares across processes.
    PrintRow("table-slot hook, idle", Med(s, "slot_idle_ns"), Med(s, "slot_idle_overhead_ns"), floorOverhead);
    // This can differ from the table's "x floor", which divides two medians. For idle and floor
    // overheads of 6/4, 8/8 and 9/5 the table shows 8 / 5 = 1.60, while the median of the ratios
    // is 1.50.
    std::printf("  idle overhead / floor overhead, median of per-process ratios: %.2f\n", Med(s, "idle_floor_ratio"));
    std::printf("  turning frame in time / per frame, median of per-process ratios: %.2f (goal: at most 1.25); "
                "with the platform's counter %.2f\n",
                Med(s, "turn_in_time_ratio"), Med(s, "turn_in_platform_time_ratio"));
    std::printf("  turning frame eased / straight (bEasedMotion 1 / 0, per frame), median of per-process ratios: "
                "%.2f (goal: at most 1.2); on the ramp %.2f, after it %.2f; in time %.2f\n",
                Med(s, "turn_eased_ratio"), Med(s, "turn_eased_ramp_ratio"), Med(s, "turn_eased_after_ramp_ratio"),
                Med(s, "turn_in_time_eased_ratio"));
    std::printf("  for scale, called alone: the simulated game functions of one turn step %.1f ns, "
                "the C runtime's atan2f twice %.1f ns, the platform's performance counter %.1f ns\n",
                Med(s, "turn_game_calls_ns"), Med(s, "turn_atan2f_ns"), Med(s, "clock_read_ns"));
    std::printf("  dialogue opening event: %.2f us with Calveth.ini as last read, %.2f us after each save of it "
                "(read again, fCameraSpeed applied, one log line)\n",
                Med(s, "opening_us"), Med(s, "opening_edited_us"));
    // Each of the three is a median of its own, so Query and Load need not add up exactly to the
    // total.
    std::printf("  start-up: Query %.0f us + Load %.0f us = %.3f ms\n", Med(s, "query_us"), Med(s, "load_us"),
                Med(s, "startup_us") / 1000.0);
    for (const char* call : kTimedPlatformCalls) {
        const std::string key = call;
        std::printf("    %-24s x%-3.0f %8.0f us\n", call, Med(s, (key + "_calls").c_str()), Med(s, (key + "_us").c_str()));
    }
    std::printf("    %-24s      %8.0f us\n", "everything else", Med(s, "startup_rest_us"));
    // These counts come from a single process, not from medians. `at` throws if a field is
    // missing, where Med would print 0.
    std::printf("  allocation calls of Calveth.dll over %.0f camera updates (conversations included, a quarter "
                "each per frame and in time, with bEasedMotion off and on): %.0f (start-up made %.0f)\n",
                allocations.at("frames"), allocations.at("frame_allocs"), allocations.at("startup_allocs"));
    std::printf("bench: idle_overhead_ns=%.2f floor_overhead_ns=%.2f turn_frame_ns=%.2f turn_frame_in_time_ns=%.2f "
                "turn_in_time_ratio=%.2f turn_in_platform_time_ratio=%.2f turn_eased_ratio=%.2f slot_idle_overhead_ns=%.2f "
                "opening_us=%.1f opening_edited_us=%.1f startup_ms=%.3f frame_allocs=%.0f\n",
                Med(s, "idle_overhead_ns"), floorOverhead, Med(s, "turn_frame_ns"), Med(s, "turn_frame_in_time_ns"),
                Med(s, "turn_in_time_ratio"), Med(s, "turn_in_platform_time_ratio"), Med(s, "turn_eased_ratio"), Med(s, "slot_idle_overhead_ns"),
                Med(s, "opening_us"), Med(s, "opening_edited_us"), Med(s, "startup_us") / 1000.0,
                allocations.at("frame_allocs"));
}

int RunCoordinator(const Options& options)
{
    Samples samples;
    // Children run strictly one after another, so samples do not compete with each other for the
    // processor. By default that makes 7 rounds of four kinds and one allocation run, 29
    // processes.
    for (int process = 0; process < options.processes; ++process) {
        Figures callSite = Sample("call_site");
        // Must come before Collect, which copies the figures as they stand.
        AddDerivedFigures(callSite);
        Collect(samples, callSite);
        Figures slot = Sample("table_slot");
        slot["slot_idle_overhead_ns"] = slot["slot_idle_ns"] - slot["direct_ns"];
        Collect(samples, slot);
        Collect(samples, Sample("opening"));
        Figures startup = Sample("startup");
        AddStartupRest(startup);
        Collect(samples, startup);
    }
    const Figures allocations = Sample("allocations");
    PrintReport(samples, allocations, options.processes);
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int SimDriverMain(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    if (options.sample == "call_site") return bench::RunCallSiteSample();
    if (options.sample == "table_slot") return bench::RunTableSlotSample();
    if (options.sample == "opening") return bench::RunOpeningSample();
    if (options.sample == "startup") return bench::RunStartupSample();
    if (options.sample == "allocations") return bench::RunAllocationSample();
    // An unknown kind must not fall through to the coordinator: if RunCoordinator asked for a kind
    // not handled above, each child would become a coordinator and start further children without
    // end.
    if (!options.sample.empty()) {
        std::fprintf(stderr, "bench: unknown sample kind %s\n", options.sample.c_str());
        return 2;
    }
    return RunCoordinator(options);
}

// Where the two jump blocks land when the memory below the game image is not
// simply free, what the plugin says when it finds no room or the platform
// fails it, and what a jump that cannot reach its block does to the start.
// Faults come from the platform itself: the test takes address space away
// before Query, or points the plugin's VirtualAlloc / VirtualQuery imports at
// scripted stand-ins that pass through to the real functions unless told
// otherwise.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/jump_blocks.h"
#include "simgame/sim_image.h"
#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

using namespace jumpblocks;
namespace gameoffset = sim::gameoffset;

const std::vector<std::string> kLegacyStartLog = sim::HealthyStartLog(sim::Hook::CallSite);
// A start cut short keeps the lines before the failure.
const std::string kLoadLine = kLegacyStartLog[0];
const std::string kHookLine = kLegacyStartLog[1];
const char kNoFreeSpace[] = "couldn't allocate trampoline, no free space before image";
const char kBranchFatal[] = "couldn't create branch trampoline. this is fatal. skipping remainder of init process.";
const char kCodeFatal[] = "couldn't create codegen buffer. this is fatal. skipping remainder of init process.";
const char kEntryOutOfReach[] =
    "Assertion failed in BranchTrampoline (232): (trampolineDispl >= _I32_MIN) && (trampolineDispl <= _I32_MAX)";
const char kJump5Failed[] = "Assertion failed in BranchTrampoline (242): result";
const char kJump6Failed[] = "Assertion failed in BranchTrampoline (174): result";

constexpr DWORD kRefusalError = ERROR_INVALID_ADDRESS;

// --- The scripted platform --------------------------------------------------------

struct AllocCall {
    std::uintptr_t address;
    SIZE_T size;
    DWORD type;
    DWORD protect;
    std::uintptr_t result;
};

struct PlatformScript {
    // VirtualAlloc: refuse this many first calls, or put the first block at
    // image base + firstBlockFromBase instead of where it was asked for.
    int allocsToRefuse = 0;
    bool placeFirstBlock = false;
    std::int64_t firstBlockFromBase = 0;
    // VirtualQuery: fail for every address below image base - failQueriesBelow.
    bool failQueries = false;
    std::uintptr_t failQueriesBelow = 0;
    DWORD queryError = 0;

    std::vector<AllocCall> allocCalls;
    std::uintptr_t firstQueryAfterRefusal = 0;
};

PlatformScript script;

LPVOID WINAPI ScriptedVirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect)
{
    const bool refuse = static_cast<int>(script.allocCalls.size()) < script.allocsToRefuse;
    void* result = nullptr;
    if (refuse) {
        result = nullptr;
    } else if (script.placeFirstBlock && script.allocCalls.empty()) {
        result = VirtualAlloc(reinterpret_cast<void*>(sim::ImageBase() + script.firstBlockFromBase), size, type,
                              protect);
    } else {
        result = VirtualAlloc(address, size, type, protect);
    }
    const DWORD error = refuse ? kRefusalError : GetLastError();
    script.allocCalls.push_back(AllocCall{reinterpret_cast<std::uintptr_t>(address), size, type, protect,
                                          reinterpret_cast<std::uintptr_t>(result)});
    SetLastError(error);
    return result;
}

SIZE_T WINAPI ScriptedVirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (script.allocsToRefuse > 0 && static_cast<int>(script.allocCalls.size()) == script.allocsToRefuse &&
        script.firstQueryAfterRefusal == 0) {
        script.firstQueryAfterRefusal = at;
    }
    if (script.failQueries && at < Below(script.failQueriesBelow)) {
        SetLastError(script.queryError);
        return 0;
    }
    return VirtualQuery(address, info, length);
}

// "base-0x10000": an address as a failure message should show it.
std::string FromBase(std::uintptr_t address)
{
    char text[48];
    const std::uintptr_t base = sim::ImageBase();
    if (address >= base) {
        std::snprintf(text, sizeof text, "base+0x%llX", static_cast<unsigned long long>(address - base));
    } else {
        std::snprintf(text, sizeof text, "base-0x%llX", static_cast<unsigned long long>(base - address));
    }
    return text;
}

std::vector<std::string> FromBase(const std::vector<std::uintptr_t>& addresses)
{
    std::vector<std::string> texts;
    for (std::uintptr_t address : addresses) {
        texts.push_back(FromBase(address));
    }
    return texts;
}

std::vector<std::string> BelowImage(const std::vector<std::uintptr_t>& distances)
{
    std::vector<std::uintptr_t> addresses;
    for (std::uintptr_t distance : distances) {
        addresses.push_back(Below(distance));
    }
    return FromBase(addresses);
}

std::uintptr_t AlignUp(std::uintptr_t address, std::uintptr_t alignment)
{
    return (address + alignment - 1) & ~(alignment - 1);
}

::testing::AssertionResult Take(std::uintptr_t start, std::uintptr_t size)
{
    if (VirtualAlloc(reinterpret_cast<void*>(start), size, MEM_RESERVE, PAGE_NOACCESS) == nullptr) {
        return ::testing::AssertionFailure() << "cannot reserve " << FromBase(start) << ", error " << GetLastError();
    }
    return ::testing::AssertionSuccess();
}

// Reserves every free stretch of [low, high) from its first 64 KB boundary
// on, so that what stays free there is too small for a block. The plugin's
// walk crosses taken memory a page at a time, and Wine measures each page's
// region up to the end of its reservation: 64 KB pieces keep that short,
// where one reservation of the whole stretch makes the walk take tens of
// seconds.
::testing::AssertionResult TakeFreeSpace(std::uintptr_t low, std::uintptr_t high)
{
    for (std::uintptr_t address = low; address < high;) {
        const MEMORY_BASIC_INFORMATION info = RegionAt(address);
        const std::uintptr_t end =
            std::min<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize, high);
        if (info.State == MEM_FREE) {
            for (std::uintptr_t piece = AlignUp(address, kBlockSize); piece + kBlockSize <= end; piece += kBlockSize) {
                ::testing::AssertionResult taken = Take(piece, kBlockSize);
                if (!taken) {
                    return taken;
                }
            }
        }
        address = end;
    }
    return ::testing::AssertionSuccess();
}

class TrampolineFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        script = PlatformScript{};
        originalCallSite = sim::CallSiteBytes();
        originalLookSite = sim::LookSiteBytes();
        ASSERT_TRUE(host.Load()) << "LoadLibrary error " << host.LoadError();
        ASSERT_NE(sim::RedirectImport(host.Module(), "KERNEL32.dll", "VirtualAlloc",
                                      reinterpret_cast<const void*>(&ScriptedVirtualAlloc)),
                  nullptr);
        ASSERT_NE(sim::RedirectImport(host.Module(), "KERNEL32.dll", "VirtualQuery",
                                      reinterpret_cast<const void*>(&ScriptedVirtualQuery)),
                  nullptr);
    }

    static std::vector<std::uintptr_t> AllocAddresses()
    {
        std::vector<std::uintptr_t> addresses;
        for (const AllocCall& call : script.allocCalls) {
            addresses.push_back(call.address);
        }
        return addresses;
    }

    // What the plugin got from VirtualAlloc, in order.
    static std::vector<std::uintptr_t> Blocks()
    {
        std::vector<std::uintptr_t> blocks;
        for (const AllocCall& call : script.allocCalls) {
            if (call.result != 0) {
                blocks.push_back(call.result);
            }
        }
        return blocks;
    }

    static void ExpectEveryAllocAsksForOneExecutableBlock()
    {
        for (const AllocCall& call : script.allocCalls) {
            SCOPED_TRACE(FromBase(call.address));
            EXPECT_EQ(call.size, kBlockSize);
            EXPECT_EQ(call.type, static_cast<DWORD>(MEM_COMMIT | MEM_RESERVE));
            EXPECT_EQ(call.protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
        }
    }

    // Result, registers, stack pointer and the callee's own call.
    static void ExpectCameraUpdateRunsThroughTheHook()
    {
        EXPECT_EQ(sim::RunCallSiteUpdate(0x00007FF612345678).problem, "");
    }

    sim::Session session;
    sim::Host& host = session.host();
    Bytes originalCallSite;
    Bytes originalLookSite;
};

// --- Where the blocks land --------------------------------------------------------------

struct Reservation {
    std::uintptr_t below;
    std::uintptr_t size;
};

struct PlacementCase {
    const char* name;
    std::vector<Reservation> taken;  // reserved by the test before Query
    int allocsToRefuse;
    std::vector<std::uintptr_t> allocsBelow;  // the addresses the plugin asks for, below the image
    std::uintptr_t branchBelow;
    std::uintptr_t codeBelow;
};

const PlacementCase kPlacementCases[] = {
    {"FreeRightBelowTheImage", {}, 0, {0x10000, 0x20000}, 0x10000, 0x20000},
    // 64 KB taken right below the image, then a 32 KB hole, then 32 KB taken:
    // the hole is passed over.
    {"TakenRightBelowWithASmallHoleUnderIt",
     {{0x10000, 0x10000}, {0x20000, 0x8000}},
     0,
     {0x30000, 0x40000},
     0x30000,
     0x40000},
    // The walk steps below the refused region, which still reports the same
    // highest 64 KB, so the second try asks for the same address.
    {"FirstCandidateRefused", {}, 1, {0x10000, 0x10000, 0x20000}, 0x10000, 0x20000},
};

void PrintTo(const PlacementCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockPlacement : public TrampolineFaults, public ::testing::WithParamInterface<PlacementCase> {};

std::string RefusalLine(std::uintptr_t candidate)
{
    char line[96];
    std::snprintf(line, sizeof line, "trampoline alloc %016llXx%016llX failed (%08lX)",
                  static_cast<unsigned long long>(candidate), static_cast<unsigned long long>(kBlockSize),
                  static_cast<unsigned long>(kRefusalError));
    return line;
}

TEST_P(BlockPlacement, BlocksTakeTheHighestFree64KbAndTheSitesFollowThem)
{
    const PlacementCase& c = GetParam();
    ASSERT_TRUE(IsFreeRange(Below(c.codeBelow), c.codeBelow)) << "the case expects free memory below the image";
    for (const Reservation& taken : c.taken) {
        ASSERT_TRUE(Take(Below(taken.below), taken.size));
    }
    script.allocsToRefuse = c.allocsToRefuse;

    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    EXPECT_EQ(FromBase(AllocAddresses()), BelowImage(c.allocsBelow));
    ExpectEveryAllocAsksForOneExecutableBlock();
    const std::uintptr_t branch = Below(c.branchBelow);
    const std::uintptr_t code = Below(c.codeBelow);
    {
        SCOPED_TRACE("branch trampoline");
        ExpectJumpBlockAt(branch);
    }
    {
        SCOPED_TRACE("code buffer");
        ExpectJumpBlockAt(code);
    }
    EXPECT_EQ(FromBase(Call5Target(Game(gameoffset::kCameraUpdateCallSite))), FromBase(branch));
    EXPECT_EQ(FromBase(JumpEntryTarget(branch)), FromBase(code));
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(CameraMoveBodyOf(code))), host.Module());
    EXPECT_EQ(FromBase(Call6Slot(Game(gameoffset::kLookFlagSite))), FromBase(branch + kJumpEntrySize));
    EXPECT_EQ(FromBase(ReadAt<std::uintptr_t>(branch + kJumpEntrySize)), FromBase(code + kCameraMoveStubSize));

    std::vector<std::string> expectedLog;
    for (int refused = 0; refused < c.allocsToRefuse; ++refused) {
        expectedLog.push_back(RefusalLine(Below(c.allocsBelow[refused])));
    }
    expectedLog.insert(expectedLog.end(), kLegacyStartLog.begin(), kLegacyStartLog.end());
    EXPECT_EQ(sim::ReadLogLines(), expectedLog);
    if (c.allocsToRefuse > 0) {
        EXPECT_EQ(FromBase(script.firstQueryAfterRefusal), FromBase(Below(c.allocsBelow[0]) - 1))
            << "the search goes on right below the refused region";
    }

    ExpectCameraUpdateRunsThroughTheHook();
}

INSTANTIATE_TEST_SUITE_P(Memory, BlockPlacement, ::testing::ValuesIn(kPlacementCases),
                         [](const ::testing::TestParamInfo<PlacementCase>& info) {
                             return std::string(info.param.name);
                         });

// --- No block: no room, or no answer from the platform ---------------------------------

struct CreationFailureCase {
    const char* name;
    // Take every free 64 KB between the lower limit and the image, except the
    // 64 KB at image base - keepFreeBelow (0: keep none).
    bool takeFreeSpace;
    std::uintptr_t keepFreeBelow;
    bool failQueries;
    std::uintptr_t failQueriesBelow;
    DWORD queryError;
    const char* searchLine;
    const char* fatalLine;
    std::uintptr_t branchBelow;  // where the branch trampoline got its block; 0: nowhere
};

const CreationFailureCase kCreationFailureCases[] = {
    {"NoFreeSpaceDownToTheLowerLimit", true, 0, false, 0, 0, kNoFreeSpace, kBranchFatal, 0},
    {"RoomForTheBranchTrampolineOnly", true, 0x10000, false, 0, 0, kNoFreeSpace, kCodeFatal, 0x10000},
    {"LastRoomRightAboveTheLowerLimit", true, kLowerLimitBelowImage, false, 0, 0, kNoFreeSpace, kCodeFatal,
     kLowerLimitBelowImage},
    {"VirtualQueryFails", false, 0, true, 0, ERROR_INVALID_PARAMETER, "VirtualQuery failed: 00000057", kBranchFatal,
     0},
    {"VirtualQueryFailsForTheCodeBuffer", false, 0, true, 0x10000, ERROR_NOACCESS, "VirtualQuery failed: 000003E6",
     kCodeFatal, 0x10000},
};

void PrintTo(const CreationFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockCreationFailure : public TrampolineFaults, public ::testing::WithParamInterface<CreationFailureCase> {
protected:
    ::testing::AssertionResult TakeFreeSpaceAsTheCaseSays(const CreationFailureCase& c)
    {
        const std::uintptr_t lowerLimit = Below(kLowerLimitBelowImage);
        if (c.keepFreeBelow == 0) {
            return TakeFreeSpace(lowerLimit, sim::ImageBase());
        }
        const std::uintptr_t kept = Below(c.keepFreeBelow);
        if (!IsFreeRange(kept, kBlockSize)) {
            return ::testing::AssertionFailure() << FromBase(kept) << " should be free to begin with";
        }
        ::testing::AssertionResult below = TakeFreeSpace(lowerLimit, kept);
        return below ? TakeFreeSpace(kept + kBlockSize, sim::ImageBase()) : below;
    }
};

TEST_P(BlockCreationFailure, QueryFailsWithTheSearchLineThenTheFatalLine)
{
    const CreationFailureCase& c = GetParam();
    if (c.takeFreeSpace) {
        // Room right under the limit, so that a search going past it would find some.
        ASSERT_TRUE(IsFreeRange(Below(kLowerLimitBelowImage) - kBlockSize, kBlockSize))
            << "this memory layout has nothing free right below the lower limit";
        ASSERT_TRUE(TakeFreeSpaceAsTheCaseSays(c));
    }
    script.failQueries = c.failQueries;
    script.failQueriesBelow = c.failQueriesBelow;
    script.queryError = c.queryError;

    EXPECT_FALSE(host.Query());

    EXPECT_EQ(sim::ReadLogLines(), (std::vector<std::string>{c.searchLine, c.fatalLine}));
    const std::vector<std::uintptr_t> blocks = Blocks();
    EXPECT_EQ(FromBase(blocks), c.branchBelow != 0 ? BelowImage({c.branchBelow}) : std::vector<std::string>{});
    ExpectEveryAllocAsksForOneExecutableBlock();
    if (c.branchBelow != 0) {
        ExpectJumpBlockAt(Below(c.branchBelow));
    }

    host.Unload();
    for (std::uintptr_t block : blocks) {
        EXPECT_TRUE(IsFree(block)) << FromBase(block) << " outlived the library";
    }
}

INSTANTIATE_TEST_SUITE_P(Memory, BlockCreationFailure, ::testing::ValuesIn(kCreationFailureCases),
                         [](const ::testing::TestParamInfo<CreationFailureCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Jumps that cannot reach the branch trampoline ---------------------------------------

// The branch trampoline's block is put where the case says; the code buffer
// still lands right below the image. The call site's entry (block + 0) is
// reachable from base - 0x7F9611A1 on, the look site's slot (block + 14)
// from base - 0x7F8FAAD8 on; the blocks below sit at the nearest 64 KB on
// either side of those bounds.
struct JumpReachCase {
    const char* name;
    std::int64_t branchFromBase;
    bool loaded;
    bool callSitePatched;
    bool lookSitePatched;
    std::vector<std::string> log;
};

const JumpReachCase kJumpReachCases[] = {
    {"EntryFarAboveTheImage", 0x200000000, false, false, false, {kLoadLine, kEntryOutOfReach, kJump5Failed}},
    {"EntryJustOutOfReachBelow", -0x7F970000, false, false, false, {kLoadLine, kEntryOutOfReach, kJump5Failed}},
    {"EntryJustInReachSlotNot", -0x7F960000, false, true, false, {kLoadLine, kHookLine, kJump6Failed}},
    {"SlotJustOutOfReachBelow", -0x7F900000, false, true, false, {kLoadLine, kHookLine, kJump6Failed}},
    {"BothJustInReach", -0x7F8F0000, true, true, true, kLegacyStartLog},
};

void PrintTo(const JumpReachCase& c, std::ostream* out)
{
    *out << c.name;
}

class JumpReach : public TrampolineFaults, public ::testing::WithParamInterface<JumpReachCase> {};

TEST_P(JumpReach, LoadStopsAtTheFirstJumpThatDoesNotFit)
{
    const JumpReachCase& c = GetParam();
    const std::uintptr_t branch = sim::ImageBase() + c.branchFromBase;
    const std::uintptr_t code = Below(0x10000);
    ASSERT_TRUE(IsFreeRange(branch, kBlockSize)) << FromBase(branch) << " is taken in this memory layout";
    script.placeFirstBlock = true;
    script.firstBlockFromBase = c.branchFromBase;
    ASSERT_TRUE(host.Query());
    ASSERT_EQ(FromBase(Blocks()), FromBase({branch, code}));

    EXPECT_EQ(host.LoadPlugin(), c.loaded);

    EXPECT_EQ(sim::ReadLogLines(), c.log);
    EXPECT_EQ(host.Registrations().empty(), !c.loaded);
    // The jump entry, to the camera-move stub, is written before its
    // displacement is checked.
    EXPECT_EQ(BytesAt(branch, kJumpEntrySize), JumpEntry(code));
    EXPECT_EQ(sim::ModuleContaining(reinterpret_cast<const void*>(CameraMoveBodyOf(code))), host.Module());
    if (c.callSitePatched) {
        EXPECT_EQ(FromBase(Call5Target(Game(gameoffset::kCameraUpdateCallSite))), FromBase(branch));
        ExpectCameraUpdateRunsThroughTheHook();
    } else {
        EXPECT_EQ(sim::CallSiteBytes(), originalCallSite);
    }
    // The slot is filled only once its displacement fits.
    const Bytes slot = BytesAt(branch + kJumpEntrySize, 8);
    if (c.lookSitePatched) {
        EXPECT_EQ(FromBase(Call6Slot(Game(gameoffset::kLookFlagSite))), FromBase(branch + kJumpEntrySize));
        EXPECT_EQ(slot, Address(code + kCameraMoveStubSize));
    } else {
        EXPECT_EQ(sim::LookSiteBytes(), originalLookSite);
        EXPECT_EQ(slot, Bytes(8, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Distances, JumpReach, ::testing::ValuesIn(kJumpReachCases),
                         [](const ::testing::TestParamInfo<JumpReachCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

#include "floor_hook.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "simgame/sim_image.h"

namespace bench {

// The floor body's view of the dialogue camera: what the plugin's idle path
// must look at and nothing more. Never written here, but not const either,
// so the compiler has to read it on every update as the plugin does.
struct FloorCameraState {
    void* speaker;
    std::int32_t blendFramesLeft;
};
FloorCameraState floorCameraState{};
std::uintptr_t floorCallee = 0;

namespace {

using CalleeFn = std::uintptr_t (*)(void*, std::uint8_t);
using RoutineFn = std::uint64_t (*)(std::uint64_t, sim::RegisterSnapshot*, std::uint64_t, std::uint32_t);

// The copy's call sits at the same offset within its 64 KB as the real site,
// so the two routines share their alignment down to the page.
constexpr std::uintptr_t kFloorSiteOffset =
    sim::spareoffset::kFloorRoutineArea + (sim::gameoffset::kCameraUpdateCallSite & 0xFFFF);
// The routine's code after its call: register stores and the epilogue, well
// under this many bytes.
constexpr std::size_t kBytesAfterSite = 160;
constexpr std::size_t kBlockSize = 0x10000;
constexpr std::uintptr_t kSearchSpan = 0x70000000;

std::uintptr_t floorRoutineOffset = 0;

[[noreturn]] void FailFloor(const char* what)
{
    std::fprintf(stderr, "bench: floor hook: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// Never runs in the benchmark: the floor only has to decide not to.
[[gnu::noinline]] void FloorDialogueWork()
{
    floorCameraState.blendFramesLeft -= 1;
}

std::uintptr_t FloorOnCameraMove(void* first, std::uint8_t flag)
{
    if (__builtin_expect(floorCameraState.blendFramesLeft >= 1 || floorCameraState.speaker != nullptr, 0)) {
        FloorDialogueWork();
    }
    return reinterpret_cast<CalleeFn>(floorCallee)(first, flag);
}

// A free 64 KB block below the image, found the way the plugin finds its
// own, so the entry lies as far from the site as the plugin's does.
unsigned char* AllocateFloorBlock()
{
    void* block = sim::AllocateBelowImage(kBlockSize, PAGE_EXECUTE_READWRITE, kSearchSpan);
    if (block == nullptr) FailFloor("no free 64 KB below the image");
    return static_cast<unsigned char*>(block);
}

void WriteJumpEntry(unsigned char* entry, const void* target)
{
    const unsigned char jumpThroughNextQword[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
    const auto address = reinterpret_cast<std::uint64_t>(target);
    std::memcpy(entry, jumpThroughNextQword, sizeof jumpThroughNextQword);
    std::memcpy(entry + sizeof jumpThroughNextQword, &address, sizeof address);
}

std::int32_t Rel32(std::uintptr_t from, std::uintptr_t to)
{
    const auto displacement = static_cast<std::int64_t>(to - from);
    if (displacement < INT32_MIN || displacement > INT32_MAX) FailFloor("target out of 32-bit reach");
    return static_cast<std::int32_t>(displacement);
}

void WriteCall5AtSite(std::uintptr_t siteOffset, const unsigned char* entry)
{
    unsigned char* site = sim::AtOffset(siteOffset);
    unsigned char call[sim::sitelength::kCameraUpdateCall] = {0xE8};
    const std::int32_t displacement =
        Rel32(reinterpret_cast<std::uintptr_t>(site) + sizeof call, reinterpret_cast<std::uintptr_t>(entry));
    std::memcpy(call + 1, &displacement, sizeof displacement);
    DWORD previous = 0;
    if (!VirtualProtect(site, sizeof call, PAGE_EXECUTE_READWRITE, &previous)) FailFloor("site not writable");
    std::memcpy(site, call, sizeof call);
    VirtualProtect(site, sizeof call, previous, &previous);
    FlushInstructionCache(GetCurrentProcess(), site, sizeof call);
}

}  // namespace

void PlaceFloorRoutineCopy()
{
    const std::uintptr_t routine = sim::CameraUpdateRoutineOffset();
    const std::size_t siteWithin = sim::gameoffset::kCameraUpdateCallSite - routine;
    const unsigned char* source = sim::AtOffset(routine);
    std::vector<unsigned char> bytes(source, source + siteWithin + kBytesAfterSite);
    if (bytes[siteWithin] != 0xE8) FailFloor("the real site no longer holds the game's call");

    const std::uintptr_t siteAddress = sim::ImageBase() + kFloorSiteOffset;
    const std::int32_t displacement = Rel32(siteAddress + sim::sitelength::kCameraUpdateCall,
                                            sim::ImageBase() + sim::gameoffset::kCameraUpdateCallee);
    std::memcpy(&bytes[siteWithin + 1], &displacement, sizeof displacement);

    floorRoutineOffset = kFloorSiteOffset - siteWithin;
    sim::PlaceCode(floorRoutineOffset, bytes.data(), bytes.size());
}

void InstallFloorHook()
{
    if (floorRoutineOffset == 0) FailFloor("routine copy missing");
    floorCallee = sim::ImageBase() + sim::gameoffset::kCameraUpdateCallee;
    unsigned char* branchBlock = AllocateFloorBlock();
    WriteJumpEntry(branchBlock, reinterpret_cast<const void*>(&FloorOnCameraMove));
    WriteCall5AtSite(kFloorSiteOffset, branchBlock);
}

std::uint64_t RunFloorCameraUpdate(std::uint64_t rdiValue, sim::RegisterSnapshot* after)
{
    if (floorRoutineOffset == 0) FailFloor("routine copy missing");
    const sim::CallArguments loaded = sim::ArgumentsLoadedAtCallSite(rdiValue);
    return reinterpret_cast<RoutineFn>(sim::AtOffset(floorRoutineOffset))(rdiValue, after, loaded.rcx, loaded.edx);
}

}  // namespace bench

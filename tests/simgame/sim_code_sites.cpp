#include "sim_code_sites.h"

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim_image.h"
#include "sim_routine_builder.h"

namespace sim {

void FailPlacement(const char* what)
{
    std::fprintf(stderr, "simgame: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

namespace {


// Frame of the camera-update routines: 8 pushes and this much more keep
// RSP 16-byte aligned at the site; [rsp+0x20], above the callee's 32-byte
// home area, keeps the snapshot pointer.
constexpr int kFrameSize = 0x38;
constexpr int kSnapshotPointerSlot = 0x20;
static_assert(kRoutineFrameBytes == 8 * 8 + kFrameSize, "the frame the header gives");

struct BuiltRoutine {
    std::vector<unsigned char> bytes;
    std::size_t siteOffset;  // where the site starts within `bytes`
};

std::uintptr_t cameraRoutineOffset = 0;
std::uintptr_t baselineRoutineOffset = 0;

// The camera-update routines' prolog, each step noted for the unwind data.
void CameraRoutinePrologue(RoutineBuilder& code)
{
    for (const Xbyak::Reg64* saved : {&code.rbx, &code.rbp, &code.rsi, &code.rdi, &code.r12, &code.r13, &code.r14,
                                      &code.r15}) {
        code.PushNonVolatile(*saved);
    }
    code.Allocate(kFrameSize);
    code.mov(code.ptr[code.rsp + kSnapshotPointerSlot], code.rdx);
}

void CameraRoutineEpilogueAndReturn(RoutineBuilder& code)
{
    code.add(code.rsp, kFrameSize);
    for (const Xbyak::Reg64* saved : {&code.r15, &code.r14, &code.r13, &code.r12, &code.rdi, &code.rsi, &code.rbp,
                                      &code.rbx}) {
        code.pop(*saved);
    }
    code.ret();
}

// The game's call is a plain call rel32 whose displacement depends on where
// the site ends up, so it is emitted against the final address.
BuiltRoutine BuildCameraUpdate(std::uintptr_t routineStart, std::uintptr_t calleeAddress)
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    CameraRoutinePrologue(code);
    code.mov(code.rdi, code.rcx);
    code.LoadRegisters(kRoutinePatterns, false, true);
    code.mov(code.r11, code.ptr[code.rsp + kSnapshotPointerSlot]);
    code.mov(code.ptr[code.r11 + offsetof(RegisterSnapshot, rspBeforeSite)], code.rsp);
    // What the game's code leaves in the argument registers at the call is
    // the routine's third and fourth argument, so that it differs from the
    // object in RDI on every run.
    constexpr std::size_t kArgumentLoads = 6;  // mov rcx, r8; mov edx, r9d
    code.PadTo(gameroutine::kSitePrefix - kArgumentLoads);
    code.mov(code.rcx, code.r8);
    code.mov(code.edx, code.r9d);
    const std::size_t siteOffset = code.getSize();
    code.CallRel32(routineStart, calleeAddress);
    code.mov(code.r11, code.ptr[code.rsp + kSnapshotPointerSlot]);
    code.StoreRegisters(code.r11, offsetof(RegisterSnapshot, afterSite));
    code.mov(code.ptr[code.r11 + offsetof(RegisterSnapshot, rspAfterSite)], code.rsp);
    CameraRoutineEpilogueAndReturn(code);
    return BuiltRoutine{code.Bytes(gameroutine::kLength), siteOffset};
}

// Builds a camera-update routine at `routineOffset` of the image; its call
// lands kSitePrefix further on.
std::uintptr_t PlaceCameraUpdateAt(std::uintptr_t routineOffset)
{
    BuiltRoutine routine =
        BuildCameraUpdate(ImageBase() + routineOffset, ImageBase() + gameoffset::kCameraUpdateCallee);
    PlaceCode(routineOffset, routine.bytes.data(), routine.bytes.size());
    return routineOffset;
}

// The camera routines' unwind data, where the exception directory points.
void PlaceRoutineUnwindData()
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    CameraRoutinePrologue(code);
    const std::vector<unsigned char> data = code.UnwindData();
    PlaceCode(gameroutine::kUnwindData, data.data(), data.size());
}

template <typename Fn>
Fn RoutineAt(std::uintptr_t offset)
{
    if (offset == 0) {
        FailPlacement("code sites used before PlaceCodeSites()");
    }
    return reinterpret_cast<Fn>(AtOffset(offset));
}

std::uint64_t RunCameraUpdateRoutine(std::uintptr_t routineOffset, std::uint64_t rdiValue, RegisterSnapshot* after)
{
    using Routine = std::uint64_t (*)(std::uint64_t, RegisterSnapshot*, std::uint64_t, std::uint32_t);
    const CallArguments loaded = ArgumentsLoadedAtCallSite(rdiValue);
    return RoutineAt<Routine>(routineOffset)(rdiValue, after, loaded.rcx, loaded.edx);
}

}  // namespace

bool operator==(const NonVolatileRegisters& a, const NonVolatileRegisters& b)
{
    return a.rbx == b.rbx && a.rbp == b.rbp && a.rsi == b.rsi && a.rdi == b.rdi && a.r12 == b.r12 &&
           a.r13 == b.r13 && a.r14 == b.r14 && a.r15 == b.r15;
}

std::ostream& operator<<(std::ostream& out, const NonVolatileRegisters& r)
{
    const std::ios_base::fmtflags flags = out.flags();
    out << std::hex << "{rbx=" << r.rbx << " rbp=" << r.rbp << " rsi=" << r.rsi << " rdi=" << r.rdi
        << " r12=" << r.r12 << " r13=" << r.r13 << " r14=" << r.r14 << " r15=" << r.r15 << "}";
    out.flags(flags);
    return out;
}

NonVolatileRegisters LoadedRegisters(std::uint64_t rdiValue)
{
    NonVolatileRegisters registers = kRoutinePatterns;
    registers.rdi = rdiValue;
    return registers;
}

void PlaceCodeSites()
{
    cameraRoutineOffset = PlaceCameraUpdateAt(gameroutine::kCameraUpdate);
    baselineRoutineOffset = PlaceCameraUpdateAt(gameroutine::kBaselineCameraUpdate);
    PlaceRoutineUnwindData();
    PlaceLookCode();
}

namespace {

std::vector<unsigned char> BytesAtOffset(std::uintptr_t offset, std::size_t count)
{
    const unsigned char* at = AtOffset(offset);
    return std::vector<unsigned char>(at, at + count);
}

}  // namespace

std::vector<unsigned char> CallSiteBytes()
{
    return BytesAtOffset(gameoffset::kCameraUpdateCallSite, sitelength::kCameraUpdateCall);
}

std::vector<unsigned char> LookSiteBytes()
{
    return BytesAtOffset(gameoffset::kLookFlagSite, sitelength::kLookFlagStore);
}

std::uintptr_t CallSiteRel32Target()
{
    std::int32_t displacement = 0;
    std::memcpy(&displacement, AtOffset(gameoffset::kCameraUpdateCallSite + 1), sizeof displacement);
    return ImageBase() + gameoffset::kCameraUpdateCallSiteResume + displacement;
}

CallArguments ArgumentsLoadedAtCallSite(std::uint64_t rdiValue)
{
    // lea rcx, [rdi + 0x10 * (1..8)] and an odd EDX: never the object in RDI,
    // never a false flag, and different from one run to the next.
    const std::uint64_t fieldOffset = 0x10 * (1 + (rdiValue & 7));
    const auto flag = static_cast<std::uint32_t>(0x5A000001u | ((rdiValue & 0x7F) << 1));
    return CallArguments{rdiValue + fieldOffset, flag};
}

std::uint64_t RunCameraUpdate(std::uint64_t rdiValue, RegisterSnapshot* after)
{
    return RunCameraUpdateRoutine(cameraRoutineOffset, rdiValue, after);
}

std::uint64_t RunBaselineCameraUpdate(std::uint64_t rdiValue, RegisterSnapshot* after)
{
    return RunCameraUpdateRoutine(baselineRoutineOffset, rdiValue, after);
}

std::uintptr_t CameraUpdateRoutineOffset()
{
    return cameraRoutineOffset;
}

}  // namespace sim

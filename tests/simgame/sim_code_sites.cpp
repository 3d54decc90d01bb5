#include "sim_code_sites.h"

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim_image.h"

namespace sim {
namespace {

// Distinct values with high bits set, so that a register that is lost, or
// only half kept, shows.
constexpr NonVolatileRegisters kPatterns = {
    0x1111222233334444,  // rbx
    0x2222333344445555,  // rbp
    0x3333444455556666,  // rsi
    0x4444555566667777,  // rdi (the look routine; the camera routine takes it as argument)
    0x5555666677778888,  // r12
    0x66667777888899AA,  // r13
    0x777788889999AABB,  // r14
    0x8888999AAAABBBBC,  // r15
};

// Frame of both routines: 8 pushes and this much more keep RSP 16-byte
// aligned at the site; [rsp+0x20], above the callee's 32-byte home area,
// keeps the snapshot pointer.
constexpr int kFrameSize = 0x38;
constexpr int kSnapshotPointerSlot = 0x20;
static_assert(kRoutineFrameBytes == 8 * 8 + kFrameSize, "the frame the header gives");

struct BuiltRoutine {
    std::vector<unsigned char> bytes;
    std::size_t siteOffset;  // where the site starts within `bytes`
};

std::uintptr_t cameraRoutineOffset = 0;
std::uintptr_t baselineRoutineOffset = 0;
std::uintptr_t lookRoutineOffset = 0;
LookStoreBase lookStoreBase = LookStoreBase::Rcx;

[[noreturn]] void FailPlacement(const char* what)
{
    std::fprintf(stderr, "simgame: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The system's x64 unwind operations the routines' prolog needs.
constexpr std::uint8_t kPushNonVolatile = 0;  // UWOP_PUSH_NONVOL, the register as info
constexpr std::uint8_t kAllocSmall = 2;       // UWOP_ALLOC_SMALL, 8 * (info + 1) bytes

class RoutineBuilder : public Xbyak::CodeGenerator {
public:
    explicit RoutineBuilder(unsigned char* buffer) : Xbyak::CodeGenerator(4096, buffer) {}

    // The game compiler's prolog, each step noted for the unwind data.
    void Prologue()
    {
        for (const Xbyak::Reg64* saved : {&rbx, &rbp, &rsi, &rdi, &r12, &r13, &r14, &r15}) {
            push(*saved);
            Note(kPushNonVolatile, static_cast<std::uint8_t>(saved->getIdx()));
        }
        sub(rsp, kFrameSize);
        Note(kAllocSmall, kFrameSize / 8 - 1);
        mov(ptr[rsp + kSnapshotPointerSlot], rdx);
    }

    // The unwind data of the prolog as the image's exception directory
    // points to it: version 1, no handler, the prolog's length, the codes
    // latest first (padded to an even count).
    std::vector<unsigned char> UnwindData() const { return UnwindDataOf(0, NoteCount(), 0); }

    // The same split in two, as a compiler may chain it: the frame's
    // allocation first, chained to the pushes, which name `handler` (an
    // image offset) with four bytes of handler data. `at` is the image
    // offset the first piece is written to; the second follows it.
    std::vector<unsigned char> ChainedUnwindDataWithHandler(std::uintptr_t at, std::uintptr_t handler) const
    {
        const std::size_t pushes = NoteCount() - 1;
        std::vector<unsigned char> data = UnwindDataOf(pushes, NoteCount(), kChainInfo);
        const std::uintptr_t second = at + data.size() + 12;
        for (std::uint32_t rva : {static_cast<std::uint32_t>(gameroutine::kLook),
                                  static_cast<std::uint32_t>(gameroutine::kLook + gameroutine::kLength),
                                  static_cast<std::uint32_t>(second)}) {
            AppendU32(data, rva);
        }
        std::vector<unsigned char> pushData = UnwindDataOf(0, pushes, kExceptionHandler);
        AppendU32(pushData, static_cast<std::uint32_t>(handler));
        AppendU32(pushData, 0);
        data.insert(data.end(), pushData.begin(), pushData.end());
        return data;
    }

    // No-operations up to the site's place in the routine, less `stillToCome`
    // bytes of instructions that lead up to it.
    void PadToSite(std::size_t stillToCome = 0)
    {
        const std::size_t padEnd = gameroutine::kSitePrefix - stillToCome;
        if (getSize() > padEnd) {
            FailPlacement("a routine's code before its site outgrew the room before the site");
        }
        while (getSize() < padEnd) {
            nop();
        }
    }

    void LoadPatterns(bool includeRdi)
    {
        mov(rbx, kPatterns.rbx);
        mov(rbp, kPatterns.rbp);
        mov(rsi, kPatterns.rsi);
        if (includeRdi) {
            mov(rdi, kPatterns.rdi);
        }
        mov(r12, kPatterns.r12);
        mov(r13, kPatterns.r13);
        mov(r14, kPatterns.r14);
        mov(r15, kPatterns.r15);
    }

    void RecordRspBeforeSite()
    {
        mov(r11, ptr[rsp + kSnapshotPointerSlot]);
        mov(ptr[r11 + offsetof(RegisterSnapshot, rspBeforeSite)], rsp);
    }

    void StoreAfterSite()
    {
        constexpr std::size_t regs = offsetof(RegisterSnapshot, afterSite);
        mov(r11, ptr[rsp + kSnapshotPointerSlot]);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, rbx)], rbx);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, rbp)], rbp);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, rsi)], rsi);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, rdi)], rdi);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, r12)], r12);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, r13)], r13);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, r14)], r14);
        mov(ptr[r11 + regs + offsetof(NonVolatileRegisters, r15)], r15);
        mov(ptr[r11 + offsetof(RegisterSnapshot, rspAfterSite)], rsp);
    }

    void EpilogueAndReturn()
    {
        add(rsp, kFrameSize);
        pop(r15);
        pop(r14);
        pop(r13);
        pop(r12);
        pop(rdi);
        pop(rsi);
        pop(rbp);
        pop(rbx);
        ret();
    }

    BuiltRoutine Take(std::size_t siteOffset) const
    {
        if (getSize() > gameroutine::kLength) {
            FailPlacement("a routine outgrew the length its exception directory entry gives");
        }
        return BuiltRoutine{std::vector<unsigned char>(getCode(), getCode() + getSize()), siteOffset};
    }

private:
    static constexpr std::uint8_t kExceptionHandler = 0x1;  // UNW_FLAG_EHANDLER
    static constexpr std::uint8_t kChainInfo = 0x4;         // UNW_FLAG_CHAININFO

    std::size_t NoteCount() const { return notes_.size() / 2; }

    static void AppendU32(std::vector<unsigned char>& data, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }

    // Unwind data for notes [first, last): its prolog ends with the last of
    // them, its codes latest first, padded to an even count.
    std::vector<unsigned char> UnwindDataOf(std::size_t first, std::size_t last, std::uint8_t flags) const
    {
        const unsigned char prologEnd = notes_[2 * (last - 1)];
        std::vector<unsigned char> data = {static_cast<unsigned char>(1 | flags << 3), prologEnd,
                                           static_cast<unsigned char>(last - first), 0};
        for (std::size_t i = last; i > first; --i) {
            data.push_back(notes_[2 * (i - 1)]);
            data.push_back(notes_[2 * (i - 1) + 1]);
        }
        if (data.size() % 4 != 0) {
            data.insert(data.end(), {0, 0});
        }
        return data;
    }

    // One unwind code for the instruction just emitted: its end, then the
    // operation and its info.
    void Note(std::uint8_t operation, std::uint8_t info)
    {
        notes_.push_back(static_cast<unsigned char>(getSize()));
        notes_.push_back(static_cast<unsigned char>(operation | info << 4));
    }

    std::vector<unsigned char> notes_;
};

// The game's call is a plain call rel32 whose displacement depends on where
// the site ends up, so it is emitted as bytes against the final address.
BuiltRoutine BuildCameraUpdate(std::uintptr_t routineStart, std::uintptr_t calleeAddress)
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    code.Prologue();
    code.mov(code.rdi, code.rcx);
    code.LoadPatterns(false);
    code.RecordRspBeforeSite();
    // What the game's code leaves in the argument registers at the call is
    // the routine's third and fourth argument, so that it differs from the
    // object in RDI on every run.
    constexpr std::size_t kArgumentLoads = 6;  // mov rcx, r8; mov edx, r9d
    code.PadToSite(kArgumentLoads);
    code.mov(code.rcx, code.r8);
    code.mov(code.edx, code.r9d);
    std::size_t siteOffset = code.getSize();
    std::uintptr_t siteAddress = routineStart + siteOffset;
    std::int64_t displacement =
        static_cast<std::int64_t>(calleeAddress - (siteAddress + sitelength::kCameraUpdateCall));
    if (displacement < INT32_MIN || displacement > INT32_MAX) {
        FailPlacement("camera-update callee out of reach of a 32-bit call");
    }
    code.db(0xE8);
    code.dd(static_cast<std::uint32_t>(displacement));
    code.StoreAfterSite();
    code.EpilogueAndReturn();
    return code.Take(siteOffset);
}

const Xbyak::Reg64& BaseRegister(const Xbyak::CodeGenerator& code, LookStoreBase base)
{
    switch (base) {
    case LookStoreBase::Rcx: return code.rcx;
    case LookStoreBase::Rdx: return code.rdx;
    case LookStoreBase::Rbx: return code.rbx;
    case LookStoreBase::Rbp: return code.rbp;
    case LookStoreBase::Rsi: return code.rsi;
    case LookStoreBase::Rdi: return code.rdi;
    }
    FailPlacement("unknown base register of the look store");
}

// RDX is free to hold the base: the snapshot pointer it brought is already
// in the frame. A non-volatile base overrides its pattern and keeps the
// object past the site, as the game would keep using it.
BuiltRoutine BuildLookFlagStore(LookStoreBase baseRegister)
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    const Xbyak::Reg64& base = BaseRegister(code, baseRegister);
    code.Prologue();
    code.movzx(code.eax, code.cl);
    code.LoadPatterns(true);
    code.mov(base, static_cast<std::uint64_t>(ImageBase() + gameoffset::kLookControl));
    code.mov(base, code.ptr[base]);
    code.RecordRspBeforeSite();
    code.PadToSite();
    std::size_t siteOffset = code.getSize();
    code.mov(code.ptr[base + gamefield::kLookFlag], code.al);
    code.StoreAfterSite();
    code.EpilogueAndReturn();
    return code.Take(siteOffset);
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
    code.Prologue();
    const std::vector<unsigned char> data = code.UnwindData();
    PlaceCode(gameroutine::kUnwindData, data.data(), data.size());
}

// The handler the look routine's unwind data may name: it lets every
// exception pass (mov eax, ExceptionContinueSearch; ret).
void PlaceLookHandler()
{
    const unsigned char continueSearch[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
    PlaceCode(gameroutine::kLookHandler, continueSearch, sizeof continueSearch);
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

const char* LookStoreBaseName(LookStoreBase base)
{
    switch (base) {
    case LookStoreBase::Rcx: return "rcx";
    case LookStoreBase::Rdx: return "rdx";
    case LookStoreBase::Rbx: return "rbx";
    case LookStoreBase::Rbp: return "rbp";
    case LookStoreBase::Rsi: return "rsi";
    case LookStoreBase::Rdi: return "rdi";
    }
    return "?";
}

NonVolatileRegisters LoadedRegisters()
{
    NonVolatileRegisters registers = kPatterns;
    const auto lookControl = Global<std::uint64_t>(gameoffset::kLookControl);
    switch (lookStoreBase) {
    case LookStoreBase::Rbx: registers.rbx = lookControl; break;
    case LookStoreBase::Rbp: registers.rbp = lookControl; break;
    case LookStoreBase::Rsi: registers.rsi = lookControl; break;
    case LookStoreBase::Rdi: registers.rdi = lookControl; break;
    case LookStoreBase::Rcx:
    case LookStoreBase::Rdx: break;
    }
    return registers;
}

NonVolatileRegisters LoadedRegisters(std::uint64_t rdiValue)
{
    NonVolatileRegisters registers = kPatterns;
    registers.rdi = rdiValue;
    return registers;
}

void PlaceCodeSites()
{
    cameraRoutineOffset = PlaceCameraUpdateAt(gameroutine::kCameraUpdate);
    baselineRoutineOffset = PlaceCameraUpdateAt(gameroutine::kBaselineCameraUpdate);
    PlaceRoutineUnwindData();
    PlaceLookHandler();

    PlaceLookRoutine(LookStoreBase::Rcx);
    PlaceLookRoutineUnwindData(LookUnwindShape::Plain);
}

void PlaceLookRoutineUnwindData(LookUnwindShape shape)
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    code.Prologue();
    const std::vector<unsigned char> data =
        shape == LookUnwindShape::Plain
            ? code.UnwindData()
            : code.ChainedUnwindDataWithHandler(gameroutine::kLookUnwindData, gameroutine::kLookHandler);
    PlaceCode(gameroutine::kLookUnwindData, data.data(), data.size());
}

void PlaceLookRoutine(LookStoreBase base)
{
    BuiltRoutine look = BuildLookFlagStore(base);
    lookRoutineOffset = gameroutine::kLook;
    lookStoreBase = base;
    PlaceCode(lookRoutineOffset, look.bytes.data(), look.bytes.size());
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

std::uint64_t RunLookFlagStore(std::uint8_t value, RegisterSnapshot* after)
{
    using Routine = std::uint64_t (*)(std::uint8_t, RegisterSnapshot*);
    return RoutineAt<Routine>(lookRoutineOffset)(value, after);
}

std::uintptr_t CameraUpdateRoutineOffset()
{
    return cameraRoutineOffset;
}

std::uintptr_t LookRoutineOffset()
{
    return lookRoutineOffset;
}

}  // namespace sim

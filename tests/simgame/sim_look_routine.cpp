// The game's look routine, which holds the store of the look flag at the
// look-flag site, in each of the frames the game's compiler may give it,
// and the game function that calls it. The caller loads known values into
// every non-volatile register, XMM6-XMM15 included, and the routine loads
// values of its own into every register its frame saves, so that a stack
// walk which unwinds the routine from anywhere below its site shows whether
// each register came back as the caller held it.
#include <windows.h>

#include <xbyak/xbyak.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim_code_sites.h"
#include "sim_image.h"
#include "sim_routine_builder.h"

namespace sim {
namespace {

// The caller's values: distinct from the routine's in every register.
constexpr NonVolatileRegisters kCallerPatterns = {
    0xCA11E4000000B0B0,  // rbx
    0xCA11E4000001B0B1,  // rbp
    0xCA11E4000002B0B2,  // rsi
    0xCA11E4000003B0B3,  // rdi
    0xCA11E4000004B0B4,  // r12
    0xCA11E4000005B0B5,  // r13
    0xCA11E4000006B0B6,  // r14
    0xCA11E4000007B0B7,  // r15
};

// XMM6-XMM15 as the caller and as the routine load them; both halves
// differ from register to register.
XmmRegister XmmPattern(bool caller, std::size_t i)
{
    const std::uint64_t tag = caller ? 0xCA11E40000000000 : 0x4E7A000000000000;
    return XmmRegister{tag | 0x6000 | i << 4, tag | 0x7000000 | i << 8};
}

NonVolatileXmm XmmPatterns(bool caller)
{
    NonVolatileXmm values{};
    for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
        values.xmm[i] = XmmPattern(caller, i);
    }
    return values;
}

// The table the code loads XMM6-XMM15 from: the caller's ten, then the
// routine's.
std::uintptr_t XmmTable(bool caller)
{
    return ImageBase() + gameroutine::kXmmPatterns + (caller ? 0 : sizeof(NonVolatileXmm));
}

void PlaceXmmTables()
{
    const NonVolatileXmm tables[2] = {XmmPatterns(true), XmmPatterns(false)};
    PlaceCode(gameroutine::kXmmPatterns, tables, sizeof tables);
}

LookStoreBase lookStoreBase = LookStoreBase::Rcx;
LookFrame lookFrame = LookFrame::Pushes;
std::size_t callerReturnOffset = 0;
bool lookCodePlaced = false;

// --- The routine's frames --------------------------------------------------------------

// Pushes: eight pushes and 0x38 more keep RSP 16-byte aligned at the site.
constexpr std::uint32_t kPushesFrame = 0x38;
// Moves: [rsp] the callee's home area, the eight registers from 0x28 on, the
// XMM registers from 0x70 on (16-byte aligned), all in one allocation.
constexpr std::uint32_t kMovesFrame = 0x118;
constexpr std::uint32_t kMovesRegisterSaves = 0x28;
constexpr std::uint32_t kMovesXmmSaves = 0x70;
// FramePointer: eight pushes (RBP first), then the home area and the XMM
// saves from 0x20 on; RBP points at the saves; the stack grows by more at
// run time before the site.
constexpr std::uint32_t kFramePointerFrame = 0xC8;
constexpr std::uint32_t kFramePointerOffset = 0x20;
constexpr std::uint32_t kDynamicAllocation = 0x40;
// The caller: eight pushes, the home area, its XMM saves from 0x20 on.
constexpr std::uint32_t kCallerFrame = 0xC8;
constexpr std::uint32_t kCallerXmmSaves = 0x20;

bool SavesXmm(LookFrame frame)
{
    return frame == LookFrame::Moves || frame == LookFrame::FramePointer;
}

std::vector<const Xbyak::Reg64*> PushOrder(const RoutineBuilder& code, LookFrame frame)
{
    if (frame == LookFrame::FramePointer) {
        return {&code.rbp, &code.rbx, &code.rsi, &code.rdi, &code.r12, &code.r13, &code.r14, &code.r15};
    }
    return {&code.rbx, &code.rbp, &code.rsi, &code.rdi, &code.r12, &code.r13, &code.r14, &code.r15};
}

Xbyak::Xmm SavedXmm(std::size_t i) { return Xbyak::Xmm(static_cast<int>(6 + i)); }

void Prologue(RoutineBuilder& code, LookFrame frame)
{
    switch (frame) {
    case LookFrame::Pushes:
    case LookFrame::ChainedWithHandler:
        for (const Xbyak::Reg64* saved : PushOrder(code, frame)) code.PushNonVolatile(*saved);
        code.Allocate(kPushesFrame);
        return;
    case LookFrame::Moves: {
        code.Allocate(kMovesFrame);
        const std::vector<const Xbyak::Reg64*> saved = PushOrder(code, frame);
        for (std::size_t i = 0; i < saved.size(); ++i) {
            // The last one in the far form, as a compiler writes it for a
            // frame too large for the short one.
            code.SaveNonVolatile(*saved[i], kMovesRegisterSaves + 8 * static_cast<std::uint32_t>(i),
                                 i + 1 == saved.size());
        }
        for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
            code.SaveXmm(SavedXmm(i), kMovesXmmSaves + 16 * static_cast<std::uint32_t>(i),
                         i + 1 == kNonVolatileXmmCount);
        }
        return;
    }
    case LookFrame::FramePointer:
        for (const Xbyak::Reg64* saved : PushOrder(code, frame)) code.PushNonVolatile(*saved);
        code.Allocate(kFramePointerFrame);
        code.SetFramePointer(code.rbp, kFramePointerOffset);
        for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
            code.SaveXmm(SavedXmm(i), kFramePointerOffset + 16 * static_cast<std::uint32_t>(i));
        }
        return;
    case LookFrame::Leaf:
        return;
    }
}

void EpilogueAndReturn(RoutineBuilder& code, LookFrame frame)
{
    const std::vector<const Xbyak::Reg64*> saved = PushOrder(code, frame);
    switch (frame) {
    case LookFrame::Pushes:
    case LookFrame::ChainedWithHandler:
        code.add(code.rsp, kPushesFrame);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) code.pop(**it);
        break;
    case LookFrame::Moves:
        for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
            code.movaps(SavedXmm(i), code.ptr[code.rsp + kMovesXmmSaves + 16 * i]);
        }
        for (std::size_t i = 0; i < saved.size(); ++i) {
            code.mov(*saved[i], code.ptr[code.rsp + kMovesRegisterSaves + 8 * i]);
        }
        code.add(code.rsp, kMovesFrame);
        break;
    case LookFrame::FramePointer:
        code.lea(code.rsp, code.ptr[code.rbp - kFramePointerOffset]);
        for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
            code.movaps(SavedXmm(i), code.ptr[code.rsp + kFramePointerOffset + 16 * i]);
        }
        code.add(code.rsp, kFramePointerFrame);
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) code.pop(**it);
        break;
    case LookFrame::Leaf:
        break;
    }
    code.ret();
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

bool IsVolatile(LookStoreBase base) { return base == LookStoreBase::Rcx || base == LookStoreBase::Rdx; }

// The record the routine reports to, through R11.
void LoadSnapshotPointer(RoutineBuilder& code)
{
    code.mov(code.r11, static_cast<std::uint64_t>(ImageBase() + gameroutine::kLookSnapshotSlot));
    code.mov(code.r11, code.ptr[code.r11]);
}

// The routine takes the value in CL and the snapshot pointer in RDX (also
// left in the snapshot slot, where it reads it: RDX is free to be the base).
// A non-volatile base overrides its pattern and keeps the object past the
// site, as the game would keep using it.
std::vector<unsigned char> BuildLookFlagStore(LookStoreBase baseRegister, LookFrame frame)
{
    if (frame == LookFrame::Leaf && !IsVolatile(baseRegister)) {
        FailPlacement("a leaf look routine keeps the look-control object in a volatile register");
    }
    if (frame == LookFrame::FramePointer && baseRegister == LookStoreBase::Rbp) {
        FailPlacement("RBP is the frame register of the look routine");
    }
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    const Xbyak::Reg64& base = BaseRegister(code, baseRegister);
    Prologue(code, frame);
    if (SavesXmm(frame)) {
        code.LoadXmm(XmmTable(false));
    }
    code.movzx(code.eax, code.cl);
    if (frame != LookFrame::Leaf) {
        code.LoadRegisters(kRoutinePatterns, frame == LookFrame::FramePointer, false);
    }
    if (frame == LookFrame::FramePointer) {
        code.sub(code.rsp, kDynamicAllocation);
    }
    code.mov(base, static_cast<std::uint64_t>(ImageBase() + gameoffset::kLookControl));
    code.mov(base, code.ptr[base]);
    LoadSnapshotPointer(code);
    code.mov(code.ptr[code.r11 + offsetof(RegisterSnapshot, rspBeforeSite)], code.rsp);
    code.PadTo(gameroutine::kLookSitePrefix);
    code.mov(code.ptr[base + gamefield::kLookFlag], code.al);
    LoadSnapshotPointer(code);
    code.StoreRegisters(code.r11, offsetof(RegisterSnapshot, afterSite));
    code.mov(code.ptr[code.r11 + offsetof(RegisterSnapshot, rspAfterSite)], code.rsp);
    EpilogueAndReturn(code, frame);
    return code.Bytes(gameroutine::kLookLength);
}

// The routine's unwind data: its prolog, in one piece or, chained, the
// allocation first and the pushes, naming the handler, behind it.
std::vector<unsigned char> LookUnwindData(LookFrame frame)
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    Prologue(code, frame);
    if (frame != LookFrame::ChainedWithHandler) {
        return code.UnwindData();
    }
    const std::size_t pushes = code.NoteCount() - 1;
    std::vector<unsigned char> data = code.UnwindDataOf(pushes, code.NoteCount(), kUnwindChainInfo);
    const std::uintptr_t second = gameroutine::kLookUnwindData + data.size() + 12;
    for (std::uintptr_t rva : {gameroutine::kLook, gameroutine::kLook + gameroutine::kLookLength, second}) {
        RoutineBuilder::AppendU32(data, static_cast<std::uint32_t>(rva));
    }
    std::vector<unsigned char> pushData = code.UnwindDataOf(0, pushes, kUnwindExceptionHandler);
    RoutineBuilder::AppendU32(pushData, static_cast<std::uint32_t>(gameroutine::kLookHandler));
    RoutineBuilder::AppendU32(pushData, 0);
    data.insert(data.end(), pushData.begin(), pushData.end());
    return data;
}

void PlaceLook(LookStoreBase base, LookFrame frame)
{
    const std::vector<unsigned char> code = BuildLookFlagStore(base, frame);
    const std::vector<unsigned char> data = LookUnwindData(frame);
    PlaceCode(gameroutine::kLook, code.data(), code.size());
    PlaceCode(gameroutine::kLookUnwindData, data.data(), data.size());
    lookStoreBase = base;
    lookFrame = frame;
}

// --- The caller ------------------------------------------------------------------------

bool catchArmed = false;
std::uintptr_t caughtAddress = 0;

// The caller's exception handler: takes an armed access violation during
// dispatch by unwinding to the caller's return address (RtlUnwindEx gives
// every frame below it back its registers), and lets anything else pass.
EXCEPTION_DISPOSITION CallerHandler(EXCEPTION_RECORD* record, std::uint64_t establisherFrame, CONTEXT* context,
                                    DISPATCHER_CONTEXT* dispatch)
{
    const DWORD unwinding = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;
    if (!catchArmed || (record->ExceptionFlags & unwinding) != 0 ||
        record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
        return ExceptionContinueSearch;
    }
    catchArmed = false;
    caughtAddress = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
    RtlUnwindEx(reinterpret_cast<void*>(establisherFrame), reinterpret_cast<void*>(LookCallerReturnAddress()), record,
                reinterpret_cast<void*>(kLookFaultCaught), context, dispatch->HistoryTable);
    return ExceptionContinueSearch;  // not reached: the unwind resumes the caller
}

void CallerPrologue(RoutineBuilder& code)
{
    for (const Xbyak::Reg64* saved : {&code.rbx, &code.rbp, &code.rsi, &code.rdi, &code.r12, &code.r13, &code.r14,
                                      &code.r15}) {
        code.PushNonVolatile(*saved);
    }
    code.Allocate(kCallerFrame);
    for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
        code.SaveXmm(SavedXmm(i), kCallerXmmSaves + 16 * static_cast<std::uint32_t>(i));
    }
}

// Called as caller(value, snapshot): passes both on to the look routine
// untouched, with its own values in every non-volatile register, and
// reports its RSP at the call and its registers once the routine returned.
void PlaceCaller()
{
    std::vector<unsigned char> buffer(4096);
    RoutineBuilder code(buffer.data());
    CallerPrologue(code);
    std::vector<unsigned char> data = code.UnwindDataOf(0, code.NoteCount(), kUnwindExceptionHandler | kUnwindUnwindHandler);
    RoutineBuilder::AppendU32(data, static_cast<std::uint32_t>(gameroutine::kLookCallerHandler));
    RoutineBuilder::AppendU32(data, 0);
    code.LoadXmm(XmmTable(true));
    code.LoadRegisters(kCallerPatterns, false, false);
    LoadSnapshotPointer(code);
    code.mov(code.ptr[code.r11 + offsetof(RegisterSnapshot, callerRsp)], code.rsp);
    code.CallRel32(ImageBase() + gameroutine::kLookCaller, ImageBase() + gameroutine::kLook);
    callerReturnOffset = code.getSize();
    LoadSnapshotPointer(code);
    code.StoreRegisters(code.r11, offsetof(RegisterSnapshot, callerAfterReturn) + offsetof(CallerRegisters, gpr));
    code.StoreXmm(code.r11, offsetof(RegisterSnapshot, callerAfterReturn) + offsetof(CallerRegisters, xmm));
    for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
        code.movaps(SavedXmm(i), code.ptr[code.rsp + kCallerXmmSaves + 16 * i]);
    }
    code.add(code.rsp, kCallerFrame);
    for (const Xbyak::Reg64* saved : {&code.r15, &code.r14, &code.r13, &code.r12, &code.rdi, &code.rsi, &code.rbp,
                                      &code.rbx}) {
        code.pop(*saved);
    }
    code.ret();
    const std::vector<unsigned char> bytes = code.Bytes(gameroutine::kLookCallerLength);
    PlaceCode(gameroutine::kLookCaller, bytes.data(), bytes.size());
    PlaceCode(gameroutine::kLookCallerUnwindData, data.data(), data.size());
}

// The handler the look routine's unwind data may name: it lets every
// exception pass (mov eax, ExceptionContinueSearch; ret).
void PlaceLookHandler()
{
    const unsigned char continueSearch[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
    PlaceCode(gameroutine::kLookHandler, continueSearch, sizeof continueSearch);
}

}  // namespace

void PlaceLookCode()
{
    PlaceLookHandler();
    PlaceFunction(gameroutine::kLookCallerHandler, reinterpret_cast<const void*>(&CallerHandler));
    PlaceXmmTables();
    PlaceCaller();
    PlaceLook(LookStoreBase::Rcx, LookFrame::Pushes);
    lookCodePlaced = true;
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

const char* LookFrameName(LookFrame frame)
{
    switch (frame) {
    case LookFrame::Pushes: return "Pushes";
    case LookFrame::ChainedWithHandler: return "ChainedWithHandler";
    case LookFrame::Moves: return "Moves";
    case LookFrame::FramePointer: return "FramePointer";
    case LookFrame::Leaf: return "Leaf";
    }
    return "?";
}

NonVolatileRegisters LoadedRegisters()
{
    if (lookFrame == LookFrame::Leaf) {
        return kCallerPatterns;
    }
    NonVolatileRegisters registers = kRoutinePatterns;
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

CallerRegisters LookCallerRegisters()
{
    return CallerRegisters{kCallerPatterns, XmmPatterns(true)};
}

std::uintptr_t LookCallerReturnAddress()
{
    return ImageBase() + gameroutine::kLookCaller + callerReturnOffset;
}

CallerRegisters LookRoutineRegistersAtSite(std::uint64_t rspBeforeSite)
{
    CallerRegisters registers{LoadedRegisters(), XmmPatterns(!SavesXmm(lookFrame))};
    if (lookFrame == LookFrame::FramePointer) {
        registers.gpr.rbp = rspBeforeSite + kDynamicAllocation + kFramePointerOffset;
    }
    return registers;
}

void PlaceLookRoutineFrame(LookFrame frame)
{
    PlaceLook(lookStoreBase, frame);
}

void PlaceLookRoutine(LookStoreBase base)
{
    PlaceLook(base, lookFrame);
}

std::uint64_t RunLookFlagStore(std::uint8_t value, RegisterSnapshot* after)
{
    if (!lookCodePlaced) {
        FailPlacement("code sites used before PlaceCodeSites()");
    }
    RegisterSnapshot ignored{};
    RegisterSnapshot* snapshot = after != nullptr ? after : &ignored;
    Global<RegisterSnapshot*>(gameroutine::kLookSnapshotSlot) = snapshot;
    using Caller = std::uint64_t (*)(std::uint8_t, RegisterSnapshot*);
    return reinterpret_cast<Caller>(AtOffset(gameroutine::kLookCaller))(value, snapshot);
}

void CatchOneAccessViolationInLookCaller()
{
    caughtAddress = 0;
    catchArmed = true;
}

std::uintptr_t CaughtAccessViolationAddress()
{
    return caughtAddress;
}

std::uintptr_t LookRoutineOffset()
{
    return gameroutine::kLook;
}

bool operator==(const NonVolatileXmm& a, const NonVolatileXmm& b)
{
    for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
        if (a.xmm[i].low != b.xmm[i].low || a.xmm[i].high != b.xmm[i].high) return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const NonVolatileXmm& r)
{
    const std::ios_base::fmtflags flags = out.flags();
    out << std::hex << "{";
    for (std::size_t i = 0; i < kNonVolatileXmmCount; ++i) {
        out << (i == 0 ? "" : " ") << "xmm" << std::dec << 6 + i << std::hex << "=" << r.xmm[i].high << ":"
            << r.xmm[i].low;
    }
    out << "}";
    out.flags(flags);
    return out;
}

bool operator==(const CallerRegisters& a, const CallerRegisters& b)
{
    return a.gpr == b.gpr && a.xmm == b.xmm;
}

std::ostream& operator<<(std::ostream& out, const CallerRegisters& r)
{
    return out << r.gpr << " " << r.xmm;
}

}  // namespace sim

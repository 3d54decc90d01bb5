#include "hooks/stub_unwind_data.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "common/branch_trampoline.h"
#include "common/debug_log.h"

namespace {

// The system's x64 unwind data: a 4-byte header, then the unwind codes in
// 2-byte slots, latest first, padded to an even count.
struct UnwindHeader {
    std::uint8_t versionAndFlags;  // version in bits 0-2, flags in bits 3-7 (none here)
    std::uint8_t prologSize;
    std::uint8_t codeCount;
    std::uint8_t frameRegisterAndOffset;  // register in bits 0-3, offset / 16 in bits 4-7
};
static_assert(sizeof(UnwindHeader) == 4, "the header is four bytes");

struct UnwindCode {
    std::uint8_t prologOffset;  // where the instruction it undoes ends
    std::uint8_t operationAndInfo;
};

constexpr std::uint8_t kUnwindVersion = 1;
constexpr std::uint8_t kPushNonVolatile = 0;  // UWOP_PUSH_NONVOL: the register as info
constexpr std::uint8_t kAllocSmall = 2;       // UWOP_ALLOC_SMALL: 8 * (info + 1) bytes
constexpr std::uint8_t kSetFramePointer = 3;  // UWOP_SET_FPREG: RSP = frame register - offset
constexpr std::uint8_t kRbx = 3;

// The stub's function entry, then its data, as laid out in the code buffer.
struct StubUnwindData {
    RUNTIME_FUNCTION entry;
    UnwindHeader header;
    UnwindCode codes[3];
    UnwindCode padding;  // the codes fill an even number of slots
};
static_assert(offsetof(StubUnwindData, header) == sizeof(RUNTIME_FUNCTION), "the data right behind the entry");
static_assert(sizeof(StubUnwindData) == sizeof(RUNTIME_FUNCTION) + 12, "a header and four code slots");

// The registered table, held for ForgetStubFrames.
RUNTIME_FUNCTION* registeredTable = nullptr;

std::uint8_t PrologOffset(const StubFrame& frame, std::size_t stubOffset)
{
    return static_cast<std::uint8_t>(stubOffset - frame.entry);
}

// call; push rbx; mov rbx, rsp: the call's 8 bytes, RBX, and RBX as the
// frame register at offset 0 once set, so RSP is undone from it wherever the
// stub moved RSP since.
StubUnwindData StubData(const StubFrame& frame)
{
    StubUnwindData data{};
    data.header = UnwindHeader{kUnwindVersion, PrologOffset(frame, frame.framePointerSet), 3, kRbx};
    data.codes[0] = UnwindCode{PrologOffset(frame, frame.framePointerSet), kSetFramePointer};
    data.codes[1] = UnwindCode{PrologOffset(frame, frame.pushedRbx),
                               static_cast<std::uint8_t>(kPushNonVolatile | kRbx << 4)};
    data.codes[2] = UnwindCode{PrologOffset(frame, frame.calledIn), kAllocSmall};
    return data;
}

// Takes `size` bytes of the code buffer at a 4-byte boundary, as unwind data
// must lie; 0 when the buffer is full.
std::uintptr_t TakeAligned(std::size_t size)
{
    void* piece = codeBuffer.TakeBytes(size + 3);
    if (piece == nullptr) {
        return 0;
    }
    return (reinterpret_cast<std::uintptr_t>(piece) + 3) & ~std::uintptr_t{3};
}

void LogFailure(const char* what, const char* reason)
{
    IDebugLog::Message("couldn't describe the %s stub to the system unwinder: %s; a stack walk stops there", what,
                       reason);
}

}  // namespace

bool DescribeStubFrame(std::uintptr_t stub, const StubFrame& frame, const char* what)
{
    const std::uintptr_t at = TakeAligned(sizeof(StubUnwindData));
    if (at == 0) {
        LogFailure(what, "no room in the code buffer");
        return false;
    }
    // Addresses relative to the stub, which lies below all of them.
    const auto rva = [stub](std::uintptr_t address) { return static_cast<DWORD>(address - stub); };
    StubUnwindData data = StubData(frame);
    data.entry = RUNTIME_FUNCTION{rva(stub + frame.entry), rva(stub + frame.end),
                                  rva(at + offsetof(StubUnwindData, header))};
    auto* const table = reinterpret_cast<StubUnwindData*>(at);
    std::memcpy(table, &data, sizeof data);

    if (!RtlAddFunctionTable(&table->entry, 1, stub)) {
        LogFailure(what, "the system refused its function table");
        return false;
    }
    registeredTable = &table->entry;
    return true;
}

void ForgetStubFrames()
{
    if (registeredTable != nullptr) {
        RtlDeleteFunctionTable(registeredTable);
        registeredTable = nullptr;
    }
}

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
constexpr std::uint8_t kSetFramePointer = 3;  // UWOP_SET_FPREG: RSP = frame register - offset
constexpr std::uint8_t kRbx = 3;

// The stub's function entry, then its data, as laid out in the code buffer.
struct StubUnwindData {
    RUNTIME_FUNCTION entry;
    UnwindHeader header;
    UnwindCode codes[2];  // an even number of slots, as the format asks
};
static_assert(offsetof(StubUnwindData, header) == sizeof(RUNTIME_FUNCTION), "the data right behind the entry");
static_assert(sizeof(RUNTIME_FUNCTION) % 4 == 0, "the data as aligned as the entry");
static_assert(sizeof(StubUnwindData) == sizeof(RUNTIME_FUNCTION) + 8, "a header and two code slots");

// The registered table, held for ForgetStubFrames.
RUNTIME_FUNCTION* registeredTable = nullptr;

// push rbx; mov rbx, rsp: RBX, and RBX as the frame register at offset 0
// once set, so RSP is undone from it wherever the stub moved RSP since.
StubUnwindData StubData(const StubFrame& frame)
{
    const auto at = [](std::size_t offset) { return static_cast<std::uint8_t>(offset); };
    StubUnwindData data{};
    data.header = UnwindHeader{kUnwindVersion, at(frame.framePointerSet), 2, kRbx};
    data.codes[0] = UnwindCode{at(frame.framePointerSet), kSetFramePointer};
    data.codes[1] = UnwindCode{at(frame.pushedRbx), static_cast<std::uint8_t>(kPushNonVolatile | kRbx << 4)};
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

// The table's addresses are relative to a base the caller names. The system
// reads an unwind-data address with its lowest bit set as the address of
// another function entry (an indirect entry), and the data must lie at a
// multiple of 4: the base is the stub's start rounded down to 4, so that the
// data, taken at a 4-byte boundary, always lies a multiple of 4 from it,
// wherever the code buffer put the stub.
bool DescribeStubFrame(std::uintptr_t stub, const StubFrame& frame, const char* what)
{
    const std::uintptr_t at = TakeAligned(sizeof(StubUnwindData));
    if (at == 0) {
        LogFailure(what, "no room in the code buffer");
        return false;
    }
    const std::uintptr_t base = stub & ~std::uintptr_t{3};
    const auto rva = [base](std::uintptr_t address) { return static_cast<DWORD>(address - base); };
    StubUnwindData data = StubData(frame);
    data.entry = RUNTIME_FUNCTION{rva(stub), rva(stub + frame.end), rva(at + offsetof(StubUnwindData, header))};
    auto* const table = reinterpret_cast<StubUnwindData*>(at);
    std::memcpy(table, &data, sizeof data);

    if (!RtlAddFunctionTable(&table->entry, 1, base)) {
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

#include "hooks/stub_unwind_data.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

#include "common/branch_trampoline.h"
#include "common/debug_log.h"

namespace {

// The system's x64 unwind data: a 4-byte header, the unwind codes in 2-byte
// slots (padded to an even count), then, with UNW_FLAG_CHAININFO, the
// function entry whose unwind data applies next. A handler's address and data
// would follow the codes instead; copies never carry one.
struct UnwindHeader {
    std::uint8_t versionAndFlags;  // version in bits 0-2, flags in bits 3-7
    std::uint8_t prologSize;
    std::uint8_t codeCount;
    std::uint8_t frameRegisterAndOffset;
};
static_assert(sizeof(UnwindHeader) == 4, "the header is four bytes");

constexpr std::uint8_t kUnwindVersion = 1;
constexpr unsigned kFlagShift = 3;
constexpr std::uint8_t kHandlerFlags = UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER;
// UWOP_ALLOC_SMALL: RSP was lowered by 8 * (info + 1) bytes, 8 to 128.
constexpr std::uint8_t kAllocSmall = 2;
constexpr std::uint32_t kAllocSmallLargest = 128;
// Function entries whose data is another entry carry this bit.
constexpr DWORD kIndirectEntry = 1;
// More links than any compiler chains; a longer chain is taken as damaged.
constexpr std::size_t kLongestChain = 8;

// The registered table, held for ForgetStubFrames.
RUNTIME_FUNCTION* registeredTable = nullptr;

std::uint8_t VersionOf(const UnwindHeader& header) { return header.versionAndFlags & 0x7; }
std::uint8_t FlagsOf(const UnwindHeader& header) { return header.versionAndFlags >> kFlagShift; }

std::size_t CodeBytes(const UnwindHeader& header) { return ((header.codeCount + 1u) & ~1u) * 2u; }

// The size of one piece of unwind data: its header and codes, without the
// chain link or handler that may follow.
std::size_t DataSize(const UnwindHeader& header) { return sizeof header + CodeBytes(header); }

// The stub's own data: the header and its one code, padded to two slots.
constexpr std::size_t kStubDataSize = sizeof(UnwindHeader) + 2 * 2;

// One function's unwind data in the game, from its function entry: where
// the data lies and which function it describes, in absolute addresses.
struct GameUnwindData {
    const UnwindHeader* header;
    std::uintptr_t begin;
    std::uintptr_t end;
};

// The unwind data chain of the game function holding `site`, the function's
// own data first; empty (count 0) for a site in no function with unwind
// data. False when the chain cannot be followed: unknown versions, or longer
// than any compiler writes.
struct GameUnwindChain {
    GameUnwindData link[kLongestChain];
    std::size_t count;
};

bool ReadGameUnwindChain(std::uintptr_t site, GameUnwindChain& chain)
{
    chain.count = 0;
    DWORD64 base = 0;
    const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(site, &base, nullptr);
    while (entry != nullptr) {
        if ((entry->UnwindData & kIndirectEntry) != 0) {
            entry = reinterpret_cast<const RUNTIME_FUNCTION*>(base + (entry->UnwindData & ~kIndirectEntry));
            continue;
        }
        const auto* header = reinterpret_cast<const UnwindHeader*>(base + entry->UnwindData);
        if (chain.count == kLongestChain || (VersionOf(*header) != 1 && VersionOf(*header) != 2)) {
            return false;
        }
        chain.link[chain.count++] = GameUnwindData{header, base + entry->BeginAddress, base + entry->EndAddress};
        if ((FlagsOf(*header) & UNW_FLAG_CHAININFO) == 0) {
            return true;
        }
        entry = reinterpret_cast<const RUNTIME_FUNCTION*>(reinterpret_cast<const unsigned char*>(header) +
                                                          sizeof(UnwindHeader) + CodeBytes(*header));
    }
    return true;
}

// Addresses relative to the table's base, which lies below all of them.
struct RelativeTo {
    std::uintptr_t base;

    bool Reaches(std::uintptr_t address) const { return address >= base && address - base <= 0xFFFFFFFFu; }
    DWORD operator()(std::uintptr_t address) const { return static_cast<DWORD>(address - base); }
};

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

// The stub's own unwind data: its frame undone after the prolog, then (with
// `chained`) on to the game function's.
std::size_t WriteStubUnwindData(unsigned char* at, const StubFrame& frame, bool chained)
{
    const std::uint8_t flags = chained ? UNW_FLAG_CHAININFO : 0;
    const UnwindHeader header{static_cast<std::uint8_t>(kUnwindVersion | flags << kFlagShift),
                              static_cast<std::uint8_t>(frame.prologEnd), 1, 0};
    const unsigned char allocation[2] = {static_cast<unsigned char>(frame.prologEnd),
                                         static_cast<unsigned char>(kAllocSmall | (frame.size / 8 - 1) << 4)};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + sizeof header, allocation, sizeof allocation);
    return kStubDataSize;
}

// A copy of one game function's unwind data at `at`, without its handler:
// the game's handler is for the game's own frame, not the stub's, and would
// be handed addresses relative to the wrong base. Returns the copy's size
// up to its chain link, which the caller writes behind it.
std::size_t WriteCopy(unsigned char* at, const GameUnwindData& data)
{
    UnwindHeader header = *data.header;
    header.versionAndFlags &= static_cast<std::uint8_t>(~(kHandlerFlags << kFlagShift));
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + sizeof header, data.header + 1, CodeBytes(header));
    return DataSize(header);
}

// The chain link at `at`: `function`'s unwind data now lies at `data`.
void WriteLink(unsigned char* at, const GameUnwindData& function, std::uintptr_t data, const RelativeTo& rva)
{
    const RUNTIME_FUNCTION link{rva(function.begin), rva(function.end), rva(data)};
    std::memcpy(at, &link, sizeof link);
}

void LogFailure(const char* what, const char* reason)
{
    IDebugLog::Message("couldn't describe the %s stub to the system unwinder: %s; a stack walk stops there", what,
                       reason);
}

}  // namespace

bool DescribeStubFrame(std::uintptr_t stub, const StubFrame& frame, std::uintptr_t gameSite, const char* what)
{
    if (frame.size == 0) {
        return true;
    }
    if (frame.size % 8 != 0 || frame.size > kAllocSmallLargest) {
        LogFailure(what, "its frame has no small-allocation form");
        return false;
    }
    GameUnwindChain chain{};
    if (!ReadGameUnwindChain(gameSite, chain)) {
        LogFailure(what, "the game function's unwind data is not readable");
        return false;
    }
    const RelativeTo rva{stub};
    // The stub's function entry and data, then a link and a copy for each
    // piece of the game function's data.
    std::size_t size = sizeof(RUNTIME_FUNCTION) + kStubDataSize;
    for (std::size_t i = 0; i < chain.count; ++i) {
        if (!rva.Reaches(chain.link[i].begin) || !rva.Reaches(chain.link[i].end)) {
            LogFailure(what, "the game function lies out of reach");
            return false;
        }
        size += sizeof(RUNTIME_FUNCTION) + DataSize(*chain.link[i].header);
    }
    const std::uintptr_t table = TakeAligned(size);
    if (table == 0) {
        LogFailure(what, "no room in the code buffer");
        return false;
    }

    // [the stub's function entry][the stub's data][link][copy][link][copy]...
    auto* at = reinterpret_cast<unsigned char*>(table);
    auto* const stubEntry = reinterpret_cast<RUNTIME_FUNCTION*>(at);
    at += sizeof(RUNTIME_FUNCTION);
    const RUNTIME_FUNCTION entry{rva(stub), rva(stub + frame.frameEnd), rva(reinterpret_cast<std::uintptr_t>(at))};
    std::memcpy(stubEntry, &entry, sizeof entry);
    at += WriteStubUnwindData(at, frame, chain.count > 0);
    for (std::size_t i = 0; i < chain.count; ++i) {
        unsigned char* const link = at;
        at += sizeof(RUNTIME_FUNCTION);
        WriteLink(link, chain.link[i], reinterpret_cast<std::uintptr_t>(at), rva);
        at += WriteCopy(at, chain.link[i]);
    }

    if (!RtlAddFunctionTable(stubEntry, 1, stub)) {
        LogFailure(what, "the system refused its function table");
        return false;
    }
    registeredTable = stubEntry;
    return true;
}

void ForgetStubFrames()
{
    if (registeredTable != nullptr) {
        RtlDeleteFunctionTable(registeredTable);
        registeredTable = nullptr;
    }
}

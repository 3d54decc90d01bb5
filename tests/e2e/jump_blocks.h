// Reading the plugin's two jump blocks and the game sites that lead into
// them, as the game's memory shows them: a test follows the bytes the plugin
// wrote instead of asking the plugin where it put things.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "simgame/sim_image.h"
#include "simgame/sim_offsets.h"

namespace jumpblocks {

using Bytes = std::vector<unsigned char>;

constexpr std::uintptr_t kBlockSize = 0x10000;
// The walk for free space below the image stops this far below it.
constexpr std::uintptr_t kLowerLimitBelowImage = 0x78000000;

constexpr std::size_t kCameraMoveStubSize = 40;
constexpr std::size_t kCameraMoveStubBody = 24;  // where the stub keeps the body's address
constexpr std::size_t kLookStubSize = 58;
constexpr std::size_t kLookStubBody = 42;
// Where the look stub's function entry starts (behind the push of the
// resume address) and ends, where the call in it returns to, where the body
// returns to, and where the stub's code ends.
constexpr std::size_t kLookStubEntry = 6;
constexpr std::size_t kLookStubEntryEnd = 36;
constexpr std::size_t kLookStubCalledIn = 11;
constexpr std::size_t kLookStubReturn = 32;
constexpr std::size_t kLookStubCodeEnd = 42;
constexpr std::size_t kJumpEntrySize = 14;

inline std::uintptr_t Below(std::uintptr_t distance)
{
    return sim::ImageBase() - distance;
}

inline std::uintptr_t Game(std::uintptr_t offset)
{
    return sim::ImageBase() + offset;
}

template <typename T>
T ReadAt(std::uintptr_t address)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
}

inline Bytes BytesAt(std::uintptr_t address, std::size_t count)
{
    const auto* at = reinterpret_cast<const unsigned char*>(address);
    return Bytes(at, at + count);
}

inline void Append64(Bytes& bytes, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

inline Bytes Address(std::uint64_t value)
{
    Bytes bytes;
    Append64(bytes, value);
    return bytes;
}

inline Bytes Concat(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The look stub as the game must find it: the resume address pushed as a
// return address, the call of the body with the byte meant for the flag from
// a 16-byte aligned frame, then the return behind the store.
inline Bytes LookStub(std::uintptr_t body, std::uintptr_t resume)
{
    Bytes bytes = {0xFF, 0x35, 0x2C, 0x00, 0x00, 0x00,  // push [rip+0x2C]
                   0xE8, 0x01, 0x00, 0x00, 0x00,        // call +1
                   0xCC,                                // int3
                   0x53,                                // push rbx
                   0x48, 0x89, 0xE3,                    // mov rbx, rsp
                   0x48, 0x83, 0xE4, 0xF0,              // and rsp, -16
                   0x48, 0x83, 0xEC, 0x20,              // sub rsp, 0x20
                   0x88, 0xC1,                          // mov cl, al
                   0xFF, 0x15, 0x0A, 0x00, 0x00, 0x00,  // call [rip+0x0A]
                   0x48, 0x89, 0xDC,                    // mov rsp, rbx
                   0x5B,                                // pop rbx
                   0x48, 0x8D, 0x64, 0x24, 0x08,        // lea rsp, [rsp+8]
                   0xC3};                               // ret
    Append64(bytes, body);
    Append64(bytes, resume);
    return bytes;
}

// The offsets of the look stub's instructions a walk must get through: all
// but the first (the push of the resume address).
inline std::vector<std::uintptr_t> LookStubInstructionsAfterThePush()
{
    return {0x06, 0x0C, 0x0D, 0x10, 0x14, 0x18, 0x1A, 0x20, 0x23, 0x24, 0x29};
}

// The camera-move stub as the game must find it: entered by the game's own
// call (its return address right behind the call site), it hands the body
// the game's RDI and a false flag; entered from anywhere else, the arguments
// it was called with. Either way it jumps on to the body, which returns to
// the caller.
inline Bytes CameraMoveStub(std::uintptr_t body, std::uintptr_t gameReturnAddress)
{
    Bytes bytes = {0x4C, 0x8B, 0x1D, 0x19, 0x00, 0x00, 0x00,  // mov r11, [rip+0x19]
                   0x4C, 0x39, 0x1C, 0x24,                    // cmp [rsp], r11
                   0x75, 0x05,                                // jne +5
                   0x48, 0x89, 0xF9,                          // mov rcx, rdi
                   0x31, 0xD2,                                // xor edx, edx
                   0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};       // jmp [rip+0]
    Append64(bytes, body);
    Append64(bytes, gameReturnAddress);
    return bytes;
}

// The camera-move body behind the stub at `stub`.
inline std::uintptr_t CameraMoveBodyOf(std::uintptr_t stub)
{
    return ReadAt<std::uintptr_t>(stub + kCameraMoveStubBody);
}

// The look body behind the look stub at `stub`.
inline std::uintptr_t LookBodyOf(std::uintptr_t stub)
{
    return ReadAt<std::uintptr_t>(stub + kLookStubBody);
}

// jmp qword ptr [rip+0] followed by its absolute target.
inline Bytes JumpEntry(std::uintptr_t target)
{
    return Concat({0xFF, 0x25, 0x00, 0x00, 0x00, 0x00}, Address(target));
}

// Where the 14-byte jump entry at `entry` leads.
inline std::uintptr_t JumpEntryTarget(std::uintptr_t entry)
{
    return ReadAt<std::uintptr_t>(entry + 6);
}

// Offset of the first nonzero byte of [from, kBlockSize) in the block, or
// kBlockSize when the rest is untouched.
inline std::uintptr_t FirstNonZeroByte(std::uintptr_t block, std::uintptr_t from)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(block);
    for (std::uintptr_t offset = from; offset < kBlockSize; ++offset) {
        if (bytes[offset] != 0) {
            return offset;
        }
    }
    return kBlockSize;
}

// The look stub's unwind data as the system unwinder must find it, at the
// first 4-byte boundary behind the stub at `stub`:
//   the stub's function entry, relative to the stub: from behind the push
//     of the resume address to behind `pop rbx`, its data right behind the
//     entry;
//   the stub's data: version 1, no handler, no chain, a 10-byte prolog,
//     RBX as the frame register at offset 0, three codes: UWOP_SET_FPREG at
//     prolog offset 10, UWOP_PUSH_NONVOL of RBX at 7, UWOP_ALLOC_SMALL of 8
//     (the call) at 6, where the call lands, padded to four slots.
// Nothing of the game's unwind data is copied. Checks each and returns
// where the data ends.
inline std::uintptr_t ExpectLookStubUnwindData(std::uintptr_t stub)
{
    const std::uintptr_t entry = (stub + kLookStubSize + 3) & ~std::uintptr_t{3};
    const auto rva = [stub](std::uintptr_t address) { return static_cast<std::uint32_t>(address - stub); };
    const std::uintptr_t stubData = entry + 12;
    EXPECT_EQ(ReadAt<std::uint32_t>(entry), kLookStubEntry);
    EXPECT_EQ(ReadAt<std::uint32_t>(entry + 4), kLookStubEntryEnd);
    EXPECT_EQ(ReadAt<std::uint32_t>(entry + 8), rva(stubData));
    EXPECT_EQ(BytesAt(stubData, 12), (Bytes{0x01, 10, 3, 0x03, 10, 0x03, 7, 0x00 | 3 << 4, 6, 0x02, 0, 0}));
    return stubData + 12;
}

inline MEMORY_BASIC_INFORMATION RegionAt(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0) {
        ADD_FAILURE() << "VirtualQuery failed at 0x" << std::hex << address;
    }
    return info;
}

inline bool IsFree(std::uintptr_t address)
{
    return RegionAt(address).State == MEM_FREE;
}

// Whether [start, start + size) is one free stretch.
inline bool IsFreeRange(std::uintptr_t start, std::uintptr_t size)
{
    MEMORY_BASIC_INFORMATION info = RegionAt(start);
    return info.State == MEM_FREE && reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize >= start + size;
}

// A block of the plugin: one allocation of 64 KB, committed, readable,
// writable and executable as a whole.
inline void ExpectJumpBlockAt(std::uintptr_t address)
{
    MEMORY_BASIC_INFORMATION info = RegionAt(address);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.AllocationBase), address);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(info.BaseAddress), address);
    EXPECT_EQ(info.RegionSize, kBlockSize);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    EXPECT_EQ(info.AllocationProtect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
}

// Where the rel32 branch with `opcode` at `site` leads, or 0 when the site
// holds no such branch.
inline std::uintptr_t Branch5Target(std::uintptr_t site, std::uint8_t opcode)
{
    if (ReadAt<std::uint8_t>(site) != opcode) {
        return 0;
    }
    return site + 5 + static_cast<std::intptr_t>(ReadAt<std::int32_t>(site + 1));
}

// Where the E9 rel32 (jump) at `site` leads, or 0.
inline std::uintptr_t Jump5Target(std::uintptr_t site) { return Branch5Target(site, 0xE9); }
// Where the E8 rel32 (call) at `site` leads, or 0.
inline std::uintptr_t Call5Target(std::uintptr_t site) { return Branch5Target(site, 0xE8); }

// The address slot the FF 25 disp32 at `site` reads, or 0 when the site
// holds no such jump.
inline std::uintptr_t Jump6Slot(std::uintptr_t site)
{
    if (ReadAt<std::uint16_t>(site) != 0x25FF) {
        return 0;
    }
    return site + 6 + static_cast<std::intptr_t>(ReadAt<std::int32_t>(site + 2));
}

}  // namespace jumpblocks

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

constexpr std::size_t kCameraMoveStubSize = 85;
constexpr std::size_t kCameraMoveStubBody = 69;  // where the stub keeps the body's address
constexpr std::size_t kLookStubSize = 33;
constexpr std::size_t kLookStubBody = 25;
// Where the body returns to in the look stub, and where the stub's code (and
// its function entry) ends.
constexpr std::size_t kLookStubReturn = 20;
constexpr std::size_t kLookStubCodeEnd = 25;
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

// The look stub as the game must find it: called by the site in place of
// the store, an ordinary function that calls the body with the byte meant for
// the flag from a 16-byte aligned frame and returns behind the store.
inline Bytes LookStub(std::uintptr_t body)
{
    Bytes bytes = {0x53,                                // push rbx
                   0x48, 0x89, 0xE3,                    // mov rbx, rsp
                   0x48, 0x83, 0xE4, 0xF0,              // and rsp, -16
                   0x48, 0x83, 0xEC, 0x20,              // sub rsp, 0x20
                   0x88, 0xC1,                          // mov cl, al
                   0xFF, 0x15, 0x05, 0x00, 0x00, 0x00,  // call [rip+0x05]
                   0x48, 0x89, 0xDC,                    // mov rsp, rbx
                   0x5B,                                // pop rbx
                   0xC3};                               // ret
    Append64(bytes, body);
    return bytes;
}

// The offsets of the look stub's instructions: a walk must get through each.
inline std::vector<std::uintptr_t> LookStubInstructions()
{
    return {0x00, 0x01, 0x04, 0x08, 0x0C, 0x0E, 0x14, 0x17, 0x18};
}

// The camera-move stub as the game must find it: entered by the game's own
// call (its return address right behind the call site), or by that call
// copied into another plugin's trampoline (its return address a jump straight
// back there, E9 rel32 or FF 25 through a slot), it hands the body the game's
// RDI and a false flag; entered from anywhere else, the arguments it was
// called with. Either way it jumps on to the body, which returns to the
// caller.
inline Bytes CameraMoveStub(std::uintptr_t body, std::uintptr_t gameReturnAddress)
{
    Bytes bytes = {0x4C, 0x8B, 0x1D, 0x46, 0x00, 0x00, 0x00,  // mov r11, [rip+0x46]
                   0x4C, 0x39, 0x1C, 0x24,                    // cmp [rsp], r11
                   0x74, 0x2D,                                // je +0x2D (58)
                   0x48, 0x8B, 0x04, 0x24,                    // mov rax, [rsp]
                   0x80, 0x38, 0xE9,                          // cmp byte [rax], 0xE9
                   0x75, 0x0B,                                // jne +0x0B (33)
                   0x4C, 0x63, 0x50, 0x01,                    // movsxd r10, [rax+1]
                   0x4E, 0x8D, 0x54, 0x10, 0x05,              // lea r10, [rax+r10+5]
                   0xEB, 0x14,                                // jmp +0x14 (53)
                   0x80, 0x38, 0xFF,                          // cmp byte [rax], 0xFF
                   0x75, 0x19,                                // jne +0x19 (63)
                   0x80, 0x78, 0x01, 0x25,                    // cmp byte [rax+1], 0x25
                   0x75, 0x13,                                // jne +0x13 (63)
                   0x4C, 0x63, 0x50, 0x02,                    // movsxd r10, [rax+2]
                   0x4E, 0x8B, 0x54, 0x10, 0x06,              // mov r10, [rax+r10+6]
                   0x4D, 0x39, 0xDA,                          // cmp r10, r11
                   0x75, 0x05,                                // jne +5 (63)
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
//   the stub's function entry, relative to the stub's start rounded down to
//     4 (so that the data's address is a multiple of 4 from it: an odd one
//     would name an indirect entry): the whole stub, from its first
//     instruction to behind its `ret`, its data right behind the entry;
//   the stub's data: version 1, no handler, no chain, a 4-byte prolog, RBX
//     as the frame register at offset 0, two codes: UWOP_SET_FPREG at prolog
//     offset 4, UWOP_PUSH_NONVOL of RBX at 1.
// Nothing of the game's unwind data is copied. Checks each and returns
// where the data ends.
inline std::uintptr_t ExpectLookStubUnwindData(std::uintptr_t stub)
{
    const std::uintptr_t entry = (stub + kLookStubSize + 3) & ~std::uintptr_t{3};
    const std::uintptr_t base = stub & ~std::uintptr_t{3};
    const auto rva = [base](std::uintptr_t address) { return static_cast<std::uint32_t>(address - base); };
    const std::uintptr_t stubData = entry + 12;
    EXPECT_EQ(ReadAt<std::uint32_t>(entry), rva(stub));
    EXPECT_EQ(ReadAt<std::uint32_t>(entry + 4), rva(stub + kLookStubCodeEnd));
    EXPECT_EQ(ReadAt<std::uint32_t>(entry + 8), rva(stubData));
    EXPECT_EQ(ReadAt<std::uint32_t>(entry + 8) % 4, 0u) << "unwind data at an address the format does not allow";
    EXPECT_EQ(BytesAt(stubData, 8), (Bytes{0x01, 4, 2, 0x03, 4, 0x03, 1, 0x00 | 3 << 4}));
    return stubData + 8;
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

// The address slot the FF <modrm> disp32 at `site` reads, or 0 when the
// site holds no such instruction.
inline std::uintptr_t Indirect6Slot(std::uintptr_t site, std::uint8_t modrm)
{
    if (ReadAt<std::uint8_t>(site) != 0xFF || ReadAt<std::uint8_t>(site + 1) != modrm) {
        return 0;
    }
    return site + 6 + static_cast<std::intptr_t>(ReadAt<std::int32_t>(site + 2));
}

// The address slot the FF 25 disp32 (jump) at `site` reads, or 0.
inline std::uintptr_t Jump6Slot(std::uintptr_t site) { return Indirect6Slot(site, 0x25); }
// The address slot the FF 15 disp32 (call) at `site` reads, or 0.
inline std::uintptr_t Call6Slot(std::uintptr_t site) { return Indirect6Slot(site, 0x15); }

}  // namespace jumpblocks

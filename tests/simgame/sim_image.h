// The simulated game's image: the launcher executable reserves every game
// offset as its own memory; this module turns offsets into addresses, puts
// code at function offsets, and gives code and tables the protection a real
// game image has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// Base of the process's main module (the launcher).
std::uintptr_t ImageBase();

// image base + offset; aborts when the offset lies outside the reserved space
// or inside the launcher's own code.
unsigned char* AtOffset(std::uintptr_t offset);

template <typename T>
T& Global(std::uintptr_t offset)
{
    return *reinterpret_cast<T*>(AtOffset(offset));
}

// Makes the game function at `offset` a real entry point that jumps to
// `impl` (a 14-byte absolute jump written at image base + offset).
void PlaceFunction(std::uintptr_t offset, const void* impl);

// Copies machine code to image base + offset (used for routines built around
// the patched code sites).
void PlaceCode(std::uintptr_t offset, const void* code, std::size_t size);

// Marks a range that must become read/execute, or read-only, when sealed.
void MarkCode(std::uintptr_t offset, std::size_t size);
void MarkReadOnly(std::uintptr_t offset, std::size_t size);

// Applies the protections: code pages read/execute, tables read-only. After
// this a write to them without a protection change faults, as in the game.
void SealImage();

// Current protection (PAGE_*) of the page holding image base + offset.
std::uint32_t ProtectionAt(std::uintptr_t offset);

// The highest free `size` bytes below the image, within `span` bytes of its
// base, committed with `protection` (PAGE_*): where a hook's jump entries
// must lie for a 32-bit displacement from game code to reach them. Null when
// nothing that large is free there.
void* AllocateBelowImage(std::size_t size, std::uint32_t protection, std::uintptr_t span = 0x70000000);

}  // namespace sim

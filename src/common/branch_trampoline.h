// A 64 KB block of executable memory reserved just below the game image, handed
// out in consecutive pieces, with writers for the 5- and 6-byte jumps that lead
// game sites into it.
//
// Invariant: m_used <= m_capacity; pieces are consecutive and unaligned, each
// starting at m_base + m_used when taken; nothing is given back until the block
// is released as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

// The lengths of the branches written at a site; the instruction they replace
// must be exactly as long.
constexpr std::size_t kRel32BranchLength = 5;   // E8 or E9 rel32
constexpr std::size_t kIndirectBranchLength = 6;  // FF 25 or FF 15 disp32

class BranchTrampoline {
public:
    // Zero-initialised static storage is the "not created" state.
    constexpr BranchTrampoline() = default;
    ~BranchTrampoline() { Release(); }
    BranchTrampoline(const BranchTrampoline&) = delete;
    BranchTrampoline& operator=(const BranchTrampoline&) = delete;

    bool CreateNearImage(std::size_t size);
    void Release();

    void* OpenAllocation();
    void CloseAllocation(const void* end);
    void* TakeBytes(std::size_t length);

    // E9 rel32 at the site, to a 14-byte jump entry that leads to `target`.
    bool WriteJump5(std::uintptr_t site, std::uintptr_t target);
    // E8 rel32 at the site, to a 14-byte jump entry that leads to `target`: a
    // call stays a call, so a plugin that later redirects the same call finds
    // a call target it can call in turn. `target` returns right behind the
    // call.
    bool WriteCall5(std::uintptr_t site, std::uintptr_t target);
    // FF 25 disp32 at the site, through an 8-byte address slot holding `target`.
    bool WriteJump6(std::uintptr_t site, std::uintptr_t target);
    // FF 15 disp32 at the site, through an 8-byte address slot holding
    // `target`: the game's instruction becomes a call whose return address is
    // the address behind it, so `target` is an ordinary function that returns
    // there.
    bool WriteCall6(std::uintptr_t site, std::uintptr_t target);

    std::uint64_t Remain() const { return m_capacity - m_used; }
    // Whether `address` lies in the block (false while there is none).
    bool Contains(std::uintptr_t address) const
    {
        const auto base = reinterpret_cast<std::uintptr_t>(m_base);
        return m_base != nullptr && address >= base && address - base < m_capacity;
    }

private:
    bool WriteBranch5(std::uintptr_t site, std::uintptr_t target, unsigned char opcode, const char* what);
    bool WriteIndirectBranch6(std::uintptr_t site, std::uintptr_t target, unsigned char modrm, const char* what);

    void* m_base = nullptr;
    std::uint64_t m_capacity = 0;
    std::uint64_t m_used = 0;
    void* m_curAlloc = nullptr;
};

constexpr std::size_t kTrampolineBlockSize = 0x10000;

// The two process-wide instances: jump entries and address slots for patched
// sites, and the generated hook stubs.
extern BranchTrampoline branchTrampoline;
extern BranchTrampoline codeBuffer;

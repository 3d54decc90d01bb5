// The generators of the two hook stubs. Each emits, over a caller-supplied
// buffer, a fixed instruction sequence followed by two 8-byte absolute
// addresses: the hook body, then the address where the game resumes (or, for
// the camera-move stub, the return address that tells the game's own call
// apart). The generators neither allocate code memory nor change protection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <xbyak/xbyak.h>

// Where a stub keeps a frame of its own on the game's stack, as the unwind
// data that lets a stack walk through it must describe: RSP lies `size`
// bytes below the game's from `prologEnd` up to `frameEnd` (offsets from the
// stub's start), and is the game's everywhere else. A stub that only jumps
// has size 0.
struct StubFrame {
    std::size_t prologEnd;
    std::size_t frameEnd;
    std::uint32_t size;
};

// Reached through the jump entry of the game's camera update call. The
// game's own call hands the body the game's RDI and a false flag, whatever
// the game's code left in RCX and EDX; a plugin that redirected the call
// later and calls it in turn keeps the arguments it passed. Either way the
// stub tail-jumps, so the body returns straight to whoever called.
class InstallHookOnCameraMove_Code : public Xbyak::CodeGenerator {
public:
    InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body);

    // No frame: a walk from inside the body finds the caller's return address
    // right at RSP, as in a leaf function.
    StubFrame Frame() const { return StubFrame{0, 0, 0}; }
};

// Reached by a jump in place of the game's store of the look flag, from the
// middle of a game function: the stub calls the body from a frame of its own
// and jumps back behind the store.
class InstallHookDisablePlayerLook_Code : public Xbyak::CodeGenerator {
public:
    InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body);

    StubFrame Frame() const { return m_frame; }

private:
    StubFrame m_frame{};
};

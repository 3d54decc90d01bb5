// The generators of the two hook stubs. Each emits, over a caller-supplied
// buffer, a fixed instruction sequence followed by two 8-byte absolute
// addresses: the hook body, then the address where the game resumes (or, for
// the camera-move stub, the return address that tells the game's own call
// apart). The generators neither allocate code memory nor change protection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <xbyak/xbyak.h>

// What the unwind data of a stub that keeps a frame on the game's stack must
// describe, as offsets from the stub's start. The stub's function entry
// starts at `entry`, where RSP points at the game's resume address as at a
// return address; the call that lands at `calledIn` pushes 8 bytes more; RBX
// is pushed by the instruction that ends at `pushedRbx`, and holds RSP, as
// the frame register, from `framePointerSet` until the entry ends at `end`,
// when RBX has been popped again. A walk from inside the entry unwinds all of
// it and returns to the game behind its patched instruction. A stub that
// only jumps keeps no frame (all zero) and needs no data.
struct StubFrame {
    std::size_t entry;
    std::size_t calledIn;
    std::size_t pushedRbx;
    std::size_t framePointerSet;
    std::size_t end;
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
    StubFrame Frame() const { return StubFrame{}; }
};

// Reached by a jump in place of the game's store of the look flag, from the
// middle of a game function: the stub pushes the address behind the store,
// calls the body from a frame of its own and returns there.
class InstallHookDisablePlayerLook_Code : public Xbyak::CodeGenerator {
public:
    InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body);

    StubFrame Frame() const { return m_frame; }

private:
    StubFrame m_frame{};
};

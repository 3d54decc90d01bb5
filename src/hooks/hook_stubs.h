// The generators of the two hook stubs. Each emits, over a caller-supplied
// buffer, a fixed instruction sequence followed by the hook body's 8-byte
// absolute address; the camera-move stub keeps a second one behind it, the
// return address that tells the game's own call apart. The game's site calls
// either stub, so neither needs to know where the game resumes. The
// generators neither allocate code memory nor change protection.
#pragma once

#include <cstddef>
#include <cstdint>

#include <xbyak/xbyak.h>

// What the unwind data of a stub that keeps a frame of its own must describe,
// as offsets from the stub's start, where its function entry begins: RBX is
// pushed by the instruction that ends at `pushedRbx` and holds RSP, as the
// frame register, from `framePointerSet` on; the entry ends at `end`,
// behind the stub's `ret`. A stub that only jumps keeps no frame (all zero)
// and needs no data.
struct StubFrame {
    std::size_t pushedRbx;
    std::size_t framePointerSet;
    std::size_t end;
};

// Reached through the jump entry of the game's camera update call. The
// game's own call hands the body the game's RDI and a false flag, whatever
// the game's code left in RCX and EDX, and so does that call copied into
// another plugin's trampoline, which goes straight on behind the call site;
// a plugin that redirected the call later and calls it in turn from a hook
// of its own keeps the arguments it passed. Either way the stub tail-jumps,
// so the body returns straight to whoever called.
class InstallHookOnCameraMove_Code : public Xbyak::CodeGenerator {
public:
    InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body);

    // No frame: a walk from inside the body finds the caller's return address
    // right at RSP, as in a leaf function.
    StubFrame Frame() const { return StubFrame{}; }
};

// Called in place of the game's store of the look flag, from the middle of a
// game function (the site calls it through an address slot, so its return
// address is the address behind the store): an ordinary function that calls
// the body with the byte meant for the flag from a frame of its own.
class InstallHookDisablePlayerLook_Code : public Xbyak::CodeGenerator {
public:
    InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body);

    StubFrame Frame() const { return m_frame; }

private:
    StubFrame m_frame{};
};

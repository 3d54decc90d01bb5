// The generators of the two hook stubs. Each emits, over a caller-supplied
// buffer, a fixed instruction sequence followed by two 8-byte absolute
// addresses: the hook body, then the address where the game resumes (or, for
// the camera-move stub, the return address that tells the game's own call
// apart). The generators neither allocate code memory nor change protection.
#pragma once

#include <cstdint>

#include <xbyak/xbyak.h>

// Reached through the jump entry of the game's camera update call. The
// game's own call hands the body the game's RDI and a false flag, whatever
// the game's code left in RCX and EDX; a plugin that redirected the call
// later and calls it in turn keeps the arguments it passed. Either way the
// stub tail-jumps, so the body returns straight to whoever called.
class InstallHookOnCameraMove_Code : public Xbyak::CodeGenerator {
public:
    InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body);
};

// Reached by a jump in place of the game's store of the look flag.
class InstallHookDisablePlayerLook_Code : public Xbyak::CodeGenerator {
public:
    InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body);
};

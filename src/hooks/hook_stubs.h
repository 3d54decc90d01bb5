// The generator of the look stub. It emits, over a caller-supplied buffer, a
// fixed instruction sequence followed by two 8-byte absolute addresses: the
// hook body, then the address where the game resumes.
//
// The camera-update call needs no stub: the game's call stays a call, through
// a jump entry straight to the body, which takes the game's arguments as the
// game's camera update would and returns to the game.
#pragma once

#include <cstdint>

#include <xbyak/xbyak.h>

class InstallHookDisablePlayerLook_Code : public Xbyak::CodeGenerator {
public:
    InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body);
};

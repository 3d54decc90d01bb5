// Generators of the two hook stubs. Each emits, over a caller-supplied buffer,
// a fixed instruction sequence followed by two 8-byte absolute addresses: the
// hook body, then the address where the game resumes.
#pragma once

#include <cstdint>

#include <xbyak/xbyak.h>

class InstallHookOnCameraMove_Code : public Xbyak::CodeGenerator {
public:
    InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body);
};

class InstallHookDisablePlayerLook_Code : public Xbyak::CodeGenerator {
public:
    InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body);
};

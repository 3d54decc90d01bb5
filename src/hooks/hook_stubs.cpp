#include "hooks/hook_stubs.h"

#include "host/game_address_table.h"

namespace {

// The stubs are written into the code buffer, whose memory is already
// read/write/execute: the generator must not allocate or protect anything.
constexpr std::size_t kMaxStubSize = 4096;

// The part both stubs share once the arguments are loaded: call the body and
// resume the game, each through an absolute address stored behind the code,
// so neither needs to lie within 2 GB of the stub.
void EmitCallBodyThenResume(Xbyak::CodeGenerator& code, std::uintptr_t body, std::uintptr_t resume)
{
    Xbyak::Label bodyAddress;
    Xbyak::Label resumeAddress;

    code.call(code.ptr[code.rip + bodyAddress]);
    code.add(code.rsp, 0x20);
    code.jmp(code.ptr[code.rip + resumeAddress]);
    code.L(bodyAddress);
    code.dq(body);
    code.L(resumeAddress);
    code.dq(resume);
}

}  // namespace

// Camera-move stub, 41 bytes:
//   00  48 83 EC 20           sub  rsp, 0x20
//   04  31 D2                 xor  edx, edx            ; flag = false
//   06  48 89 F9              mov  rcx, rdi            ; the game's object
//   09  FF 15 0A 00 00 00     call [rip+0x0A]          ; -> 25: body
//   15  48 83 C4 20           add  rsp, 0x20
//   19  FF 25 08 00 00 00     jmp  [rip+0x08]          ; -> 33: resume
//   25  <body:8>
//   33  <cameraUpdateCallSite + 5 : 8>
InstallHookOnCameraMove_Code::InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    sub(rsp, 0x20);
    xor_(edx, edx);
    mov(rcx, rdi);
    EmitCallBodyThenResume(*this, body, gameAddresses.cameraUpdateCallSite + 5);
}

// Look stub, 38 bytes:
//   00  48 83 EC 20           sub  rsp, 0x20
//   04  88 C1                 mov  cl, al              ; value meant for the look flag
//   06  FF 15 0A 00 00 00     call [rip+0x0A]          ; -> 22: body
//   12  48 83 C4 20           add  rsp, 0x20
//   16  FF 25 08 00 00 00     jmp  [rip+0x08]          ; -> 30: resume
//   22  <body:8>
//   30  <lookFlagSite + 6 : 8>
InstallHookDisablePlayerLook_Code::InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    sub(rsp, 0x20);
    mov(cl, al);
    EmitCallBodyThenResume(*this, body, gameAddresses.lookFlagSite + 6);
}

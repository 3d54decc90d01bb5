#include "hooks/hook_stubs.h"

#include "host/game_address_table.h"

namespace {

// The stubs are written into the code buffer, whose memory is already
// read/write/execute: the generator must not allocate or protect anything.
constexpr std::size_t kMaxStubSize = 4096;

}  // namespace

// Camera-move stub, 40 bytes. Entered by a call, so [rsp] is the return
// address: the game's own call returns right behind the call site, a chained
// call from another plugin returns into that plugin's code.
//   00  4C 8B 1D 19 00 00 00  mov  r11, [rip+0x19]     ; -> 32: behind the call site
//   07  4C 39 1C 24           cmp  [rsp], r11          ; entered by the game's own call?
//   11  75 05                 jne  18                  ; no: keep the arguments passed
//   13  48 89 F9              mov  rcx, rdi            ; yes: the game's object
//   16  31 D2                 xor  edx, edx            ;      and a false flag
//   18  FF 25 00 00 00 00     jmp  [rip+0x00]          ; -> 24: body, which returns to the caller
//   24  <body:8>
//   32  <cameraUpdateCallSite + kCameraUpdateCallLength : 8>
InstallHookOnCameraMove_Code::InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    Xbyak::Label bodyAddress;
    Xbyak::Label gameReturnAddress;
    Xbyak::Label chainedCall;
    mov(r11, ptr[rip + gameReturnAddress]);
    cmp(ptr[rsp], r11);
    jne(chainedCall);
    mov(rcx, rdi);
    xor_(edx, edx);
    L(chainedCall);
    jmp(ptr[rip + bodyAddress]);
    L(bodyAddress);
    dq(body);
    L(gameReturnAddress);
    dq(gameAddresses.cameraUpdateCallSite + kCameraUpdateCallLength);
}

// Look stub, 39 bytes. The game reaches it by a jump in place of its store,
// so the stub calls the body and jumps back behind the store:
//   00  48 83 EC 20           sub  rsp, 0x20           ; the body's home area
//   04  88 C1                 mov  cl, al              ; value meant for the look flag
//   06  FF 15 0B 00 00 00     call [rip+0x0B]          ; -> 23: body
//   12  48 8D 64 24 20        lea  rsp, [rsp+0x20]
//   17  FF 25 08 00 00 00     jmp  [rip+0x08]          ; -> 31: resume
//   23  <body:8>
//   31  <lookFlagSite + kLookFlagStoreLength : 8>
// The body returns to 12, where a stack walk from inside it looks first. An
// `add rsp` there followed by the indirect jump would be the shape of an
// epilog, which the system unwinder finishes by hand, taking the game's
// stack top for a return address, instead of reading the stub's unwind
// data; `lea rsp` is not an epilog instruction.
InstallHookDisablePlayerLook_Code::InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    constexpr std::uint32_t kHomeArea = 0x20;
    Xbyak::Label bodyAddress;
    Xbyak::Label resumeAddress;
    sub(rsp, kHomeArea);
    m_frame.prologEnd = getSize();
    mov(cl, al);
    call(ptr[rip + bodyAddress]);
    lea(rsp, ptr[rsp + kHomeArea]);
    m_frame.frameEnd = getSize();
    m_frame.size = kHomeArea;
    jmp(ptr[rip + resumeAddress]);
    L(bodyAddress);
    dq(body);
    L(resumeAddress);
    dq(gameAddresses.lookFlagSite + kLookFlagStoreLength);
}

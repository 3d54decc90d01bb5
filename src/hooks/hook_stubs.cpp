#include "hooks/hook_stubs.h"

#include "host/game_address_table.h"

namespace {

// The stubs are written into the code buffer, whose memory is already
// read/write/execute: the generator must not allocate or protect anything.
constexpr std::size_t kMaxStubSize = 4096;

}  // namespace

// Look stub, 38 bytes. The game reaches it by a jump in place of its store,
// so the stub calls the body and jumps back behind the store:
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
    Xbyak::Label bodyAddress;
    Xbyak::Label resumeAddress;
    sub(rsp, 0x20);
    mov(cl, al);
    call(ptr[rip + bodyAddress]);
    add(rsp, 0x20);
    jmp(ptr[rip + resumeAddress]);
    L(bodyAddress);
    dq(body);
    L(resumeAddress);
    dq(gameAddresses.lookFlagSite + 6);
}

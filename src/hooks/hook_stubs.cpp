#include "hooks/hook_stubs.h"

#include "host/game_address_table.h"

namespace {

// The stubs are written into the code buffer, whose memory is already
// read/write/execute: the generator must not allocate or protect anything.
constexpr std::size_t kMaxStubSize = 4096;

}  // namespace

// Camera-move stub, 85 bytes. Entered by a call, so [rsp] is the return
// address: the game's own call returns right behind the call site; the same
// call copied into another plugin's trampoline (a plugin that moved Calveth's
// call aside to make room for a jump of its own) returns to a jump straight
// back there, and is the game's call all the same: the game's registers are
// as they were at the site. A chained call from another plugin's hook returns
// into that plugin's code, which goes on with work of its own.
//   00  4C 8B 1D 46 00 00 00  mov  r11, [rip+0x46]     ; -> 77: behind the call site
//   07  4C 39 1C 24           cmp  [rsp], r11          ; entered by the game's own call?
//   11  74 2D                 je   58
//   13  48 8B 04 24           mov  rax, [rsp]          ; no: what runs behind the call
//   17  80 38 E9              cmp  byte [rax], 0xE9
//   20  75 0B                 jne  33
//   22  4C 63 50 01           movsxd r10, [rax+1]      ; jmp rel32: where to
//   26  4E 8D 54 10 05        lea  r10, [rax+r10+5]
//   31  EB 14                 jmp  53
//   33  80 38 FF              cmp  byte [rax], 0xFF    ; jmp [rip+disp32]: through which slot
//   36  75 19                 jne  63                  ;   (each byte is read only once the
//   38  80 78 01 25           cmp  byte [rax+1], 0x25  ;   one before says the instruction
//   42  75 13                 jne  63                  ;   has it)
//   44  4C 63 50 02           movsxd r10, [rax+2]
//   48  4E 8B 54 10 06        mov  r10, [rax+r10+6]
//   53  4D 39 DA              cmp  r10, r11            ; straight back behind the call site?
//   56  75 05                 jne  63                  ; no: keep the arguments passed
//   58  48 89 F9              mov  rcx, rdi            ; yes: the game's object
//   61  31 D2                 xor  edx, edx            ;      and a false flag
//   63  FF 25 00 00 00 00     jmp  [rip+0x00]          ; -> 69: body, which returns to the caller
//   69  <body:8>
//   77  <cameraUpdateCallSite + kCameraUpdateCallLength : 8>
// RAX, R10 and R11 are free at a call: neither argument, nor kept for the caller.
InstallHookOnCameraMove_Code::InstallHookOnCameraMove_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    Xbyak::Label bodyAddress;
    Xbyak::Label gameReturnAddress;
    Xbyak::Label gamesCall;
    Xbyak::Label chainedCall;
    Xbyak::Label notRel32;
    Xbyak::Label compare;
    mov(r11, ptr[rip + gameReturnAddress]);
    cmp(ptr[rsp], r11);
    je(gamesCall);
    mov(rax, ptr[rsp]);
    cmp(byte[rax], 0xE9);
    jne(notRel32);
    movsxd(r10, dword[rax + 1]);
    lea(r10, ptr[rax + r10 + 5]);
    jmp(compare);
    L(notRel32);
    cmp(byte[rax], 0xFF);
    jne(chainedCall);
    cmp(byte[rax + 1], 0x25);
    jne(chainedCall);
    movsxd(r10, dword[rax + 2]);
    mov(r10, ptr[rax + r10 + 6]);
    L(compare);
    cmp(r10, r11);
    jne(chainedCall);
    L(gamesCall);
    mov(rcx, rdi);
    xor_(edx, edx);
    L(chainedCall);
    jmp(ptr[rip + bodyAddress]);
    L(bodyAddress);
    dq(body);
    L(gameReturnAddress);
    dq(gameAddresses.cameraUpdateCallSite + kCameraUpdateCallLength);
}

// Look stub, 33 bytes. The game's site calls it through an address slot in
// place of its store, so its return address is the address behind the store:
// an ordinary function with a frame of its own.
//   00  53                    push rbx
//   01  48 89 E3              mov  rbx, rsp            ; frame register
//   04  48 83 E4 F0           and  rsp, -16            ; the game's RSP at the site may lie
//   08  48 83 EC 20           sub  rsp, 0x20           ;   either way from 16; home area
//   12  88 C1                 mov  cl, al              ; value meant for the look flag
//   14  FF 15 05 00 00 00     call [rip+0x05]          ; -> 25: body
//   20  48 89 DC              mov  rsp, rbx
//   23  5B                    pop  rbx
//   24  C3                    ret                      ; behind the store
//   25  <body:8>
// Its function entry covers all of it, and its unwind data (RBX pushed, RBX
// the frame register) needs nothing of the game's: a walk from any of its
// instructions, or from inside the body, unwinds the stub's frame, finds the
// return address the site's call pushed and arrives in the game's function
// right behind the store, with RSP and every register as they stood there;
// the game's own unwind data and handler take it on from there. (At
// `mov rsp, rbx`, no epilogue form the unwinder knows, it applies the unwind
// codes, which undo the frame from RBX all the same; at `pop rbx` and `ret`
// it reads the epilogue.) Every `ret` on the way goes where its call came
// from.
InstallHookDisablePlayerLook_Code::InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    constexpr std::uint32_t kHomeArea = 0x20;
    Xbyak::Label bodyAddress;
    push(rbx);
    m_frame.pushedRbx = getSize();
    mov(rbx, rsp);
    m_frame.framePointerSet = getSize();
    and_(rsp, -16);
    sub(rsp, kHomeArea);
    mov(cl, al);
    call(ptr[rip + bodyAddress]);
    mov(rsp, rbx);
    pop(rbx);
    ret();
    m_frame.end = getSize();
    L(bodyAddress);
    dq(body);
}

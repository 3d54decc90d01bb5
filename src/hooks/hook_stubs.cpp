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

// Look stub, 58 bytes. The game reaches it by a jump in place of its store,
// from the middle of a function, so the stub makes the frame a called
// function would have: it pushes the address behind the store, where it
// returns once the body is done.
//   00  FF 35 2C 00 00 00     push [rip+0x2C]          ; -> 50: resume, as a return address
//   06  E8 01 00 00 00        call 12                  ; the function entry starts here
//   11  CC                    int3                     ; (never run: the call's return address)
//   12  53                    push rbx
//   13  48 89 E3              mov  rbx, rsp            ; frame register
//   16  48 83 E4 F0           and  rsp, -16            ; the game's RSP at the site may be
//   20  48 83 EC 20           sub  rsp, 0x20           ;   either way from 16; home area
//   24  88 C1                 mov  cl, al              ; value meant for the look flag
//   26  FF 15 0A 00 00 00     call [rip+0x0A]          ; -> 42: body
//   32  48 89 DC              mov  rsp, rbx
//   35  5B                    pop  rbx                 ; the function entry ends behind it
//   36  48 8D 64 24 08        lea  rsp, [rsp+8]        ; drops the call's return address
//   41  C3                    ret                      ; behind the store
//   42  <body:8>
//   50  <lookFlagSite + kLookFlagStoreLength : 8>
// Its unwind data needs nothing of the game's: inside the function entry a
// walk unwinds RBX, the frame and the call's return address, takes the
// resume address for a return address and arrives in the game's function
// right behind the store, with RSP and every register as they stood there;
// the game's own unwind data and handler take it on from there. The last two
// instructions lie outside the entry, where a return address sits at RSP as
// in a leaf function: the call's, whose place in the entry leads on to the
// resume address, then the resume address itself. (The call's 8 bytes are
// described as pushed where the call lands, not at its return address: a
// frame that stands at the return address has had them taken off already.) Only at the first
// instruction, before the push, does the stack hold nothing that leads back
// to the game.
//
// The call exists for the processor's return predictor: the final `ret`
// goes to an address no call pushed, and with the call's entry to take it
// misses once instead of leaving every return above it in the game one
// entry off. A call with displacement 0 would not be counted as a call.
InstallHookDisablePlayerLook_Code::InstallHookDisablePlayerLook_Code(void* buffer, std::uintptr_t body)
    : Xbyak::CodeGenerator(kMaxStubSize, buffer)
{
    constexpr std::uint32_t kHomeArea = 0x20;
    Xbyak::Label bodyAddress;
    Xbyak::Label resumeAddress;
    Xbyak::Label framed;
    push(qword[rip + resumeAddress]);
    m_frame.entry = getSize();
    call(framed);
    int3();
    L(framed);
    m_frame.calledIn = getSize();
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
    m_frame.end = getSize();
    lea(rsp, ptr[rsp + 8]);
    ret();
    L(bodyAddress);
    dq(body);
    L(resumeAddress);
    dq(gameAddresses.lookFlagSite + kLookFlagStoreLength);
}

// The game's machine code around the two places the plugin patches: a
// camera-update routine holding the call at the camera-update call site, and
// a look routine holding the store of the look flag at the look-flag site
// (sim_offsets.h gives their offsets and lengths). Both are
// real x86-64 functions a test calls directly; they load known values into
// the non-volatile registers before the site and report what those
// registers hold after it, so a test can show that whatever the site was
// turned into gives control back with the game's registers intact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "sim_offsets.h"

namespace sim {

struct NonVolatileRegisters {
    std::uint64_t rbx;
    std::uint64_t rbp;
    std::uint64_t rsi;
    std::uint64_t rdi;
    std::uint64_t r12;
    std::uint64_t r13;
    std::uint64_t r14;
    std::uint64_t r15;
};

bool operator==(const NonVolatileRegisters& a, const NonVolatileRegisters& b);
inline bool operator!=(const NonVolatileRegisters& a, const NonVolatileRegisters& b) { return !(a == b); }
std::ostream& operator<<(std::ostream& out, const NonVolatileRegisters& registers);

// RSP at a camera-update routine's site lies this far below RSP at its
// entry: the eight pushes of its prolog and its frame. A walk that unwinds
// the routine from its site ends at rspBeforeSite + this + 8, its return
// address popped.
constexpr std::uint64_t kRoutineFrameBytes = 8 * 8 + 0x38;

// One XMM register, both halves.
struct XmmRegister {
    std::uint64_t low;
    std::uint64_t high;
};

// XMM6-XMM15, the XMM registers a function must give back to its caller.
constexpr std::size_t kNonVolatileXmmCount = 10;
struct NonVolatileXmm {
    XmmRegister xmm[kNonVolatileXmmCount];
};

bool operator==(const NonVolatileXmm& a, const NonVolatileXmm& b);
inline bool operator!=(const NonVolatileXmm& a, const NonVolatileXmm& b) { return !(a == b); }
std::ostream& operator<<(std::ostream& out, const NonVolatileXmm& registers);

// Every register a function must give back to its caller, RSP aside.
struct CallerRegisters {
    NonVolatileRegisters gpr;
    NonVolatileXmm xmm;
};

bool operator==(const CallerRegisters& a, const CallerRegisters& b);
inline bool operator!=(const CallerRegisters& a, const CallerRegisters& b) { return !(a == b); }
std::ostream& operator<<(std::ostream& out, const CallerRegisters& registers);

struct RegisterSnapshot {
    NonVolatileRegisters afterSite;
    std::uint64_t rspBeforeSite;
    std::uint64_t rspAfterSite;
    // The look routine's run only, written by the game function that calls
    // it: its RSP right before the call (what a walk that unwinds the
    // routine must arrive with), and what it holds once the routine returned.
    std::uint64_t callerRsp;
    CallerRegisters callerAfterReturn;
};

// The register the look routine keeps the look-control object in and
// stores the flag through. The game's build uses RCX; the others are for
// code another plugin (or another build) arranged differently around the
// same store. A base that needs a SIB byte (RSP) or a REX prefix (R8-R15)
// would not be the same 6-byte store.
enum class LookStoreBase { Rcx, Rdx, Rbx, Rbp, Rsi, Rdi };
const char* LookStoreBaseName(LookStoreBase base);

// The values the look routine holds in the non-volatile registers at its
// site: the patterns, and the look-control object (as its global holds it
// now) in the base register when that is one of them; with the Leaf frame,
// its caller's; with the FramePointer frame, RBP is the frame's.
NonVolatileRegisters LoadedRegisters();
// The same for the camera-update routine, which takes RDI as its argument.
NonVolatileRegisters LoadedRegisters(std::uint64_t rdiValue);

// Builds both routines, places them at their game offsets and marks their
// pages as code; also places the unpatched copy and the routines' unwind
// data, which the image's exception directory names (sim_routine_layout.h),
// so that the system unwinder walks through them as through the game's own
// functions. Call before SealImage.
// The camera-update routine calls whatever sits at the camera-update callee,
// and the look routine writes through the look-control global: the world
// provides both.
void PlaceCodeSites();

// The bytes at the two sites now, each as long as the game's instruction
// there (sitelength): the game's own, or what a patch put in their place.
std::vector<unsigned char> CallSiteBytes();
std::vector<unsigned char> LookSiteBytes();
// Where the rel32 branch at the camera-update call site leads now.
std::uintptr_t CallSiteRel32Target();

// What the game's camera-update routine holds in RCX and EDX at its call.
// The game is free to leave anything there: the routine loads values that
// are never RDI and a false flag, and vary with RDI, so that only a hook
// that supplies the camera update's arguments itself passes the checks.
struct CallArguments {
    std::uint64_t rcx;
    std::uint32_t edx;
};
CallArguments ArgumentsLoadedAtCallSite(std::uint64_t rdiValue);

// Runs the game's camera-update routine: RDI = rdiValue, then RCX and EDX
// as ArgumentsLoadedAtCallSite(rdiValue) gives them and
// `call cameraUpdateCallee` at the camera-update call site. Returns RAX
// after the site (the callee's result).
std::uint64_t RunCameraUpdate(std::uint64_t rdiValue, RegisterSnapshot* after);

// The same routine with its call at spareoffset::kBaselineCameraUpdateSite,
// which no one patches.
std::uint64_t RunBaselineCameraUpdate(std::uint64_t rdiValue, RegisterSnapshot* after);

// How the look routine keeps its frame, and how its unwind data describes
// it. The game's compiler saves non-volatile registers with pushes or with
// moves into the frame, may keep a frame register (RBP) while the stack
// below it grows at run time, may split the data into a chain (the first
// piece undoes the frame, the next the pushes) naming an exception handler
// in its last piece, and writes leaf functions that keep no frame at all (RSP
// at the site is the entry's, 8 below a 16-byte boundary).
enum class LookFrame {
    Pushes,              // eight pushes and a small allocation: the game's build
    ChainedWithHandler,  // the same code, its data chained with a handler
    Moves,               // one large allocation, every register saved by moves, XMM6-XMM15 too
    FramePointer,        // pushes, RBP as the frame register, XMM saves, a dynamic allocation before the site
    Leaf,                // no frame, no saves: the caller's registers at the site
};
const char* LookFrameName(LookFrame frame);

// Builds the look routine again with `frame` (its store base kept) and
// writes its unwind data where the exception directory points; after
// SealImage the protection is lifted for the write. PlaceCodeSites places
// the Pushes frame.
void PlaceLookRoutineFrame(LookFrame frame);

// The values the look routine's caller loads into every non-volatile
// register before its call, and where the routine returns into it.
CallerRegisters LookCallerRegisters();
std::uintptr_t LookCallerReturnAddress();

// What the look routine holds at its site: its own values in every register
// it saved (LoadedRegisters, XMM6-XMM15 when its frame saves them), its
// caller's in every other. With the FramePointer frame RBP is the frame's,
// which follows from RSP at the site (`rspBeforeSite`).
CallerRegisters LookRoutineRegistersAtSite(std::uint64_t rspBeforeSite);

// Builds the look routine again with its store through `base` (its frame
// kept), the store still exactly at the look-flag site, and puts it in place
// of the one there (also after SealImage: the protection is lifted for the
// write).
void PlaceLookRoutine(LookStoreBase base);

// Runs the game's look routine from its caller (which loads
// LookCallerRegisters first): the base register = the look-control object
// (read from its global), AL = value, then `mov [base+0x1D8], al` at the
// look-flag site.
// Returns RAX after the site; its low byte is what the site stored.
std::uint64_t RunLookFlagStore(std::uint8_t value, RegisterSnapshot* after);

// The game function that calls the look routine guards its call, as game
// code guards a call that may crash: its unwind data names an exception
// handler. Armed, the handler takes the next access violation that
// exception dispatch brings to it (from anywhere below the caller: the look
// routine, or whatever the look-flag site leads to), unwinds every frame
// below the caller with the system unwinder and resumes the caller right
// behind its call, which then reports its registers (callerAfterReturn) and
// returns kLookFaultCaught from RunLookFlagStore. Disarmed (and once it took
// one), it lets every exception pass.
constexpr std::uint64_t kLookFaultCaught = 0xCA0647FA017ull;
void CatchOneAccessViolationInLookCaller();
// The address whose access the handler took (0 before it took one).
std::uintptr_t CaughtAccessViolationAddress();

// Start of each routine in the image (for tests that read the bytes around
// the sites).
std::uintptr_t CameraUpdateRoutineOffset();
std::uintptr_t LookRoutineOffset();

}  // namespace sim

// A shadow stack, as a processor that enforces one keeps it: a game routine
// is stepped instruction by instruction from its entry to its own return,
// through whatever its patched site leads to (jump entries, stubs, Calveth's
// bodies, the game functions they call), each `call` pushes the address it
// pushed on the real stack onto the shadow stack, and each `ret` must go to
// the address on top of it. A `ret` to anywhere else is what ends a process
// under hardware-enforced stack protection.
//
// A guard page on the routine's code stops it at its entry; the trap flag
// does the rest. The exception handler allocates nothing: the stepped code
// may be inside the heap.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "simgame/sim_image.h"

namespace shadowstack {

// A piece of code whose every pass the report counts.
struct Piece {
    const char* name;
    std::uintptr_t begin;
    std::uintptr_t end;
};

struct Report {
    std::vector<std::string> mismatches;  // each `ret` that left its call's address
    std::vector<std::size_t> stepsIn;     // per piece: instructions stepped inside it
    std::size_t steps = 0;
    bool returned = false;  // the routine's own `ret` was reached
};

namespace detail {

constexpr std::size_t kDeepest = 256;
constexpr std::size_t kMostMismatches = 16;
constexpr std::size_t kMostPieces = 8;
constexpr std::size_t kMostSteps = 1000000;
constexpr DWORD kTrapFlag = 0x100;

struct Mismatch {
    std::uintptr_t ret;
    std::uintptr_t target;
    std::uintptr_t expected;  // 0 when nothing was on the shadow stack
};

struct State {
    bool active;
    bool started;
    bool done;
    std::uintptr_t previousRip;
    std::uintptr_t previousRsp;
    std::uintptr_t shadow[kDeepest];
    std::size_t depth;
    Mismatch mismatches[kMostMismatches];
    std::size_t mismatchCount;
    Piece pieces[kMostPieces];
    std::size_t pieceCount;
    std::size_t stepsIn[kMostPieces];
    std::size_t steps;
};

inline State state{};

// The opcode byte behind the legacy and REX prefixes.
inline const unsigned char* Opcode(std::uintptr_t rip)
{
    const auto* at = reinterpret_cast<const unsigned char*>(rip);
    while (*at == 0x66 || *at == 0xF2 || *at == 0xF3 || (*at >= 0x40 && *at <= 0x4F)) {
        ++at;
    }
    return at;
}

inline bool IsCall(const unsigned char* op)
{
    return op[0] == 0xE8 || (op[0] == 0xFF && ((op[1] >> 3) & 7) == 2);
}

inline bool IsReturn(const unsigned char* op)
{
    return op[0] == 0xC3 || op[0] == 0xC2;
}

// The instruction at previousRip has just run; `context` is where it led.
inline void Account(const CONTEXT& context)
{
    const unsigned char* op = Opcode(state.previousRip);
    if (IsCall(op)) {
        if (state.depth < kDeepest) {
            state.shadow[state.depth] = *reinterpret_cast<const std::uintptr_t*>(context.Rsp);
        }
        ++state.depth;
        return;
    }
    if (!IsReturn(op)) {
        return;
    }
    if (state.depth == 0) {
        state.done = true;  // the routine's own return, to whoever called it
        return;
    }
    --state.depth;
    const std::uintptr_t expected = state.depth < kDeepest ? state.shadow[state.depth] : 0;
    if (context.Rip != expected && state.mismatchCount < kMostMismatches) {
        state.mismatches[state.mismatchCount++] = Mismatch{state.previousRip, context.Rip, expected};
    }
}

inline LONG CALLBACK OnException(EXCEPTION_POINTERS* exception)
{
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (!state.active || (code != STATUS_GUARD_PAGE_VIOLATION && code != STATUS_SINGLE_STEP)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    CONTEXT& context = *exception->ContextRecord;
    if (code == STATUS_GUARD_PAGE_VIOLATION) {
        state.started = true;
    } else if (!state.started) {
        return EXCEPTION_CONTINUE_SEARCH;
    } else {
        Account(context);
    }
    if (state.done || ++state.steps > kMostSteps) {
        state.done = true;
        context.EFlags &= ~kTrapFlag;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    for (std::size_t i = 0; i < state.pieceCount; ++i) {
        if (context.Rip >= state.pieces[i].begin && context.Rip < state.pieces[i].end) ++state.stepsIn[i];
    }
    state.previousRip = context.Rip;
    state.previousRsp = context.Rsp;
    context.EFlags |= kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace detail

// Runs `run`, which calls the game routine at `routineOffset` of the image
// once, and steps that routine from its entry to its return.
inline Report StepRoutine(std::uintptr_t routineOffset, const std::vector<Piece>& pieces,
                          const std::function<void()>& run)
{
    using namespace detail;
    state = State{};
    for (const Piece& piece : pieces) {
        if (state.pieceCount < kMostPieces) state.pieces[state.pieceCount++] = piece;
    }
    void* handler = AddVectoredExceptionHandler(1, &OnException);
    void* page = reinterpret_cast<void*>(sim::ImageBase() + (routineOffset & ~std::uintptr_t{0xFFF}));
    DWORD protection = 0;
    VirtualProtect(page, 0x1000, PAGE_EXECUTE_READ | PAGE_GUARD, &protection);
    state.active = true;
    run();
    state.active = false;
    DWORD ignored = 0;
    VirtualProtect(page, 0x1000, protection, &ignored);
    RemoveVectoredExceptionHandler(handler);

    Report report;
    report.steps = state.steps;
    report.returned = state.done && state.steps <= kMostSteps;
    for (std::size_t i = 0; i < state.mismatchCount; ++i) {
        std::ostringstream text;
        const Mismatch& m = state.mismatches[i];
        text << std::hex << "ret at " << m.ret << " went to " << m.target << ", its call pushed " << m.expected;
        report.mismatches.push_back(text.str());
    }
    report.stepsIn.assign(state.stepsIn, state.stepsIn + state.pieceCount);
    return report;
}

// Every `ret` went where its call came from, the routine returned, and each
// piece was stepped through.
inline void ExpectEveryReturnToItsCall(const Report& report, const std::vector<Piece>& pieces)
{
    EXPECT_TRUE(report.returned) << "the routine never returned while stepped (" << report.steps << " steps)";
    EXPECT_EQ(report.mismatches, std::vector<std::string>{});
    for (std::size_t i = 0; i < pieces.size() && i < report.stepsIn.size(); ++i) {
        EXPECT_GT(report.stepsIn[i], 0u) << "never stepped through " << pieces[i].name;
    }
}

}  // namespace shadowstack

// Stack walks through Calveth's hooks, made the way exception dispatch and
// crash-logging plugins make them: from a thread context, frame by frame
// with the system unwinder (RtlLookupFunctionEntry, RtlVirtualUnwind), a
// frame without a function entry taken as a leaf. A walk that starts inside
// a hook body must get through whatever Calveth put between the game and the
// body, and on to the game's routine and its caller with the right RSP.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "jump_blocks.h"
#include "shadow_stack.h"
#include "simgame/sim_code_sites.h"
#include "simgame/sim_image.h"
#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

using sim::Hook;
using sim::LookFrame;

// A frame of a walk: where it is, and every register its function must
// have been given back by the frames below it.
struct Frame {
    std::uintptr_t rip;
    std::uintptr_t rsp;
    sim::CallerRegisters registers;
};

constexpr std::size_t kDeepestWalk = 64;

bool OnThisStack(std::uintptr_t address)
{
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return address >= low && address < high;
}

sim::XmmRegister XmmOf(const M128A& value)
{
    return sim::XmmRegister{value.Low, static_cast<std::uint64_t>(value.High)};
}

Frame FrameOf(const CONTEXT& context)
{
    Frame frame{context.Rip, context.Rsp, {}};
    frame.registers.gpr = sim::NonVolatileRegisters{context.Rbx, context.Rbp, context.Rsi, context.Rdi,
                                                    context.R12, context.R13, context.R14, context.R15};
    const M128A* xmm[] = {&context.Xmm6,  &context.Xmm7,  &context.Xmm8,  &context.Xmm9,  &context.Xmm10,
                          &context.Xmm11, &context.Xmm12, &context.Xmm13, &context.Xmm14, &context.Xmm15};
    for (std::size_t i = 0; i < sim::kNonVolatileXmmCount; ++i) {
        frame.registers.xmm.xmm[i] = XmmOf(*xmm[i]);
    }
    return frame;
}

bool InModule(std::uintptr_t address, HMODULE module)
{
    return sim::ModuleContaining(reinterpret_cast<const void*>(address)) == module;
}

// The launcher's own code (its main and the runtime's start-up), not the
// game's routines it holds in its image: all of it lies far below the
// lowest game offset.
bool InLaunchersOwnCode(std::uintptr_t address)
{
    constexpr std::uintptr_t kLauncherCodeEnd = 0x100000;
    return InModule(address, GetModuleHandleA(nullptr)) && address - sim::ImageBase() < kLauncherCodeEnd;
}

// Walks up from `context` until the unwinder runs off the stack, returns to
// nowhere, or reaches the launcher's own code (the game executable's main):
// what lies beyond is the system's thread start.
std::vector<Frame> WalkFrom(CONTEXT context)
{
    std::vector<Frame> frames{FrameOf(context)};
    while (frames.size() < kDeepestWalk) {
        DWORD64 imageBase = 0;
        if (PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr)) {
            void* handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                             &establisherFrame, nullptr);
        } else {
            std::memcpy(&context.Rip, reinterpret_cast<const void*>(context.Rsp), sizeof context.Rip);
            context.Rsp += 8;
        }
        if (context.Rip == 0 || !OnThisStack(context.Rsp)) {
            break;
        }
        frames.push_back(FrameOf(context));
        if (InLaunchersOwnCode(context.Rip)) {
            break;
        }
    }
    return frames;
}

std::uintptr_t ReadAddress(std::uintptr_t at)
{
    std::uintptr_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
    return value;
}

std::uintptr_t LookSite() { return sim::ImageBase() + sim::gameoffset::kLookFlagSite; }
std::uintptr_t LookResume() { return sim::ImageBase() + sim::gameoffset::kLookFlagSiteResume; }

// The look stub the look-flag site's FF 15 call leads to (or an FF 25 jump,
// as earlier builds wrote: a walk through such a stub then shows what goes
// wrong there instead of the test stopping at the site).
std::uintptr_t LookStub()
{
    const std::uintptr_t slot = jumpblocks::Call6Slot(LookSite());
    return ReadAddress(slot != 0 ? slot : jumpblocks::Jump6Slot(LookSite()));
}

// Where a camera-update routine called from the simulation returns to, and
// the caller's RSP then, from the RSP the routine recorded at its site. Read
// while the routine runs: once it has returned, its caller's calls reuse
// the stack.
Frame CallerOfRoutine(const sim::RegisterSnapshot& snapshot)
{
    const std::uintptr_t entryRsp = snapshot.rspBeforeSite + sim::kRoutineFrameBytes;
    return Frame{ReadAddress(entryRsp), entryRsp + 8, {}};
}

// The walk reached the launcher's main: every frame on the way was walked
// through, none taken for another.
void ExpectWalkReachesTheLauncher(const std::vector<Frame>& frames)
{
    bool reached = false;
    for (const Frame& frame : frames) {
        reached = reached || InLaunchersOwnCode(frame.rip);
    }
    EXPECT_TRUE(reached) << "the walk ended after " << frames.size() << " frames without reaching the launcher";
}

// The look routine's caller as a walk must find it: at its return address,
// with its RSP at the call and every register it held.
void ExpectLookCaller(const Frame& frame, const sim::RegisterSnapshot& snapshot, const std::string& from)
{
    EXPECT_EQ(frame.rip, sim::LookCallerReturnAddress()) << from;
    EXPECT_EQ(frame.rsp, snapshot.callerRsp) << from;
    EXPECT_EQ(frame.registers, sim::LookCallerRegisters()) << from;
}

// The look routine's own frame, right behind its store, as it stood there.
void ExpectLookRoutineAtResume(const Frame& frame, const sim::RegisterSnapshot& snapshot, const std::string& from)
{
    EXPECT_EQ(frame.rip, LookResume()) << from << ": the game routine's frame is missing";
    EXPECT_EQ(frame.rsp, snapshot.rspBeforeSite) << from;
    EXPECT_EQ(frame.registers, sim::LookRoutineRegistersAtSite(snapshot.rspBeforeSite)) << from;
}

// --- From inside the look body ----------------------------------------------------------

// The look body writes the look flag of the object the game's global names;
// a guard page under a copy of that object stops the body right at its write,
// and the walk starts from that context, as a crash logger's would.
class LookBodyWalk {
public:
    LookBodyWalk()
    {
        m_object = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        m_handler = AddVectoredExceptionHandler(1, &LookBodyWalk::OnException);
        m_gameObject = sim::Global<void*>(sim::gameoffset::kLookControl);
        sim::Global<void*>(sim::gameoffset::kLookControl) = m_object;
        DWORD previous = 0;
        VirtualProtect(m_object, 0x1000, PAGE_READWRITE | PAGE_GUARD, &previous);
    }
    ~LookBodyWalk()
    {
        sim::Global<void*>(sim::gameoffset::kLookControl) = m_gameObject;
        RemoveVectoredExceptionHandler(m_handler);
        VirtualFree(m_object, 0, MEM_RELEASE);
        s_frames.clear();
    }
    LookBodyWalk(const LookBodyWalk&) = delete;
    LookBodyWalk& operator=(const LookBodyWalk&) = delete;

    const std::vector<Frame>& frames() const { return s_frames; }

private:
    static LONG CALLBACK OnException(EXCEPTION_POINTERS* exception)
    {
        if (exception->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || !s_frames.empty()) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        s_frames = WalkFrom(*exception->ContextRecord);
        return EXCEPTION_CONTINUE_EXECUTION;  // the guard is gone: the write goes through
    }

    static std::vector<Frame> s_frames;
    void* m_object = nullptr;
    void* m_handler = nullptr;
    void* m_gameObject = nullptr;
};
std::vector<Frame> LookBodyWalk::s_frames;

struct LookWalkCase {
    const char* name;
    Hook hook;
    LookFrame gameFrame;
};

void PrintTo(const LookWalkCase& c, std::ostream* out) { *out << c.name; }

class StackWalk : public ::testing::TestWithParam<LookWalkCase> {
protected:
    void SetUp() override
    {
        sim::PlaceLookRoutineFrame(GetParam().gameFrame);
        const char* ini = GetParam().hook == Hook::CallSite ? "" : "[Settings]\r\nbLegacyHook=0\r\n";
        ASSERT_EQ(session.Start(ini), "");
    }

    sim::Session session;
};

// The exception handler the unwinder would hand exception dispatch for
// `frame`.
void* HandlerFor(const Frame& frame)
{
    DWORD64 imageBase = 0;
    const std::uintptr_t rip = frame.rip;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(rip, &imageBase, nullptr);
    if (function == nullptr) {
        return nullptr;
    }
    CONTEXT context{};
    context.Rip = rip;
    context.Rsp = frame.rsp;
    const sim::NonVolatileRegisters& r = frame.registers.gpr;
    context.Rbx = r.rbx;
    context.Rbp = r.rbp;
    context.Rsi = r.rsi;
    context.Rdi = r.rdi;
    context.R12 = r.r12;
    context.R13 = r.r13;
    context.R14 = r.r14;
    context.R15 = r.r15;
    void* handlerData = nullptr;
    DWORD64 establisherFrame = 0;
    return reinterpret_cast<void*>(RtlVirtualUnwind(UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER, imageBase, rip, function,
                                                    &context, &handlerData, &establisherFrame, nullptr));
}

// body -> stub -> the game routine right behind its store -> its caller,
// with every register the caller held, and on to the launcher; the routine's
// frame names the handler of its unwind data when `routineHasHandler`.
void ExpectWalkFromInsideTheLookBody(HMODULE calveth, bool routineHasHandler)
{
    const std::uintptr_t stub = LookStub();
    sim::RegisterSnapshot snapshot{};
    std::vector<Frame> frames;
    {
        LookBodyWalk walk;
        sim::RunLookFlagStore(1, &snapshot);
        frames = walk.frames();
    }
    ASSERT_GE(frames.size(), 4u) << "the body's write never stopped, or the walk ended early";

    EXPECT_TRUE(InModule(frames[0].rip, calveth)) << "the walk starts in the look body";
    // The stub's frame: the body's return address, the body called with a
    // 16-byte aligned stack and its 32-byte home area below the game's.
    EXPECT_EQ(frames[1].rip, stub + jumpblocks::kLookStubReturn) << "the body returns into the stub";
    EXPECT_EQ(frames[1].rsp % 16, 0u) << "the body was entered with a misaligned stack";
    EXPECT_LE(frames[1].rsp + 0x20, snapshot.rspBeforeSite - 8) << "no home area below the game's stack";
    ExpectLookRoutineAtResume(frames[2], snapshot, "from the body");
    ExpectLookCaller(frames[3], snapshot, "from the body");
    ExpectWalkReachesTheLauncher(frames);

    EXPECT_EQ(HandlerFor(frames[1]), nullptr) << "the stub's frame names a handler";
    EXPECT_EQ(HandlerFor(frames[2]), routineHasHandler ? sim::AtOffset(sim::gameroutine::kLookHandler) : nullptr)
        << "the game routine's own frame keeps its handler";
    // And the store itself gave everything back.
    EXPECT_EQ(snapshot.afterSite, sim::LookRoutineRegistersAtSite(snapshot.rspBeforeSite).gpr);
    EXPECT_EQ(snapshot.rspAfterSite, snapshot.rspBeforeSite);
    EXPECT_EQ(snapshot.callerAfterReturn, sim::LookCallerRegisters());
}

TEST_P(StackWalk, FromInsideTheLookBodyThroughTheStubAndTheGamesRoutineToItsCaller)
{
    ExpectWalkFromInsideTheLookBody(session.host().Module(), GetParam().gameFrame == LookFrame::ChainedWithHandler);
}

// --- A fault in the look body ---------------------------------------------------------------

// The look body's write faults (the look-control object lies on a page no
// one may touch); exception dispatch must walk from the body through the
// stub and the game's routine to the handler of the routine's caller, which
// unwinds every frame below it and resumes the caller behind its call with
// every register it held. A function entry the system cannot read right
// (one whose unwind data reads as an indirect entry) makes dispatch repeat
// the same frame for ever: the store runs on a thread of its own, and the
// case fails when it has not come back within kDispatchLimit.
constexpr DWORD kDispatchLimit = 30000;

struct FaultingStore {
    sim::RegisterSnapshot snapshot;
    std::uint64_t result;
};

DWORD WINAPI RunFaultingStore(void* parameter)
{
    auto* store = static_cast<FaultingStore*>(parameter);
    store->result = sim::RunLookFlagStore(1, &store->snapshot);
    return 0;
}

void ExpectFaultInTheLookBodyHandledByTheCaller()
{
    void* untouchable = VirtualAlloc(nullptr, 0x1000, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(untouchable, nullptr);
    void* const gameObject = sim::Global<void*>(sim::gameoffset::kLookControl);
    sim::Global<void*>(sim::gameoffset::kLookControl) = untouchable;
    sim::CatchOneAccessViolationInLookCaller();

    FaultingStore store{};
    HANDLE thread = CreateThread(nullptr, 0, &RunFaultingStore, &store, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const DWORD waited = WaitForSingleObject(thread, kDispatchLimit);
    if (waited != WAIT_OBJECT_0) {
        TerminateThread(thread, 1);
    }
    CloseHandle(thread);
    sim::Global<void*>(sim::gameoffset::kLookControl) = gameObject;
    VirtualFree(untouchable, 0, MEM_RELEASE);

    ASSERT_EQ(waited, WAIT_OBJECT_0) << "exception dispatch from the look body did not end within "
                                     << kDispatchLimit / 1000 << " s";
    EXPECT_EQ(store.result, sim::kLookFaultCaught) << "the caller's handler did not take the fault";
    EXPECT_EQ(sim::CaughtAccessViolationAddress(),
              reinterpret_cast<std::uintptr_t>(untouchable) + sim::gamefield::kLookFlag)
        << "the fault taken is not the body's write";
    EXPECT_EQ(store.snapshot.callerAfterReturn, sim::LookCallerRegisters())
        << "the caller resumed without its registers";
}

TEST_P(StackWalk, AFaultInTheLookBodyIsHandledByTheCallersHandlerWithEveryRegister)
{
    ExpectFaultInTheLookBodyHandledByTheCaller();
}

// --- Instruction by instruction -----------------------------------------------------------

// Steps through the look routine from its first instruction to its return
// (a guard page on the routine's code stops it at its entry, the trap flag
// does the rest) and walks from the patched site, from every instruction of
// the stub, and from the instruction behind the store: each walk must reach
// the routine's caller with every register it held.
class SteppedLookWalks {
public:
    SteppedLookWalks(std::uintptr_t stub, const sim::RegisterSnapshot& snapshot)
    {
        s_stub = stub;
        s_snapshot = &snapshot;
        s_failures.clear();
        s_walkedStubOffsets.clear();
        s_walkedSite = s_walkedResume = false;
        m_handler = AddVectoredExceptionHandler(1, &SteppedLookWalks::OnException);
        m_page = reinterpret_cast<void*>(sim::ImageBase() + (sim::gameroutine::kLook & ~std::uintptr_t{0xFFF}));
        VirtualProtect(m_page, 0x1000, PAGE_EXECUTE_READ | PAGE_GUARD, &m_protection);
    }
    ~SteppedLookWalks()
    {
        DWORD ignored = 0;
        VirtualProtect(m_page, 0x1000, m_protection, &ignored);
        RemoveVectoredExceptionHandler(m_handler);
    }
    SteppedLookWalks(const SteppedLookWalks&) = delete;
    SteppedLookWalks& operator=(const SteppedLookWalks&) = delete;

    static const std::vector<std::string>& failures() { return s_failures; }
    static const std::vector<std::uintptr_t>& walkedStubOffsets() { return s_walkedStubOffsets; }
    static bool walkedSite() { return s_walkedSite; }
    static bool walkedResume() { return s_walkedResume; }

private:
    static constexpr DWORD kTrapFlag = 0x100;

    static LONG CALLBACK OnException(EXCEPTION_POINTERS* exception)
    {
        const DWORD code = exception->ExceptionRecord->ExceptionCode;
        if (code != STATUS_GUARD_PAGE_VIOLATION && code != STATUS_SINGLE_STEP) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        CONTEXT& context = *exception->ContextRecord;
        if (context.Rip == sim::LookCallerReturnAddress()) {
            context.EFlags &= ~kTrapFlag;  // back in the caller: done
            return EXCEPTION_CONTINUE_EXECUTION;
        }
        WalkIfWatched(context);
        context.EFlags |= kTrapFlag;
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    static void WalkIfWatched(const CONTEXT& context)
    {
        const std::uintptr_t rip = context.Rip;
        const bool inStub = rip >= s_stub && rip < s_stub + jumpblocks::kLookStubCodeEnd;
        if (!inStub && rip != LookSite() && rip != LookResume()) {
            return;
        }
        std::ostringstream where;
        where << (inStub ? "stub+" : rip == LookSite() ? "the site" : "behind the store");
        if (inStub) {
            where << std::hex << rip - s_stub;
            s_walkedStubOffsets.push_back(rip - s_stub);
        }
        s_walkedSite = s_walkedSite || rip == LookSite();
        s_walkedResume = s_walkedResume || rip == LookResume();
        const std::vector<Frame> frames = WalkFrom(context);
        // From the stub the routine's own frame comes next, right behind its
        // store; from the routine itself, the caller.
        std::size_t caller = 1;
        if (inStub) {
            const std::size_t routine = 1;
            if (frames.size() <= routine || frames[routine].rip != LookResume() ||
                frames[routine].rsp != s_snapshot->rspBeforeSite ||
                frames[routine].registers != sim::LookRoutineRegistersAtSite(s_snapshot->rspBeforeSite)) {
                std::ostringstream failure;
                failure << where.str() << ": the game routine's frame is not the next one (frames at" << std::hex;
                for (const Frame& frame : frames) failure << " " << frame.rip << "/" << frame.rsp;
                failure << ", site rsp " << s_snapshot->rspBeforeSite << ")";
                s_failures.push_back(failure.str());
            }
            caller = routine + 1;
        }
        if (frames.size() <= caller || frames[caller].rip != sim::LookCallerReturnAddress() ||
            frames[caller].rsp != s_snapshot->callerRsp ||
            frames[caller].registers != sim::LookCallerRegisters()) {
            std::ostringstream failure;
            failure << where.str() << ": the caller's frame is wrong";
            if (frames.size() > caller) {
                failure << " (rip " << std::hex << frames[caller].rip << ", rsp " << frames[caller].rsp << ", "
                        << frames[caller].registers << ")";
            }
            s_failures.push_back(failure.str());
        }
    }

    static std::uintptr_t s_stub;
    static const sim::RegisterSnapshot* s_snapshot;
    static std::vector<std::string> s_failures;
    static std::vector<std::uintptr_t> s_walkedStubOffsets;
    static bool s_walkedSite;
    static bool s_walkedResume;
    void* m_handler = nullptr;
    void* m_page = nullptr;
    DWORD m_protection = 0;
};
std::uintptr_t SteppedLookWalks::s_stub = 0;
const sim::RegisterSnapshot* SteppedLookWalks::s_snapshot = nullptr;
std::vector<std::string> SteppedLookWalks::s_failures;
std::vector<std::uintptr_t> SteppedLookWalks::s_walkedStubOffsets;
bool SteppedLookWalks::s_walkedSite = false;
bool SteppedLookWalks::s_walkedResume = false;

void ExpectSteppedWalksFromTheSiteTheStubAndBehindTheStore()
{
    const std::uintptr_t stub = LookStub();
    sim::RegisterSnapshot snapshot{};
    {
        SteppedLookWalks walks(stub, snapshot);
        EXPECT_EQ(sim::RunLookFlagStore(1, &snapshot) & 0xFF, 0u) << "the look flag is held at 0";
    }
    EXPECT_TRUE(SteppedLookWalks::walkedSite()) << "never stepped onto the site";
    EXPECT_TRUE(SteppedLookWalks::walkedResume()) << "never stepped behind the store";
    EXPECT_EQ(SteppedLookWalks::walkedStubOffsets(), jumpblocks::LookStubInstructions());
    EXPECT_EQ(SteppedLookWalks::failures(), std::vector<std::string>{});
}

TEST_P(StackWalk, FromTheSiteEveryInstructionOfTheStubAndBehindTheStore)
{
    ExpectSteppedWalksFromTheSiteTheStubAndBehindTheStore();
}

// --- From inside the game's camera update -----------------------------------------------

std::vector<Frame> calleeWalk;
const sim::RegisterSnapshot* routineSnapshot = nullptr;
Frame routineCaller{};

// Takes the place of the game's camera update behind its entry point: walks
// from its own context, then answers as the game's function does.
std::uintptr_t WalkingCameraUpdate(void* first, std::uint8_t flag)
{
    CONTEXT context{};
    RtlCaptureContext(&context);
    calleeWalk = WalkFrom(context);
    routineCaller = CallerOfRoutine(*routineSnapshot);
    return sim::CameraUpdateCalleeResult(first, flag);
}

// The camera-move stub and the jump entry only jump, so the walk from the
// game's camera update needs no data of Calveth's to get back to the call
// site: whatever lies between (Calveth's body, if it kept a frame) is code
// with unwind data of its own.
void ExpectWalkFromInsideTheCameraUpdate()
{
    sim::PlaceFunction(sim::gameoffset::kCameraUpdateCallee, reinterpret_cast<const void*>(&WalkingCameraUpdate));
    sim::RegisterSnapshot snapshot{};
    routineSnapshot = &snapshot;

    sim::RunCameraUpdate(0x1234, &snapshot);

    const std::uintptr_t resume = sim::ImageBase() + sim::gameoffset::kCameraUpdateCallSiteResume;
    std::size_t atSite = 0;
    while (atSite < calleeWalk.size() && calleeWalk[atSite].rip != resume) {
        ++atSite;
    }
    ASSERT_LT(atSite + 1, calleeWalk.size()) << "the walk never came back to the call site";
    EXPECT_EQ(calleeWalk[atSite].rsp, snapshot.rspBeforeSite);
    EXPECT_EQ(calleeWalk[atSite + 1].rip, routineCaller.rip);
    EXPECT_EQ(calleeWalk[atSite + 1].rsp, routineCaller.rsp);
    ExpectWalkReachesTheLauncher(calleeWalk);
}

TEST(StackWalkCallSite, FromInsideTheCameraUpdateToTheRoutineOfTheCallAndOn)
{
    sim::Session session;
    ASSERT_EQ(session.Start(""), "");
    ExpectWalkFromInsideTheCameraUpdate();
}

// --- Every return to where its call came from --------------------------------------------

// What Calveth generated on the look path: the patched site and the stub.
std::vector<shadowstack::Piece> LookPieces()
{
    const std::uintptr_t stub = LookStub();
    return {{"the look-flag site", LookSite(), LookSite() + sim::sitelength::kLookFlagStore},
            {"the look stub", stub, stub + jumpblocks::kLookStubCodeEnd}};
}

// A look-flag store, stepped from the look routine's entry to its return.
void ExpectLookStoreReturnsWhereItsCallsCameFrom()
{
    const std::vector<shadowstack::Piece> pieces = LookPieces();
    std::uint64_t result = 1;
    sim::RegisterSnapshot snapshot{};
    const shadowstack::Report report = shadowstack::StepRoutine(
        sim::gameroutine::kLook, pieces, [&] { result = sim::RunLookFlagStore(1, &snapshot); });
    EXPECT_EQ(result & 0xFF, 0u) << "the look flag is held at 0";
    shadowstack::ExpectEveryReturnToItsCall(report, pieces);
}

// The game's camera update as a function that calls nothing, so that the
// steps stay out of system code.
std::uintptr_t PlainCameraUpdate(void* first, std::uint8_t flag)
{
    return sim::CameraUpdateCalleeResult(first, flag);
}

// A camera update through the call site, stepped from the camera-update
// routine's entry to its return: the call, the jump entry, the camera-move
// stub, the body and the game's update it tail-calls.
void ExpectCameraUpdateReturnsWhereItsCallsCameFrom()
{
    const std::uintptr_t site = sim::ImageBase() + sim::gameoffset::kCameraUpdateCallSite;
    const std::uintptr_t entry = jumpblocks::Call5Target(site);
    ASSERT_NE(entry, 0u) << "no call at the call site";
    const std::uintptr_t stub = jumpblocks::JumpEntryTarget(entry);
    const std::vector<shadowstack::Piece> pieces = {
        {"the camera update call site", site, site + sim::sitelength::kCameraUpdateCall},
        {"the jump entry", entry, entry + jumpblocks::kJumpEntrySize},
        {"the camera-move stub", stub, stub + jumpblocks::kCameraMoveStubBody}};
    sim::PlaceFunction(sim::gameoffset::kCameraUpdateCallee, reinterpret_cast<const void*>(&PlainCameraUpdate));
    const std::uint64_t first = 0x5EED00001234ull;
    std::uint64_t result = 0;
    sim::RegisterSnapshot snapshot{};
    const shadowstack::Report report = shadowstack::StepRoutine(
        sim::gameroutine::kCameraUpdate, pieces, [&] { result = sim::RunCameraUpdate(first, &snapshot); });
    EXPECT_EQ(result, sim::CameraUpdateCalleeResult(reinterpret_cast<const void*>(first), 0));
    shadowstack::ExpectEveryReturnToItsCall(report, pieces);
}

TEST(ShadowStack, CallSiteVariant_EveryReturnOfTheCameraUpdateAndTheLookStoreGoesWhereItsCallCameFrom)
{
    sim::Session session;
    ASSERT_EQ(session.Start(""), "");
    ExpectCameraUpdateReturnsWhereItsCallsCameFrom();
    ExpectLookStoreReturnsWhereItsCallsCameFrom();
}

TEST(ShadowStack, TableSlotVariant_EveryReturnOfTheLookStoreGoesWhereItsCallCameFrom)
{
    sim::Session session;
    ASSERT_EQ(session.Start("[Settings]\r\nbLegacyHook=0\r\n"), "");
    ExpectLookStoreReturnsWhereItsCallsCameFrom();
}

// --- Wherever the code buffer puts the stubs ------------------------------------------------

// The code buffer hands out its pieces with no alignment, so where a stub
// starts depends on what was taken before it (the camera-move stub's length,
// with bLegacyHook). To put the stubs at every start offset mod 16, the test
// advances the code buffer between Query and Load as if earlier pieces had
// taken `bytes`: it finds the buffer's record in Calveth's data (the block's
// start, its 64 KB, nothing used yet, no allocation open: exactly one such
// record) and sets what it has used.
void AdvanceCodeBuffer(HMODULE calveth, std::uintptr_t block, std::uint64_t bytes)
{
    const auto base = reinterpret_cast<std::uintptr_t>(calveth);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    const std::uintptr_t end = base + nt->OptionalHeader.SizeOfImage;
    const std::uint64_t record[4] = {block, jumpblocks::kBlockSize, 0, 0};
    std::vector<std::uint64_t*> found;
    for (std::uintptr_t at = base; at < end;) {
        MEMORY_BASIC_INFORMATION region{};
        ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region), 0u);
        const std::uintptr_t regionEnd =
            std::min<std::uintptr_t>(end, reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize);
        if (region.State == MEM_COMMIT && (region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY)) != 0) {
            for (std::uintptr_t p = (at + 7) & ~std::uintptr_t{7}; p + sizeof record <= regionEnd; p += 8) {
                if (std::memcmp(reinterpret_cast<const void*>(p), record, sizeof record) == 0) {
                    found.push_back(reinterpret_cast<std::uint64_t*>(p));
                }
            }
        }
        at = regionEnd;
    }
    ASSERT_EQ(found.size(), 1u) << "the code buffer's record in Calveth's data";
    found[0][2] = bytes;
}

struct LayoutCase {
    Hook hook;
    std::uint64_t advance;  // bytes of the code buffer taken before Load
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << (c.hook == Hook::CallSite ? "CallSite" : "TableSlot") << c.advance;
}

class StubLayout : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override
    {
        sim::Host& host = session.host();
        if (GetParam().hook == Hook::TableSlot) host.WriteIni("[Settings]\r\nbLegacyHook=0\r\n");
        ASSERT_TRUE(host.Load());
        ASSERT_TRUE(host.Query());
        AdvanceCodeBuffer(host.Module(), jumpblocks::Below(kCodeBufferBelowImage), GetParam().advance);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(host.LoadPlugin());
    }

    static constexpr std::uintptr_t kCodeBufferBelowImage = 0x20000;
    sim::Session session;
};

// Whatever offset the look stub starts at, its function entry is one the
// system reads as such: the walks from the body and from every instruction
// hold, every return goes where its call came from, and a fault in the body
// reaches the caller's handler (in time: a walk that repeats a frame would
// never end).
TEST_P(StubLayout, WalksReturnsAndAFaultInTheBodyHoldWhereverTheStubsLie)
{
    const LayoutCase& c = GetParam();
    const std::uintptr_t lookOffset = c.advance + (c.hook == Hook::CallSite ? jumpblocks::kCameraMoveStubSize : 0);
    ASSERT_EQ(LookStub(), jumpblocks::Below(kCodeBufferBelowImage) + lookOffset);
    jumpblocks::ExpectLookStubUnwindData(LookStub());

    ExpectWalkFromInsideTheLookBody(session.host().Module(), false);
    ExpectSteppedWalksFromTheSiteTheStubAndBehindTheStore();
    ExpectLookStoreReturnsWhereItsCallsCameFrom();
    if (c.hook == Hook::CallSite) {
        ExpectWalkFromInsideTheCameraUpdate();
        ExpectCameraUpdateReturnsWhereItsCallsCameFrom();
    }
    ExpectFaultInTheLookBodyHandledByTheCaller();
}

std::vector<LayoutCase> EveryStartOffsetMod16()
{
    std::vector<LayoutCase> cases;
    for (Hook hook : {Hook::CallSite, Hook::TableSlot}) {
        for (std::uint64_t advance = 0; advance < 16; ++advance) cases.push_back(LayoutCase{hook, advance});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Advanced, StubLayout, ::testing::ValuesIn(EveryStartOffsetMod16()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// --- When the game's unwind data is damaged ----------------------------------------------

// Calveth describes its stub without reading the game's unwind data, so
// damage there (a walk that reaches the routine stops there, as it would
// without Calveth) costs Calveth nothing: it starts as ever, the stub is
// described, and the look flag is held.
struct DamagedDataCase {
    const char* name;
    void (*damage)();
};

// One piece of unwind data with no codes, chained to the function entry
// {the look routine, `unwindData`}, at `at`; 16 bytes.
void PlaceChainedPiece(std::uintptr_t at, std::uint32_t unwindData)
{
    const std::uint32_t piece[4] = {0x01u | UNW_FLAG_CHAININFO << 3, static_cast<std::uint32_t>(sim::gameroutine::kLook),
                                    static_cast<std::uint32_t>(sim::gameroutine::kLook + sim::gameroutine::kLookLength),
                                    unwindData};
    sim::PlaceCode(at, piece, sizeof piece);
}

// Room above every game offset for the pieces of a long chain.
constexpr std::uintptr_t kLongChainRoom = 0x2FC3000;
constexpr std::uint32_t kSystemsLongestChain = 32;

const DamagedDataCase kDamagedDataCases[] = {
    {"UnknownVersion",
     [] {
         const unsigned char unknownVersion = 7;
         sim::PlaceCode(sim::gameroutine::kLookUnwindData, &unknownVersion, 1);
     }},
    {"ChainLoopsOnItself",
     [] { PlaceChainedPiece(sim::gameroutine::kLookUnwindData, sim::gameroutine::kLookUnwindData); }},
    {"ChainLoopsThroughAnIndirectEntry",
     [] {
         // The link is an indirect entry naming itself.
         const std::uintptr_t link = sim::gameroutine::kLookUnwindData + 4;
         PlaceChainedPiece(sim::gameroutine::kLookUnwindData, static_cast<std::uint32_t>(link | 1));
     }},
    {"ChainLinkOutsideTheImage", [] { PlaceChainedPiece(sim::gameroutine::kLookUnwindData, 0xFFFFFF00u); }},
    {"ChainOf33Pieces",
     [] {
         PlaceChainedPiece(sim::gameroutine::kLookUnwindData, kLongChainRoom);
         for (std::uint32_t piece = 1; piece < kSystemsLongestChain; ++piece) {
             PlaceChainedPiece(kLongChainRoom + 16 * (piece - 1), static_cast<std::uint32_t>(kLongChainRoom + 16 * piece));
         }
         const std::uint32_t last = 0x01;
         sim::PlaceCode(kLongChainRoom + 16 * (kSystemsLongestChain - 1), &last, sizeof last);
     }},
};

void PrintTo(const DamagedDataCase& c, std::ostream* out) { *out << c.name; }

class FaultMatrixGameUnwindData : public ::testing::TestWithParam<DamagedDataCase> {};

TEST_P(FaultMatrixGameUnwindData, DamagedGameUnwindData_CalvethStartsAsEverAndHoldsTheLookFlag)
{
    sim::Session session;
    sim::Host& host = session.host();
    ASSERT_TRUE(host.Load());
    GetParam().damage();
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    EXPECT_EQ(sim::ReadLogLines(), sim::HealthyStartLog());
    sim::RegisterSnapshot snapshot{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &snapshot) & 0xFF, 0u) << "the look flag is held at 0";
    EXPECT_EQ(snapshot.afterSite, sim::LoadedRegisters());
    EXPECT_EQ(snapshot.callerAfterReturn, sim::LookCallerRegisters());
    DWORD64 base = 0;
    const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(LookStub() + jumpblocks::kLookStubReturn, &base, nullptr);
    ASSERT_NE(entry, nullptr) << "the stub is not described";
    EXPECT_EQ(base + entry->BeginAddress, LookStub());
}

INSTANTIATE_TEST_SUITE_P(Code, FaultMatrixGameUnwindData, ::testing::ValuesIn(kDamagedDataCases),
                         [](const ::testing::TestParamInfo<DamagedDataCase>& info) {
                             return std::string(info.param.name);
                         });

// --- When the look stub cannot be described --------------------------------------------

BOOLEAN WINAPI RefusedFunctionTable(PRUNTIME_FUNCTION, DWORD, DWORD64) { return FALSE; }

// The hooks work as ever; one line says that a walk stops at the stub.
TEST(FaultMatrixUnwindData, SystemRefusesTheFunctionTable_HooksWorkAndOneLineSaysAWalkStopsThere)
{
    sim::Session session;
    sim::Host& host = session.host();
    ASSERT_TRUE(host.Load());
    ASSERT_NE(sim::RedirectImport(host.Module(), "KERNEL32.dll", "RtlAddFunctionTable",
                                  reinterpret_cast<const void*>(&RefusedFunctionTable)),
              nullptr);
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    std::vector<std::string> log = sim::HealthyStartLog();
    log.insert(log.begin() + 2, "couldn't describe the look stub to the system unwinder: the system refused its "
                                "function table; a stack walk stops there");
    EXPECT_EQ(sim::ReadLogLines(), log);
    sim::RegisterSnapshot snapshot{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &snapshot) & 0xFF, 0u) << "the look flag is held at 0 all the same";
    EXPECT_EQ(snapshot.afterSite, sim::LoadedRegisters());
    DWORD64 base = 0;
    EXPECT_EQ(RtlLookupFunctionEntry(LookStub() + jumpblocks::kLookStubReturn, &base, nullptr), nullptr);
}

const LookWalkCase kLookWalkCases[] = {
    {"Pushes", Hook::CallSite, LookFrame::Pushes},
    {"PushesTableSlot", Hook::TableSlot, LookFrame::Pushes},
    {"ChainedWithAHandler", Hook::CallSite, LookFrame::ChainedWithHandler},
    {"Moves", Hook::CallSite, LookFrame::Moves},
    {"FramePointer", Hook::CallSite, LookFrame::FramePointer},
    {"Leaf", Hook::CallSite, LookFrame::Leaf},
};

INSTANTIATE_TEST_SUITE_P(Hooks, StackWalk, ::testing::ValuesIn(kLookWalkCases),
                         [](const ::testing::TestParamInfo<LookWalkCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

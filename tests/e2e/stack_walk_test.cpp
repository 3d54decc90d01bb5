// Stack walks through Calveth's hooks, made the way exception dispatch and
// crash-logging plugins make them: from a thread context, frame by frame
// with the system unwinder (RtlLookupFunctionEntry, RtlVirtualUnwind), a
// frame without a function entry taken as a leaf. A walk that starts inside
// a hook body must get through whatever Calveth put between the game and the
// body, and on to the game's routine and its caller with the right RSP.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "simgame/sim_image.h"
#include "simgame/sim_imports.h"
#include "simgame/sim_session.h"

namespace {

using sim::Hook;

struct Frame {
    std::uintptr_t rip;
    std::uintptr_t rsp;
};

constexpr std::size_t kDeepestWalk = 64;

bool OnThisStack(std::uintptr_t address)
{
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return address >= low && address < high;
}

// Walks up from `context` until the unwinder runs off the stack or returns
// to nowhere.
std::vector<Frame> WalkFrom(CONTEXT context)
{
    std::vector<Frame> frames{{context.Rip, context.Rsp}};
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
        frames.push_back(Frame{context.Rip, context.Rsp});
    }
    return frames;
}

std::uintptr_t ReadAddress(std::uintptr_t at)
{
    std::uintptr_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
    return value;
}

// The look stub the look-flag site's FF 25 jump leads to.
std::uintptr_t LookStub()
{
    const std::uintptr_t site = sim::ImageBase() + sim::gameoffset::kLookFlagSite;
    std::int32_t displacement = 0;
    std::memcpy(&displacement, reinterpret_cast<const void*>(site + 2), sizeof displacement);
    return ReadAddress(site + sim::sitelength::kLookFlagStore + displacement);
}

bool InModule(std::uintptr_t address, HMODULE module)
{
    return sim::ModuleContaining(reinterpret_cast<const void*>(address)) == module;
}

// Where a routine called from the simulation returns to, and the caller's
// RSP then, from the RSP the routine recorded at its site. Read while the
// routine runs: once it has returned, its caller's calls reuse the stack.
Frame CallerOfRoutine(const sim::RegisterSnapshot& snapshot)
{
    const std::uintptr_t entryRsp = snapshot.rspBeforeSite + sim::kRoutineFrameBytes;
    return Frame{ReadAddress(entryRsp), entryRsp + 8};
}

// The walk reached the launcher's main: every frame on the way was walked
// through, none taken for another.
void ExpectWalkReachesTheLauncher(const std::vector<Frame>& frames)
{
    const HMODULE launcher = GetModuleHandleA(nullptr);
    bool reached = false;
    for (const Frame& frame : frames) {
        reached = reached || InModule(frame.rip, launcher);
    }
    EXPECT_TRUE(reached) << "the walk ended after " << frames.size() << " frames without reaching the launcher";
}

// --- From inside the look body ----------------------------------------------------------

// The look body writes the look flag of the object the game's global names;
// a guard page under a copy of that object stops the body right at its write,
// and the walk starts from that context, as a crash logger's would.
class LookBodyWalk {
public:
    // `snapshot` is the one the look routine is run with.
    explicit LookBodyWalk(const sim::RegisterSnapshot& snapshot)
    {
        s_snapshot = &snapshot;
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
        s_snapshot = nullptr;
    }
    LookBodyWalk(const LookBodyWalk&) = delete;
    LookBodyWalk& operator=(const LookBodyWalk&) = delete;

    const std::vector<Frame>& frames() const { return s_frames; }
    Frame routineCaller() const { return s_routineCaller; }

private:
    static LONG CALLBACK OnException(EXCEPTION_POINTERS* exception)
    {
        if (exception->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || !s_frames.empty()) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        s_frames = WalkFrom(*exception->ContextRecord);
        s_routineCaller = CallerOfRoutine(*s_snapshot);
        return EXCEPTION_CONTINUE_EXECUTION;  // the guard is gone: the write goes through
    }

    static std::vector<Frame> s_frames;
    static Frame s_routineCaller;
    static const sim::RegisterSnapshot* s_snapshot;
    void* m_object = nullptr;
    void* m_handler = nullptr;
    void* m_gameObject = nullptr;
};
std::vector<Frame> LookBodyWalk::s_frames;
Frame LookBodyWalk::s_routineCaller;
const sim::RegisterSnapshot* LookBodyWalk::s_snapshot = nullptr;

struct LookWalkCase {
    const char* name;
    Hook hook;
    sim::LookUnwindShape gameUnwindData;
};

void PrintTo(const LookWalkCase& c, std::ostream* out) { *out << c.name; }

class StackWalk : public ::testing::TestWithParam<LookWalkCase> {
protected:
    void SetUp() override
    {
        sim::PlaceLookRoutineUnwindData(GetParam().gameUnwindData);
        const char* ini = GetParam().hook == Hook::CallSite ? "" : "[Settings]\r\nbLegacyHook=0\r\n";
        ASSERT_EQ(session.Start(ini), "");
    }

    sim::Session session;
};

// The exception handler the unwinder would hand exception dispatch for the
// frame at `rip`: none for the stub's frame, whatever the game routine's
// unwind data names (the game's handler is for the game's own frame).
void* HandlerFor(std::uintptr_t rip, std::uintptr_t rsp)
{
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(rip, &imageBase, nullptr);
    if (function == nullptr) {
        return nullptr;
    }
    CONTEXT context{};
    context.Rip = rip;
    context.Rsp = rsp;
    void* handlerData = nullptr;
    DWORD64 establisherFrame = 0;
    return reinterpret_cast<void*>(RtlVirtualUnwind(UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER, imageBase, rip, function,
                                                    &context, &handlerData, &establisherFrame, nullptr));
}

TEST_P(StackWalk, FromInsideTheLookBodyThroughTheStubToTheGamesRoutineAndOn)
{
    const std::uintptr_t stub = LookStub();
    sim::RegisterSnapshot snapshot{};
    std::vector<Frame> frames;
    Frame caller{};
    {
        LookBodyWalk walk(snapshot);
        sim::RunLookFlagStore(1, &snapshot);
        frames = walk.frames();
        caller = walk.routineCaller();
    }
    ASSERT_GE(frames.size(), 3u) << "the body's write never stopped, or the walk ended at once";

    EXPECT_TRUE(InModule(frames[0].rip, session.host().Module())) << "the walk starts in the look body";
    // The stub's frame: the body's return address inside the stub, RSP its
    // home area below the game's RSP at the site.
    EXPECT_EQ(frames[1].rip - stub, 12u) << "the body returns into the stub";
    EXPECT_EQ(frames[1].rsp, snapshot.rspBeforeSite - 0x20);
    // Through the stub the unwinder applies the game routine's own unwind
    // data and arrives at the routine's caller.
    EXPECT_EQ(frames[2].rip, caller.rip) << "the frame beyond the stub is the game routine's caller";
    EXPECT_EQ(frames[2].rsp, caller.rsp);
    ExpectWalkReachesTheLauncher(frames);

    EXPECT_EQ(HandlerFor(frames[1].rip, frames[1].rsp), nullptr) << "the stub's frame names a handler";
    if (GetParam().gameUnwindData == sim::LookUnwindShape::ChainedWithHandler) {
        const std::uintptr_t site = sim::ImageBase() + sim::gameoffset::kLookFlagSite;
        EXPECT_EQ(HandlerFor(site, snapshot.rspBeforeSite), sim::AtOffset(sim::gameroutine::kLookHandler))
            << "the game routine's own frame keeps its handler";
    }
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
TEST(StackWalkCallSite, FromInsideTheCameraUpdateToTheRoutineOfTheCallAndOn)
{
    sim::Session session;
    ASSERT_EQ(session.Start(""), "");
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

// --- When the look stub cannot be described --------------------------------------------

// The hooks work as ever; one line says that a walk stops at the stub.
struct UndescribedCase {
    const char* name;
    const char* reason;
    void (*arrange)(sim::Host& host);  // after the library is mapped, before Query
};

BOOLEAN WINAPI RefusedFunctionTable(PRUNTIME_FUNCTION, DWORD, DWORD64) { return FALSE; }

const UndescribedCase kUndescribedCases[] = {
    {"GameRoutinesUnwindDataOfAnUnknownVersion", "the game function's unwind data is not readable",
     [](sim::Host&) {
         const unsigned char unknownVersion = 7;
         sim::PlaceCode(sim::gameroutine::kLookUnwindData, &unknownVersion, 1);
     }},
    {"SystemRefusesTheFunctionTable", "the system refused its function table",
     [](sim::Host& host) {
         EXPECT_NE(sim::RedirectImport(host.Module(), "KERNEL32.dll", "RtlAddFunctionTable",
                                       reinterpret_cast<const void*>(&RefusedFunctionTable)),
                   nullptr);
     }},
};

void PrintTo(const UndescribedCase& c, std::ostream* out) { *out << c.name; }

class FaultMatrixUnwindData : public ::testing::TestWithParam<UndescribedCase> {};

TEST_P(FaultMatrixUnwindData, LookStubNotDescribed_HooksWorkAndOneLineSaysAWalkStopsThere)
{
    sim::Session session;
    sim::Host& host = session.host();
    ASSERT_TRUE(host.Load());
    GetParam().arrange(host);
    ASSERT_TRUE(host.Query());
    ASSERT_TRUE(host.LoadPlugin());

    std::vector<std::string> log = sim::HealthyStartLog();
    log.insert(log.begin() + 2, std::string("couldn't describe the look stub to the system unwinder: ") +
                                    GetParam().reason + "; a stack walk stops there");
    EXPECT_EQ(sim::ReadLogLines(), log);
    sim::RegisterSnapshot snapshot{};
    EXPECT_EQ(sim::RunLookFlagStore(1, &snapshot) & 0xFF, 0u) << "the look flag is held at 0 all the same";
    EXPECT_EQ(snapshot.afterSite, sim::LoadedRegisters());
    DWORD64 base = 0;
    EXPECT_EQ(RtlLookupFunctionEntry(LookStub() + 12, &base, nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Code, FaultMatrixUnwindData, ::testing::ValuesIn(kUndescribedCases),
                         [](const ::testing::TestParamInfo<UndescribedCase>& info) {
                             return std::string(info.param.name);
                         });

const LookWalkCase kLookWalkCases[] = {
    {"CallSite", Hook::CallSite, sim::LookUnwindShape::Plain},
    {"TableSlot", Hook::TableSlot, sim::LookUnwindShape::Plain},
    {"GameDataChainedWithAHandler", Hook::CallSite, sim::LookUnwindShape::ChainedWithHandler},
};

INSTANTIATE_TEST_SUITE_P(Hooks, StackWalk, ::testing::ValuesIn(kLookWalkCases),
                         [](const ::testing::TestParamInfo<LookWalkCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

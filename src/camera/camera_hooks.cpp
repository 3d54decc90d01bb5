#include "camera/camera_hooks.h"

#include <algorithm>

#include "camera/camera_turn_step.h"
#include "camera/dialogue_camera_state.h"
#include "camera/fov_blend.h"
#include "camera/frame_pace.h"
#include "camera/motion_easing.h"
#include "common/monotonic_clock.h"
#include "host/game_functions.h"
#include "host/game_objects.h"
#include "settings/settings.h"

namespace {

// Set once at load, before the call site is patched.
std::uintptr_t cameraUpdateTarget = 0;

// Per camera-state table: the hook another plugin had put into slot 3 before
// this one, called in turn for every call through that table; 0 where the
// slot held the game's own update. Set once at load, before the slots are
// replaced.
std::uintptr_t chainedStateUpdate[kCameraStateTableCount] = {};

// Every camera update of the game asks this, in conversations or not. It is
// kept to the two reads the frame's work depends on, and the work itself
// runs out of line below, so that outside conversations the hook body sets
// up no frame of its own: two reads and the tail call of the game's function.
inline bool DialogueCameraHasWork()
{
    const DialogueCameraState& state = dialogueCameraState;
    return state.blendFramesLeft >= 1 || state.speaker != nullptr;
}

inline std::uintptr_t CallCameraUpdate(void* first, std::uint8_t flag)
{
    return game::FunctionAt<game::CameraUpdateCalleeFn>(cameraUpdateTarget)(first, flag);
}

// Whether the game is updating the player camera's first-person state. The
// game calls slot 3 through the object's own table, for the current state or
// any other (during a switch, or in the background): the object decides
// which of the game's updates is its own, not the view the camera shows.
inline bool IsFirstPersonState(const void* state)
{
    const game::PlayerCamera camera = game::GetPlayerCamera();
    return camera && state == camera.stateEntry(game::kFirstPersonStateId);
}

template <std::size_t table>
inline std::uintptr_t CallCameraStateUpdate(void* state, void* second)
{
    if (const std::uintptr_t chained = chainedStateUpdate[table]) {
        return game::FunctionAt<game::CameraStateUpdateFn>(chained)(state, second);
    }
    const std::uintptr_t update =
        IsFirstPersonState(state) ? gameAddresses.firstPersonStateUpdate : gameAddresses.thirdPersonStateUpdate;
    return game::FunctionAt<game::CameraStateUpdateFn>(update)(state, second);
}

[[gnu::noinline]] std::uintptr_t AdvanceThenCallCameraUpdate(void* first, std::uint8_t flag)
{
    AdvanceDialogueCamera();
    return CallCameraUpdate(first, flag);
}

template <std::size_t table>
[[gnu::noinline]] std::uintptr_t AdvanceThenCallCameraStateUpdate(void* state, void* second)
{
    AdvanceDialogueCamera();
    return CallCameraStateUpdate<table>(state, second);
}

template <std::size_t table>
std::uintptr_t OnCameraMoveSlot(void* state, void* second)
{
    if (__builtin_expect(DialogueCameraHasWork(), 0)) {
        return AdvanceThenCallCameraStateUpdate<table>(state, second);
    }
    return CallCameraStateUpdate<table>(state, second);
}

// ln(1 - 1/k) of the last camera speed seen: it changes with the speed only.
struct ShareLeftPerFrame {
    float cameraSpeed = -1.0f;
    double logShare = 0.0;
};
ShareLeftPerFrame shareLeftPerFrame;

double LogShareLeftPerFrameOf(float cameraSpeed)
{
    if (shareLeftPerFrame.cameraSpeed != cameraSpeed) {
        shareLeftPerFrame = ShareLeftPerFrame{cameraSpeed, LogShareLeftPerFrame(cameraSpeed)};
    }
    return shareLeftPerFrame.logShare;
}

// Per update every turn climbs the ramp on the same 15 steps, each a whole
// frame from a whole frame into it: their paces are kept for the camera speed
// they were worked out for, since working one out (its expm1) costs a third
// of a turning frame. Any other step (in time, or per update after a switch
// from time left the clock between frames) is worked out as it comes.
struct RampSteps {
    float cameraSpeed = -1.0f;
    TurnPace pace[static_cast<int>(kTurnRampFrames)];
};
RampSteps rampSteps;

TurnPace PaceOnTheRampOf(float cameraSpeed, double clock, double frames)
{
    const int step = static_cast<int>(clock);
    if (frames != 1.0 || step != clock) {
        return PaceOverFrames(cameraSpeed, TurnRampFrames(clock, frames), LogShareLeftPerFrameOf(cameraSpeed));
    }
    if (rampSteps.cameraSpeed != cameraSpeed) {
        const double logShare = LogShareLeftPerFrameOf(cameraSpeed);
        for (int each = 0; each < static_cast<int>(kTurnRampFrames); ++each) {
            rampSteps.pace[each] = PaceOverFrames(cameraSpeed, TurnRampFrames(each, 1.0), logShare);
        }
        rampSteps.cameraSpeed = cameraSpeed;
    }
    return rampSteps.pace[step];
}

// The pace of an update's turn steps: per update, or for its counted
// `seconds` in time.
TurnPace TurnPaceOf(float cameraSpeed, bool inTime, float seconds)
{
    return inTime ? PaceInTime(cameraSpeed, seconds, LogShareLeftPerFrameOf(cameraSpeed)) : PacePerUpdate(cameraSpeed);
}

// The turn's first frames, out of line: a turn spends 15 frames here, every
// other update of the conversation passes with one comparison. The ramp's
// clock runs whether bEasedMotion is on or not, so that switching it on after
// the first quarter second changes nothing; with it on, the steps count only
// the frames the ramp gives them.
[[gnu::noinline]] TurnPace PaceOnTheRamp(DialogueCameraState& state, float cameraSpeed, bool inTime, float seconds)
{
    const double frames = inTime ? static_cast<double>(seconds) * kReferenceUpdatesPerSecond : 1.0;
    const double clock = state.turnRampClock;
    state.turnRampClock = std::min(kTurnRampFrames, clock + frames);
    if (!Settings::bEasedMotion) {
        return TurnPaceOf(cameraSpeed, inTime, seconds);
    }
    return PaceOnTheRampOf(cameraSpeed, clock, frames);
}

}  // namespace

// The camera update's share of the episode: the one place below the game's
// call that reads and writes the episode record on a camera update.
void AdvanceDialogueCamera()
{
    DialogueCameraState& state = dialogueCameraState;
    const float cameraSpeed = Settings::fCameraSpeed;
    const game::PlayerCamera camera = game::GetPlayerCamera();
    const FovBlend blend{state.fovTarget1, state.fovTarget2, state.blendFramesLeft, state.blendSecondsLeft,
                         state.blendLength};
    const FovCurve curve = Settings::bEasedMotion ? FovCurve::Eased : FovCurve::Straight;
    const bool inTime = Settings::bFrameRateIndependent;

    FovBlendStep blendStep{};
    float seconds = 0.0f;  // in time, the update's counted time
    if (inTime) {
        const std::int64_t now = ClockTicks();
        seconds = UpdateInterval(state.lastUpdateTicks, now, ClockTicksPerSecond());
        state.lastUpdateTicks = now;
        blendStep = StepFovBlendOver(blend, camera, seconds, curve);
    } else {
        state.lastUpdateTicks = 0;
        blendStep = StepFovBlend(blend, camera, curve);
    }
    state.blendFramesLeft = blendStep.left.framesLeft;
    state.blendSecondsLeft = blendStep.left.secondsLeft;
    if (blendStep.frame == FovBlendFrame::Last) {
        state.fovBlendDone = true;
    }
    if (state.speaker == nullptr) {
        return;
    }
    // During the blend the turning rides along on every frame but the last;
    // from the last frame on it runs below, once the blend is done.
    const bool ridesAlong = blendStep.frame == FovBlendFrame::BeforeLast;
    const bool afterBlend = state.fovBlendDone && state.blendFramesLeft <= 1;
    if (!ridesAlong && !afterBlend) {
        return;
    }
    const TurnPace pace = __builtin_expect(state.turnRampClock < kTurnRampFrames, 0)
                              ? PaceOnTheRamp(state, cameraSpeed, inTime, seconds)
                              : TurnPaceOf(cameraSpeed, inTime, seconds);
    if (ridesAlong) {
        TurnCameraStep(state.speaker, pace);
    }
    if (!afterBlend) {
        return;
    }
    const float step = TurnCameraStep(state.speaker, pace);
    if (!Settings::bLockOn && pace.AtOneFrame(step) <= kNegligibleTurnStep) {
        state.speaker = nullptr;
        state.fovBlendDone = false;
    }
}

void ChainCameraUpdateTo(std::uintptr_t target) { cameraUpdateTarget = target; }

void ChainCameraStateUpdateTo(std::size_t table, std::uintptr_t hook) { chainedStateUpdate[table] = hook; }

std::uintptr_t OnCameraMoveCall(void* first, std::uint8_t flag)
{
    if (__builtin_expect(DialogueCameraHasWork(), 0)) {
        return AdvanceThenCallCameraUpdate(first, flag);
    }
    return CallCameraUpdate(first, flag);
}

CameraMoveSlotFn CameraMoveSlotBody(std::size_t table)
{
    return table == kFirstPersonStateTable ? &OnCameraMoveSlot<kFirstPersonStateTable>
                                           : &OnCameraMoveSlot<kThirdPersonStateTable>;
}

std::uint8_t DisablePlayerLook(std::uint8_t value)
{
    const std::uint8_t written = Settings::bLockOn ? 0 : value;
    if (void* lookControl = game::GetLookControl()) {
        game::LookFlag(lookControl) = written;
    }
    return written;
}

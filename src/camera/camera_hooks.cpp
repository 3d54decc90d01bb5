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

// What one camera update is worth: its FOV blend step, done here, and the
// pace of its turn steps, with the 60 Hz frames it counts for the turn's ramp.
struct UpdateMotion {
    FovBlendStep blendStep;
    TurnPace pace;
    double frames;
};

UpdateMotion StepBlendAndPace(DialogueCameraState& state, const game::PlayerCamera& camera, float cameraSpeed)
{
    const FovBlend blend{state.fovTarget1, state.fovTarget2, state.blendFramesLeft, state.blendSecondsLeft,
                         state.blendLength};
    const FovCurve curve = Settings::bEasedMotion ? FovCurve::Eased : FovCurve::Straight;
    if (Settings::bFrameRateIndependent) {
        const std::int64_t now = ClockTicks();
        const float seconds = UpdateInterval(state.lastUpdateTicks, now, ClockTicksPerSecond());
        state.lastUpdateTicks = now;
        return UpdateMotion{StepFovBlendOver(blend, camera, seconds, curve),
                            PaceInTime(cameraSpeed, seconds, LogShareLeftPerFrameOf(cameraSpeed)),
                            static_cast<double>(seconds) * kReferenceUpdatesPerSecond};
    }
    state.lastUpdateTicks = 0;
    return UpdateMotion{StepFovBlend(blend, camera, curve), PacePerUpdate(cameraSpeed), 1.0};
}

// The turn's pace on its ramp: the step counts only the frames the ramp
// gives it. The ramp's clock runs whether the setting is on or not, so that
// switching it on after the first quarter second changes nothing at all.
TurnPace RampedPace(const DialogueCameraState& state, const UpdateMotion& motion, float cameraSpeed)
{
    if (!Settings::bEasedMotion || state.turnRampClock >= kTurnRampFrames) {
        return motion.pace;
    }
    return PaceOverFrames(cameraSpeed, TurnRampFrames(state.turnRampClock, motion.frames),
                          LogShareLeftPerFrameOf(cameraSpeed));
}

void AdvanceTurnRamp(DialogueCameraState& state, double frames)
{
    if (state.turnRampClock < kTurnRampFrames) {
        state.turnRampClock = std::min(kTurnRampFrames, state.turnRampClock + frames);
    }
}

}  // namespace

// The camera update's share of the episode: the one place below the game's
// call that reads and writes the episode record on a camera update.
void AdvanceDialogueCamera()
{
    DialogueCameraState& state = dialogueCameraState;
    const float cameraSpeed = Settings::fCameraSpeed;
    const game::PlayerCamera camera = game::GetPlayerCamera();
    const UpdateMotion motion = StepBlendAndPace(state, camera, cameraSpeed);
    state.blendFramesLeft = motion.blendStep.left.framesLeft;
    state.blendSecondsLeft = motion.blendStep.left.secondsLeft;
    if (motion.blendStep.frame == FovBlendFrame::Last) {
        state.fovBlendDone = true;
    }
    if (state.speaker == nullptr) {
        return;
    }
    // During the blend the turning rides along on every frame but the last;
    // from the last frame on it runs below, once the blend is done.
    const bool ridesAlong = motion.blendStep.frame == FovBlendFrame::BeforeLast;
    const bool afterBlend = state.fovBlendDone && state.blendFramesLeft <= 1;
    if (!ridesAlong && !afterBlend) {
        return;
    }
    const TurnPace pace = RampedPace(state, motion, cameraSpeed);
    AdvanceTurnRamp(state, motion.frames);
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

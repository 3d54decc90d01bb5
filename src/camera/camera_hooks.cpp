#include "camera/camera_hooks.h"

#include "camera/camera_turn_step.h"
#include "camera/dialogue_camera_state.h"
#include "camera/fov_blend.h"
#include "camera/frame_pace.h"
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

}  // namespace

// The camera update's share of the episode: the one place below the game's
// call that reads and writes the episode record on a camera update.
void AdvanceDialogueCamera()
{
    DialogueCameraState& state = dialogueCameraState;
    const float cameraSpeed = Settings::fCameraSpeed;
    const game::PlayerCamera camera = game::GetPlayerCamera();
    const FovBlend blend{state.fovTarget1, state.fovTarget2, state.blendFramesLeft, state.blendSecondsLeft};

    FovBlendStep blendStep{};
    TurnPace pace{};
    if (Settings::bFrameRateIndependent) {
        const std::int64_t now = ClockTicks();
        const float seconds = UpdateInterval(state.lastUpdateTicks, now, ClockTicksPerSecond());
        state.lastUpdateTicks = now;
        if (shareLeftPerFrame.cameraSpeed != cameraSpeed) {
            shareLeftPerFrame = ShareLeftPerFrame{cameraSpeed, LogShareLeftPerFrame(cameraSpeed)};
        }
        pace = PaceInTime(cameraSpeed, seconds, shareLeftPerFrame.logShare);
        blendStep = StepFovBlendOver(blend, camera, seconds);
    } else {
        state.lastUpdateTicks = 0;
        pace = PacePerUpdate(cameraSpeed);
        blendStep = StepFovBlend(blend, camera);
    }
    state.blendFramesLeft = blendStep.left.framesLeft;
    state.blendSecondsLeft = blendStep.left.secondsLeft;
    if (blendStep.frame == FovBlendFrame::Last) {
        state.fovBlendDone = true;
    }
    // During the blend the turning rides along on every frame but the last;
    // from the last frame on it runs below, once the blend is done.
    if (blendStep.frame == FovBlendFrame::BeforeLast && state.speaker != nullptr) {
        TurnCameraStep(state.speaker, pace);
    }
    if (state.speaker == nullptr || !state.fovBlendDone || state.blendFramesLeft > 1) {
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

#include "camera/camera_hooks.h"

#include "camera/camera_turn_step.h"
#include "camera/dialogue_camera_state.h"
#include "camera/fov_blend.h"
#include "host/game_functions.h"
#include "host/game_objects.h"
#include "settings/settings.h"

namespace {

constexpr double kTurnConvergedBelow = 0.0005;

// Set once at load, before the call site is patched.
std::uintptr_t cameraUpdateTarget = 0;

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

inline std::uintptr_t CallCameraStateUpdate(void* first, void* second)
{
    const std::uintptr_t update =
        IsFirstPersonView() ? gameAddresses.cameraStateUpdateA : gameAddresses.cameraStateUpdateB;
    return game::FunctionAt<game::CameraStateUpdateFn>(update)(first, second);
}

[[gnu::noinline]] std::uintptr_t AdvanceThenCallCameraUpdate(void* first, std::uint8_t flag)
{
    AdvanceDialogueCamera();
    return CallCameraUpdate(first, flag);
}

[[gnu::noinline]] std::uintptr_t AdvanceThenCallCameraStateUpdate(void* first, void* second)
{
    AdvanceDialogueCamera();
    return CallCameraStateUpdate(first, second);
}

}  // namespace

void AdvanceDialogueCamera()
{
    DialogueCameraState& state = dialogueCameraState;
    // During the blend the turning rides along on every frame but the last;
    // from the last frame on it runs below, once the blend is done.
    if (StepFovBlend() == FovBlendFrame::BeforeLast && state.speaker != nullptr) {
        TurnCameraStep();
    }
    if (state.speaker == nullptr || !state.fovBlendDone || state.blendFramesLeft > 1) {
        return;
    }
    const float step = TurnCameraStep();
    if (!Settings::bLockOn && static_cast<double>(step) <= kTurnConvergedBelow) {
        state.speaker = nullptr;
        state.fovBlendDone = false;
    }
}

void ChainCameraUpdateTo(std::uintptr_t target) { cameraUpdateTarget = target; }

std::uintptr_t OnCameraMoveCall(void* first, std::uint8_t flag)
{
    if (__builtin_expect(DialogueCameraHasWork(), 0)) {
        return AdvanceThenCallCameraUpdate(first, flag);
    }
    return CallCameraUpdate(first, flag);
}

std::uintptr_t OnCameraMoveSlot(void* first, void* second)
{
    if (__builtin_expect(DialogueCameraHasWork(), 0)) {
        return AdvanceThenCallCameraStateUpdate(first, second);
    }
    return CallCameraStateUpdate(first, second);
}

std::uint8_t DisablePlayerLook(std::uint8_t value)
{
    const std::uint8_t written = Settings::bLockOn ? 0 : value;
    if (void* lookControl = game::GetLookControl()) {
        game::LookFlag(lookControl) = written;
    }
    return written;
}

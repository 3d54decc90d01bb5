#include "camera/dialogue_camera_state.h"

#include "host/game_objects.h"

DialogueCameraState dialogueCameraState{};

namespace {

bool CurrentStateIs(std::uint32_t entry)
{
    const game::PlayerCamera camera = game::GetPlayerCamera();
    // No current state is no view at all, even where the table has no entry.
    return camera && camera.currentState() != nullptr && camera.currentState() == camera.stateEntry(entry);
}

}  // namespace

bool IsFirstPersonView() { return CurrentStateIs(game::kFirstPersonStateId); }

bool IsThirdPersonView() { return CurrentStateIs(game::kThirdPersonStateId); }

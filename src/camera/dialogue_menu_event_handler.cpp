#include "camera/dialogue_menu_event_handler.h"

#include <cmath>

#include "camera/dialogue_camera_state.h"
#include "camera/fov_blend.h"
#include "host/game_functions.h"
#include "settings/settings.h"

namespace {

DialogueMenuEventHandler handlerInstance;

constexpr std::uint32_t kStateWord2ViewField = 0xE0;
constexpr std::uint32_t kStateWord2ToggleFrom = 0x60;

bool PlayerNeedsThirdPersonToggle(const game::PlayerCharacter& player)
{
    return player && (player.stateWord2() & kStateWord2ViewField) >= kStateWord2ToggleFrom;
}

// The game's skip test needs the player; without one there is nothing to ask.
bool DialogueEventIsSkipped(const game::PlayerCharacter& player)
{
    void* skipObject = game::GetDialogueSkipObject();
    if (skipObject != nullptr && game::DialogueSkipByte(skipObject) != 0) {
        return true;
    }
    return player && game::PlayerDialogueSkipTest(player.raw());
}

// The speaker of the dialogue: the primary handle if it resolves, else the
// secondary one. Null when neither gives a reference.
void* FindSpeaker()
{
    void* topicManager = game::GetDialogueTopicManager();
    if (topicManager == nullptr) {
        return nullptr;
    }
    const std::uint32_t invalid = game::InvalidHandle();
    void* speaker = nullptr;
    std::uint32_t& primary = game::PrimarySpeakerHandle(topicManager);
    if (primary != invalid && primary != 0) {
        game::LookupReferenceByHandle(&primary, &speaker);
        if (speaker != nullptr) {
            return speaker;
        }
    }
    const std::uint32_t secondary = game::SecondarySpeakerHandle(topicManager);
    if (secondary == invalid) {
        return nullptr;
    }
    game::LookupReferenceByHandle(&secondary, &speaker);
    return speaker;
}

float DistanceBetween(const game::Vec3& a, const game::Vec3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void OnDialogueOpened(const game::PlayerCamera& camera, const game::PlayerCharacter& player, std::uint32_t stateId)
{
    DialogueCameraState& state = dialogueCameraState;
    state.inDialogue = false;

    // Without a player character there is no distance to measure and no one
    // to turn: the opening is treated as one without a speaker.
    void* speakerRef = player ? FindSpeaker() : nullptr;
    if (speakerRef == nullptr) {
        return;
    }
    const game::Reference speaker(speakerRef);
    if (!speaker.isActor()) {
        return;
    }
    state.inDialogue = true;

    if (stateId == game::kThirdPersonStateId) {
        state.savedCameraStateId = static_cast<std::int32_t>(game::kThirdPersonStateId);
        if (Settings::bForceFirstPerson) {
            game::EnterFirstPerson(camera.raw());
        } else if (PlayerNeedsThirdPersonToggle(player)) {
            game::CameraState(camera.stateEntry(game::kThirdPersonStateId)).ToggleThirdPerson(false);
        }
    } else if (stateId == game::kFirstPersonStateId) {
        state.savedCameraStateId = static_cast<std::int32_t>(game::kFirstPersonStateId);
    }
    state.speaker = speakerRef;

    const float fov =
        IsFirstPersonView() ? FovForDistance(DistanceBetween(speaker.position(), player.position())) : Settings::f6thFOV;
    StartFovBlend(fov, fov);
}

void OnDialogueClosed(const game::PlayerCamera& camera, const game::PlayerCharacter& player, std::uint32_t stateId)
{
    DialogueCameraState& state = dialogueCameraState;
    if (!state.inDialogue) {
        return;
    }
    if (state.savedCameraStateId == static_cast<std::int32_t>(game::kThirdPersonStateId)) {
        const game::CameraState thirdPerson(camera.stateEntry(game::kThirdPersonStateId));
        if (stateId == game::kThirdPersonStateId && PlayerNeedsThirdPersonToggle(player)) {
            thirdPerson.ToggleThirdPerson(true);
        }
        if (stateId == game::kFirstPersonStateId) {
            thirdPerson.CopyThirdPersonRestoreFloats();
            game::SwitchCameraState(camera.raw(), thirdPerson.raw());
        }
    }
    StartFovBlend(game::DefaultFov1(), game::DefaultFov2());
}

void ResetFovIfCameraExists()
{
    const game::PlayerCamera camera = game::GetPlayerCamera();
    if (camera) {
        camera.fov1() = game::DefaultFov1();
        camera.fov2() = game::DefaultFov2();
    }
}

}  // namespace

void* DialogueMenuEventHandler::ScalarDeletingDestructor(std::uint32_t flags)
{
    this->~DialogueMenuEventHandler();
    if ((flags & 1) != 0) {
        ::operator delete(this);
    }
    return this;
}

std::int32_t DialogueMenuEventHandler::HandleMenuEvent(const game::MenuOpenCloseEvent* event, void* /*source*/)
{
    if (event->menuName != game::DialogueMenuName()) {
        if (event->menuName == game::FovResetMenuName() && event->opening != 0) {
            ResetFovIfCameraExists();
        }
        return 0;
    }
    // Every closing lets go of the speaker, even one ignored below: the game
    // may unload that character at any time after the talk, and with bLockOn
    // the camera would otherwise go on turning toward it.
    if (event->opening == 0) {
        dialogueCameraState.speaker = nullptr;
    }

    const game::PlayerCharacter player = game::GetPlayerCharacter();
    const game::PlayerCamera camera = game::GetPlayerCamera();
    if (DialogueEventIsSkipped(player) || !camera || camera.currentState() == nullptr) {
        return 0;
    }
    const std::uint32_t stateId = game::CameraState(camera.currentState()).id();
    if (stateId != game::kFirstPersonStateId && stateId != game::kThirdPersonStateId) {
        return 0;
    }

    dialogueCameraState.fovBlendDone = false;
    if (event->opening != 0) {
        OnDialogueOpened(camera, player, stateId);
    } else {
        OnDialogueClosed(camera, player, stateId);
    }
    return 0;
}

DialogueMenuEventHandler* GetDialogueMenuEventHandler() { return &handlerInstance; }

void DestroyDialogueMenuEventHandler() { handlerInstance.ScalarDeletingDestructor(0); }

#include "camera/dialogue_menu_event_handler.h"

#include <cmath>

#include "camera/camera_view.h"
#include "camera/dialogue_camera_state.h"
#include "camera/fov_blend.h"
#include "common/monotonic_clock.h"
#include "host/game_functions.h"
#include "settings/settings.h"

namespace {

DialogueMenuEventHandler handlerInstance;

bool PlayerNeedsThirdPersonToggle(const game::PlayerCharacter& player)
{
    return player && player.asksForThirdPersonToggle();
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

// The settings an opening works with, read by the entry point.
struct OpeningSettings {
    bool forceFirstPerson;
    FovBands bands;
};

// What an accepted opening found: the actor to turn toward (null when there
// is none) and the FOV to blend toward.
struct Opening {
    void* speaker;
    float fov;
};

// The speaker, if it is an actor: the camera may be switched to first person
// for the talk, and the FOV is chosen in the view the camera then shows.
Opening OpenDialogue(const game::PlayerCamera& camera, const game::PlayerCharacter& player, std::uint32_t stateId,
                     const OpeningSettings& settings)
{
    // Without a player character there is no distance to measure and no one
    // to turn: the opening is treated as one without a speaker.
    void* speakerRef = player ? FindSpeaker() : nullptr;
    if (speakerRef == nullptr || !game::Reference(speakerRef).isActor()) {
        return Opening{nullptr, 0.0f};
    }
    if (stateId == game::kThirdPersonStateId) {
        if (settings.forceFirstPerson) {
            game::EnterFirstPerson(camera.raw());
        } else if (PlayerNeedsThirdPersonToggle(player)) {
            game::CameraState(camera.stateEntry(game::kThirdPersonStateId)).ToggleThirdPerson(false);
        }
    }
    const game::Reference speaker(speakerRef);
    const float fov = IsFirstPersonView()
                          ? FovForDistance(DistanceBetween(speaker.position(), player.position()), settings.bands)
                          : settings.bands.fov[kFovBandCount - 1];
    return Opening{speakerRef, fov};
}

// Back to third person where the talk began there.
void CloseDialogue(const game::PlayerCamera& camera, const game::PlayerCharacter& player, std::uint32_t stateId,
                   std::int32_t savedCameraStateId)
{
    if (savedCameraStateId != static_cast<std::int32_t>(game::kThirdPersonStateId)) {
        return;
    }
    const game::CameraState thirdPerson(camera.stateEntry(game::kThirdPersonStateId));
    if (stateId == game::kThirdPersonStateId && PlayerNeedsThirdPersonToggle(player)) {
        thirdPerson.ToggleThirdPerson(true);
    }
    if (stateId == game::kFirstPersonStateId) {
        thirdPerson.CopyThirdPersonRestoreFloats();
        game::SwitchCameraState(camera.raw(), thirdPerson.raw());
    }
}

// The game's defaults set at once, by the rule every FOV write follows: one
// outside 1 to 179 degrees as the nearer end, and one that is no finite
// number not at all (the camera keeps the value it has, as a blend toward it
// does).
void ResetFovIfCameraExists()
{
    const game::PlayerCamera camera = game::GetPlayerCamera();
    if (!camera) {
        return;
    }
    const float default1 = game::DefaultFov1();
    const float default2 = game::DefaultFov2();
    camera.fov1() = FovTowards(camera.fov1(), default1, default1);
    camera.fov2() = FovTowards(camera.fov2(), default2, default2);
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

    DialogueCameraState& state = dialogueCameraState;
    state.fovBlendDone = false;
    FovBlend blend{};
    if (event->opening != 0) {
        // An edit of Calveth.ini counts from the opening after it, never in
        // the middle of a conversation.
        Settings::TakeUpIniEdits();
        const OpeningSettings settings{Settings::bForceFirstPerson,
                                       {Settings::f1stFOV, Settings::f2ndFOV, Settings::f3rdFOV, Settings::f4thFOV,
                                        Settings::f5thFOV, Settings::f6thFOV}};
        const Opening opening = OpenDialogue(camera, player, stateId, settings);
        state.inDialogue = opening.speaker != nullptr;
        if (opening.speaker == nullptr) {
            return 0;
        }
        state.savedCameraStateId = static_cast<std::int32_t>(stateId);
        state.speaker = opening.speaker;
        state.turnRampClock = 0.0;
        blend = StartFovBlend(opening.fov, opening.fov, Settings::fCameraSpeed);
    } else if (state.inDialogue) {
        CloseDialogue(camera, player, stateId, state.savedCameraStateId);
        blend = StartFovBlend(game::DefaultFov1(), game::DefaultFov2(), Settings::fCameraSpeed);
    } else {
        return 0;
    }
    state.fovTarget1 = blend.target1;
    state.fovTarget2 = blend.target2;
    state.blendFramesLeft = blend.framesLeft;
    state.blendSecondsLeft = blend.secondsLeft;
    state.blendLength = blend.length;
    // In time, the blend and the turn run from now: the first camera update
    // goes as far as the time since this event.
    state.lastUpdateTicks = Settings::bFrameRateIndependent ? ClockTicks() : 0;
    return 0;
}

DialogueMenuEventHandler* GetDialogueMenuEventHandler() { return &handlerInstance; }

void DestroyDialogueMenuEventHandler() { handlerInstance.ScalarDeletingDestructor(0); }

#include "camera/camera_turn_step.h"

#include <cmath>
#include <initializer_list>

#include "camera/angle_wrap.h"
#include "camera/look_at_point.h"
#include "host/game_functions.h"
#include "host/game_objects.h"

// The C runtime's own atan2f (msvcrt.dll). Without this the static math
// library of the toolchain supplies its x87 version, an order of magnitude
// slower on every turn step.
extern "C" float (*__imp_atan2f)(float y, float x);

namespace {

float Atan2f(float y, float x) { return __imp_atan2f(y, x); }

constexpr double kYawOffsetLimit = 1.56;

// The step toward the goal, before it is applied. Angles in radians.
struct TurnStep {
    float yawGoal;
    float horizontalDistance;
    float dYaw;
    float dPitch;
    float yaw1;
    float pitch1;
    TurnPace pace;
};

float Magnitude(float a, float b) { return std::sqrt(a * a + b * b); }

void TurnPlayer(const game::PlayerCharacter& player, const TurnStep& step)
{
    game::SetHeading(player.raw(), step.yaw1);
    game::SetPitch(player.raw(), step.pitch1);
}

void FillFirstPersonTurnRecord(const game::PlayerCharacter& player, const TurnStep& step)
{
    game::FirstPersonTurnRecord& record = game::GetFirstPersonTurnRecord();
    record.startHeading = player.heading();
    record.startPitch = player.pitch();
    record.goalHeading = step.yaw1;
    record.goalPitch = step.pitch1;
    record.rate = step.pace.cameraSpeed;
    record.flag = 0;
}

// The player camera and the state it is in, read once per step: the game
// calls the step makes (set pitch, set heading) may switch the camera, and
// what the step writes must go to the state it tested.
struct View {
    game::PlayerCamera camera;
    void* current;  // the current camera state; null with no camera or none
    bool firstPerson;
    bool thirdPerson;
};

View ReadView()
{
    const game::PlayerCamera camera = game::GetPlayerCamera();
    void* const current = camera ? camera.currentState() : nullptr;
    return View{camera, current,
                current != nullptr && current == camera.stateEntry(game::kFirstPersonStateId),
                current != nullptr && current == camera.stateEntry(game::kThirdPersonStateId)};
}

// Restricted path, first person: pitch the player, swing the view within
// the state's yaw-offset range.
void OffsetFirstPersonView(const game::PlayerCharacter& player, const View& view, TurnStep& step)
{
    step.dYaw = WrapToPlusMinusPi(step.yawGoal - view.camera.referenceHeading());
    game::SetPitch(player.raw(), step.pitch1);
    step.dYaw = step.pace.Step(step.dYaw);

    const game::CameraState state(view.current);
    const float offset = state.firstPersonYawOffset();
    if (static_cast<double>(offset) > -kYawOffsetLimit && static_cast<double>(offset) < kYawOffsetLimit) {
        state.firstPersonYawOffset() = offset + step.dYaw;
        if (step.pace.AtOneFrame(Magnitude(step.dYaw, step.dPitch)) <= kNegligibleTurnStep) {
            step.dYaw = 0.0f;
        }
    } else {
        step.dYaw = 0.0f;
    }
}

// Restricted path, third person: the camera swings within its state; the
// player is not turned.
void OffsetThirdPersonView(const View& view, const game::Vec3& v, TurnStep& step)
{
    const game::CameraState state(view.current);
    step.dYaw = WrapToPlusMinusPi(step.yawGoal - view.camera.referenceHeading());
    step.dPitch = WrapToPlusMinusPi(Atan2f(v.z, step.horizontalDistance) - state.thirdPersonPitchOffset());
    step.dYaw = step.pace.Step(step.dYaw);
    step.dPitch = step.pace.Step(step.dPitch);
    state.thirdPersonPitchOffset() += step.dPitch;
    state.thirdPersonYawOffset() += step.dYaw;
}

void ApplyStep(const game::PlayerCharacter& player, const View& view, const game::Vec3& v, TurnStep& step)
{
    if (!player.turnsOnRestrictedPath()) {
        if (view.thirdPerson) {
            game::CameraState(view.current).ClearThirdPersonOffsets();
            TurnPlayer(player, step);
        } else if (view.firstPerson) {
            FillFirstPersonTurnRecord(player, step);
        } else {
            TurnPlayer(player, step);
        }
        return;
    }
    if (view.firstPerson) {
        OffsetFirstPersonView(player, view, step);
    } else if (view.thirdPerson) {
        OffsetThirdPersonView(view, v, step);
    } else {
        TurnPlayer(player, step);
    }
}

bool AllFinite(std::initializer_list<float> values)
{
    for (const float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// Everything the step reads to form the angles it writes. A non-finite value
// here (garbage in game memory) would reach the game as a NaN or infinite
// angle, and a NaN heading never converges.
bool StepInputsFinite(const game::Vec3& v, const game::PlayerCharacter& player, const View& view)
{
    if (!AllFinite({v.x, v.y, v.z, player.heading(), player.pitch()})) {
        return false;
    }
    if (!player.turnsOnRestrictedPath()) {
        return true;
    }
    const game::CameraState state(view.current);
    if (view.firstPerson) {
        return AllFinite({view.camera.referenceHeading(), state.firstPersonYawOffset()});
    }
    if (view.thirdPerson) {
        return AllFinite({view.camera.referenceHeading(), state.thirdPersonYawOffset(), state.thirdPersonPitchOffset()});
    }
    return true;
}

}  // namespace

float TurnCameraStep(void* speaker, const TurnPace& pace)
{
    const game::PlayerCharacter player = game::GetPlayerCharacter();
    game::Vec3 v{};
    if (!player || !ComputeLookVector(speaker, &v)) {
        return 0.0f;
    }
    const View view = ReadView();
    if (!StepInputsFinite(v, player, view)) {
        return 0.0f;
    }
    // A look-at point was found: the first-person turn record is marked, and
    // the first-person case below clears the mark when it hands over a turn.
    game::GetFirstPersonTurnRecord().flag = 1;

    TurnStep step{};
    step.horizontalDistance = std::sqrt(v.y * v.y + v.x * v.x);
    step.yawGoal = Atan2f(v.x, v.y);
    const float pitchGoal = Atan2f(-v.z, step.horizontalDistance);

    const float yaw0 = player.heading();
    const float pitch0 = player.pitch();
    step.dYaw = WrapToPlusMinusPi(step.yawGoal - yaw0);
    step.dPitch = WrapToPlusMinusPi(pitchGoal - pitch0);

    step.pace = pace;
    step.dYaw = pace.Step(step.dYaw);
    step.dPitch = pace.Step(step.dPitch);

    step.yaw1 = WrapToZeroTwoPi(yaw0 + step.dYaw);
    step.pitch1 = WrapToPlusMinusPi(pitch0 + step.dPitch);

    ApplyStep(player, view, v, step);
    return std::sqrt(step.dPitch * step.dPitch + step.dYaw * step.dYaw);
}

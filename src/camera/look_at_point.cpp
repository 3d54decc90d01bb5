/*
 * Turns a target reference into the vector from the camera to a point on that target. The point is
 * a skeleton node chosen by the target's race; when no such node can be found, the target's own
 * position raised by a share of its bounding height stands in. ComputeLookVector writes its result
 * only after both end points are known, which is what lets its callers rely on an untouched output
 * after a failure.
 */
#include "camera/look_at_point.h"

#include <iterator>

#include "camera/camera_view.h"
#include "host/game_functions.h"

namespace {

struct RaceNode {
    std::uint32_t raceFormId;
    const char* nodeName;
};

// The node each race is looked at by: its neck or head, as the game's
// skeletons name them.
constexpr RaceNode kRaceNodes[] = {
    {0x00013492, "NPC NeckHub"},
    {0x0401BC4A, "NPC NeckHub"},
    {0x00017929, "[body]"},
    {0x00020E26, "Sabrecat_Neck[Nek2]"},
    {0x000264EF, "Neck"},
    {0x00040C6A, "SlaughterfishNeck"},
    {0x00042529, "Wisp Neck"},
    {0x00043592, "DragPriestNPC Neck [Neck]"},
    {0x0004E782, "Neck3"},
    {0x0004FBF5, "Canine_Neck2"},
    {0x000517AB, "NPC Neck [Neck]2"},
    {0x04028537, "NPC Neck [Neck]2"},
    {0x000538F9, "IW Seg01"},
    {0x00059060, "[Neck3]"},
    {0x00059255, "Mammoth Neck"},
    {0x0005DDA2, "NPC Neck"},
    {0x04017F53, "NPC Neck"},
    {0x00060716, "HorseNeck4"},
    {0x0006B7C9, "Jaw"},
    {0x0006DC9C, "RabbitNeck2"},
    {0x0006F276, "Goat_Neck4"},
    {0x00076B30, "ElkNeck4"},
    {0x0007874D, "NPC Spine2"},
    {0x000800EC, "NPC LowerJaw"},
    {0x00081C7A, "DwarvenSpiderBody"},
    {0x000868FC, "NPC Neck2"},
    {0x0008691C, "FireAtronach_Neck [Neck]"},
    {0x00086F43, "Witchlight Body Lag"},
    {0x0008CA6B, "Horker_Neck4"},
    {0x000A919E, "Neck2"},
    {0x000BA549, "Mcrab_Body"},
    {0x02005205, "ChaurusFlyerNeck"},
    {0x04019AD2, "Neck [Neck]"},
    {0x0401DCBC, "NPC COM [COM ]"},
    {0x0401E2A3, "Boar_Reikling_Neck"},
    {0x0401FEB9, "NetchPelvis [Pelv]"},
    {0x0402B018, "MainBody"},
};

// Serves every race without a row above, so the lookup by form id never comes back empty. Whether
// the skeleton really has the node is settled later, in FindRaceNode.
constexpr const char* kDefaultNodeName = "NPC Neck [Neck]";

void* RaceOf(const game::Reference& target)
{
    void* baseForm = target.baseForm();
    return baseForm != nullptr ? game::RaceOfBaseForm(baseForm) : nullptr;
}

// Three quarters of the bounding box's height, as the game computes it.
float HeightOffset(const game::Reference& target)
{
    game::Vec3 maximum{};
    game::Vec3 minimum{};
    const float maxZ = target.BoundMax(&maximum)->z;
    const float minZ = target.BoundMin(&minimum)->z;
    // A box from z = 0 to z = 128 gives 96.
    return static_cast<float>(static_cast<double>(maxZ - minZ) * 0.75);
}

bool FindRaceNode(const game::Reference& target, const game::Race& race, game::Vec3* position)
{
    // A failure here is not final: the caller then uses the bounding-box point instead.
    if (!race || race.field50() == nullptr) {
        return false;
    }
    void* root = target.Get3DRoot();
    if (root == nullptr) {
        return false;
    }
    game::FixedString name{};
    game::MakeFixedString(&name, LookAtNodeNameForRace(race.formId()));
    void* node = game::SceneNode(root).FindNode(&name);
    if (node == nullptr) {
        return false;
    }
    *position = game::SceneNode(node).worldPosition();
    return true;
}

bool CameraPosition(game::Vec3* position)
{
    // Outside these two views the player's own position stands in for the camera's.
    if (IsFirstPersonView() || IsThirdPersonView()) {
        game::CameraState(game::GetPlayerCamera().currentState()).GetPosition(position);
        return true;
    }
    const game::PlayerCharacter player = game::GetPlayerCharacter();
    if (!player) {
        return false;
    }
    player.GetPosition(position);
    return true;
}

}  // namespace

const char* LookAtNodeNameForRace(std::uint32_t raceFormId)
{
    for (const RaceNode& row : kRaceNodes) {
        if (row.raceFormId == raceFormId) {
            return row.nodeName;
        }
    }
    return kDefaultNodeName;
}

bool ComputeLookVector(void* targetRef, game::Vec3* out)
{
    if (targetRef == nullptr) {
        return false;
    }
    const game::Reference target(targetRef);
    if (!target.isActor() || target.Get3DRoot() == nullptr) {
        return false;
    }

    const game::Race race(RaceOf(target));
    const float height = HeightOffset(target);

    game::Vec3 point{};
    if (!FindRaceNode(target, race, &point)) {
        target.GetPosition(&point);
        // The height is counted up from the reference's position: z = 100 with a height of 96
        // looks at z = 196.
        point.z += height;
    }
    game::Vec3 camera{};
    if (!CameraPosition(&camera)) {
        return false;
    }
    // The vector keeps its full length: a point at (10, 20, 130) seen from (0, 50, 100) gives (10,
    // -30, 30).
    out->x = point.x - camera.x;
    out->y = point.y - camera.y;
    out->z = point.z - camera.z;
    return true;
}

// Checks of the simulated game's own behaviour where a mistake in it would
// let a plugin fault pass unseen: node lookup by interned name, handle
// lookup that leaves the slot alone, and the camera-state tables.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "simgame/sim_game.h"
#include "simgame/sim_image.h"
#include "simgame/sim_world.h"

namespace {

using sim::Ref;
using sim::World;

class SimWorldTest : public ::testing::Test {
protected:
    void SetUp() override { sim::BuildGame(); }

    template <typename Fn>
    static Fn GameFunction(std::uintptr_t offset)
    {
        return reinterpret_cast<Fn>(sim::AtOffset(offset));
    }

    template <typename Fn>
    static Fn VirtualSlot(void* object, std::size_t slot)
    {
        return reinterpret_cast<Fn>((*static_cast<void***>(object))[slot]);
    }

    World& world = World::Get();
};

using MakeFixedStringFn = void* (*)(const char** slot, const char* name);
using FindNodeFn = void* (*)(void* root, const char* const* slot);

TEST_F(SimWorldTest, FindNodeMatchesTheInternedNameOnly)
{
    Ref actor = world.AddActor({0.0f, 0.0f, 0.0f});
    actor.AddNode("NPC Neck [Neck]", {1.0f, 2.0f, 3.0f});
    actor.AddNode("NPC Head [Head]", {4.0f, 5.0f, 6.0f});
    auto makeFixedString = GameFunction<MakeFixedStringFn>(sim::gameoffset::kMakeFixedString);
    auto findNode = VirtualSlot<FindNodeFn>(actor.root(), sim::gameslot::kFindNodeByName);

    const std::string name = "NPC Head [Head]";  // a copy: a different pointer to the same text
    const char* slot = nullptr;
    makeFixedString(&slot, name.c_str());
    ASSERT_NE(slot, name.c_str());
    void* node = findNode(actor.root(), &slot);
    ASSERT_NE(node, nullptr);
    const sim::Vec3& position = sim::FieldOf<sim::Vec3>(node, sim::gamefield::kNodeWorldPosition);
    EXPECT_EQ(position.x, 4.0f);
    EXPECT_EQ(position.z, 6.0f);

    const char* raw = name.c_str();
    EXPECT_EQ(findNode(actor.root(), &raw), nullptr) << "text that is not interned matched";
    const char* missing = nullptr;
    makeFixedString(&missing, "NPC Neck");
    EXPECT_EQ(findNode(actor.root(), &missing), nullptr);
    EXPECT_EQ(world.fixedStringNames(), (std::vector<std::string>{"NPC Head [Head]", "NPC Neck"}));
}

TEST_F(SimWorldTest, HandleLookupFillsOnlyResolvedHandles)
{
    using LookupFn = void* (*)(const std::uint32_t* handle, void** ref);
    auto lookup = GameFunction<LookupFn>(sim::gameoffset::kLookupReferenceByHandle);
    Ref actor = world.AddActor({0.0f, 0.0f, 0.0f});
    world.MapHandle(0x55, actor);

    const std::uint32_t known = 0x55;
    const std::uint32_t unknown = 0x56;
    void* filled = nullptr;
    lookup(&known, &filled);
    EXPECT_EQ(filled, actor.raw());
    void* untouched = &filled;
    lookup(&unknown, &untouched);
    EXPECT_EQ(untouched, static_cast<void*>(&filled));
}

TEST_F(SimWorldTest, CameraStateTablesAreReadOnlyAndUpdateThroughGameFunctions)
{
    for (std::uintptr_t table : {sim::gameoffset::kCameraStateTableA, sim::gameoffset::kCameraStateTableB}) {
        EXPECT_EQ(sim::ProtectionAt(table), static_cast<std::uint32_t>(PAGE_READONLY));
    }
    void* second = reinterpret_cast<void*>(0x1234);
    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    EXPECT_EQ(world.RunCameraStateUpdate(second),
              sim::CameraStateUpdateAResult(world.cameraState(sim::kFirstPersonStateId), second));
    world.SetCurrentCameraState(3);
    EXPECT_EQ(world.RunCameraStateUpdate(second), sim::CameraStateUpdateBResult(world.cameraState(3), second));
    EXPECT_NE(sim::CameraStateUpdateAResult(world.cameraState(3), second),
              sim::CameraStateUpdateBResult(world.cameraState(3), second));
}

}  // namespace

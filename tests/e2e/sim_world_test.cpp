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

// The world is held by reference, so a test changes the same object that World::Get() returns
// everywhere else. SetUp runs BuildGame before each test body, ahead of the first lookup of a game
// address.
class SimWorldTest : public ::testing::Test {
protected:
    void SetUp() override { sim::BuildGame(); }

    // The cast is unchecked: Fn must match the routine's real parameters and return type, or the
    // call itself goes wrong.
    template <typename Fn>
    static Fn GameFunction(std::uintptr_t offset)
    {
        return reinterpret_cast<Fn>(sim::AtOffset(offset));
    }

    // Takes the object's first pointer as its function table. The slot is an index, not a byte
    // offset: slot 2 lies 16 bytes in. The result is a plain function pointer, so callers pass the
    // object again as first argument.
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
    // The positions differ in every coordinate, so the 4 and 6 read below can come only from the
    // head node; the neck would give 1 and 3.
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

    // Same characters as the successful lookup, different address: only a comparison by pointer
    // rejects it.
    const char* raw = name.c_str();
    EXPECT_EQ(findNode(actor.root(), &raw), nullptr) << "text that is not interned matched";
    // This name is interned but is just the beginning of "NPC Neck [Neck]", so a prefix match
    // would show here.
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
    // Starts as a recognisable non-null address; starting from null would hide a lookup that
    // writes null for an unknown handle.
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
    // Both formulas get the same inputs here. If they agreed, the checks above could not tell
    // which table's update had run.
    EXPECT_NE(sim::CameraStateUpdateAResult(world.cameraState(3), second),
              sim::CameraStateUpdateBResult(world.cameraState(3), second));
}

// --- Memory the game takes away, and a camera between states ------------------------

DWORD ProtectionOf(const void* address)
{
    // A failed query gives 0, which equals neither PAGE_NOACCESS nor a writable protection, so the
    // checks below fail instead of passing by accident.
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof region) != 0 ? region.Protect : 0;
}

// Static storage starts out copy-on-write; either way it can be written.
bool Writable(const void* address)
{
    return (ProtectionOf(address) & (PAGE_READWRITE | PAGE_WRITECOPY)) != 0;
}

TEST_F(SimWorldTest, AnActorsMemoryIsTakenAwayAloneAndGivenBackByReset)
{
    Ref taken = world.AddActor({0.0f, 0.0f, 0.0f});
    Ref kept = world.AddActor({1.0f, 0.0f, 0.0f});
    taken.AddNode("NPC Neck [Neck]", {1.0f, 2.0f, 3.0f});
    // Both pointers must be read before access is removed: the race is found through the base
    // form, and that through the actor, so a later read would fault.
    void* const baseForm = sim::FieldOf<void*>(taken.raw(), sim::gamefield::kBaseForm);
    void* const race = sim::FieldOf<void*>(baseForm, sim::gamefield::kRace);

    taken.SetMemoryAccessible(false);
    for (const void* part : {taken.raw(), baseForm, race, taken.root()}) {
        EXPECT_EQ(ProtectionOf(part), static_cast<DWORD>(PAGE_NOACCESS)) << part;
    }
    // Protection covers whole pages, so anything sharing a page with the taken actor would become
    // unreachable with it.
    for (const void* other : {kept.raw(), kept.root(), world.player().raw(), world.playerCamera()}) {
        EXPECT_TRUE(Writable(other)) << other;
    }

    world.Reset();
    EXPECT_TRUE(Writable(taken.raw()));
    EXPECT_TRUE(Writable(taken.root()));
    EXPECT_EQ(taken.position().x, 0.0f) << "the actor was not laid out again";
}

TEST_F(SimWorldTest, WithoutACurrentStateTheFirstPersonStateIsUpdated)
{
    void* second = reinterpret_cast<void*>(0x1234);
    world.ClearCurrentCameraState();
    world.ClearCameraStateEntry(sim::kFirstPersonStateId);
    world.ClearCameraStateEntry(sim::kThirdPersonStateId);
    // Entries are 8-byte pointers, so id 3 is read 24 bytes past kStateArray. Each call reads the
    // camera afresh, which lets the same lambda check the entries after Reset.
    auto entry = [&](std::uint32_t id) {
        return sim::FieldOf<void*>(world.playerCamera(), sim::gamefield::kStateArray + 8 * std::size_t{id});
    };

    EXPECT_EQ(world.currentCameraState(), nullptr);
    EXPECT_EQ(entry(sim::kFirstPersonStateId), nullptr);
    EXPECT_EQ(entry(sim::kThirdPersonStateId), nullptr);
    EXPECT_EQ(entry(3), world.cameraState(3)) << "only the named entries are cleared";
    // Neither view holds without a current state, so one being false does not imply the other.
    EXPECT_FALSE(world.InFirstPerson());
    EXPECT_FALSE(world.InThirdPerson());
    // The first-person entry is null by now, so the expected state is taken from cameraState() and
    // not from the camera's array.
    EXPECT_EQ(world.cameraStateBeingUpdated(), world.cameraState(sim::kFirstPersonStateId));
    EXPECT_EQ(world.RunCameraStateUpdate(second),
              sim::CameraStateUpdateAResult(world.cameraState(sim::kFirstPersonStateId), second));

    world.Reset();
    // Reset selects third person as well as refilling the entries; a test that needs another view
    // must set it afterwards.
    EXPECT_TRUE(world.InThirdPerson());
    EXPECT_EQ(entry(sim::kFirstPersonStateId), world.cameraState(sim::kFirstPersonStateId));
    EXPECT_EQ(entry(sim::kThirdPersonStateId), world.cameraState(sim::kThirdPersonStateId));
}

}  // namespace

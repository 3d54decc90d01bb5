// Checks of the session that drives the simulated game, where a mistake
// would make the end-to-end tests, the preview or the benchmark pass or fail
// for the wrong reason: the first-person controller's rule, the checks of a
// camera update (they must pass on the game as built and catch a wrong
// update), and where a placed speaker stands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>

#include "simgame/sim_session.h"

namespace {

using sim::World;

struct ControllerCase {
    const char* name;
    std::uint8_t flag;
    std::uint32_t cameraState;
    bool turns;
};

void PrintTo(const ControllerCase& c, std::ostream* out)
{
    *out << c.name;
}

class SimFirstPersonController : public ::testing::TestWithParam<ControllerCase> {
protected:
    sim::Session session;
};

TEST_P(SimFirstPersonController, CarriesOutAWaitingTurnOnceAndOnlyInFirstPerson)
{
    const ControllerCase& c = GetParam();
    World& world = World::Get();
    world.SetCurrentCameraState(c.cameraState);
    world.player().heading() = 0.25f;
    world.player().pitch() = -0.125f;
    sim::FirstPersonTurnRecord& record = world.turnRecord();
    record.goalHeading = 1.5f;
    record.goalPitch = 0.5f;
    record.flag = c.flag;

    EXPECT_EQ(sim::RunFirstPersonController(), c.turns);

    EXPECT_EQ(world.player().heading(), c.turns ? 1.5f : 0.25f);
    EXPECT_EQ(world.player().pitch(), c.turns ? 0.5f : -0.125f);
    EXPECT_EQ(record.flag, c.turns ? 1 : c.flag);
    world.player().heading() = 0.25f;
    EXPECT_FALSE(sim::RunFirstPersonController()) << "a turn was carried out twice";
    EXPECT_EQ(world.player().heading(), 0.25f);
}

const ControllerCase kControllerCases[] = {
    {"WaitingInFirstPerson", 0, sim::kFirstPersonStateId, true},
    {"DoneInFirstPerson", 1, sim::kFirstPersonStateId, false},
    {"WaitingInThirdPerson", 0, sim::kThirdPersonStateId, false},
    {"WaitingInAnotherState", 0, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Records, SimFirstPersonController, ::testing::ValuesIn(kControllerCases),
                         [](const ::testing::TestParamInfo<ControllerCase>& info) {
                             return std::string(info.param.name);
                         });

class SimSession : public ::testing::Test {
protected:
    sim::Session session;
    World& world = World::Get();
};

// Without the plugin the call site is the game's own call and the table
// slots hold the game's own updates: every check must hold.
TEST_F(SimSession, UpdatesOfTheGameAsBuiltPassTheChecks)
{
    ASSERT_EQ(sim::InstalledHook(), sim::Hook::CallSite);
    const sim::UpdateReport callSite =
        sim::RunCallSiteUpdate(0x00007FF612345678, sim::CalleeGets::WhatTheSiteLoaded);
    EXPECT_EQ(callSite.problem, "");
    ASSERT_EQ(callSite.calls.size(), 1u);
    EXPECT_EQ(callSite.calls[0].fn, sim::GameFn::CameraUpdateCallee);
    session.SetCallSiteCallee(sim::CalleeGets::WhatTheSiteLoaded);

    for (std::uint32_t state : {sim::kFirstPersonStateId, sim::kThirdPersonStateId}) {
        SCOPED_TRACE(state);
        world.SetCurrentCameraState(state);
        EXPECT_EQ(sim::RunTableSlotUpdate(reinterpret_cast<void*>(0x5EC000000001)).problem, "");
    }
    EXPECT_EQ(session.Updates(3), "");
    EXPECT_EQ(session.updates(), 3u);
}

// The game's code leaves other values than its RDI and a false flag in the
// argument registers at its call, so a hook that passes them on as they
// arrive, instead of supplying the camera update's arguments, fails the
// check; the game's call itself fails it as such a hook would.
TEST_F(SimSession, CallSiteCheckCatchesTheArgumentsAsTheSiteLoadedThem)
{
    for (std::uint64_t rdi : {0x00007FF612345678ull, 0x0ull, 0xFEDCBA9876543210ull}) {
        SCOPED_TRACE(::testing::Message() << "rdi 0x" << std::hex << rdi);
        const sim::CallArguments loaded = sim::ArgumentsLoadedAtCallSite(rdi);
        EXPECT_NE(loaded.rcx, rdi);
        EXPECT_NE(loaded.edx & 0xFF, 0u);

        const std::string problem = sim::RunCallSiteUpdate(rdi, sim::CalleeGets::GameRdiAndFalse).problem;

        EXPECT_NE(problem, "");
    }
}

// With no player camera the game publishes no view, so the check expects
// the other states' update; the game as built still runs the first-person
// one from table A, and the check must say so.
TEST_F(SimSession, TableSlotCheckCatchesTheUpdateOfTheWrongView)
{
    world.SetCurrentCameraState(sim::kFirstPersonStateId);
    world.ClearPointerGlobal(sim::gameoffset::kPlayerCamera);

    const std::string problem = sim::RunTableSlotUpdate(reinterpret_cast<void*>(0x5EC000000001)).problem;

    EXPECT_NE(problem.find("cameraStateUpdateB"), std::string::npos) << problem;
}

TEST_F(SimSession, PlacedSpeakerStandsWhereThePlayerSeesItAndIsNamedByTheTopicManager)
{
    world.player().position() = {10.0f, 20.0f, 30.0f};
    sim::SpeakerPlacement placement;
    placement.distance = 100.0f;
    placement.bearing = std::atan2(3.0, 4.0);  // 60 along x, 80 along y
    placement.rise = 5.0f;
    placement.raceId = 0x0005DDA2;
    placement.node = "NPC Neck";
    placement.nodeHeight = 110.0f;

    const sim::Ref speaker = sim::PlaceSpeaker(placement);

    EXPECT_NEAR(speaker.position().x, 70.0f, 1e-4);
    EXPECT_NEAR(speaker.position().y, 100.0f, 1e-4);
    EXPECT_EQ(speaker.position().z, 35.0f);
    void* baseForm = sim::FieldOf<void*>(speaker.raw(), sim::gamefield::kBaseForm);
    void* race = sim::FieldOf<void*>(baseForm, sim::gamefield::kRace);
    EXPECT_EQ(sim::FieldOf<std::uint32_t>(race, sim::gamefield::kRaceFormId), 0x0005DDA2u);
    using FindNodeFn = void* (*)(void* root, const char* const* name);
    const auto findNode =
        reinterpret_cast<FindNodeFn>((*static_cast<void***>(speaker.root()))[sim::gameslot::kFindNodeByName]);
    const char* nodeName = world.Intern("NPC Neck");
    void* node = findNode(speaker.root(), &nodeName);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(sim::FieldOf<sim::Vec3>(node, sim::gamefield::kNodeWorldPosition).z, 145.0f);
    EXPECT_EQ(world.Resolve(sim::kSpeakerHandle), speaker.raw());
    EXPECT_EQ(sim::FieldOf<std::uint32_t>(world.topicManager(), sim::gamefield::kPrimarySpeakerHandle),
              sim::kSpeakerHandle);
    EXPECT_EQ(sim::FieldOf<std::uint32_t>(world.topicManager(), sim::gamefield::kSecondarySpeakerHandle),
              world.invalidHandle());
}

// The example of docs/simulated-game.md, kept working.
TEST(SimSessionExample, FourthBandBlendsToFifty)
{
    sim::Session session;
    ASSERT_EQ(session.Start(sim::SettingsIni({{"fCameraSpeed", 100}})), "");
    sim::PlaceSpeaker({sim::DistanceInBand(sim::kFourthBand)});
    EXPECT_EQ(sim::OpenDialogue(), 0);
    EXPECT_EQ(session.Updates(6), "");
    EXPECT_EQ(sim::World::Get().fov1(), 50.0f);
    EXPECT_EQ(sim::CloseDialogue(), 0);
}

}  // namespace

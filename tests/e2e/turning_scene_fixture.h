// The scene the frame-rate and eased-motion tests turn in: a speaker in the
// fourth distance band, 0.6 rad to the right of a player facing heading 0,
// its neck at eye height so that only the heading turns; the plugin's clock
// is the simulated one (sim_clock.h), and the game's first-person controller
// carries out each turn the plugin hands it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"

namespace turning_scene {

constexpr double kFullTurn = 6.283185307179586;
constexpr double kBearing = 0.6;  // where the speaker stands, from heading 0
constexpr float kDistance = sim::DistanceInBand(sim::kFourthBand);
constexpr float kBandFov = 50.0f;  // f4thFOV
constexpr float kStartFov = 70.0f;

class TurningScene : public ::testing::Test {
protected:
    // The game started with `ini`, the plugin's clock reads redirected to
    // the simulated clock.
    void StartWith(const std::vector<sim::IniValue>& ini)
    {
        ASSERT_EQ(session.Start(sim::SettingsIni(ini)), "");
        ASSERT_TRUE(clock.InstallIn(session.host().Module()));
        session.SetFirstPersonController(true);
    }

    static void PlaceTheSpeaker()
    {
        sim::PlaceSpeaker({kDistance, kBearing, 0.0f, sim::kUnlistedRaceId, "NPC Neck [Neck]", 100.0f});
    }

    // The heading still to turn toward the speaker, in radians.
    double Remaining() const { return std::fabs(std::remainder(world.player().heading() - kBearing, kFullTurn)); }
    // The turn steps the plugin has taken (each looks its node up by name).
    int TurnSteps() const { return static_cast<int>(world.CallsTo(sim::GameFn::MakeFixedString).size()); }

    sim::Session session;
    sim::World& world = sim::World::Get();
    sim::Clock& clock = sim::Clock::Get();
};

}  // namespace turning_scene

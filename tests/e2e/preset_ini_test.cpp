// The installer's presets in the simulated game: each preset's generated
// Calveth.ini, with each frame rate choice, written beside the real plugin,
// gives the behaviour its values promise. The presets and their values come
// from calveth_presets.h, which the build writes from the same definition
// (cmake/Presets.cmake) as the INI files and the installer's page. The game
// runs at 60 frames per second on the clock the plugin reads, where both
// choices give the same pace, and once at 144, where they differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "calveth_presets.h"
#include "simgame/sim_clock.h"
#include "simgame/sim_session.h"

namespace calveth_presets {
void PrintTo(const Preset& preset, std::ostream* out) { *out << preset.id; }
}  // namespace calveth_presets

namespace {

using calveth_presets::Preset;
using calveth_presets::Values;
using sim::World;

// Where the camera starts each conversation: no whole number, so no
// preset's FOV equals it and every blend moves.
constexpr float kStartFov = 90.5f;
constexpr int kStillBlending = -1;
constexpr double kSixtyHz = 1.0 / 60;
constexpr double kHighRate = 144.0;

// A distance inside each band, player to speaker, and the setting it takes
// in first person.
struct Band {
    float distance;
    int Values::*fov;
};
constexpr Band kBands[] = {
    {sim::DistanceInBand(sim::kFirstBand), &Values::f1stFOV},
    {sim::DistanceInBand(sim::kSecondBand), &Values::f2ndFOV},
    {sim::DistanceInBand(sim::kThirdBand), &Values::f3rdFOV},
    {sim::DistanceInBand(sim::kFourthBand), &Values::f4thFOV},
    {sim::DistanceInBand(sim::kFifthBand), &Values::f5thFOV},
    {sim::DistanceInBand(sim::kSixthBand), &Values::f6thFOV},
};

// fCameraSpeed sets the length of the FOV blend: 60 frames per 1000.
int BlendFrames(int cameraSpeed) { return cameraSpeed * 60 / 1000; }

// The share of the way to its target the FOV covers on a blend's first
// update at 60 frames per second (per frame as in time): 1/N on a straight
// line; with bEasedMotion 1 - S((N-1)/N), S the smoothstep q^2 (3 - 2q),
// far less, since the eased blend starts from rest.
double FirstUpdateShare(const Values& values)
{
    const double updates = BlendFrames(values.fCameraSpeed);
    if (values.bEasedMotion == 0) return 1.0 / updates;
    const double q = (updates - 1.0) / updates;
    return 1.0 - q * q * (3.0 - 2.0 * q);
}

std::string ReadFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class PresetIni : public ::testing::TestWithParam<Preset> {
protected:
    const Values& Promised() const { return GetParam().values; }

    void StartPluginWithThePresetsFile()
    {
        const std::string ini = ReadFile(GetParam().iniPath);
        ASSERT_FALSE(ini.empty()) << "no generated file at " << GetParam().iniPath;
        ASSERT_EQ(session.Start(ini), "");
        ASSERT_TRUE(sim::Clock::Get().InstallIn(session.host().Module()));
        speaker = sim::AddSpeaker({0.0f, kBands[sim::kFirstBand].distance, 0.0f});
    }

    void Dialogue(bool opening) { ASSERT_EQ(opening ? sim::OpenDialogue() : sim::CloseDialogue(), 0); }

    // One camera update through whichever hook the preset's bLegacyHook
    // chose, `interval` seconds after the one before.
    void Frame(double interval = kSixtyHz)
    {
        EXPECT_EQ(sim::InstalledHook(), Promised().bLegacyHook != 0 ? sim::Hook::CallSite : sim::Hook::TableSlot);
        sim::Clock::Get().Advance(interval);
        EXPECT_EQ(session.Update().problem, "");
    }

    // Opens a conversation with the speaker `distance` away, the camera in
    // `view`, and runs camera updates at `rate` frames per second; returns
    // how many the FOV blend took (kStillBlending when it was still moving at
    // the end of the watch).
    int OpenAndWatchTheBlend(float distance, std::uint32_t view, double rate = 60.0)
    {
        world.SetCurrentCameraState(view);
        world.fov1() = kStartFov;
        world.fov2() = kStartFov;
        speaker.position() = {0.0f, distance, 0.0f};
        Dialogue(true);
        const int watch = static_cast<int>(BlendFrames(Promised().fCameraSpeed) * rate / 60.0) + 20;
        int lastChange = 0;
        for (int frame = 1; frame <= watch && !HasFatalFailure(); ++frame) {
            const float before = world.fov1();
            Frame(1.0 / rate);
            if (world.fov1() != before) lastChange = frame;
        }
        return lastChange == watch ? kStillBlending : lastChange;
    }

    // Opens a conversation in first person with the speaker `distance` away
    // and runs one camera update: the share of the way from the start to the
    // FOV the band gives that the update covered.
    double OpenAndTakeOneUpdate(float distance, int Values::*fov)
    {
        world.SetCurrentCameraState(sim::kFirstPersonStateId);
        world.fov1() = kStartFov;
        world.fov2() = kStartFov;
        speaker.position() = {0.0f, distance, 0.0f};
        Dialogue(true);
        Frame();
        const double target = Promised().*fov;
        return (static_cast<double>(world.fov1()) - kStartFov) / (target - kStartFov);
    }

    // Closes the conversation and waits for the FOV to be back at the game's
    // defaults; false when it is not there after a blend's length.
    bool CloseAndBlendBack()
    {
        Dialogue(false);
        for (int frame = 0; frame < BlendFrames(Promised().fCameraSpeed) && !HasFatalFailure(); ++frame) Frame();
        return world.fov1() == world.defaultFov1() && world.fov2() == world.defaultFov2();
    }

    sim::Session session;
    World& world = World::Get();
    sim::Ref speaker;
};

TEST_P(PresetIni, GivesTheBehaviourOfItsValues)
{
    ASSERT_NO_FATAL_FAILURE(StartPluginWithThePresetsFile());
    const Values& promised = Promised();
    const int blendFrames = BlendFrames(promised.fCameraSpeed);

    // Talking to someone near while in third person: bForceFirstPerson says
    // whether the camera goes to first person; held in third person, the FOV
    // is f6thFOV whatever the distance.
    EXPECT_EQ(OpenAndWatchTheBlend(kBands[sim::kSecondBand].distance, sim::kThirdPersonStateId), blendFrames)
        << "fCameraSpeed";
    EXPECT_EQ(world.InFirstPerson(), promised.bForceFirstPerson != 0) << "bForceFirstPerson";
    EXPECT_EQ(world.fov1(), static_cast<float>(promised.bForceFirstPerson ? promised.f2ndFOV : promised.f6thFOV));

    // bLockOn: while talking, the game's store of 1 into the look flag is
    // held back (the flag stays 0) or goes through.
    sim::RegisterSnapshot registers{};
    world.lookFlag() = 0;
    sim::RunLookFlagStore(1, &registers);
    EXPECT_EQ(static_cast<int>(world.lookFlag()), promised.bLockOn ? 0 : 1) << "bLockOn";

    EXPECT_TRUE(CloseAndBlendBack());
    EXPECT_TRUE(world.InThirdPerson()) << "the camera did not return to third person";

    // bFrameRateIndependent: at 144 frames per second the blend takes its
    // updates one per frame, or in time the updates' 60ths of a second.
    const double blendUpdatesAtHighRate =
        promised.bFrameRateIndependent ? blendFrames * kHighRate / 60.0 : static_cast<double>(blendFrames);
    EXPECT_NEAR(OpenAndWatchTheBlend(kBands[sim::kThirdBand].distance, sim::kFirstPersonStateId, kHighRate),
                blendUpdatesAtHighRate, 1.0)
        << "bFrameRateIndependent";
    EXPECT_TRUE(CloseAndBlendBack());

    // bEasedMotion: the blend leaves the start value at the straight line's
    // speed, or from rest along the smoothstep.
    const Band& nearest = kBands[sim::kFirstBand];
    EXPECT_NEAR(OpenAndTakeOneUpdate(nearest.distance, nearest.fov), FirstUpdateShare(promised), 1e-5) << "bEasedMotion";
    EXPECT_TRUE(CloseAndBlendBack());

    // In first person every distance band takes its own FOV.
    for (const Band& band : kBands) {
        EXPECT_EQ(OpenAndWatchTheBlend(band.distance, sim::kFirstPersonStateId), blendFrames)
            << "at " << band.distance;
        EXPECT_EQ(world.fov1(), static_cast<float>(promised.*band.fov)) << "at " << band.distance;
        EXPECT_EQ(world.fov2(), static_cast<float>(promised.*band.fov)) << "at " << band.distance;
        EXPECT_TRUE(CloseAndBlendBack()) << "at " << band.distance;
    }
}

INSTANTIATE_TEST_SUITE_P(Installer, PresetIni, ::testing::ValuesIn(calveth_presets::kPresets),
                         [](const ::testing::TestParamInfo<Preset>& info) { return std::string(info.param.id); });

}  // namespace

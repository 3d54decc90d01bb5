// Checks of the reference model of the camera on its own, without the
// plugin: its eased curves are the README's closed formulas, so that the
// random episodes, which compare the plugin with the model on every update,
// cannot pass on a model that drifted from the README together with the
// plugin. Each case steps the model as a camera that writes exactly what
// the model predicts would. And its rule for edits of Calveth.ini against
// the README's statements of how a number in the file reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "simgame/sim_camera_model.h"

namespace {

constexpr double kTarget = 50.0;
constexpr float kStart = 70.0f;
constexpr int kUpdates = 42;  // the default fCameraSpeed, 700
constexpr double kK = 21.0;
constexpr double kBearing = 0.6;

// The README's formulas written out anew, not taken from the model: S(q) =
// 3q² − 2q³, and F(x) = x³/225 − x⁴/6750 on the ramp (15 (x/15)³ (1 − x/30)).
double S(double q) { return 3 * q * q - 2 * q * q * q; }
double F(double x) { return x * x * x / 225 - x * x * x * x / 6750; }

// A turn seen from the origin toward a point at heading 0.6, level, the
// player at heading `heading`, in a view of no camera state (the player turns).
sim::TurnStart TurnFrom(float heading)
{
    sim::TurnStart turn;
    turn.point = {static_cast<float>(100.0 * std::sin(kBearing)), static_cast<float>(100.0 * std::cos(kBearing)), 0.0f};
    turn.heading = heading;
    return turn;
}

class SimCameraModel : public ::testing::Test {
protected:
    // A conversation opened at time 0 with the settings given, the FOV at 70.
    void Open(bool inTime, bool eased)
    {
        const float fov[2] = {kStart, kStart};
        model.Begin(fov);
        model.CountTicksAt(7200000);
        model.Console("bFrameRateIndependent", inTime);
        model.Console("bEasedMotion", eased);
        model.AcceptedOpen(static_cast<float>(kTarget), 0.0);
    }

    // One update at `now`: the camera writes what the model predicts, and
    // the player turns as the step says. Returns the prediction.
    sim::Expected Update(double now)
    {
        const sim::Expected expected = model.Predict(now, TurnFrom(heading));
        const float fovAfter[2] = {expected.blendLands ? expected.target[0] : static_cast<float>(expected.fov[0]),
                                   expected.blendLands ? expected.target[1] : static_cast<float>(expected.fov[1])};
        if (expected.turns && expected.turn.writes) heading = expected.turn.heading.value;
        model.Advance(now, expected, fovAfter, sim::CameraModel::TurnSeen::Wrote, true);
        return expected;
    }

    sim::CameraModel model;
    float heading = 0.0f;
};

// README: from a start value A an eased blend is at target − (target − A) × S(q)
// after each update, q the share still to run; the N-th update lands.
TEST_F(SimCameraModel, AnEasedBlendFollowsTheSmoothstepPerUpdateAndInTime)
{
    for (const bool inTime : {false, true}) {
        SCOPED_TRACE(inTime ? "in time, 144 updates a second" : "per update");
        Open(inTime, /*eased=*/true);
        const int updates = inTime ? 101 : kUpdates;  // 0.7 s at 144 a second: the 101st lands
        for (int n = 1; n <= updates; ++n) {
            const double t = inTime ? n / 144.0 : n / 60.0;
            const sim::Expected expected = Update(t);
            ASSERT_TRUE(expected.blendRunning);
            ASSERT_TRUE(expected.eased);
            if (n == updates) {
                EXPECT_TRUE(expected.blendLands) << "update " << n;
                continue;
            }
            ASSERT_FALSE(expected.blendLands) << "update " << n;
            const double q = 1.0 - t / 0.7;
            // In time the model's clock is a float: q within its rounding.
            EXPECT_NEAR(expected.fov[0], kTarget - (kTarget - kStart) * S(q), inTime ? 1e-4 : 1e-9)
                << "update " << n;
        }
        EXPECT_FALSE(model.blendRunning());
    }
}

// README: switching the setting goes on from where the values are: a
// straight blend switched to eased after 10 updates takes the value v to
// target − (target − v) × S(31/42) / S(32/42); switched back, a straight line
// over the 31 updates left.
TEST_F(SimCameraModel, ASwitchGoesOnFromTheValuesWhereTheyAre)
{
    Open(/*inTime=*/false, /*eased=*/false);
    for (int n = 1; n <= 10; ++n) Update(n / 60.0);
    const double v = Update(10 / 60.0).fov[0];  // the 11th update's straight step
    const double straight = kStart + (kTarget - kStart) * 11.0 / kUpdates;
    EXPECT_NEAR(v, straight, 1e-4);
    model.Console("bEasedMotion", 1);
    const double q0 = 31.0 / kUpdates, q1 = 30.0 / kUpdates;
    const double eased = Update(12 / 60.0).fov[0];
    EXPECT_NEAR(eased, kTarget - (kTarget - static_cast<float>(v)) * S(q1) / S(q0), 1e-9);
    model.Console("bEasedMotion", 0);
    const double back = Update(13 / 60.0).fov[0];
    EXPECT_NEAR(back, static_cast<float>(eased) + (kTarget - static_cast<float>(eased)) / 30.0, 1e-9);
}

// README: the turn's ramp: the update at ramp clock c covers
// 1 − (1 − 1/k)^(F(c + 1) − F(c)) of the angle per update; the clock runs
// with the setting off, so switched on at c = 15 the step is 1/k.
TEST_F(SimCameraModel, TheTurnsRampGivesEachStepItsShare)
{
    Open(/*inTime=*/false, /*eased=*/true);
    for (int n = 1; n <= 20; ++n) {
        const double c = std::min(n - 1.0, sim::kTurnRampFrames);
        const double share = c < sim::kTurnRampFrames
                                 ? -std::expm1((F(c + 1) - F(c)) * std::log1p(-1.0 / kK))
                                 : 1.0 / kK;
        const double before = heading;
        const sim::Expected expected = Update(n / 60.0);
        ASSERT_TRUE(expected.turns && expected.turn.writes);
        EXPECT_NEAR(expected.turn.heading.value, before + (kBearing - before) * share, 1e-6) << "update " << n;
    }
    Open(/*inTime=*/false, /*eased=*/false);
    heading = 0.0f;
    for (int n = 1; n <= 15; ++n) Update(n / 60.0);
    EXPECT_EQ(model.rampClock(), sim::kTurnRampFrames);
    model.Console("bEasedMotion", 1);
    const double before = heading;
    EXPECT_NEAR(Update(16 / 60.0).turn.heading.value, before + (kBearing - before) / kK, 1e-6);
}

// README: the eased curves: each update takes a value to target − (target −
// value) × S(q₁) / S(q₀) in double and rounds it to a float. A camera that
// does exactly that stays within the model's allowance on every update, each
// value by its own start and target. Here value 1 heads for a default that
// is no number (it keeps its value), and the game writes value 2 just below
// 32 half way, from where the next step rounds at the float resolution
// beyond 32: a bound taken from the widest of both values' ends, which a
// target that is no number dropped, was the resolution below 32, too narrow.
TEST(SimCameraModelBounds, AnEasedBlendRoundedToFloatEachUpdateStaysWithinTheAllowance)
{
    int beyondHalf = 0, values = 0;
    for (int written = 0; written < 40; ++written) {
        sim::CameraModel model;
        const float start[2] = {20.0f, 20.0f};
        model.Begin(start);
        model.Console("fCameraSpeed", 700);
        model.Console("bEasedMotion", 1);
        model.AcceptedClose(std::nanf(""), 110.0f, 0.0);
        float fov[2] = {start[0], start[1]};
        for (int update = 0; update < kUpdates; ++update) {
            if (update == kUpdates / 2) {
                fov[1] = 29.0f + 0.07f * static_cast<float>(written);
                model.GameWroteFov(fov);
            }
            const sim::Expected expected = model.Predict(update / 60.0, sim::TurnStart{});
            ASSERT_TRUE(expected.blendRunning);
            if (expected.blendLands) {
                fov[1] = 110.0f;
            } else {
                const double kept = S((kUpdates - update - 1.0) / kUpdates) / S((kUpdates - update) / static_cast<double>(kUpdates));
                fov[1] = static_cast<float>(110.0 - (110.0 - static_cast<double>(fov[1])) * kept);
                EXPECT_EQ(fov[0], start[0]) << "update " << update;
                EXPECT_LE(std::fabs(fov[1] - expected.fov[1]), expected.fovRounding[1])
                    << "update " << update << ", the game wrote " << 29.0f + 0.07f * static_cast<float>(written);
                // Rounding's allowance: at most a float step at 110 per update since the curve's start.
                EXPECT_LE(expected.fovRounding[1], (update + 1) * 8e-6);
                ++values;
                if (std::fabs(fov[1] - expected.fov[1]) > expected.fovRounding[1] / 2) ++beyondHalf;
            }
            model.Advance(update / 60.0, expected, fov, sim::CameraModel::TurnSeen::Nothing, false);
        }
        EXPECT_FALSE(model.blendRunning());
    }
    std::printf("eased values beyond half their allowance: %d of %d\n", beyondHalf, values);
}

// README: edits of Calveth.ini, and the settings' reading of numbers, step
// by step as a player's saves and console changes come: what the model takes
// up at each counted opening.
TEST(SimCameraModelIni, EditsAreTakenUpAsTheReadmeStatesThem)
{
    using sim::SettingKey;
    sim::IniTexts file;
    const auto set = [&file](SettingKey key, const char* text) {
        file.of[static_cast<int>(key)] = sim::IniText{true, text};
    };
    const auto gone = [&file](SettingKey key) { file.of[static_cast<int>(key)] = sim::IniText{}; };
    const auto bit = [](SettingKey key) { return 1u << static_cast<int>(key); };
    sim::CameraModel model;
    set(SettingKey::CameraSpeed, "700");
    set(SettingKey::Fov2, "60");
    set(SettingKey::LegacyHook, "1");
    model.IniReadAtStart(file);

    set(SettingKey::CameraSpeed, "900");
    EXPECT_FALSE(model.EditsOfCalvethIni(file).read) << "the file is the version last read: nothing is read";
    model.IniSaved();
    sim::IniTakeUp takeUp = model.EditsOfCalvethIni(file);
    EXPECT_TRUE(takeUp.read);
    EXPECT_EQ(takeUp.applied, bit(SettingKey::CameraSpeed));
    EXPECT_EQ(model.settings().speed, 900.0f);
    EXPECT_FALSE(model.EditsOfCalvethIni(file).read) << "read once";

    struct Save {
        const char* what;
        SettingKey key;
        const char* text;  // null: the key's line is gone
        float speed, fov2;
        bool lockOn;
    };
    const Save saves[] = {
        {"no number: refused", SettingKey::Fov2, "wide", 900.0f, 60.0f, true},
        {"a fraction cut off", SettingKey::Fov2, "55.9 ; wider", 900.0f, 55.0f, true},
        {"a key gone keeps its value", SettingKey::Fov2, nullptr, 900.0f, 55.0f, true},
        {"below the floor", SettingKey::CameraSpeed, "-20", 100.0f, 55.0f, true},
        {"beyond 32 bits the nearer end", SettingKey::CameraSpeed, "4294967276", 2147483647.0f, 55.0f, true},
        {"a flag of 0.9 reads as 0", SettingKey::LockOn, "0.9", 2147483647.0f, 55.0f, false},
        {"a flag of any other number is on", SettingKey::LockOn, "4294967296", 2147483647.0f, 55.0f, true},
    };
    for (const Save& save : saves) {
        if (save.text != nullptr) set(save.key, save.text);
        else gone(save.key);
        model.IniSaved();
        model.EditsOfCalvethIni(file);
        EXPECT_EQ(model.settings().speed, save.speed) << save.what;
        EXPECT_EQ(model.settings().fov[sim::kSecondBand], save.fov2) << save.what;
        EXPECT_EQ(model.settings().lockOn, save.lockOn) << save.what;
    }

    // bLegacyHook waits for the next start; a file with no key changes nothing.
    set(SettingKey::LegacyHook, "0");
    model.IniSaved();
    EXPECT_EQ(model.EditsOfCalvethIni(file).atNextStart, bit(SettingKey::LegacyHook));
    EXPECT_TRUE(model.settings().legacyHook);
    model.IniSaved();
    takeUp = model.EditsOfCalvethIni(sim::IniTexts{});
    EXPECT_TRUE(takeUp.holdsNoKey);
    EXPECT_EQ(takeUp.applied, 0u);

    // A console change saved: its text is the key's, so an edit of another
    // key leaves it. One not saved holds until the file's text of that key changes.
    model.Console("fCameraSpeed", 500);
    set(SettingKey::CameraSpeed, "500.000000");
    model.ConsoleSaved(SettingKey::CameraSpeed, file.of[static_cast<int>(SettingKey::CameraSpeed)]);
    model.Console("f2ndFOV", 40);
    set(SettingKey::Fov1, "70");
    model.IniSaved();
    EXPECT_EQ(model.EditsOfCalvethIni(file).applied, bit(SettingKey::Fov1));
    EXPECT_EQ(model.settings().speed, 500.0f);
    EXPECT_EQ(model.settings().fov[sim::kSecondBand], 40.0f);
    set(SettingKey::Fov2, "50");
    model.IniSaved();
    EXPECT_EQ(model.EditsOfCalvethIni(file).applied, bit(SettingKey::Fov2));
    EXPECT_EQ(model.settings().fov[sim::kSecondBand], 50.0f);
}

}  // namespace

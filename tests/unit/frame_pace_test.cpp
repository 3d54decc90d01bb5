// The pace of a turn step per camera update and in time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "camera/frame_pace.h"

namespace {

TEST(UpdateInterval, FirstUpdateCountsAsA60HzFrameAndEveryOtherIsClamped)
{
    constexpr double kTicksPerSecond = 1e7;
    const struct {
        std::int64_t last;
        std::int64_t now;
        float seconds;
    } cases[] = {
        {0, 123456789, 1.0f / 60.0f},         // no update before: one 60 Hz frame
        {1000, 1000 + 69444, 0.0069444f},      // 144 Hz
        {1000, 1000 + 333333, 0.0333333f},     // 30 Hz
        {1000, 1000 + 10000, 0.001f},          // 1000 Hz: the shortest counted
        {1000, 1000 + 100, 0.001f},            // faster still: raised to the shortest
        {1000, 1000, 0.001f},                  // no time at all
        {1000, 500, 0.001f},                   // a clock that went back
        {1000, 1000 + 666666, 1.0f / 15.0f},   // 15 Hz: the longest counted
        {1000, 1000 + 20000000, 1.0f / 15.0f}, // a two-second hitch
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(UpdateInterval(c.last, c.now, kTicksPerSecond), c.seconds, 1e-6f) << c.last << " -> " << c.now;
    }
}

// One 60 Hz frame in time covers 1/k, as a frame per update does; n steps
// of 1/(60n) s leave together what one 60 Hz step leaves. A step of any
// length, scaled to a 60 Hz frame, is the step such a frame takes from the
// same remaining angle: the turn's end test sees the same size at any rate.
TEST(PaceInTime, CoversInTimeWhatAFrameCoversPerUpdate)
{
    for (float speed : {100.0f, 700.0f, 1400.0f, 5000.0f}) {
        const TurnPace frame = PacePerUpdate(speed);
        const double logShare = LogShareLeftPerFrame(speed);
        const TurnPace oneFrame = PaceInTime(speed, 1.0f / 60.0f, logShare);
        EXPECT_NEAR(oneFrame.fraction, 1.0f / frame.k, 1e-6f) << speed;
        EXPECT_NEAR(oneFrame.AtOneFrame(0.01f), 0.01, 1e-6) << speed;

        for (int n : {2, 3, 4}) {
            const TurnPace part = PaceInTime(speed, 1.0f / (60.0f * static_cast<float>(n)), logShare);
            EXPECT_NEAR(std::pow(1.0 - part.fraction, n), 1.0 - 1.0 / frame.k, 1e-6) << speed << ", " << n;
        }
        for (float seconds : {0.001f, 1.0f / 240.0f, 1.0f / 144.0f, 1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 15.0f}) {
            const TurnPace pace = PaceInTime(speed, seconds, logShare);
            for (float remaining : {0.5f, 0.0105f, 0.001f}) {
                const double atOneFrame = pace.AtOneFrame(pace.Step(remaining));
                EXPECT_NEAR(atOneFrame, static_cast<double>(frame.Step(remaining)), 1e-6 * atOneFrame)
                    << speed << ", " << seconds << " s, " << remaining;
            }
        }
    }
}

TEST(PaceInTime, StaysFiniteAndWithinOneForEveryIntervalAndSpeed)
{
    for (float speed : {0.0f, 10.0f, 33.3f, 34.0f, 100.0f, 700.0f, 1e9f}) {
        const double logShare = LogShareLeftPerFrame(speed);
        for (float seconds : {0.001f, 1.0f / 60.0f, 1.0f / 15.0f}) {
            const TurnPace pace = PaceInTime(speed, seconds, logShare);
            EXPECT_TRUE(std::isfinite(pace.fraction)) << speed << ", " << seconds;
            EXPECT_GE(pace.fraction, 0.0f) << speed << ", " << seconds;
            EXPECT_LE(pace.fraction, 1.0f) << speed << ", " << seconds;
            EXPECT_TRUE(std::isfinite(pace.toOneFrame)) << speed << ", " << seconds;
        }
    }
}

// Per update nothing of the pace changes the arithmetic the game's own step
// makes: a division by k, and the step's size as it is.
TEST(PacePerUpdate, DividesByKAndTakesTheStepAsItIs)
{
    const TurnPace pace = PacePerUpdate(700.0f);
    EXPECT_EQ(pace.k, 21.0f);
    EXPECT_FALSE(pace.byFraction);
    const float remaining = 0.21f;
    EXPECT_EQ(pace.Step(remaining), remaining / 21.0f);
    EXPECT_EQ(pace.AtOneFrame(0.0005f), static_cast<double>(0.0005f));
}

}  // namespace

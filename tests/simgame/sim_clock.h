// The clock the plugin reads between camera updates, under the test's
// control: the plugin's imports of QueryPerformanceCounter and
// QueryPerformanceFrequency are pointed at it, so that a test (or the
// preview) sets the time that passes between two updates, as the game's
// frame rate would.
//
//     ASSERT_EQ(session.Start(ini), "");
//     ASSERT_TRUE(sim::Clock::Get().InstallIn(session.host().Module()));
//     sim::Clock::Get().Advance(1.0 / 144);   // a 144 Hz frame
//     session.Update();
#pragma once

#include <windows.h>

#include <cstdint>

namespace sim {

class Clock {
public:
    // A machine's counter runs at a rate fixed at boot: 10 MHz on most, but
    // the game may run where it counts 3.579545 MHz or some billions a
    // second; the plugin reads the rate once, so set it before its first
    // camera update in time.
    static constexpr std::int64_t kTicksPerSecond = 10000000;

    static Clock& Get();

    // Points `plugin`'s imports of the counter and its frequency at this
    // clock; false when it imports either from nowhere but KERNEL32.dll.
    bool InstallIn(HMODULE plugin);

    // Lets `seconds` pass.
    void Advance(double seconds);

    void SetTicksPerSecond(std::int64_t ticksPerSecond) { m_ticksPerSecond = ticksPerSecond; }
    std::int64_t ticksPerSecond() const { return m_ticksPerSecond; }

    std::int64_t ticks() const { return m_ticks; }
    double seconds() const { return static_cast<double>(m_ticks) / m_ticksPerSecond; }
    // How often the plugin read the counter.
    std::uint64_t reads() const { return m_reads; }

    // Used by the redirected imports.
    std::int64_t Read()
    {
        ++m_reads;
        return m_ticks;
    }

private:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // Never 0 (the plugin takes 0 for "no update before"): the clock starts
    // where a machine's counter would be after some uptime.
    std::int64_t m_ticksPerSecond = kTicksPerSecond;
    std::int64_t m_ticks = 3600 * kTicksPerSecond;
    std::uint64_t m_reads = 0;
};

}  // namespace sim

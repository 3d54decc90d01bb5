// Entry of a driver DLL: the launcher (the simulated game's executable)
// loads the DLL and hands its command line over, so gtest runs inside the
// game process with the launcher as the main module.
#include <gtest/gtest.h>

#include <cstdio>

#include "sim_host.h"

namespace {

// The plugin patches the game image and starts up once per process, so a
// second test in the same process sees what the first left behind. ctest
// runs every test on its own; someone running the launcher by hand is told.
class OneTestPerProcess : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& test) override
    {
        if (++m_started == 2) {
            std::fprintf(stderr,
                         "simgame: %s.%s is not the first test of this process; its result is unreliable. "
                         "Run one test per process (--gtest_filter, or ctest).\n",
                         test.test_suite_name(), test.name());
        }
    }

private:
    int m_started = 0;
};

// A failing test names the folders it used (they stay until the next run), so
// that its log and settings file can be looked at.
class FoldersOnFailure : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed() && !m_named) {
            m_named = true;
            std::fprintf(stderr, "simgame: this test used the %s\n", sim::FoldersInUse().c_str());
            std::fflush(stderr);
        }
    }

private:
    bool m_named = false;
};

}  // namespace

extern "C" __declspec(dllexport) int SimDriverMain(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new OneTestPerProcess);
    testing::UnitTest::GetInstance()->listeners().Append(new FoldersOnFailure);
    return RUN_ALL_TESTS();
}

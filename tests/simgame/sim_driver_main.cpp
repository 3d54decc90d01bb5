// Entry of a driver DLL: the launcher (the simulated game's executable)
// loads the DLL and hands its command line over, so gtest runs inside the
// game process with the launcher as the main module.
#include <gtest/gtest.h>

extern "C" __declspec(dllexport) int SimDriverMain(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

/*
 * Captures standard output around one debug log message at a time and compares the text exactly,
 * for overlong, multi-line and empty input.
 */
#include "common/debug_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Without a log file every line still goes to standard output.
std::string Printed(const char* format, const char* text)
{
    testing::internal::CaptureStdout();
    IDebugLog::Message(format, text);
    return testing::internal::GetCapturedStdout();
}

TEST(DebugLog, ALineLongerThanTheBufferIsCutNotOverflowed)
{
    ASSERT_FALSE(IDebugLog::IsOpen());
    const std::string longText(20000, 'x');
    const std::string printed = Printed("%s", longText.c_str());
    // Of the 20000 characters 8191 remain, and the line feed comes on top of them, so a cut line
    // still ends.
    EXPECT_EQ(printed, std::string(8191, 'x') + "\n");
}

TEST(DebugLog, TextIsWrittenAsGivenWithOneLineFeedAdded)
{
    EXPECT_EQ(Printed("%s", "a\tb\nc"), "a\tb\nc\n");
    EXPECT_EQ(Printed("%s", ""), "\n");
}

}  // namespace

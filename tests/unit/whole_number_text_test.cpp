// The number a value of Calveth.ini states: what Windows' integer read finds
// in the text, but signed and, beyond the console's range, the nearer end.
#include "settings/whole_number_text.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(WholeNumberOf, ReadsTheSignedNumberAtTheStartOfTheText)
{
    const struct {
        const wchar_t* text;
        std::int32_t number;
    } cases[] = {
        {L"72", 72},
        {L"72.9", 72},
        {L"72.000000", 72},
        {L"-20", -20},
        {L"-20.000000", -20},
        {L"+7", 7},
        {L"-0", 0},
        {L"  12", 12},
        {L"\t7", 7},
        {L"12abc", 12},
        {L"12 34", 12},
        {L"1e6", 1},
        {L"00000000000000000000000000005", 5},
        // No number at all.
        {L"abc", 0},
        {L"-", 0},
        {L"- 20", 0},
        {L"+-2", 0},
        {L"", 0},
        // The other bases of the platform's read, lower-case prefixes only.
        {L"0x10", 16},
        {L"-0x10", -16},
        {L"+0x10", 16},
        {L"0xA", 10},
        {L"0o17", 15},
        {L"0b11", 3},
        {L"0X10", 0},
        {L"0x", 0},
        {L"0b2", 0},
        {L"010", 10},
        // The ends of the console's range, and beyond them.
        {L"2147483647", 2147483647},
        {L"-2147483648", INT32_MIN},
        {L"2147483648", 2147483647},
        {L"2147483648.000000", 2147483647},
        {L"-2147483648.000000", INT32_MIN},
        {L"-2147483649", INT32_MIN},
        {L"4294967276", 2147483647},
        {L"4294967296", 2147483647},
        {L"-4294967296", INT32_MIN},
        {L"99999999999", 2147483647},
        {L"0xFFFFFFEC", 2147483647},
        {L"-99999999999999999999999999999999", INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WholeNumberOf(c.text), c.number) << '"' << testing::PrintToString(std::wstring(c.text)) << '"';
    }
}

}  // namespace

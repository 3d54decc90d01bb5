/*
 * Turns text into a 32-bit integer in one pass: the sign, then the base, then the digits gathered
 * in 64 bits, with the range applied last.
 */
#include "settings/whole_number_text.h"

namespace {

// Above the largest base, 16, so the terminating null fails the digit < base test and ends the
// scan.
constexpr int kNoDigit = 36;

int DigitValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'z') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'Z') {
        return c - L'A' + 10;
    }
    return kNoDigit;
}

// The base a lower-case prefix names (the prefix is then skipped); 10 without one.
int TakeBase(const wchar_t*& text)
{
    // A leading zero alone keeps base 10: "010" is 10, not 8.
    if (text[0] != L'0') {
        return 10;
    }
    switch (text[1]) {
    case L'x':
        text += 2;
        return 16;
    case L'o':
        text += 2;
        return 8;
    case L'b':
        text += 2;
        return 2;
    default:
        return 10;
    }
}

}  // namespace

std::int32_t WholeNumberOf(const wchar_t* text)
{
    while (*text != L'\0' && *text <= L' ') {
        ++text;
    }
    const bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+') {
        ++text;
    }
    const int base = TakeBase(text);
    // The magnitude stops growing once it is past every 32-bit value.
    constexpr std::int64_t kPastTheRange = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (int digit = DigitValue(*text); digit < base; digit = DigitValue(*++text)) {
        // Growth starts from below 2^32, so even in base 16 the result stays under 2^36.
        magnitude = magnitude < kPastTheRange ? magnitude * base + digit : magnitude;
    }
    // Negated before the clamp, so "-2147483648" stays exact while "2147483648" becomes
    // 2147483647.
    const std::int64_t number = negative ? -magnitude : magnitude;
    if (number < INT32_MIN) {
        return INT32_MIN;
    }
    if (number > INT32_MAX) {
        return INT32_MAX;
    }
    return static_cast<std::int32_t>(number);
}

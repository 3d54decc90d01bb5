// The whole number a value of Calveth.ini states, read the way the console
// takes one: a signed 32-bit integer, so that a value means the same whether
// the player entered it or the file holds it (the console writes -20 as
// "-20.000000", which must read back as -20).
#pragma once

#include <cstdint>

// The number at the start of `text`, as Windows' own integer read finds it
// (leading blanks, one sign, a "0x", "0o" or "0b" prefix for another base, the
// digits up to the first other character; none at all is 0), but signed: a
// minus sign counts. A number beyond the console's range, -2147483648 to
// 2147483647, counts as the nearer end of it instead of its low 32 bits, so
// that "4294967276" is a large number and not -20, and what the console
// writes for 2147483647 ("2147483648.000000", the value as a float) reads
// back as the same float.
std::int32_t WholeNumberOf(const wchar_t* text);

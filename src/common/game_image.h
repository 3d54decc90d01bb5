// The game executable's image, as the plugin sees it from inside the game
// process: the process's main module.
#pragma once

#include <cstdint>

// Where the game executable is mapped in this run.
std::uintptr_t GameImageBase();

// An address as its offset from the game's image base. Every log line that
// names a place of the game names it this way: the same from run to run, and
// in the game's own terms.
std::uintptr_t GameOffsetOf(std::uintptr_t address);

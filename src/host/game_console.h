// The game's developer console: printing a line into it.
#pragma once

namespace game {

// Prints a line into the game console; nothing while the game has none.
void PrintToConsole(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

}  // namespace game

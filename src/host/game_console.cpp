/*
 * Passes printf-style arguments on to the game's print function.
 */
#include "host/game_console.h"

#include <cstdarg>

#include "host/game_functions.h"
#include "host/game_objects.h"

namespace game {

void PrintToConsole(const char* format, ...)
{
    void* console = GetConsoleObject();
    // Leaving before va_start means there is no va_list to end.
    if (console == nullptr) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    ConsolePrint(console, format, args);
    va_end(args);
}

}  // namespace game

// The console command SetClvVariable (sclvv), which takes over the game's
// "TogglePathLine" entry and changes one setting while the game runs.
#pragma once

#include <cstdint>

namespace ConsoleCommand {

void Register();

// The handler the game calls; reads only the compiled parameter block.
bool Execute(const void* paramInfo, const std::uint8_t* compiledBlock);

}  // namespace ConsoleCommand

void PrintToConsole(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));

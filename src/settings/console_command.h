// The console command SetClvVariable (sclvv): what it does when the player
// enters it. It changes one setting while the game runs and replies in the
// game console. (Its record in the game's command table is put in place by
// hooks/console_command_install.h.)
#pragma once

#include <cstdint>

namespace ConsoleCommand {

// The handler the game calls; reads only the compiled parameter block (the
// setting's name and a whole number) and always answers true.
bool Execute(const void* paramInfo, const std::uint8_t* compiledBlock);

}  // namespace ConsoleCommand

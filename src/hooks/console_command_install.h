// The console command SetClvVariable (sclvv) put in place of the game's
// "TogglePathLine" entry: the rewrite of that record in the game's command
// table, once, from the load entry.
#pragma once

namespace ConsoleCommand {

// The game calls `handler` (its console handler signature) when the player
// enters the command. Logs "ConsoleCommand::Register()"; a record that cannot
// be found or written is logged and leaves the game's table as it was.
void Register(const void* handler);

}  // namespace ConsoleCommand

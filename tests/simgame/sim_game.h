// The whole simulated game in one call: world, code sites, console, and the
// protections of a real image.
#pragma once

#include "sim_console.h"

namespace sim {

// Builds the game before the host loads the plugin. Once sealed, the image
// cannot be built again, so a later call in the same process only lays out
// the world's default scene again (World::Reset) and keeps the console
// table of the first call.
void BuildGame(CommandTableKind consoleTable = CommandTableKind::Standard);

}  // namespace sim

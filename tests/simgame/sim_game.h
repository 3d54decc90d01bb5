// The whole simulated game in one call: world, code sites, console, and the
// protections of a real image. Once per process, before the plugin is loaded.
#pragma once

#include "sim_console.h"

namespace sim {

void BuildGame(CommandTableKind consoleTable = CommandTableKind::Standard);

}  // namespace sim

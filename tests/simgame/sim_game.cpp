/*
 * Sets up the world, code sites and console on the first call; later calls only reset the world.
 */
#include "sim_game.h"

#include "sim_code_sites.h"
#include "sim_image.h"
#include "sim_world.h"

namespace sim {

void BuildGame(CommandTableKind consoleTable)
{
    static bool built = false;
    World& world = World::Get();
    if (built) {
        world.Reset();
        return;
    }
    world.Install();
    world.Reset();
    PlaceCodeSites();
    BuildConsole(consoleTable);
    // Stays after BuildConsole, whose table turns read-only here.
    SealImage();
    built = true;
}

}  // namespace sim

#include "sim_game.h"

#include "sim_code_sites.h"
#include "sim_image.h"
#include "sim_world.h"

namespace sim {

void BuildGame(CommandTableKind consoleTable)
{
    World& world = World::Get();
    world.Install();
    world.Reset();
    PlaceCodeSites();
    BuildConsole(consoleTable);
    SealImage();
}

}  // namespace sim

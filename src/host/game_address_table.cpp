/*
 * Holds the one address table, all zeros until it is filled.
 */
#include "host/game_address_table.h"

GameAddressTable gameAddresses{};

void ResolveGameAddressTable(std::uintptr_t imageBase)
{
    GameAddressTable& table = gameAddresses;
    table.imageBase = imageBase;
// Base 0x140000000 gives consolePrint 0x14085C770.
#define CALVETH_RESOLVE_ADDRESS(name, offset, what) table.name = imageBase + game_offsets::name;
    CALVETH_GAME_ADDRESSES(CALVETH_RESOLVE_ADDRESS)
#undef CALVETH_RESOLVE_ADDRESS
}

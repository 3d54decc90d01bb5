/*
 * A null module name yields the process's executable, from which offsets are counted.
 */
#include "common/game_image.h"

#include <windows.h>

std::uintptr_t GameImageBase() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)); }

std::uintptr_t GameOffsetOf(std::uintptr_t address) { return address - GameImageBase(); }

// The library's time in the game process: mapped in, pinned once the game can
// reach it, mapped out at process end.
#pragma once

// Keeps the library mapped until the process ends. From the first patch on,
// the game can lead into its code at any time (patched sites, replaced table
// slots, the console command, the host listener, the menu event sink), and
// nothing of that is ever taken out of the game: a FreeLibrary by the host
// must not unmap it. The unload clean-ups then run at process end.
void PinLibraryInProcess();

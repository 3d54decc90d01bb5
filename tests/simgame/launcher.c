/* The simulated game's executable. Its image reserves, as zero-initialised
 * memory right after this small program, every offset the plugin binds to,
 * so that image base + offset is memory the simulation owns. The game model,
 * the host and the scenario code live in a driver DLL loaded at start-up;
 * this file must stay tiny so that its code ends far below the lowest game
 * offset (0x132A20). */
#include <windows.h>
#include <stdio.h>

#include "sim_routine_layout.h"

#ifndef SIM_DRIVER_DLL
#error "SIM_DRIVER_DLL must name the driver DLL"
#endif

/* Covers offsets up to 0x3000000 from the image base (the highest game
 * offset used is 0x2F4DEF8). */
static unsigned char gameImageSpace[0x3000000];

/* Lets the driver check where the space begins. */
__declspec(dllexport) unsigned char* SimGameImageSpace(void) { return gameImageSpace; }
__declspec(dllexport) size_t SimGameImageSpaceSize(void) { return sizeof gameImageSpace; }

/* The game's routines around the patched sites in the exception directory,
 * as the game's linker lists its functions: begin, end and unwind data. The
 * linker sorts the directory; these lie above all of the launcher's own. */
#define SIM_TEXT(x) SIM_TEXT_OF(x)
#define SIM_TEXT_OF(x) #x
#define SIM_ROUTINE_ENTRY(start, length, unwind) \
    "\t.long " SIM_TEXT(start) ", " SIM_TEXT(start) " + " SIM_TEXT(length) ", " SIM_TEXT(unwind) "\n"
__asm__(".section .pdata,\"dr\"\n\t.balign 4\n"
        SIM_ROUTINE_ENTRY(SIM_CAMERA_UPDATE_ROUTINE, SIM_ROUTINE_LENGTH, SIM_ROUTINE_UNWIND_DATA)
        SIM_ROUTINE_ENTRY(SIM_LOOK_ROUTINE, SIM_LOOK_ROUTINE_LENGTH, SIM_LOOK_ROUTINE_UNWIND_DATA)
        SIM_ROUTINE_ENTRY(SIM_BASELINE_CAMERA_UPDATE_ROUTINE, SIM_ROUTINE_LENGTH, SIM_ROUTINE_UNWIND_DATA)
        SIM_ROUTINE_ENTRY(SIM_LOOK_CALLER_ROUTINE, SIM_LOOK_CALLER_LENGTH, SIM_LOOK_CALLER_UNWIND_DATA)
        "\t.text\n");

typedef int (*SimDriverMainFn)(int argc, char** argv);

int main(int argc, char** argv)
{
    HMODULE driver = LoadLibraryA(SIM_DRIVER_DLL);
    if (driver == NULL) {
        fprintf(stderr, "simgame: cannot load %s (error %lu)\n", SIM_DRIVER_DLL, GetLastError());
        return 3;
    }
    SimDriverMainFn driverMain = (SimDriverMainFn)(void*)GetProcAddress(driver, "SimDriverMain");
    if (driverMain == NULL) {
        fprintf(stderr, "simgame: %s has no SimDriverMain\n", SIM_DRIVER_DLL);
        return 3;
    }
    int rc = driverMain(argc, argv);
    fflush(stdout);
    return rc;
}

/* Where the game's routines around the two patched sites lie in its image,
 * and where their unwind data is (offsets from the image base). The game's
 * linker lists every function of the game in the image's exception
 * directory, and the system unwinder finds a function's unwind data there;
 * the launcher lists these routines the same way (its image is the game's),
 * and the simulation builds their code and the unwind data in place.
 * Plain C: the launcher includes it. */
#ifndef SIM_ROUTINE_LAYOUT_H
#define SIM_ROUTINE_LAYOUT_H

/* Each camera-update routine starts this far before its site and ends
 * within this length. */
#define SIM_ROUTINE_SITE_PREFIX 0xA0
#define SIM_ROUTINE_LENGTH 0x100
/* The look routine has more room: some of its frames save every
 * non-volatile register, XMM6-XMM15 among them, with moves. */
#define SIM_LOOK_ROUTINE_SITE_PREFIX 0x200
#define SIM_LOOK_ROUTINE_LENGTH 0x400

/* The camera-update routine, its call at 0x69EE5A. */
#define SIM_CAMERA_UPDATE_ROUTINE 0x69EDBA
/* Its unpatched copy, its call at 0x2FC0100 (room above every game offset). */
#define SIM_BASELINE_CAMERA_UPDATE_ROUTINE 0x2FC0060
/* The look routine, its store at 0x705530. */
#define SIM_LOOK_ROUTINE 0x705330
/* The game function that calls the look routine, holding known values in
 * every non-volatile register. */
#define SIM_LOOK_CALLER_ROUTINE 0x2FC0200
#define SIM_LOOK_CALLER_LENGTH 0x200
/* The unwind data of the two camera-update routines, which share their
 * prolog; the look routine's, whose shape a test may choose; and the
 * exception handler the look routine's may name. */
#define SIM_ROUTINE_UNWIND_DATA 0x2FC1000
#define SIM_LOOK_ROUTINE_UNWIND_DATA 0x2FC1100
#define SIM_LOOK_ROUTINE_HANDLER 0x2FC1200
#define SIM_LOOK_CALLER_UNWIND_DATA 0x2FC1300
/* The exception handler the caller's unwind data names (a jump to the
 * simulation's handler). */
#define SIM_LOOK_CALLER_HANDLER 0x2FC1280
/* The XMM register values the look routine and its caller load, read from
 * here (read-only data). */
#define SIM_XMM_PATTERNS 0x2FC1400
/* Where the look routine finds the record it reports to (writable data). */
#define SIM_LOOK_SNAPSHOT_SLOT 0x2FC2000

#endif

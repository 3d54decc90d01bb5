// Unwind data for the stub that keeps a frame of its own on the game's
// stack, so that the system unwinder gets from inside the hook body, through
// the stub, to the game's frames. Exception dispatch walks the stack with it,
// and so do the crash-logging plugins players send reports from; without
// the data a walk takes the stub for a leaf function, reads a return address
// out of the stub's frame and loses the game.
//
// The stub's frame sits on the game's stack right above the return address
// the game's site pushed when it called the stub: its data describes only the
// stub's own frame, and the walk goes on in the game's function with the
// game's own unwind data, found through the game's exception directory.
// Nothing of the game's unwind data is read or copied.
#pragma once

#include <cstdint>

#include "hooks/hook_stubs.h"

// Writes the unwind data of the stub at `stub` into the code buffer and
// registers it with the system; `what` names the stub in the log. False (and
// one log line) when it could not; the stub works either way.
bool DescribeStubFrame(std::uintptr_t stub, const StubFrame& frame, const char* what);

// Takes the registration back, before the code buffer is released.
void ForgetStubFrames();

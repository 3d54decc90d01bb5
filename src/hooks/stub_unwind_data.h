// Unwind data for the stub that keeps a frame of its own on the game's
// stack, so that the system unwinder gets from inside the hook body, through
// the stub, to the game's frames. Exception dispatch walks the stack with it,
// and so do the crash-logging plugins players send reports from; without
// the data a walk takes the stub for a leaf function, reads a return address
// out of the stub's frame and loses the game.
//
// The stub is reached by a jump from the middle of the game function that
// holds the patched site, so below its own frame the stack is that
// function's, as it stands at the site. Its unwind data undoes the stub's
// frame and then chains to a copy of that function's unwind data: the walk
// goes on to the function's caller with the registers and RSP the function
// itself would unwind to. A site in a function without unwind data (a leaf)
// has its return address right below the stub's frame, and the stub's data
// ends there.
#pragma once

#include <cstdint>

#include "hooks/hook_stubs.h"

// Writes the unwind data of the stub at `stub` into the code buffer and
// registers it with the system. `gameSite` is where the game jumps into the
// stub; `what` names the stub in the log. False (and one log line) when it
// could not; the stub works either way.
bool DescribeStubFrame(std::uintptr_t stub, const StubFrame& frame, std::uintptr_t gameSite, const char* what);

// Takes the registration back, before the code buffer is released.
void ForgetStubFrames();

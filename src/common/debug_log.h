// The plugin's log: one plain-text file under the user's documents folder,
// every line echoed to standard output. No lock: callers never log at once.
#pragma once

namespace IDebugLog {

// Opens the log, truncated, unless one is open already.
void Open();
void Message(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void Close();

// Whether a log file is open (false before Open, after a failed Open, after Close).
bool IsOpen();

// A broken precondition, in the one form the plugin logs them:
// "Assertion failed in <source> (<line>): <condition>", then `detail`.
void AssertionFailed(const char* source, int line, const char* condition, const char* detail = "");

}  // namespace IDebugLog

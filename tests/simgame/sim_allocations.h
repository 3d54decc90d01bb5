// Counts the plugin's heap and page allocations by redirecting the
// allocation functions it imports (its import table lists msvcrt's malloc
// family and KERNEL32's VirtualAlloc) to counting forwarders: for the
// benchmark's figures and the tests that no camera update allocates.
#pragma once

#include <windows.h>

#include <string>

namespace sim {

// Redirects every allocation import `plugin` has; returns the names that
// were redirected, comma-separated.
std::string CountPluginAllocations(HMODULE plugin);

// Allocations (not frees) made through the redirected imports so far.
long long PluginAllocations();
long long PluginFrees();
void ResetAllocationCounts();

}  // namespace sim

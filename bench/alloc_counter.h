// Counts the plugin's heap and page allocations by redirecting the
// allocation functions it imports (its import table lists msvcrt's malloc
// family and KERNEL32's VirtualAlloc) to counting forwarders.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

// Redirects every allocation import `plugin` has; returns the names that
// were redirected, comma-separated.
std::string CountPluginAllocations(HMODULE plugin);

// Allocations (not frees) made through the redirected imports so far.
long long PluginAllocations();
long long PluginFrees();
void ResetAllocationCounts();

}  // namespace bench

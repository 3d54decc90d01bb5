// Times the platform calls the plugin makes during start-up, by redirecting
// its imports of them to timing forwarders: the INI reads, the documents
// folder lookup, the log's folders, file and flushes, and the memory calls of
// the trampolines and patches. Under Wine several of these are round trips
// to the wineserver, which the plugin cannot avoid.
#pragma once

#include <windows.h>

#include <string>

namespace bench {

void TimePluginPlatformCalls(HMODULE plugin);

// "name_calls=<n> name_us=<t> ..." for every timed import.
std::string PlatformCallFields();

}  // namespace bench

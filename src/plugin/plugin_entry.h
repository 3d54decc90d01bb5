// The plugin's exported entry points and its host-message listener.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

constexpr std::uint32_t kRequiredRuntimeVersion = 0x01050270;  // runtime 1.5.39
constexpr std::uint32_t kPluginVersion = 1;
constexpr std::uint32_t kIdentityRecordVersion = 1;
constexpr const char* kPluginName = "Calveth plugin";

extern "C" {
// Stores the plugin handle that Load passes to registerListener, so it has to run first.
__declspec(dllexport) bool TarnexPlugin_Query(const host::HostLoadInterface* hostInterface,
                                              host::PluginIdentity* info);
// False does not mean nothing changed: without a messaging interface it fails after the hooks are
// in.
__declspec(dllexport) bool TarnexPlugin_Load(const host::HostLoadInterface* hostInterface);
}

void OnHostMessage(host::HostMessage* message);

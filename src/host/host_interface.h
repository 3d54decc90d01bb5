// Records exchanged with the Tarnex script extender. Layouts are fixed by the
// host: 64-bit little-endian, natural alignment. The static_asserts pin every
// offset the plugin reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr std::uint32_t kMessagingInterfaceId = 5;
constexpr std::uint32_t kMessageTypeGameDataReady = 6;
constexpr const char* kHostSenderName = "Tarnex";

// Filled by TarnexPlugin_Query.
struct PluginIdentity {
    std::uint32_t recordVersion;
    std::uint32_t unused04;  // never written by the plugin
    const char* name;
    std::uint32_t pluginVersion;
};
static_assert(offsetof(PluginIdentity, name) == 0x08);
static_assert(offsetof(PluginIdentity, pluginVersion) == 0x10);

struct HostMessage {
    const char* sender;  // not read
    std::uint32_t type;
};
static_assert(offsetof(HostMessage, type) == 0x08);

using MessageListener = void (*)(HostMessage* message);

struct HostMessaging {
    std::uint32_t interfaceVersion;  // not read
    bool (*registerListener)(std::uint32_t pluginHandle, const char* sender, MessageListener listener);
};
static_assert(offsetof(HostMessaging, registerListener) == 0x08);

// Passed read-only to both exports.
struct HostLoadInterface {
    std::uint32_t hostVersion;     // not read
    std::uint32_t runtimeVersion;  // game runtime, e.g. 0x01050270
    std::uint32_t editorVersion;   // not read
    std::uint32_t isEditor;        // nonzero: running in the editor
    void* (*queryInterface)(std::uint32_t interfaceId);
    std::uint32_t (*getPluginHandle)();
};
static_assert(offsetof(HostLoadInterface, runtimeVersion) == 0x04);
static_assert(offsetof(HostLoadInterface, isEditor) == 0x0C);
static_assert(offsetof(HostLoadInterface, queryInterface) == 0x10);
static_assert(offsetof(HostLoadInterface, getPluginHandle) == 0x18);

}  // namespace host

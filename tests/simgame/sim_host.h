// The Tarnex script extender as the plugin meets it: it loads the plugin
// library from its own folder, hands it the load interface record, calls its
// two exports, and later sends it messages through the registered listener.
// Also finds and reads the plugin's log file.
//
// One Host per process (the host operations the plugin calls carry no
// context, so they reach the single live Host), and one test per process:
// the plugin patches the game image, which cannot be undone.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr std::uint32_t kRuntimeVersion_1_5_39 = 0x01050270;
constexpr std::uint32_t kMessagingInterfaceId = 5;
constexpr std::uint32_t kDefaultPluginHandle = 0x2A;

// The host's records, laid out as the host defines them (64-bit, natural
// alignment).
struct HostMessageRecord {
    const char* sender;
    std::uint32_t type;  // 0x08
    std::uint32_t dataLength;
    void* data;
};

using HostListener = void (*)(HostMessageRecord* message);

struct HostMessagingRecord {
    std::uint32_t interfaceVersion;
    bool (*registerListener)(std::uint32_t pluginHandle, const char* sender, HostListener listener);  // 0x08
};

struct HostLoadInterfaceRecord {
    std::uint32_t hostVersion;
    std::uint32_t runtimeVersion;  // 0x04
    std::uint32_t editorVersion;
    std::uint32_t isEditor;                                     // 0x0C
    void* (*queryInterface)(std::uint32_t interfaceId);         // 0x10
    std::uint32_t (*getPluginHandle)();                         // 0x18
};

static_assert(offsetof(HostMessageRecord, type) == 0x08, "host layout");
static_assert(offsetof(HostMessagingRecord, registerListener) == 0x08, "host layout");
static_assert(offsetof(HostLoadInterfaceRecord, runtimeVersion) == 0x04, "host layout");
static_assert(offsetof(HostLoadInterfaceRecord, isEditor) == 0x0C, "host layout");
static_assert(offsetof(HostLoadInterfaceRecord, queryInterface) == 0x10, "host layout");
static_assert(offsetof(HostLoadInterfaceRecord, getPluginHandle) == 0x18, "host layout");

struct ListenerRegistration {
    std::uint32_t pluginHandle;
    std::string sender;  // "(null)" when the plugin passed no text
    HostListener listener;
};

class Host {
public:
    // Byte the identity record is filled with before Query, so that a test
    // can see which bytes the plugin wrote.
    static constexpr unsigned char kIdentityPoison = 0xCD;
    static constexpr std::size_t kIdentityBytes = 0x40;

    // Prepares the work folder of this test (WorkFolderOfThisTest) with a
    // fresh copy of Calveth.dll and a file naming the test, and deletes the
    // log files an earlier process left.
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const std::wstring& WorkFolder() const { return m_workFolder; }
    std::wstring PluginPath() const;
    std::wstring IniPath() const;

    // Writes Calveth.ini beside the plugin exactly as given (bytes).
    void WriteIni(const std::string& text) const;
    // The INI file's bytes, or an empty string when it does not exist.
    std::string ReadIni() const;
    bool IniExists() const;

    // What the host tells the plugin, and how it answers.
    HostLoadInterfaceRecord& LoadInterface() { return m_loadInterface; }
    void SetRuntimeVersion(std::uint32_t version) { m_loadInterface.runtimeVersion = version; }
    void SetEditor(bool editor) { m_loadInterface.isEditor = editor ? 1u : 0u; }
    void SetPluginHandle(std::uint32_t handle) { m_pluginHandle = handle; }
    void SetMessagingAvailable(bool available) { m_messagingAvailable = available; }
    void SetRegisterListenerResult(bool result) { m_registerResult = result; }

    // LoadLibraryW of the copy; false (and the error in LoadError()) when it fails.
    bool Load();
    DWORD LoadError() const { return m_loadError; }
    HMODULE Module() const { return m_module; }
    // TarnexPlugin_Query with the load interface and a poisoned identity record.
    bool Query();
    // TarnexPlugin_Load with the load interface.
    bool LoadPlugin();
    // Load + Query + LoadPlugin, each only after the step before succeeded.
    bool Start();
    // FreeLibrary, when loaded.
    void Unload();

    // Sends a message from "Tarnex" to every listener registered for that
    // sender while registration answered true.
    void Send(std::uint32_t type);

    // What the plugin did with the host.
    const unsigned char* IdentityBytes() const { return m_identity; }
    std::uint32_t IdentityRecordVersion() const;
    const char* IdentityName() const;
    std::uint32_t IdentityPluginVersion() const;
    int GetHandleCalls() const { return m_getHandleCalls; }
    const std::vector<std::uint32_t>& QueriedInterfaces() const { return m_queriedInterfaces; }
    const std::vector<ListenerRegistration>& Registrations() const { return m_registrations; }

    HostMessagingRecord& Messaging() { return m_messaging; }

private:
    static void* QueryInterface(std::uint32_t interfaceId);
    static std::uint32_t GetPluginHandle();
    static bool RegisterListener(std::uint32_t pluginHandle, const char* sender, HostListener listener);

    template <typename Fn>
    Fn Export(const char* name) const;

    std::wstring m_workFolder;
    HMODULE m_module = nullptr;
    DWORD m_loadError = 0;

    HostLoadInterfaceRecord m_loadInterface{};
    HostMessagingRecord m_messaging{};
    alignas(8) unsigned char m_identity[kIdentityBytes];

    std::uint32_t m_pluginHandle = kDefaultPluginHandle;
    bool m_messagingAvailable = true;
    bool m_registerResult = true;

    int m_getHandleCalls = 0;
    std::vector<std::uint32_t> m_queriedInterfaces;
    std::vector<ListenerRegistration> m_registrations;
    std::vector<HostListener> m_activeListeners;
};

// The plugin's log, as the player docs name it (never taken from the
// plugin's code): this folder below the documents folder, the file in it, and
// the fallback names the log takes while the file is held, the file's name
// with 0 to kLogFallbackNames - 1 behind it.
constexpr char kLogFolderBelowDocuments[] = "\\My Games\\Veldmark Special Edition\\Tarnex";
constexpr char kLogFileName[] = "Calveth.log";
constexpr int kLogFallbackNames = 5;
// The documents folder of this process (one of its own, see sim_host.cpp),
// and what the plugin appends to it: the folder and the file.
std::string DocumentsFolderPath();
std::string LogPathBelowDocuments();
std::string LogFolderPath();
std::string LogFilePath();
std::string LogFallbackPath(int fallback);
// Raw bytes (CR LF kept); empty when the file does not exist.
std::string ReadLogFile(const std::string& path = LogFilePath());
bool LogFileExists(const std::string& path = LogFilePath());
// The log split at CR LF; a final line without CR LF is kept as a line.
std::vector<std::string> SplitLogLines(const std::string& bytes);
std::vector<std::string> ReadLogLines();
// Deletes the log file and its fallback names.
void DeleteLogFiles();
// Creates the log folder with every folder above it that is missing (a test
// that holds log names must not rely on an earlier test, or the plugin, having
// made them); false when it cannot.
bool CreateLogFolder();

// The work folder a Host of this test takes: bin\work\<run>\<id>, <run>
// the script's CALVETH_RUN_NAME, <id> 12 hex digits the launcher's and the
// test's names hash to (short whatever the names), and the names in the
// file test-name.txt in it. A process that runs no test takes
// process-<process id> instead.
std::wstring WorkFolderOfThisTest();

// The work folder of the latest Host (with whom it was made for) and the
// documents folder of this process, each with its Unix path, as a failing
// test names them.
std::string FoldersInUse();

// Which module of the process holds `address` (null when none).
HMODULE ModuleContaining(const void* address);

}  // namespace sim

#include "sim_host.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace sim {
namespace {

namespace fs = std::filesystem;

Host* liveHost = nullptr;
// The work folder of the latest Host and whom it was made for, for
// FoldersInUse.
std::wstring lastWorkFolder;
std::string lastWorkFolderOwner;

[[noreturn]] void FailHost(const std::string& what)
{
    std::fprintf(stderr, "simgame host: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

fs::path LauncherPath()
{
    wchar_t path[MAX_PATH * 4] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    if (length == 0 || length >= std::size(path)) {
        FailHost("cannot find the launcher's own path");
    }
    return fs::path(path);
}

fs::path LauncherFolder()
{
    return LauncherPath().parent_path();
}

// The name a work folder is made for: the launcher and the test it runs
// ("calveth_e2e_highbase FaultMatrixIni.EmptyFile"), or a process that runs
// no test (the preview, the benchmark).
std::string WorkFolderOwner()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string launcher = LauncherPath().stem().string();
    return test != nullptr ? launcher + " " + test->test_suite_name() + "." + test->name()
                           : launcher + " process " + std::to_string(GetCurrentProcessId()) + " (no test)";
}

// A test's folder is named by 12 hex digits of a 64-bit FNV-1a hash of its
// owner (launcher and test): short whatever the test's name (which alone
// may take 160 characters), so that the plugin's path stays far below
// Windows' 260 characters from a clone folder of up to 150 (README), and
// the same for the same test in every run. A process that runs no test
// gets a folder per process, as several may run at a time.
constexpr int kWorkFolderIdDigits = 12;

std::wstring WorkFolderName()
{
    if (testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
        return L"process-" + std::to_wstring(GetCurrentProcessId());
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : WorkFolderOwner()) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    std::wstring name(kWorkFolderIdDigits, L'0');
    for (int digit = kWorkFolderIdDigits - 1; digit >= 0; --digit, hash >>= 4) {
        name[static_cast<std::size_t>(digit)] = L"0123456789abcdef"[hash & 0xF];
    }
    return name;
}

// The folder of this run's work folders: one per script (CALVETH_RUN_NAME,
// set with its Wine prefix by scripts/wine-env.sh), so that the test run,
// the soak and the preview of one build, running at the same time, never
// empty or share one another's.
fs::path RunFolder()
{
    const char* run = std::getenv("CALVETH_RUN_NAME");
    const std::string name = run != nullptr && *run != '\0' ? run : "default";
    return LauncherFolder() / L"work" / std::wstring(name.begin(), name.end());
}

// The folder Wine keeps its users' profiles in (C:\users): the parent of
// the profile of the user the process runs as.
fs::path ProfilesFolder()
{
    wchar_t profile[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile))) {
        FailHost("SHGetFolderPathW cannot find the user's profile folder");
    }
    return fs::path(profile).parent_path();
}

// A user name no process of this Wine prefix has had: its profile folder is
// made here, so that two processes (even of two Wine servers sharing the
// prefix's drive) never get the same one.
std::string ClaimUserName()
{
    const fs::path profiles = ProfilesFolder();
    const std::string base = "calveth-" + std::to_string(GetCurrentProcessId());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (CreateDirectoryW((profiles / name).wstring().c_str(), nullptr)) return name;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            FailHost("cannot create a profile folder in " + profiles.string() + " (error " +
                     std::to_string(GetLastError()) + ")");
        }
    }
    FailHost("every profile folder name for this process is taken in " + profiles.string());
}

// Each process of the simulated game gets a documents folder of its own, the
// folder the plugin's log lies below, so that tests running side by side
// never see one another's log. Wine finds the documents folder as
// C:\users\<WINEUSERNAME>\Documents, taking the user name from the process's
// environment each time: the process takes a name of its own before anything
// looks the folder up, and makes the folder itself, a plain one (when
// CSIDL_FLAG_CREATE makes it, Wine links it to the Linux user's home, which
// every process would share). A process started by a test inherits both
// variables and so shares that test's folder. scripts/wine-env.sh clears the
// folders of earlier runs.
constexpr char kDocumentsUserVariable[] = "CALVETH_DOCUMENTS_USER";

void UseDocumentsFolderOfItsOwn()
{
    static bool chosen = false;
    if (chosen) return;
    chosen = true;
    char inherited[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA(kDocumentsUserVariable, inherited, sizeof inherited);
    if (length > 0 && length < sizeof inherited) {
        SetEnvironmentVariableA("WINEUSERNAME", inherited);
        return;
    }
    const std::string user = ClaimUserName();
    SetEnvironmentVariableA(kDocumentsUserVariable, user.c_str());
    SetEnvironmentVariableA("WINEUSERNAME", user.c_str());
    wchar_t documents[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, documents)) ||
        !CreateDirectoryW(documents, nullptr)) {
        FailHost("cannot make the documents folder of the profile " + user + " (error " +
                 std::to_string(GetLastError()) + ")");
    }
}

// Opened with every share mode, so that the plugin's open log (which denies
// other writers) can still be read.
std::string ReadWholeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::string();
    }
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) {
        bytes.append(chunk, read);
    }
    CloseHandle(file);
    return bytes;
}

// The file in each work folder that names whom it was made for.
constexpr wchar_t kOwnerFileName[] = L"test-name.txt";

// Two tests whose owners hash alike would share a folder: the second to
// come finds the first's name in it (the folders stay between runs).
void RefuseAnotherTestsFolder(const fs::path& folder, const std::string& owner)
{
    if (testing::UnitTest::GetInstance()->current_test_info() == nullptr) return;
    const std::string found = ReadWholeFile((folder / kOwnerFileName).wstring());
    if (!found.empty() && found != owner + "\n") {
        FailHost("the work folder " + folder.string() + " was made for " + found.substr(0, found.size() - 1) +
                 ", not for " + owner + ": the two names hash alike; rename one of the tests");
    }
}

// The plugin finds Calveth.ini beside itself only while the file's path is
// under MAX_PATH characters. A test that wants a longer path makes it itself.
void RefuseTooLongAPath(const fs::path& folder)
{
    const std::wstring ini = (folder / L"Calveth.ini").wstring();
    if (ini.size() >= MAX_PATH) {
        FailHost("the work folder's path is too long for the plugin to find Calveth.ini in it (" +
                 std::to_string(ini.size()) + " characters, " + std::to_string(MAX_PATH - 1) +
                 " at most): " + folder.string() + "; clone the repository into a folder of 150 characters at most");
    }
}

fs::path PrepareWorkFolder()
{
    const fs::path folder = WorkFolderOfThisTest();
    const std::string owner = WorkFolderOwner();
    RefuseTooLongAPath(folder);
    RefuseAnotherTestsFolder(folder, owner);
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) {
        FailHost("cannot empty the work folder: " + error.message());
    }
    fs::create_directories(folder, error);
    if (error) {
        FailHost("cannot create the work folder: " + error.message());
    }
    fs::copy_file(LauncherFolder() / L"Calveth.dll", folder / L"Calveth.dll", fs::copy_options::overwrite_existing,
                  error);
    if (error) {
        FailHost("cannot copy Calveth.dll beside the launcher into the work folder: " + error.message());
    }
    FILE* ownerFile = _wfopen((folder / kOwnerFileName).wstring().c_str(), L"wb");
    if (ownerFile == nullptr) {
        FailHost("cannot write the work folder's " + fs::path(kOwnerFileName).string());
    }
    std::fprintf(ownerFile, "%s\n", owner.c_str());
    std::fclose(ownerFile);
    lastWorkFolderOwner = owner;
    return folder;
}

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A Windows path and, in parentheses, where it lies on the Unix side (which
// names the Wine prefix).
std::string WithUnixPath(const std::wstring& path)
{
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    std::string text = fs::path(path).string();
    char* unixPath = unixFileName != nullptr ? unixFileName(path.c_str()) : nullptr;
    if (unixPath != nullptr) {
        text += std::string(" (") + unixPath + ")";
        HeapFree(GetProcessHeap(), 0, unixPath);
    }
    return text;
}

}  // namespace

Host::Host()
{
    if (liveHost != nullptr) {
        FailHost("only one Host may exist at a time");
    }
    liveHost = this;
    UseDocumentsFolderOfItsOwn();
    m_workFolder = PrepareWorkFolder().wstring();
    lastWorkFolder = m_workFolder;
    DeleteLogFiles();

    m_loadInterface.hostVersion = 0x0002001F;
    m_loadInterface.runtimeVersion = kRuntimeVersion_1_5_39;
    m_loadInterface.editorVersion = 0;
    m_loadInterface.isEditor = 0;
    m_loadInterface.queryInterface = &Host::QueryInterface;
    m_loadInterface.getPluginHandle = &Host::GetPluginHandle;

    m_messaging.interfaceVersion = 2;
    m_messaging.registerListener = &Host::RegisterListener;

    std::memset(m_identity, kIdentityPoison, sizeof m_identity);
}

Host::~Host()
{
    Unload();
    liveHost = nullptr;
}

std::wstring Host::PluginPath() const
{
    return m_workFolder + L"\\Calveth.dll";
}

std::wstring Host::IniPath() const
{
    return m_workFolder + L"\\Calveth.ini";
}

void Host::WriteIni(const std::string& text) const
{
    FILE* file = _wfopen(IniPath().c_str(), L"wb");
    if (file == nullptr) {
        FailHost("cannot write Calveth.ini");
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string Host::ReadIni() const
{
    return ReadWholeFile(IniPath());
}

bool Host::IniExists() const
{
    return GetFileAttributesW(IniPath().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Host::Load()
{
    m_module = LoadLibraryW(PluginPath().c_str());
    m_loadError = m_module == nullptr ? GetLastError() : 0;
    return m_module != nullptr;
}

template <typename Fn>
Fn Host::Export(const char* name) const
{
    if (m_module == nullptr) {
        FailHost(std::string("export ") + name + " wanted before the plugin was loaded");
    }
    FARPROC address = GetProcAddress(m_module, name);
    if (address == nullptr) {
        FailHost(std::string("the plugin does not export ") + name);
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(address));
}

bool Host::Query()
{
    using QueryFn = bool (*)(const HostLoadInterfaceRecord*, void*);
    std::memset(m_identity, kIdentityPoison, sizeof m_identity);
    return Export<QueryFn>("TarnexPlugin_Query")(&m_loadInterface, m_identity);
}

bool Host::LoadPlugin()
{
    using LoadFn = bool (*)(const HostLoadInterfaceRecord*);
    return Export<LoadFn>("TarnexPlugin_Load")(&m_loadInterface);
}

bool Host::Start()
{
    return Load() && Query() && LoadPlugin();
}

void Host::Unload()
{
    if (m_module != nullptr) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
    m_activeListeners.clear();
}

void Host::Send(std::uint32_t type)
{
    HostMessageRecord message{"Tarnex", type, 0, nullptr};
    // Listeners are copied first: a listener may register another one.
    std::vector<HostListener> listeners = m_activeListeners;
    for (HostListener listener : listeners) {
        listener(&message);
    }
}

std::uint32_t Host::IdentityRecordVersion() const
{
    std::uint32_t value = 0;
    std::memcpy(&value, m_identity + 0x00, sizeof value);
    return value;
}

const char* Host::IdentityName() const
{
    const char* value = nullptr;
    std::memcpy(&value, m_identity + 0x08, sizeof value);
    return value;
}

std::uint32_t Host::IdentityPluginVersion() const
{
    std::uint32_t value = 0;
    std::memcpy(&value, m_identity + 0x10, sizeof value);
    return value;
}

void* Host::QueryInterface(std::uint32_t interfaceId)
{
    liveHost->m_queriedInterfaces.push_back(interfaceId);
    if (interfaceId != kMessagingInterfaceId || !liveHost->m_messagingAvailable) {
        return nullptr;
    }
    return &liveHost->m_messaging;
}

std::uint32_t Host::GetPluginHandle()
{
    ++liveHost->m_getHandleCalls;
    return liveHost->m_pluginHandle;
}

bool Host::RegisterListener(std::uint32_t pluginHandle, const char* sender, HostListener listener)
{
    liveHost->m_registrations.push_back(
        ListenerRegistration{pluginHandle, sender != nullptr ? sender : "(null)", listener});
    bool accepted = liveHost->m_registerResult && sender != nullptr && std::strcmp(sender, "Tarnex") == 0;
    if (accepted) {
        liveHost->m_activeListeners.push_back(listener);
    }
    return liveHost->m_registerResult;
}

std::string LogPathBelowDocuments()
{
    return std::string(kLogFolderBelowDocuments) + "\\" + kLogFileName;
}

std::string LogFolderPath()
{
    return DocumentsFolderPath() + kLogFolderBelowDocuments;
}

std::wstring WorkFolderOfThisTest()
{
    return (RunFolder() / WorkFolderName()).wstring();
}

std::string FoldersInUse()
{
    const std::string work =
        lastWorkFolder.empty() ? "none yet" : WithUnixPath(lastWorkFolder) + " made for " + lastWorkFolderOwner;
    return "work folder " + work + ", documents folder " + WithUnixPath(Widen(DocumentsFolderPath()));
}

std::string DocumentsFolderPath()
{
    UseDocumentsFolderOfItsOwn();
    char documents[MAX_PATH] = {};
    HRESULT result = SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, documents);
    if (FAILED(result)) {
        FailHost("SHGetFolderPathA failed");
    }
    return documents;
}

std::string LogFilePath()
{
    return LogFolderPath() + "\\" + kLogFileName;
}

std::string LogFallbackPath(int fallback)
{
    return LogFilePath() + std::to_string(fallback);
}

std::string ReadLogFile(const std::string& path)
{
    return ReadWholeFile(Widen(path));
}

bool LogFileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> SplitLogLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> ReadLogLines()
{
    return SplitLogLines(ReadLogFile());
}

void DeleteLogFiles()
{
    DeleteFileA(LogFilePath().c_str());
    for (int n = 0; n < kLogFallbackNames; ++n) {
        DeleteFileA(LogFallbackPath(n).c_str());
    }
}

bool CreateLogFolder()
{
    std::error_code error;
    fs::create_directories(fs::path(Widen(LogFolderPath())), error);
    return !error;
}

HMODULE ModuleContaining(const void* address)
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

}  // namespace sim

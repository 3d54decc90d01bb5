#include "settings/ini_file.h"

#include <windows.h>

#include <cwchar>

namespace Settings {

namespace {

constexpr const wchar_t* kSection = L"Settings";

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

}  // namespace

bool SameVersion(const IniStamp& a, const IniStamp& b)
{
    if (!a.found || !b.found) {
        return a.found == b.found;
    }
    return a.lastWrite == b.lastWrite && a.size == b.size;
}

// The attributes come from the folder's entry: the file is not opened, so a
// program that holds it open, even one that lets nobody read it, does not
// hide a change.
IniStamp StampOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    IniStamp stamp;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        stamp.error = GetLastError();
        return stamp;
    }
    stamp.found = true;
    stamp.lastWrite = Join(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    stamp.size = Join(data.nFileSizeHigh, data.nFileSizeLow);
    return stamp;
}

// Opened as the profile functions open it, sharing reading and writing with
// whoever holds it.
std::uint32_t ReadErrorOf(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError();
    }
    CloseHandle(file);
    return 0;
}

bool SameText(const KeyText& a, const KeyText& b)
{
    return a.present == b.present && (!a.present || std::wcscmp(a.text, b.text) == 0);
}

KeyText ReadKeyText(const std::wstring& path, const wchar_t* key)
{
    KeyText text;
    const DWORD length =
        GetPrivateProfileStringW(kSection, key, L"", text.text, sizeof text.text / sizeof text.text[0], path.c_str());
    text.present = length != 0;
    return text;
}

bool StatesANumber(const wchar_t* text)
{
    while (*text != L'\0' && *text <= L' ') {
        ++text;
    }
    if (*text == L'-' || *text == L'+') {
        ++text;
    }
    return *text >= L'0' && *text <= L'9';
}

}  // namespace Settings

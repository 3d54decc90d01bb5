// Calveth.ini as a file: what tells one version of it from another without
// reading it (its stamp), and the text of one key as Windows' profile
// functions read it.
#pragma once

#include <cstdint>
#include <string>

namespace Settings {

// The file's last-write time at full resolution (the platform's 100 ns
// ticks) and its size; `found` false when the file cannot be looked at
// (missing, or its folder unreachable), with the platform's error.
struct IniStamp {
    bool found = false;
    std::uint64_t lastWrite = 0;
    std::uint64_t size = 0;
    std::uint32_t error = 0;
};

// Two stamps name the same version of the file: equal times and sizes, or
// no file either time (whatever the error).
bool SameVersion(const IniStamp& a, const IniStamp& b);

IniStamp StampOf(const std::wstring& path);

// The platform's error when the file cannot be opened for reading (held by
// another program that lets nobody read it, no permission); 0 when it can.
std::uint32_t ReadErrorOf(const std::wstring& path);

// A key's value text as Windows reads it (blanks around it dropped, a comment
// behind it on the line kept), at most 63 characters. A missing key and an
// empty value are both `present` false: each reads as the key's default at
// start-up.
struct KeyText {
    bool present = false;
    wchar_t text[64] = {};
};

bool SameText(const KeyText& a, const KeyText& b);

KeyText ReadKeyText(const std::wstring& path, const wchar_t* key);

// Whether the text begins with a number (after blanks, one sign): "abc", "-"
// or ".5" do not, and read as 0 however the number is taken.
bool StatesANumber(const wchar_t* text);

}  // namespace Settings

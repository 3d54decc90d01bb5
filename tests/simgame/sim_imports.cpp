/*
 * Finds a named import in a loaded 64-bit module's headers and swaps the address stored in its
 * table slot. Both public functions share one lookup, so ImportsFunction tells whether
 * RedirectImport would find a slot. Only calls that read this module's slot are affected; other
 * modules and addresses from GetProcAddress are not.
 */
#include "sim_imports.h"

#include <cstring>

namespace sim {

namespace {

template <typename T>
T* AtRva(HMODULE module, DWORD rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(module) + rva);
}

// The import address table entry of `function`, or null.
void** FindImportSlot(HMODULE module, const char* dll, const char* function)
{
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = AtRva<const IMAGE_NT_HEADERS64>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* descriptor = AtRva<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); descriptor->Name != 0;
         ++descriptor) {
        if (_stricmp(AtRva<const char>(module, descriptor->Name), dll) != 0) {
            continue;
        }
        // The loader overwrites FirstThunk with addresses, while OriginalFirstThunk keeps the
        // names. Both arrays run in parallel, so the third name belongs to the third slot.
        auto* names = AtRva<IMAGE_THUNK_DATA64>(module, descriptor->OriginalFirstThunk);
        auto* slots = AtRva<IMAGE_THUNK_DATA64>(module, descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An ordinal import has no name; its value must not be read as an RVA.
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName = AtRva<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

}  // namespace

// Null also means the slot could not be made writable. Passing the returned pointer back as
// `replacement` restores the import.
void* RedirectImport(HMODULE module, const char* dll, const char* function, const void* replacement)
{
    void** slot = FindImportSlot(module, dll, function);
    if (slot == nullptr) {
        return nullptr;
    }
    DWORD previous = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) {
        return nullptr;
    }
    void* original = *slot;
    *slot = const_cast<void*>(replacement);
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, previous, &ignored);
    return original;
}

bool ImportsFunction(HMODULE module, const char* dll, const char* function)
{
    return FindImportSlot(module, dll, function) != nullptr;
}

}  // namespace sim

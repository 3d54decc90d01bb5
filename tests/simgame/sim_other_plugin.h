// Another plugin of the game, loaded by the extender before Calveth: it
// patches the same game code in one of the ways such plugins do, with the
// protection changes a real plugin makes, and records what its hooks see.
// Written from what such plugins do to the two sites, not from Calveth.
//
// Its code lives in spare room of the game image (a log names it as an
// offset of the game's module), in a block of its own near the image (in no
// module), or, for its redirected call, in a library of its own
// (OtherPlugin.dll, linked to load right above the image); each lies within
// a 32-bit displacement of the sites.
//
//     sim::Session session;                                   // game built
//     sim::OtherPlugin& other = sim::OtherPlugin::Get();
//     other.RedirectCameraUpdateCall(sim::OtherPlugin::Place::ImageSpareRoom);
//     ASSERT_EQ(session.Start(""), "");                       // Calveth after it
//     session.Update();  // Calveth's hook, then the other plugin's, then the game's
//     other.hookedUpdates().size();                           // 1
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim_code_sites.h"

namespace sim {

using Bytes = std::vector<unsigned char>;

// "E9 12 34 56 78": bytes as a log shows them.
std::string HexBytes(const Bytes& bytes);
// The `count` bytes at image base + offset.
Bytes GameBytes(std::uintptr_t offset, std::size_t count);

class OtherPlugin {
public:
    enum class Place {
        ImageSpareRoom,  // spareoffset::kOtherPluginArea of the game's module
        BlockNearImage,  // a 64 KB block of its own below the image, in no module
        OwnLibrary,      // OtherPlugin.dll: its redirected call, or its slot hooks, lead there
    };

    // What its camera-update hook saw on one call.
    struct HookedUpdate {
        const void* first;
        std::uint8_t flag;
        std::uintptr_t result;        // what the function it calls in turn gave back (and it returned)
        std::size_t gameCallsBefore;  // length of the world's call log when the hook was entered
    };

    static OtherPlugin& Get();
    // "ImageSpareRoom", "BlockNearImage", "OwnLibrary": for test names.
    static const char* Name(Place place);

    // --- Ways of patching the camera-update call site ------------------------------

    // The usual redirection: the call's rel32 now reaches the plugin's entry
    // (a jump to its hook), and the hook calls the call's old target in turn
    // with the same arguments and returns its result.
    void RedirectCameraUpdateCall(Place place);
    // A 5-byte jump (E9 rel32) over the call, to a stub that calls the hook
    // with the arguments the game prepared and goes on behind the call.
    void JumpOverCameraUpdateCall(Place place);
    // A call whose rel32 reaches `target`, which holds no code of anyone.
    void CallFromCallSiteTo(std::uintptr_t target);

    // --- Ways of patching slot 3 of a camera-state table -------------------------

    // The usual replacement: slot 3 (the state's update) of the table at
    // `tableOffset` now reaches its entry for that table (a jump to its hook),
    // and the hook calls the entry it found in the slot in turn with the same
    // arguments and returns its result. Its entry may lie anywhere a plugin
    // puts code: its own block, its library, or a code cave of the game's
    // image (ImageSpareRoom).
    void ReplaceCameraStateUpdateSlot(std::uintptr_t tableOffset, Place place);
    // Any value in slot 3 of the table at `tableOffset` (no code of anyone's).
    void WriteCameraStateUpdateSlot(std::uintptr_t tableOffset, std::uintptr_t value);

    // --- Ways of patching the look-flag site ---------------------------------------

    // A 6-byte jump (FF 25 disp32) through an address slot near the image to a
    // stub that makes the game's store (the six bytes it replaced), calls the
    // look hook with the stored byte and goes on behind the store.
    void JumpOverLookStore(Place place);
    // Arranges the game's look routine to keep the look-control object in
    // `base` and store through it, the store still at the look-flag site.
    void RearrangeLookRoutine(LookStoreBase base);

    // Any bytes at a site (code of its own, or a game build that differs).
    void WriteAtSite(std::uintptr_t siteOffset, const Bytes& bytes);

    // --- Moving the instruction at a site aside -----------------------------------

    // How its trampoline goes back behind the instruction it moved.
    enum class JumpBack {
        Rel32,     // E9 rel32
        Absolute,  // FF 25 00000000 and the address
    };
    // The way of a plugin that hooks the middle of a game function: the
    // instruction at the camera update call site or the look-flag site
    // (whoever wrote it: the game, or a plugin loaded earlier) is copied into
    // a trampoline of its own, its RIP-relative displacement (a rel32 call or
    // jump, or a [rip+disp32] operand) fixed for the new place, and followed
    // by a jump back behind it. The site becomes a jump (E9 rel32, the rest
    // NOP) to a stub that calls its hook with every volatile register and the
    // flags kept, then jumps to the trampoline.
    void MoveInstructionAside(std::uintptr_t siteOffset, Place place, JumpBack back);
    // Where the moved instruction now lies (0 before it moved the one at `siteOffset`).
    std::uintptr_t movedInstruction(std::uintptr_t siteOffset) const;
    // Its stub and trampoline for the site at `siteOffset`: where they begin and end.
    std::uintptr_t detourBegin(std::uintptr_t siteOffset) const;
    std::uintptr_t detourEnd(std::uintptr_t siteOffset) const;
    // How often its hook at the site at `siteOffset` ran.
    std::size_t movedAsidePasses(std::uintptr_t siteOffset) const;
    void RecordMovedAsidePass(std::size_t site) { ++m_movedAsidePasses[site]; }

    // --- What it did and saw ---------------------------------------------------------

    // Where the call site's rel32 or jump leads: the entry of its
    // redirection, or its jump stub (0 before it patched the call site).
    std::uintptr_t callSiteTarget() const { return m_callSiteTarget; }
    // Whether the look-flag site jumps to its look stub.
    bool jumpsOverLookStore() const { return m_jumpsOverLookStore; }
    // Where its code starts (0 before it placed any).
    std::uintptr_t codeBase() const { return m_codeBase; }
    // Its code and slots as it wrote them (or, in its library, as loaded),
    // to show nobody else wrote there.
    Bytes CodeAsWritten() const { return m_codeWritten; }
    Bytes CodeNow() const;
    // Its library, once loaded.
    HMODULE library() const { return m_library; }

    // What its camera-state hook saw on one call.
    struct HookedStateUpdate {
        std::uintptr_t tableOffset;  // the table whose slot led to it
        const void* state;
        const void* second;
        std::uintptr_t result;        // what the entry it calls in turn gave back (and it returned)
        std::size_t gameCallsBefore;  // length of the world's call log when the hook was entered
    };

    const std::vector<HookedUpdate>& hookedUpdates() const { return m_updates; }
    const std::vector<HookedStateUpdate>& hookedStateUpdates() const { return m_stateUpdates; }
    // Where its slot hook for the table at `tableOffset` leads (0 before it replaced that slot).
    std::uintptr_t slotEntry(std::uintptr_t tableOffset) const;
    const std::vector<std::uint8_t>& hookedLookStores() const { return m_lookStores; }

    // Used by its hooks.
    std::uintptr_t chainedCameraUpdate() const { return m_chainedCameraUpdate; }
    void RecordUpdate(const HookedUpdate& update) { m_updates.push_back(update); }
    // The entry it found in slot 3 of the table at `tableOffset`.
    std::uintptr_t chainedStateUpdate(std::uintptr_t tableOffset) const;
    void RecordStateUpdate(const HookedStateUpdate& update) { m_stateUpdates.push_back(update); }
    void RecordLookStore(std::uint8_t value) { m_lookStores.push_back(value); }

private:
    OtherPlugin() = default;
    OtherPlugin(const OtherPlugin&) = delete;
    OtherPlugin& operator=(const OtherPlugin&) = delete;

    // Its code page, placed on first use; every later patch must use the same place.
    std::uintptr_t CodePage(Place place);
    // Loads its library (once) and returns the function its redirected call leads to.
    std::uintptr_t LoadLibraryEntry();
    void LoadItsLibrary();
    std::uintptr_t LibraryExport(const char* name) const;
    void WriteCode(std::size_t at, const Bytes& bytes);

    HMODULE m_library = nullptr;
    bool m_placed = false;
    Place m_place = Place::ImageSpareRoom;
    std::uintptr_t m_codeBase = 0;
    Bytes m_codeWritten;
    std::uintptr_t m_callSiteTarget = 0;
    std::uintptr_t m_chainedCameraUpdate = 0;
    bool m_jumpsOverLookStore = false;
    std::vector<HookedUpdate> m_updates;
    // Per camera-state table (first-person, then the other): the entry it
    // found in slot 3, and its own entry there.
    std::uintptr_t m_chainedStateUpdate[2] = {};
    std::uintptr_t m_slotEntry[2] = {};
    std::vector<HookedStateUpdate> m_stateUpdates;
    std::vector<std::uint8_t> m_lookStores;
    // Per site (the call site, then the look-flag site): the moved
    // instruction's place, and its hook's passes.
    std::uintptr_t m_movedInstruction[2] = {};
    std::size_t m_movedAsidePasses[2] = {};
};

// A free address above the game image within a 32-bit displacement of it,
// where the plugin's own blocks (always below the image) never go.
std::uintptr_t FreeAddressAboveImage();

}  // namespace sim

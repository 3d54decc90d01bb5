// Every place of the game executable (runtime 1.5.39) the plugin touches, as
// an offset from the image base, described once in the row list below.
// Addresses are formed once at library load; nothing is searched for in the
// game's code (only the places the plugin patches are read before they are
// patched, see hooks/patch_sites.h).
#pragma once

#include <cstddef>
#include <cstdint>

// One row per place: X(name, offset, what it is).
#define CALVETH_GAME_ADDRESSES(X)                                                                                      \
    /* pointer globals: the object is read anew at each use, and may be null */                                        \
    X(playerCamera, 0x2EEC9B8, "the player camera: its camera states, the current one, the two FOV values")            \
    X(playerCharacter, 0x2F4DEF8, "the player character: position, heading, pitch, state words")                       \
    X(menuManager, 0x1EE5B20, "the menu manager; its menu open/close event source lies 8 bytes into it")               \
    X(uiStringTable, 0x1EE7A78, "the interned menu names, the dialogue menu's and the FOV-reset menu's among them")    \
    X(dialogueSkipObject, 0x2F273F8, "a nonzero byte at +0x81 makes the dialogue events ignored")                      \
    X(dialogueTopicManager, 0x2F26988, "the primary and secondary speaker handles")                                    \
    X(lookControl, 0x2EECBD8, "the look control; the look flag is its byte at +0x1D8")                                 \
    X(consoleObject, 0x2F270F0, "the game console")                                                                    \
    /* value globals and data */                                                                                       \
    X(invalidHandle, 0x1EE5ABC, "u32: the handle that names no reference")                                             \
    X(defaultFov1, 0x1E2CF00, "f32: the default of FOV value 1")                                                       \
    X(defaultFov2, 0x1E2CF18, "f32: the default of FOV value 2")                                                       \
    X(firstPersonTurnRecord, 0x1E16A10, "the turn the first-person camera carries out: start, goal, rate, flag")       \
    X(consoleCommandTable, 0x1DECF60, "the first record of the console command table, records of 0x50 bytes")          \
    /* functions */                                                                                                    \
    X(addMenuEventSink, 0x56BAB0, "adds a sink to an event source")                                                    \
    X(playerDialogueSkipTest, 0x22F580, "whether the player's dialogue events are to be ignored")                      \
    X(lookupReferenceByHandle, 0x132A20, "a reference by its handle")                                                  \
    X(enterFirstPerson, 0x84B6B0, "puts the player camera into first person")                                          \
    X(switchCameraState, 0x4F6110, "makes the player camera enter a camera state")                                     \
    X(makeFixedString, 0xC28C50, "the interned name for a text")                                                       \
    X(setHeading, 0x5D1470, "sets a reference's heading")                                                              \
    X(setPitch, 0x5EE200, "sets a reference's pitch")                                                                  \
    X(cameraUpdateCallee, 0x626360, "the camera update the call site calls")                                           \
    X(firstPersonStateUpdate, 0x847930, "the first-person camera state's update (slot 3 of its table)")                \
    X(thirdPersonStateUpdate, 0x84F940, "the third-person state's update; the slot hook sends every other state here") \
    X(consolePrint, 0x85C770, "prints formatted text into the game console")                                           \
    /* code sites: replaced by a branch */                                                                             \
    X(cameraUpdateCallSite, 0x69EE5A, "the call of the camera update (kCameraUpdateCallLength bytes)")                 \
    X(lookFlagSite, 0x705530, "the store of the look flag (kLookFlagStoreLength bytes)")                               \
    /* tables of virtual functions: slot 3 is replaced with bLegacyHook=0 */                                           \
    X(firstPersonStateTable, 0x16C3EC0, "the first-person camera state's table")                                       \
    X(thirdPersonStateTable, 0x1649300, "the third-person camera state's table")

// The instructions at the two code sites. Each is replaced whole by a branch
// of its own length, and the game goes on right behind it: there the hooks
// give control back.
constexpr std::size_t kCameraUpdateCallLength = 5;  // E8 rel32
constexpr std::size_t kLookFlagStoreLength = 6;     // 88 /0 disp32

namespace game_offsets {
#define CALVETH_GAME_OFFSET(name, offset, what) constexpr std::uintptr_t name = offset;
CALVETH_GAME_ADDRESSES(CALVETH_GAME_OFFSET)
#undef CALVETH_GAME_OFFSET
}  // namespace game_offsets

struct GameAddressTable {
    std::uintptr_t imageBase;
#define CALVETH_GAME_ADDRESS(name, offset, what) std::uintptr_t name;
    CALVETH_GAME_ADDRESSES(CALVETH_GAME_ADDRESS)
#undef CALVETH_GAME_ADDRESS
};

// Resolved at library load; constant afterwards.
extern GameAddressTable gameAddresses;

// Forms every entry as imageBase + offset.
void ResolveGameAddressTable(std::uintptr_t imageBase);

// The two camera-state tables of virtual functions whose slot 3, the state's
// update, the table-slot hook takes.
enum CameraStateTable : std::size_t {
    kFirstPersonStateTable,
    kThirdPersonStateTable,
    kCameraStateTableCount,
};

inline std::uintptr_t CameraStateTableAddress(std::size_t table)
{
    return table == kFirstPersonStateTable ? gameAddresses.firstPersonStateTable : gameAddresses.thirdPersonStateTable;
}

// Where the slot-th entry of a table of virtual functions lies.
constexpr std::size_t kCameraStateUpdateSlot = 3;
inline std::uintptr_t TableSlotAddress(std::uintptr_t table, std::size_t slot)
{
    return table + slot * sizeof(void*);
}

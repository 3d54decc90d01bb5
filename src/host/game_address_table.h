// Every place of the game executable (runtime 1.5.39) the plugin touches, as
// an offset from the image base. Addresses are formed once at library load;
// nothing is searched for or verified in the game's code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace game_offsets {
// pointer globals
constexpr std::uintptr_t playerCamera = 0x2EEC9B8;
constexpr std::uintptr_t playerCharacter = 0x2F4DEF8;
constexpr std::uintptr_t menuManager = 0x1EE5B20;
constexpr std::uintptr_t uiStringTable = 0x1EE7A78;
constexpr std::uintptr_t dialogueSkipObject = 0x2F273F8;
constexpr std::uintptr_t dialogueTopicManager = 0x2F26988;
constexpr std::uintptr_t lookControl = 0x2EECBD8;
constexpr std::uintptr_t consoleObject = 0x2F270F0;
// value globals and data
constexpr std::uintptr_t invalidHandle = 0x1EE5ABC;
constexpr std::uintptr_t defaultFov1 = 0x1E2CF00;
constexpr std::uintptr_t defaultFov2 = 0x1E2CF18;
constexpr std::uintptr_t firstPersonTurnRecord = 0x1E16A10;
constexpr std::uintptr_t consoleCommandTable = 0x1DECF60;
// functions
constexpr std::uintptr_t addMenuEventSink = 0x56BAB0;
constexpr std::uintptr_t playerDialogueSkipTest = 0x22F580;
constexpr std::uintptr_t lookupReferenceByHandle = 0x132A20;
constexpr std::uintptr_t enterFirstPerson = 0x84B6B0;
constexpr std::uintptr_t switchCameraState = 0x4F6110;
constexpr std::uintptr_t makeFixedString = 0xC28C50;
constexpr std::uintptr_t setHeading = 0x5D1470;
constexpr std::uintptr_t setPitch = 0x5EE200;
constexpr std::uintptr_t cameraUpdateCallee = 0x626360;
constexpr std::uintptr_t cameraStateUpdateA = 0x847930;
constexpr std::uintptr_t cameraStateUpdateB = 0x84F940;
constexpr std::uintptr_t consolePrint = 0x85C770;
// code sites
constexpr std::uintptr_t cameraUpdateCallSite = 0x69EE5A;
constexpr std::uintptr_t lookFlagSite = 0x705530;
// tables of virtual functions
constexpr std::uintptr_t cameraStateVtableA = 0x16C3EC0;
constexpr std::uintptr_t cameraStateVtableB = 0x1649300;
}  // namespace game_offsets

struct GameAddressTable {
    std::uintptr_t imageBase;

    std::uintptr_t playerCamera;
    std::uintptr_t playerCharacter;
    std::uintptr_t menuManager;
    std::uintptr_t uiStringTable;
    std::uintptr_t dialogueSkipObject;
    std::uintptr_t dialogueTopicManager;
    std::uintptr_t lookControl;
    std::uintptr_t consoleObject;

    std::uintptr_t invalidHandle;
    std::uintptr_t defaultFov1;
    std::uintptr_t defaultFov2;
    std::uintptr_t firstPersonTurnRecord;
    std::uintptr_t consoleCommandTable;

    std::uintptr_t addMenuEventSink;
    std::uintptr_t playerDialogueSkipTest;
    std::uintptr_t lookupReferenceByHandle;
    std::uintptr_t enterFirstPerson;
    std::uintptr_t switchCameraState;
    std::uintptr_t makeFixedString;
    std::uintptr_t setHeading;
    std::uintptr_t setPitch;
    std::uintptr_t cameraUpdateCallee;
    std::uintptr_t cameraStateUpdateA;
    std::uintptr_t cameraStateUpdateB;
    std::uintptr_t consolePrint;

    std::uintptr_t cameraUpdateCallSite;
    std::uintptr_t lookFlagSite;

    std::uintptr_t cameraStateVtableA;
    std::uintptr_t cameraStateVtableB;
};

// Resolved at library load; constant afterwards.
extern GameAddressTable gameAddresses;

// Forms every entry as imageBase + offset.
void ResolveGameAddressTable(std::uintptr_t imageBase);

// The two camera-state tables of virtual functions whose slot 3, the state's
// update, the table-slot hook takes: the first-person state's table and the
// one the other states share.
enum CameraStateTable : std::size_t {
    kFirstPersonStateTable,
    kThirdPersonStateTable,
    kCameraStateTableCount,
};

inline std::uintptr_t CameraStateTableAddress(std::size_t table)
{
    return table == kFirstPersonStateTable ? gameAddresses.cameraStateVtableA : gameAddresses.cameraStateVtableB;
}

// Where the slot-th entry of a table of virtual functions lies.
constexpr std::size_t kCameraStateUpdateSlot = 3;
inline std::uintptr_t TableSlotAddress(std::uintptr_t table, std::size_t slot)
{
    return table + slot * sizeof(void*);
}

// An address as the offset from the game's image base, the form every log
// line names a place of the game in.
inline std::uintptr_t GameOffsetOf(std::uintptr_t address) { return address - gameAddresses.imageBase; }

// The game's offsets the simulation places things at, written from the game's
// documentation (never taken from the plugin's own headers).
#pragma once

#include <cstdint>

namespace sim {

// Where the game keeps what the plugin uses, relative to the image base.
namespace gameoffset {
// pointer globals
constexpr std::uintptr_t kPlayerCamera = 0x2EEC9B8;
constexpr std::uintptr_t kPlayerCharacter = 0x2F4DEF8;
constexpr std::uintptr_t kMenuManager = 0x1EE5B20;
constexpr std::uintptr_t kUiStringTable = 0x1EE7A78;
constexpr std::uintptr_t kDialogueSkipObject = 0x2F273F8;
constexpr std::uintptr_t kDialogueTopicManager = 0x2F26988;
constexpr std::uintptr_t kLookControl = 0x2EECBD8;
// value globals and data
constexpr std::uintptr_t kInvalidHandle = 0x1EE5ABC;
constexpr std::uintptr_t kDefaultFov1 = 0x1E2CF00;
constexpr std::uintptr_t kDefaultFov2 = 0x1E2CF18;
constexpr std::uintptr_t kFirstPersonTurnRecord = 0x1E16A10;
// functions
constexpr std::uintptr_t kAddMenuEventSink = 0x56BAB0;
constexpr std::uintptr_t kPlayerDialogueSkipTest = 0x22F580;
constexpr std::uintptr_t kLookupReferenceByHandle = 0x132A20;
constexpr std::uintptr_t kEnterFirstPerson = 0x84B6B0;
constexpr std::uintptr_t kSwitchCameraState = 0x4F6110;
constexpr std::uintptr_t kMakeFixedString = 0xC28C50;
constexpr std::uintptr_t kSetHeading = 0x5D1470;
constexpr std::uintptr_t kSetPitch = 0x5EE200;
constexpr std::uintptr_t kCameraUpdateCallee = 0x626360;
constexpr std::uintptr_t kCameraStateUpdateA = 0x847930;
constexpr std::uintptr_t kCameraStateUpdateB = 0x84F940;
// code sites the plugin patches
constexpr std::uintptr_t kCameraUpdateCallSite = 0x69EE5A;
constexpr std::uintptr_t kLookFlagSite = 0x705530;
// tables of virtual functions of the first- and third-person camera states
constexpr std::uintptr_t kCameraStateTableA = 0x16C3EC0;
constexpr std::uintptr_t kCameraStateTableB = 0x1649300;
}  // namespace gameoffset

}  // namespace sim

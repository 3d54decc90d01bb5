// Where the game keeps what the plugin uses, written from the game's
// documentation (never taken from the plugin's own headers): offsets in the
// image, the lengths of the instructions at the patched sites, fields of the
// game's objects and slots of its tables of virtual functions. Every other
// file of the simulated game and of the tests takes its offsets from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim_routine_layout.h"

namespace sim {

// Lengths of the game's instructions at the two code sites the plugin
// patches; each is replaced whole.
namespace sitelength {
constexpr std::size_t kCameraUpdateCall = 5;  // E8 rel32
constexpr std::size_t kLookFlagStore = 6;     // 88 /0 disp32
}  // namespace sitelength

// Offsets from the image base.
namespace gameoffset {
// pointer globals
constexpr std::uintptr_t kPlayerCamera = 0x2EEC9B8;
constexpr std::uintptr_t kPlayerCharacter = 0x2F4DEF8;
constexpr std::uintptr_t kMenuManager = 0x1EE5B20;
constexpr std::uintptr_t kUiStringTable = 0x1EE7A78;
constexpr std::uintptr_t kDialogueSkipObject = 0x2F273F8;
constexpr std::uintptr_t kDialogueTopicManager = 0x2F26988;
constexpr std::uintptr_t kLookControl = 0x2EECBD8;
constexpr std::uintptr_t kConsoleObject = 0x2F270F0;
// value globals and data
constexpr std::uintptr_t kInvalidHandle = 0x1EE5ABC;
constexpr std::uintptr_t kDefaultFov1 = 0x1E2CF00;
constexpr std::uintptr_t kDefaultFov2 = 0x1E2CF18;
constexpr std::uintptr_t kFirstPersonTurnRecord = 0x1E16A10;
constexpr std::uintptr_t kConsoleCommandTable = 0x1DECF60;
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
constexpr std::uintptr_t kConsolePrint = 0x85C770;
// code sites the plugin patches, and where the game goes on behind them
constexpr std::uintptr_t kCameraUpdateCallSite = 0x69EE5A;  // call rel32
constexpr std::uintptr_t kCameraUpdateCallSiteResume = kCameraUpdateCallSite + sitelength::kCameraUpdateCall;
constexpr std::uintptr_t kLookFlagSite = 0x705530;  // mov [rcx+0x1D8], al
constexpr std::uintptr_t kLookFlagSiteResume = kLookFlagSite + sitelength::kLookFlagStore;
// tables of virtual functions of the first- and third-person camera states
constexpr std::uintptr_t kCameraStateTableA = 0x16C3EC0;
constexpr std::uintptr_t kCameraStateTableB = 0x1649300;
}  // namespace gameoffset

// Room of the image above every game offset, where the simulation keeps
// code of its own that must lie within a 32-bit displacement of the game's.
namespace spareoffset {
// The camera-update routine's unpatched copy: its call at exactly this offset.
constexpr std::uintptr_t kBaselineCameraUpdateSite = 0x2FC0100;
// The 64 KB the benchmark's floor hook puts its copy of the routine in.
constexpr std::uintptr_t kFloorRoutineArea = 0x2FD0000;
// The page another plugin of the game keeps its code in (sim_other_plugin.h),
// when it lives in the game's module.
constexpr std::uintptr_t kOtherPluginArea = 0x2FE0000;
}  // namespace spareoffset

// The game's routines around the two patched sites (sim_routine_layout.h):
// where each starts, how far before its site, and the unwind data the
// image's exception directory names for them.
namespace gameroutine {
constexpr std::uintptr_t kSitePrefix = SIM_ROUTINE_SITE_PREFIX;
constexpr std::uintptr_t kLength = SIM_ROUTINE_LENGTH;
constexpr std::uintptr_t kCameraUpdate = SIM_CAMERA_UPDATE_ROUTINE;
constexpr std::uintptr_t kBaselineCameraUpdate = SIM_BASELINE_CAMERA_UPDATE_ROUTINE;
constexpr std::uintptr_t kLook = SIM_LOOK_ROUTINE;
constexpr std::uintptr_t kUnwindData = SIM_ROUTINE_UNWIND_DATA;
constexpr std::uintptr_t kLookUnwindData = SIM_LOOK_ROUTINE_UNWIND_DATA;
constexpr std::uintptr_t kLookHandler = SIM_LOOK_ROUTINE_HANDLER;
constexpr std::uintptr_t kLookSitePrefix = SIM_LOOK_ROUTINE_SITE_PREFIX;
constexpr std::uintptr_t kLookLength = SIM_LOOK_ROUTINE_LENGTH;
constexpr std::uintptr_t kLookCaller = SIM_LOOK_CALLER_ROUTINE;
constexpr std::uintptr_t kLookCallerLength = SIM_LOOK_CALLER_LENGTH;
constexpr std::uintptr_t kLookCallerUnwindData = SIM_LOOK_CALLER_UNWIND_DATA;
constexpr std::uintptr_t kLookCallerHandler = SIM_LOOK_CALLER_HANDLER;
constexpr std::uintptr_t kXmmPatterns = SIM_XMM_PATTERNS;
constexpr std::uintptr_t kLookSnapshotSlot = SIM_LOOK_SNAPSHOT_SLOT;
static_assert(kCameraUpdate + kSitePrefix == gameoffset::kCameraUpdateCallSite, "the camera routine's call");
static_assert(kBaselineCameraUpdate + kSitePrefix == spareoffset::kBaselineCameraUpdateSite, "the copy's call");
static_assert(kLook + kLookSitePrefix == gameoffset::kLookFlagSite, "the look routine's store");
static_assert(kBaselineCameraUpdate + kLength <= kLookCaller, "the look caller behind the camera routine's copy");
}  // namespace gameroutine

// Fields of the game's objects, in bytes from the object's start.
namespace gamefield {
constexpr std::size_t kVtable = 0x00;
// references
constexpr std::size_t kFormType = 0x1A;
constexpr std::size_t kPitch = 0x48;
constexpr std::size_t kHeading = 0x50;
constexpr std::size_t kPosition = 0x54;
constexpr std::size_t kStateWord1 = 0xC0;
constexpr std::size_t kStateWord2 = 0xC4;
constexpr std::size_t kBaseForm = 0x1F0;
constexpr std::size_t kRace = 0x268;
constexpr std::size_t kRaceFormId = 0x14;
constexpr std::size_t kRaceField50 = 0x50;
// scene nodes
constexpr std::size_t kNodeWorldPosition = 0xD4;
// player camera and camera states
constexpr std::size_t kCurrentState = 0x28;
constexpr std::size_t kStateArray = 0xB8;
constexpr std::size_t kFov1 = 0x13C;
constexpr std::size_t kFov2 = 0x140;
constexpr std::size_t kReferenceHeading = 0x154;
constexpr std::size_t kStateId = 0x18;
constexpr std::size_t kFirstPersonYawOffset = 0x68;
constexpr std::size_t kThirdPersonYawOffset = 0xD4;
constexpr std::size_t kThirdPersonPitchOffset = 0xD8;
// four floats of the third-person state the game copies, each from the
// first list to the second, before it leaves the view
constexpr std::size_t kThirdPersonCopiedFrom[4] = {0x5C, 0x60, 0x64, 0x74};
constexpr std::size_t kThirdPersonCopiedTo[4] = {0x68, 0x6C, 0x70, 0x78};
// dialogue and menus
constexpr std::size_t kPrimarySpeakerHandle = 0x68;
constexpr std::size_t kSecondarySpeakerHandle = 0x6C;
constexpr std::size_t kDialogueSkipByte = 0x81;
constexpr std::size_t kMenuEventSource = 0x08;
constexpr std::size_t kDialogueMenuName = 0x98;
constexpr std::size_t kFovResetMenuName = 0x160;
constexpr std::size_t kOtherMenuName = 0x40;
constexpr std::size_t kLookFlag = 0x1D8;
}  // namespace gamefield

// Slots of the game's tables of virtual functions (8 bytes each).
namespace gameslot {
// camera states
constexpr std::size_t kCameraStateUpdate = 3;
constexpr std::size_t kCameraStatePosition = 5;
constexpr std::size_t kThirdPersonToggle = 11;
// references
constexpr std::size_t kGetPosition = 91;
constexpr std::size_t kGet3DRoot = 112;
constexpr std::size_t kBoundMin = 115;
constexpr std::size_t kBoundMax = 116;
// scene nodes
constexpr std::size_t kFindNodeByName = 42;
}  // namespace gameslot

}  // namespace sim

// Typed views of the game objects the plugin reads and writes. Each view wraps
// a raw pointer to a game object and names the fields at the game's offsets;
// the plugin owns none of these objects and takes no reference counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/game_address_table.h"

namespace game {

struct Vec3 {
    float x, y, z;
};

template <typename T>
inline T& FieldAt(void* object, std::size_t offset)
{
    return *reinterpret_cast<T*>(static_cast<unsigned char*>(object) + offset);
}

// Reads a pointer global of the address table (the object may be null).
inline void* ReadPointerGlobal(std::uintptr_t address)
{
    return *reinterpret_cast<void* const*>(address);
}

// The slot-th entry of an object's table of virtual functions, as a plain
// function taking the object first (the game's x64 calling convention).
template <typename Fn>
inline Fn VirtualSlot(void* object, std::size_t slot)
{
    void* const* table = *static_cast<void* const* const*>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

constexpr std::uint8_t kFormTypeActor = 0x3E;

class Reference {
public:
    explicit Reference(void* raw) : raw_(raw) {}
    void* raw() const { return raw_; }
    explicit operator bool() const { return raw_ != nullptr; }

    std::uint8_t formType() const { return FieldAt<std::uint8_t>(raw_, 0x1A); }
    bool isActor() const { return formType() == kFormTypeActor; }
    Vec3 position() const { return FieldAt<Vec3>(raw_, 0x54); }
    void* baseForm() const { return FieldAt<void*>(raw_, 0x1F0); }

    void* Get3DRoot() const { return VirtualSlot<void* (*)(void*)>(raw_, 112)(raw_); }
    Vec3* BoundMin(Vec3* out) const { return VirtualSlot<Vec3* (*)(void*, Vec3*)>(raw_, 115)(raw_, out); }
    Vec3* BoundMax(Vec3* out) const { return VirtualSlot<Vec3* (*)(void*, Vec3*)>(raw_, 116)(raw_, out); }
    void GetPosition(Vec3* out) const { VirtualSlot<void* (*)(void*, Vec3*)>(raw_, 91)(raw_, out); }

protected:
    void* raw_;
};

class PlayerCharacter : public Reference {
public:
    using Reference::Reference;
    float& pitch() const { return FieldAt<float>(raw_, 0x48); }
    float& heading() const { return FieldAt<float>(raw_, 0x50); }
    // State word 1: any of bits 14-17 sends the turn step down its restricted
    // path (the camera swings within its state instead of the player
    // turning); what the bits mean to the game is not known.
    static constexpr std::uint32_t kRestrictedTurnBits = 0xFu << 14;  // 0x3C000
    std::uint32_t stateWord1() const { return FieldAt<std::uint32_t>(raw_, 0xC0); }
    bool turnsOnRestrictedPath() const { return (stateWord1() & kRestrictedTurnBits) != 0; }

    // State word 2: bits 5-7 hold a 3-bit field; 3 or more asks for the
    // third-person state's toggle around a talk. Nothing more is known of it.
    static constexpr unsigned kTalkToggleFieldShift = 5;
    static constexpr std::uint32_t kTalkToggleField = 0x7u << kTalkToggleFieldShift;  // 0xE0
    static constexpr std::uint32_t kTalkToggleFrom = 3;
    std::uint32_t stateWord2() const { return FieldAt<std::uint32_t>(raw_, 0xC4); }
    bool asksForThirdPersonToggle() const
    {
        return ((stateWord2() & kTalkToggleField) >> kTalkToggleFieldShift) >= kTalkToggleFrom;
    }
};

inline void* RaceOfBaseForm(void* baseForm) { return FieldAt<void*>(baseForm, 0x268); }

class Race {
public:
    explicit Race(void* raw) : raw_(raw) {}
    explicit operator bool() const { return raw_ != nullptr; }
    std::uint32_t formId() const { return FieldAt<std::uint32_t>(raw_, 0x14); }
    // A pointer at +0x50 that must be set for the race's skeleton node to be
    // looked up; nothing else is known of it.
    void* field50() const { return FieldAt<void*>(raw_, 0x50); }

private:
    void* raw_;
};

class SceneNode {
public:
    explicit SceneNode(void* raw) : raw_(raw) {}
    Vec3 worldPosition() const { return FieldAt<Vec3>(raw_, 0xD4); }
    void* FindNode(const void* fixedStringSlot) const
    {
        return VirtualSlot<void* (*)(void*, const void*)>(raw_, 42)(raw_, fixedStringSlot);
    }

private:
    void* raw_;
};

class CameraState {
public:
    explicit CameraState(void* raw) : raw_(raw) {}
    void* raw() const { return raw_; }
    std::uint32_t id() const { return FieldAt<std::uint32_t>(raw_, 0x18); }
    void GetPosition(Vec3* out) const { VirtualSlot<void (*)(void*, Vec3*)>(raw_, 5)(raw_, out); }

    // first-person state
    float& firstPersonYawOffset() const { return FieldAt<float>(raw_, 0x68); }
    // third-person state
    float& thirdPersonYawOffset() const { return FieldAt<float>(raw_, 0xD4); }
    float& thirdPersonPitchOffset() const { return FieldAt<float>(raw_, 0xD8); }
    // Clears both third-person offsets with one 8-byte store, as the game does.
    void ClearThirdPersonOffsets() const
    {
        const std::uint64_t zero = 0;
        std::memcpy(static_cast<unsigned char*>(raw_) + 0xD4, &zero, sizeof zero);
    }
    void ToggleThirdPerson(bool value) const { VirtualSlot<void (*)(void*, bool)>(raw_, 11)(raw_, value); }
    // Saves the four third-person floats the game restores when it switches back.
    void CopyThirdPersonRestoreFloats() const
    {
        FieldAt<float>(raw_, 0x68) = FieldAt<float>(raw_, 0x5C);
        FieldAt<float>(raw_, 0x6C) = FieldAt<float>(raw_, 0x60);
        FieldAt<float>(raw_, 0x70) = FieldAt<float>(raw_, 0x64);
        FieldAt<float>(raw_, 0x78) = FieldAt<float>(raw_, 0x74);
    }

private:
    void* raw_;
};

constexpr std::uint32_t kFirstPersonStateId = 0;
constexpr std::uint32_t kThirdPersonStateId = 9;

class PlayerCamera {
public:
    explicit PlayerCamera(void* raw) : raw_(raw) {}
    void* raw() const { return raw_; }
    explicit operator bool() const { return raw_ != nullptr; }

    void* currentState() const { return FieldAt<void*>(raw_, 0x28); }
    void* stateEntry(std::uint32_t id) const { return FieldAt<void*>(raw_, 0xB8 + 8 * std::size_t{id}); }
    float& fov1() const { return FieldAt<float>(raw_, 0x13C); }
    float& fov2() const { return FieldAt<float>(raw_, 0x140); }
    // The heading the restricted turn path measures the camera's swing from;
    // how the game keeps it is not known.
    float referenceHeading() const { return FieldAt<float>(raw_, 0x154); }

private:
    void* raw_;
};

// The game's first-person turn record (game data, not a pointer global).
struct FirstPersonTurnRecord {
    std::uint32_t unknown00;
    float startHeading;
    float startPitch;
    float goalHeading;
    float goalPitch;
    float rate;
    std::uint32_t unknown18;
    // Set to 1 whenever the plugin works out where to look, to 0 when it hands
    // the game a turn in this record; what else the game reads in it is not known.
    std::uint8_t flag;
};
static_assert(offsetof(FirstPersonTurnRecord, startHeading) == 0x04);
static_assert(offsetof(FirstPersonTurnRecord, goalPitch) == 0x10);
static_assert(offsetof(FirstPersonTurnRecord, rate) == 0x14);
static_assert(offsetof(FirstPersonTurnRecord, flag) == 0x1C);

// The menu open/close event record the game hands to event sinks.
struct MenuOpenCloseEvent {
    const void* menuName;  // interned: equal names have equal pointers
    std::uint8_t opening;
};
static_assert(offsetof(MenuOpenCloseEvent, opening) == 0x08);

// ---- the objects behind the pointer globals -------------------------------

inline PlayerCamera GetPlayerCamera() { return PlayerCamera(ReadPointerGlobal(gameAddresses.playerCamera)); }
inline PlayerCharacter GetPlayerCharacter()
{
    return PlayerCharacter(ReadPointerGlobal(gameAddresses.playerCharacter));
}
inline void* GetMenuManager() { return ReadPointerGlobal(gameAddresses.menuManager); }
inline void* GetLookControl() { return ReadPointerGlobal(gameAddresses.lookControl); }
inline void* GetConsoleObject() { return ReadPointerGlobal(gameAddresses.consoleObject); }
inline void* GetDialogueTopicManager() { return ReadPointerGlobal(gameAddresses.dialogueTopicManager); }
inline void* GetDialogueSkipObject() { return ReadPointerGlobal(gameAddresses.dialogueSkipObject); }

inline std::uint8_t& LookFlag(void* lookControl) { return FieldAt<std::uint8_t>(lookControl, 0x1D8); }
inline void* MenuEventSource(void* menuManager) { return static_cast<unsigned char*>(menuManager) + 8; }
inline std::uint8_t DialogueSkipByte(void* skipObject) { return FieldAt<std::uint8_t>(skipObject, 0x81); }
inline std::uint32_t& PrimarySpeakerHandle(void* topicManager) { return FieldAt<std::uint32_t>(topicManager, 0x68); }
inline std::uint32_t SecondarySpeakerHandle(void* topicManager) { return FieldAt<std::uint32_t>(topicManager, 0x6C); }

inline const void* DialogueMenuName()
{
    return FieldAt<const void*>(ReadPointerGlobal(gameAddresses.uiStringTable), 0x98);
}
inline const void* FovResetMenuName()
{
    return FieldAt<const void*>(ReadPointerGlobal(gameAddresses.uiStringTable), 0x160);
}

inline std::uint32_t InvalidHandle() { return *reinterpret_cast<const std::uint32_t*>(gameAddresses.invalidHandle); }
inline float DefaultFov1() { return *reinterpret_cast<const float*>(gameAddresses.defaultFov1); }
inline float DefaultFov2() { return *reinterpret_cast<const float*>(gameAddresses.defaultFov2); }
inline FirstPersonTurnRecord& GetFirstPersonTurnRecord()
{
    return *reinterpret_cast<FirstPersonTurnRecord*>(gameAddresses.firstPersonTurnRecord);
}

}  // namespace game

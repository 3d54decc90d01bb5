// The menu open/close event sink that starts and ends dialogue-camera episodes.
//
// The game calls sinks through an MSVC x64 table of virtual functions: entry 0
// is the scalar deleting destructor (this, flags), entry 1 the event handler.
// g++ would give a virtual destructor two entries, so the destructor entry is
// written by hand as the first virtual function and no class here has a
// virtual destructor.
#pragma once

#include <cstdint>

#include "host/game_objects.h"

template <typename Event>
class BSTEventSink {
public:
    virtual void* ScalarDeletingDestructor(std::uint32_t flags) = 0;
    virtual std::int32_t HandleMenuEvent(const Event* event, void* source) = 0;

protected:
    ~BSTEventSink() = default;
};

class DialogueMenuEventHandler final : public BSTEventSink<game::MenuOpenCloseEvent> {
public:
    void* ScalarDeletingDestructor(std::uint32_t flags) override;
    std::int32_t HandleMenuEvent(const game::MenuOpenCloseEvent* event, void* source) override;
};

// The single instance, in static storage from library load until unload.
DialogueMenuEventHandler* GetDialogueMenuEventHandler();
void DestroyDialogueMenuEventHandler();

// The simulated game's world: the objects the dialogue camera reads and
// writes (player camera and its states, player character, actors with their
// race and skeleton, dialogue managers, UI strings, look control) and the game
// functions it calls, laid out at the game's own field offsets.
//
// Every game function placed here records its calls in one ordered log, so a
// test can check both what was called and in which order. Objects live in
// static storage and are reused by Reset(): a pointer the plugin kept from an
// earlier scene still points at valid (if reset) memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim_offsets.h"

namespace sim {


constexpr std::uint8_t kFormTypeActor = 0x3E;
constexpr std::uint8_t kFormTypeActivator = 0x18;  // some reference that is no actor
constexpr std::uint32_t kFirstPersonStateId = 0;
constexpr std::uint32_t kThirdPersonStateId = 9;
constexpr std::uint32_t kCameraStateCount = 12;
constexpr std::uint32_t kDefaultInvalidHandle = 0xFFFFFFFFu;
constexpr float kDefaultCameraFov = 70.0f;
constexpr float kDefaultFov1Value = 75.0f;
constexpr float kDefaultFov2Value = 72.0f;
// A race that no row of the plugin's node table names.
constexpr std::uint32_t kUnlistedRaceId = 0x00013746;

struct Vec3 {
    float x, y, z;
};

// A game field of type T at `offset` bytes into `object`.
template <typename T>
T& FieldOf(void* object, std::size_t offset)
{
    return *reinterpret_cast<T*>(static_cast<unsigned char*>(object) + offset);
}

// The results the game's camera-update functions give, derived from their
// arguments so a test sees that a hook passed both arguments on untouched and
// handed back the game function's own result.
std::uintptr_t CameraUpdateCalleeResult(const void* first, std::uint8_t flag);
std::uintptr_t CameraStateUpdateAResult(const void* first, const void* second);
std::uintptr_t CameraStateUpdateBResult(const void* first, const void* second);

enum class GameFn {
    AddMenuEventSink,
    PlayerDialogueSkipTest,
    LookupReferenceByHandle,
    EnterFirstPerson,
    SwitchCameraState,
    MakeFixedString,
    SetHeading,
    SetPitch,
    CameraUpdateCallee,
    CameraStateUpdateA,
    CameraStateUpdateB,
    ThirdPersonToggle,  // camera state, virtual slot 11
    FindNodeByName,     // scene node, virtual slot 42
};
const char* GameFnName(GameFn fn);

// One call into the game, arguments in the game function's order.
struct GameCall {
    explicit GameCall(GameFn called) : fn(called) {}

    GameFn fn;
    const void* object = nullptr;      // first argument
    const void* pointerArg = nullptr;  // second argument when it is a pointer
    std::uint64_t integerArg = 0;      // handle value, flag byte or bool
    float floatArg = 0.0f;             // angle for set heading / set pitch
    std::string text;                  // name for make fixed string / find node
};

// The game's menu open/close event record.
struct MenuOpenCloseEvent {
    const char* menuName;  // interned
    std::uint8_t opening;
    std::uint8_t padding[7];
};
static_assert(sizeof(MenuOpenCloseEvent) == 16, "name at 0, opening byte at 8");

// What the game keeps for a first-person turn (data at kFirstPersonTurnRecord).
struct FirstPersonTurnRecord {
    std::uint32_t field00;
    float startHeading;
    float startPitch;
    float goalHeading;
    float goalPitch;
    float rate;
    std::uint32_t field18;
    std::uint8_t flag;
    std::uint8_t tail[3];
};
static_assert(sizeof(FirstPersonTurnRecord) == 0x20, "flag at +0x1C");

struct ActorObject;

// A game reference (an actor unless its form type says otherwise) with its
// base form, race and loaded model.
class Ref {
public:
    Ref() = default;
    explicit Ref(ActorObject* object) : object_(object) {}

    void* raw() const;
    explicit operator bool() const { return object_ != nullptr; }

    std::uint8_t& formType() const;
    Vec3& position() const;
    // Only meaningful for the player character.
    float& pitch() const;
    float& heading() const;
    std::uint32_t& stateWord1() const;
    std::uint32_t& stateWord2() const;

    void SetRaceFormId(std::uint32_t formId) const;
    // The race's pointer field at +0x50 (null disables the node lookup).
    void SetRaceField50Null() const;
    // Base form without a race.
    void RemoveRace() const;
    // Whether get 3D root returns the model's root node.
    void SetModelLoaded(bool loaded) const;
    // Get 3D root answers with the root this many more times, then null.
    void LimitRootAnswers(int answers) const;
    // How many more times get 3D root answers with the root; -1: always.
    int RootAnswersLeft() const;
    void SetBoundingBox(Vec3 minimum, Vec3 maximum) const;
    // A node of the model that find-node-by-name finds under `name`.
    void AddNode(const char* name, Vec3 worldPosition) const;
    void* root() const;

    // The game may unload an actor at any moment once its part is over. Each
    // actor (base form, race and model included) has pages of its own; with
    // false they become PAGE_NOACCESS, so that any later read or write of the
    // actor faults. World::Reset() makes every actor accessible again.
    void SetMemoryAccessible(bool accessible) const;

private:
    ActorObject* object_ = nullptr;
};

class World {
public:
    static World& Get();

    // Places the game functions and fills the two camera-state tables in the
    // image. Once per process, before sim::SealImage().
    void Install();

    // Lays out the default scene: player at the origin facing heading 0, the
    // player camera in third person with both FOV values 70, default FOVs 75
    // and 72, all handles invalid, no speaker, no skip, every pointer global
    // set. Clears the call log and the handle map; keeps the sinks the game
    // has registered and the tables as the plugin left them.
    void Reset();

    // --- pointer globals ---------------------------------------------------
    // Sets the pointer global at `offset` to null (as while the game has no
    // such object); Reset() or RestorePointerGlobals() sets it again.
    void ClearPointerGlobal(std::uintptr_t offset);
    void RestorePointerGlobals();
    void* PointerGlobal(std::uintptr_t offset) const;

    // --- player camera -----------------------------------------------------
    void* playerCamera() const;
    void* cameraState(std::uint32_t id) const;
    // What the player camera's state array holds for `id` (null once cleared).
    void* cameraStateEntry(std::uint32_t id) const;
    void* currentCameraState() const;
    void SetCurrentCameraState(std::uint32_t id);
    bool InFirstPerson() const;
    bool InThirdPerson() const;
    float& fov1() const;
    float& fov2() const;
    float& referenceHeading() const;
    float& firstPersonYawOffset() const;   // fields of the first- and
    float& thirdPersonYawOffset() const;   // third-person states
    float& thirdPersonPitchOffset() const;
    float& CameraStateFloat(std::uint32_t id, std::size_t offset) const;
    // What camera state position (slot 5) reports, for every state.
    void SetCameraPosition(Vec3 position);
    // The same for one state: the game places each view's camera where it
    // likes (an eye, a point behind the player).
    void SetCameraPositionOf(std::uint32_t id, Vec3 position);
    Vec3 CameraPositionOf(const void* state) const;
    // Calls slot 3 of the table of cameraStateBeingUpdated() as the game's
    // camera update does (the slot the plugin may replace).
    std::uintptr_t RunCameraStateUpdate(void* second);
    // The same for `state`, current or not: the game also updates a state it
    // is switching away from or to, and states in the background.
    std::uintptr_t RunCameraStateUpdateOf(void* state, void* second);

    // --- a camera between states ----------------------------------------------
    // While the game switches states the camera can have no current state, and
    // entries of its state array can be null. Reset() fills both again.
    void ClearCurrentCameraState();
    void ClearCameraStateEntry(std::uint32_t id);
    // The state whose update the game runs: the current one or, while there is
    // none, the first-person state (whose table holds the plugin's slot in the
    // table-slot variant, as the other table does).
    void* cameraStateBeingUpdated() const;

    // --- the game acting within its own functions ---------------------------------
    // Runs `action` within the next call of setPitch, after the pitch is set
    // (as when the game switches the camera in reaction to it); once.
    void DuringNextSetPitch(std::function<void()> action) { duringNextSetPitch_ = std::move(action); }
    // Used by setPitch: takes the action, if any.
    std::function<void()> TakeSetPitchAction() { return std::exchange(duringNextSetPitch_, nullptr); }

    // --- how the game keeps the player's angles --------------------------------------
    // The game is free to keep the player's pitch within limits of its own
    // and its heading in a range of its own: with a limit, setPitch (and the
    // first-person controller) keep the pitch within +-limit; with
    // headingFromMinusPi, setHeading (and the controller) keep the heading in
    // [-pi, pi) rather than as given. Reset() gives back neither.
    void SetAngleKeeping(float pitchLimit, bool headingFromMinusPi);
    float KeptPitch(float pitch) const;
    float KeptHeading(float heading) const;

    // --- references ----------------------------------------------------------
    Ref player() const;
    // A fresh actor from a small pool: form type actor, unlisted race, model
    // loaded, bounding box (-20,-20,0)..(20,20,120), no named nodes.
    Ref AddActor(Vec3 position);
    // Makes lookupReferenceByHandle resolve `handle` to `ref`.
    void MapHandle(std::uint32_t handle, Ref ref);

    // --- value globals and data ------------------------------------------------
    std::uint32_t& invalidHandle() const;
    float& defaultFov1() const;
    float& defaultFov2() const;
    FirstPersonTurnRecord& turnRecord() const;

    // --- dialogue --------------------------------------------------------------
    void* topicManager() const;
    void SetSpeakerHandles(std::uint32_t primary, std::uint32_t secondary);
    std::uint8_t& dialogueSkipByte() const;
    void SetPlayerDialogueSkip(bool skip);

    // --- menus -----------------------------------------------------------------
    void* menuManager() const;
    void* menuEventSource() const;
    const char* dialogueMenuName() const;
    const char* fovResetMenuName() const;
    const char* otherMenuName() const;
    static MenuOpenCloseEvent MakeMenuEvent(const char* menuName, bool opening);
    // Sinks added through addMenuEventSink, without repeats, in order.
    const std::vector<void*>& registeredSinks() const { return sinks_; }
    // Calls entry 1 of the sink's table as the game dispatches an event.
    std::int32_t DeliverMenuEvent(void* sink, const MenuOpenCloseEvent& event);
    // Delivers the event to every registered sink; returns how many got it.
    int DeliverToRegisteredSinks(const MenuOpenCloseEvent& event);
    void ForgetSinks() { sinks_.clear(); }

    // --- look control ----------------------------------------------------------
    void* lookControl() const;
    std::uint8_t& lookFlag() const;

    // --- fixed strings ---------------------------------------------------------
    // The game's interned copy of `name`: equal names give equal pointers.
    const char* Intern(std::string_view name);
    // Names asked for through makeFixedString, in order.
    const std::vector<std::string>& fixedStringNames() const { return fixedStringNames_; }

    // --- game memory as bytes ------------------------------------------------------
    // The game objects and data a plugin may reach (player camera, its camera
    // states, player character, first-person turn record, look control,
    // dialogue objects, the default FOVs), each as the range of the game's
    // own bytes, so that a test can tell which bytes changed.
    struct ObjectBytes {
        std::string name;
        const unsigned char* start;
        std::size_t size;
    };
    std::vector<ObjectBytes> GameObjectBytes() const;

    // --- call log --------------------------------------------------------------
    const std::vector<GameCall>& calls() const { return calls_; }
    std::vector<GameCall> CallsTo(GameFn fn) const;
    void ClearCalls();
    // Long runs (benchmarks) switch recording off so the log does not grow.
    void SetRecording(bool on) { recording_ = on; }
    bool recording() const { return recording_; }

    // Used by the game functions.
    void Record(GameCall call);
    void RecordFixedString(const char* name)
    {
        if (recording_) fixedStringNames_.push_back(name);
    }
    bool playerDialogueSkip() const { return playerDialogueSkip_; }
    void* Resolve(std::uint32_t handle) const;
    void AddSink(void* source, void* sink);

private:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void ResetPlayerCamera();
    void ResetPlayer();
    void ResetDialogueObjects();
    void ResetMenuObjects();

    bool installed_ = false;
    bool recording_ = true;
    int actorsInUse_ = 0;
    bool playerDialogueSkip_ = false;
    std::vector<std::pair<std::uint32_t, void*>> handles_;
    std::vector<void*> sinks_;
    std::vector<GameCall> calls_;
    std::vector<std::string> fixedStringNames_;
    std::function<void()> duringNextSetPitch_;
    float pitchLimit_ = 0.0f;  // 0: none
    bool headingFromMinusPi_ = false;
};

}  // namespace sim

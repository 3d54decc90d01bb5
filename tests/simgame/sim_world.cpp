#include "sim_world.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>

#include "sim_image.h"

namespace sim {

namespace {

constexpr std::size_t kReferenceSize = 0x300;
constexpr std::size_t kBaseFormSize = 0x280;
constexpr std::size_t kRaceSize = 0x60;
constexpr std::size_t kRaceDataSize = 0x10;
constexpr std::size_t kNodeSize = 0x100;
constexpr std::size_t kCameraStateSize = 0x100;
constexpr std::size_t kPlayerCameraSize = 0x200;
constexpr int kMaxNamedNodes = 8;
constexpr int kActorPoolSize = 16;

// Slot counts of the tables of virtual functions. Every slot the plugin is not
// meant to call traps, so a wrong slot number shows up at once.
constexpr std::size_t kReferenceSlots = 128;
constexpr std::size_t kNodeSlots = 64;
constexpr std::size_t kCameraStateSlots = 12;

namespace field = gamefield;
namespace slot = gameslot;

// The game-visible bytes come first, so the node pointer the plugin holds can be cast back to the
// whole NodeObject. That is how FindNodeByName gets from a bare root pointer to the actor that
// owns the nodes. The fields behind the bytes are bookkeeping at no game offset.
struct NodeObject {
    alignas(16) unsigned char game[kNodeSize];
    ActorObject* owner;
    const char* name;  // interned
};

// As with NodeObject, a pointer to the game bytes is also a pointer to this record, which lets
// CameraStatePosition cast it back and read the position kept behind them.
struct CameraStateObject {
    alignas(16) unsigned char game[kCameraStateSize];
    Vec3 position;  // what slot 5 reports
};

// Raw, 16-byte aligned memory for game objects that need no bookkeeping of their own. Fields in it
// are read and written by offset through FieldOf.
template <std::size_t Size>
struct Blob {
    alignas(16) unsigned char game[Size];
};

}  // namespace

// The reference is the first member, so the pointer the game passes around is
// the pointer to the whole record. Each record starts a page and fills whole
// pages, so that one actor's memory can be taken away from the plugin alone
// (Ref::SetMemoryAccessible).
constexpr std::size_t kActorPageSize = 0x1000;
struct alignas(kActorPageSize) ActorObject {
    alignas(16) unsigned char reference[kReferenceSize];
    alignas(16) unsigned char baseForm[kBaseFormSize];
    alignas(16) unsigned char race[kRaceSize];
    alignas(16) unsigned char raceData[kRaceDataSize];
    NodeObject root;
    NodeObject nodes[kMaxNamedNodes];
    int nodeCount;
    bool modelLoaded;
    int rootAnswersLeft;  // negative: no limit
    Vec3 boundMin;
    Vec3 boundMax;
};
// Only in a standard-layout type is a pointer to the first member guaranteed to be interchangeable
// with a pointer to the whole object. The casts in ReferenceRoot, FindNodeByName and
// CameraStatePosition depend on this, so a virtual function or a base class with data added to
// these types has to fail here.
static_assert(std::is_standard_layout<ActorObject>::value, "reference must sit at the record's start");
static_assert(sizeof(ActorObject) % kActorPageSize == 0, "an actor fills whole pages");
static_assert(std::is_standard_layout<NodeObject>::value, "node must sit at the record's start");
static_assert(std::is_standard_layout<CameraStateObject>::value, "state must sit at the record's start");

namespace {

// Everything the pointer globals, handles and Refs point into. The two tables at the end are
// filled once by Install and left alone by Reset, while the objects before them are initialised
// again for each scene.
struct Storage {
    Blob<kPlayerCameraSize> playerCamera;
    CameraStateObject cameraStates[kCameraStateCount];
    ActorObject player;
    ActorObject actors[kActorPoolSize];
    Blob<0x40> menuManager;
    Blob<0x200> uiStringTable;
    Blob<0x100> dialogueSkipObject;
    Blob<0x80> dialogueTopicManager;
    Blob<0x200> lookControl;
    void* referenceTable[kReferenceSlots];
    void* nodeTable[kNodeSlots];
};

// Static storage keeps every address the same for the life of the process, so pointers the plugin
// holds across a Reset still point at the same, reinitialised objects.
Storage g_storage;

// Interned strings live as long as the process, as the game's string pool does.
std::set<std::string, std::less<>>& InternedStrings()
{
    // A set never moves its elements when others are inserted, so a c_str() handed out earlier
    // stays valid. The transparent std::less<> lets Intern search with a string_view without first
    // building a std::string.
    static std::set<std::string, std::less<>> strings;
    return strings;
}

template <typename Fn>
void* AsTableEntry(Fn fn)
{
    return reinterpret_cast<void*>(fn);
}

void* ImageAddress(std::uintptr_t offset)
{
    return AtOffset(offset);
}

// Guards the heading and pitch setters: a pointer that is neither the player nor a record of the
// pool is still logged, but nothing is written through it.
bool IsKnownReference(const void* ref)
{
    if (ref == &g_storage.player) return true;
    for (const ActorObject& actor : g_storage.actors) {
        if (ref == &actor) return true;
    }
    return false;
}

bool IsOurCamera(const void* camera)
{
    return camera == g_storage.playerCamera.game;
}

// --- trap for slots the plugin must not call ------------------------------

const char* const kTableNames[] = {"reference", "scene node", "camera state"};

// Each table and slot pair gets an instantiation of its own, so the message can name the slot
// without relying on arguments. The function aborts before touching any, so it does not matter
// with which signature the slot is called.
template <int Table, std::size_t Slot>
void* UnexpectedSlot()
{
    std::fprintf(stderr, "simgame: the plugin called %s virtual slot %d, which it never should\n",
                 kTableNames[Table], static_cast<int>(Slot));
    // abort() need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// The fold expression writes one trap per index, for example UnexpectedSlot<2, 0> to
// UnexpectedSlot<2, 11> for the 12 camera-state slots.
template <int Table, std::size_t... Slots>
void FillWithTraps(void** table, std::index_sequence<Slots...>)
{
    ((table[Slots] = AsTableEntry(&UnexpectedSlot<Table, Slots>)), ...);
}

// --- game functions ----------------------------------------------------------

void AddMenuEventSinkImpl(void* source, void* sink)
{
    World::Get().AddSink(source, sink);
}

bool PlayerDialogueSkipTestImpl(void* player)
{
    GameCall call{GameFn::PlayerDialogueSkipTest};
    call.object = player;
    World::Get().Record(call);
    return World::Get().playerDialogueSkip();
}

// An unknown handle leaves *ref as the caller set it, so a caller that wants to notice a failed
// lookup has to null it beforehand. The result is the address of the caller's slot, not the
// reference found, and is therefore no sign of success.
void* LookupReferenceByHandleImpl(const std::uint32_t* handle, void** ref)
{
    void* found = World::Get().Resolve(*handle);
    GameCall call{GameFn::LookupReferenceByHandle};
    call.object = handle;
    call.pointerArg = found;
    call.integerArg = *handle;
    World::Get().Record(call);
    if (found != nullptr) *ref = found;
    return ref;
}

void SetCurrentState(void* camera, void* state)
{
    FieldOf<void*>(camera, field::kCurrentState) = state;
}

// The call is logged for whatever camera is passed, but only the simulated player camera changes
// state, so a wrong pointer shows in the log without being written through.
void EnterFirstPersonImpl(void* camera)
{
    GameCall call{GameFn::EnterFirstPerson};
    call.object = camera;
    World::Get().Record(call);
    if (IsOurCamera(camera)) SetCurrentState(camera, World::Get().cameraState(kFirstPersonStateId));
}

// The state is stored as given, without a check that it belongs to the camera, so a test can
// compare the current state with exactly what the plugin passed.
void SwitchCameraStateImpl(void* camera, void* state)
{
    GameCall call{GameFn::SwitchCameraState};
    call.object = camera;
    call.pointerArg = state;
    World::Get().Record(call);
    if (IsOurCamera(camera)) SetCurrentState(camera, state);
}

void** MakeFixedStringImpl(void** slot, const char* name)
{
    World& world = World::Get();
    // Checked here, although Record checks too, so that the call entry and its text are not built
    // when they would be thrown away.
    if (world.recording()) {
        GameCall call{GameFn::MakeFixedString};
        call.object = slot;
        call.text = name;
        world.Record(call);
        world.RecordFixedString(name);
    }
    *slot = const_cast<char*>(world.Intern(name));
    return slot;
}

// Logs the angle exactly as the plugin passed it. The setters limit or wrap it only afterwards, so
// the log and the stored field can differ while SetAngleKeeping is in force.
void RecordAngle(GameFn fn, void* ref, float angle)
{
    GameCall call{fn};
    call.object = ref;
    call.floatArg = angle;
    World::Get().Record(call);
}

void SetHeadingImpl(void* ref, float heading)
{
    RecordAngle(GameFn::SetHeading, ref, heading);
    if (IsKnownReference(ref)) FieldOf<float>(ref, field::kHeading) = World::Get().KeptHeading(heading);
}

void SetPitchImpl(void* ref, float pitch)
{
    RecordAngle(GameFn::SetPitch, ref, pitch);
    if (IsKnownReference(ref)) FieldOf<float>(ref, field::kPitch) = World::Get().KeptPitch(pitch);
    // Runs last, when the new pitch is already stored, so the action sees the reference as the
    // plugin's call left it. Anything the action changes is in place before the plugin gets
    // control back.
    if (std::function<void()> action = World::Get().TakeSetPitchAction()) action();
}

std::uintptr_t CameraUpdateCalleeImpl(void* first, std::uint8_t flag)
{
    GameCall call{GameFn::CameraUpdateCallee};
    call.object = first;
    call.integerArg = flag;
    World::Get().Record(call);
    // The result is computed from the arguments, so a caller of the hooked update can work out the
    // same value and tell whether the callee's own result came back unchanged.
    return CameraUpdateCalleeResult(first, flag);
}

void RecordCameraStateUpdate(GameFn fn, void* first, void* second)
{
    GameCall call{fn};
    call.object = first;
    call.pointerArg = second;
    World::Get().Record(call);
}

std::uintptr_t CameraStateUpdateAImpl(void* first, void* second)
{
    RecordCameraStateUpdate(GameFn::CameraStateUpdateA, first, second);
    return CameraStateUpdateAResult(first, second);
}

std::uintptr_t CameraStateUpdateBImpl(void* first, void* second)
{
    RecordCameraStateUpdate(GameFn::CameraStateUpdateB, first, second);
    return CameraStateUpdateBResult(first, second);
}

// --- virtual operations --------------------------------------------------------

Vec3* ReferencePosition(void* ref, Vec3* out)
{
    *out = FieldOf<Vec3>(ref, field::kPosition);
    // Twelve bytes do not fit in a return register on Windows x64, so such a struct is returned
    // through a buffer the caller supplies, and its address is the function's result. The other
    // Vec3 slots follow the same pattern.
    return out;
}

// Counts down the answers set by LimitRootAnswers. With a limit of 2 the first two calls return
// the root and the third returns null, as if the model had been unloaded in between. A negative
// count is never decremented and so never runs out, and an unloaded model returns null without
// using up an answer.
void* ReferenceRoot(void* ref)
{
    ActorObject& actor = *static_cast<ActorObject*>(ref);
    if (!actor.modelLoaded || actor.rootAnswersLeft == 0) return nullptr;
    if (actor.rootAnswersLeft > 0) --actor.rootAnswersLeft;
    return actor.root.game;
}

Vec3* ReferenceBoundMin(void* ref, Vec3* out)
{
    *out = static_cast<ActorObject*>(ref)->boundMin;
    return out;
}

Vec3* ReferenceBoundMax(void* ref, Vec3* out)
{
    *out = static_cast<ActorObject*>(ref)->boundMax;
    return out;
}

// Names are interned, so the game compares the pointers, not the text.
void* FindNodeByName(void* root, const void* fixedStringSlot)
{
    const char* wanted = *static_cast<const char* const*>(fixedStringSlot);
    GameCall call{GameFn::FindNodeByName};
    call.object = root;
    call.pointerArg = wanted;
    // The text is left empty for a null name, since assigning a null pointer to a string is
    // undefined. Such a search finds nothing, because AddNode gives each named node a non-null
    // interned name.
    if (wanted != nullptr) call.text = wanted;
    World::Get().Record(call);

    // Only the root may be passed in, and its owner leads to the named nodes. When two nodes share
    // a name the one added first wins.
    ActorObject& actor = *static_cast<NodeObject*>(root)->owner;
    for (int i = 0; i < actor.nodeCount; ++i) {
        if (actor.nodes[i].name == wanted) return actor.nodes[i].game;
    }
    return nullptr;
}

Vec3* CameraStatePosition(void* state, Vec3* out)
{
    *out = static_cast<CameraStateObject*>(state)->position;
    return out;
}

void ThirdPersonToggle(void* state, bool value)
{
    GameCall call{GameFn::ThirdPersonToggle};
    call.object = state;
    call.integerArg = value ? 1 : 0;
    World::Get().Record(call);
}

// --- building --------------------------------------------------------------------

void FillReferenceTable()
{
    void** table = g_storage.referenceTable;
    // The traps go in first and the slots the plugin may call are written over them. In the other
    // order the traps would wipe out the working entries.
    FillWithTraps<0>(table, std::make_index_sequence<kReferenceSlots>());
    table[slot::kGetPosition] = AsTableEntry(&ReferencePosition);
    table[slot::kGet3DRoot] = AsTableEntry(&ReferenceRoot);
    table[slot::kBoundMin] = AsTableEntry(&ReferenceBoundMin);
    table[slot::kBoundMax] = AsTableEntry(&ReferenceBoundMax);
}

void FillNodeTable()
{
    void** table = g_storage.nodeTable;
    FillWithTraps<1>(table, std::make_index_sequence<kNodeSlots>());
    table[slot::kFindNodeByName] = AsTableEntry(&FindNodeByName);
}

// The game's camera-state table: slot 3 is the state's update, the game
// function the plugin forwards to once it has taken the slot over.
void FillCameraStateTable(std::uintptr_t tableOffset, std::uintptr_t updateOffset)
{
    // The table is put together in a local array and copied into the image in one go, before
    // MarkReadOnly, so that none of these writes hits protected memory. With 8-byte pointers the
    // 12 slots take 96 bytes.
    void* entries[kCameraStateSlots];
    FillWithTraps<2>(entries, std::make_index_sequence<kCameraStateSlots>());
    entries[slot::kCameraStateUpdate] = ImageAddress(updateOffset);
    entries[slot::kCameraStatePosition] = AsTableEntry(&CameraStatePosition);
    entries[slot::kThirdPersonToggle] = AsTableEntry(&ThirdPersonToggle);
    std::memcpy(ImageAddress(tableOffset), entries, sizeof entries);
    MarkReadOnly(tableOffset, sizeof entries);
}

// Deducing the function type lets functions of any signature be placed at an image offset through
// one cast to an untyped address.
template <typename Fn>
void PlaceGameFunction(std::uintptr_t offset, Fn impl)
{
    PlaceFunction(offset, reinterpret_cast<const void*>(impl));
}

void PlaceGameFunctions()
{
    using namespace gameoffset;
    PlaceGameFunction(kAddMenuEventSink, &AddMenuEventSinkImpl);
    PlaceGameFunction(kPlayerDialogueSkipTest, &PlayerDialogueSkipTestImpl);
    PlaceGameFunction(kLookupReferenceByHandle, &LookupReferenceByHandleImpl);
    PlaceGameFunction(kEnterFirstPerson, &EnterFirstPersonImpl);
    PlaceGameFunction(kSwitchCameraState, &SwitchCameraStateImpl);
    PlaceGameFunction(kMakeFixedString, &MakeFixedStringImpl);
    PlaceGameFunction(kSetHeading, &SetHeadingImpl);
    PlaceGameFunction(kSetPitch, &SetPitchImpl);
    PlaceGameFunction(kCameraUpdateCallee, &CameraUpdateCalleeImpl);
    PlaceGameFunction(kCameraStateUpdateA, &CameraStateUpdateAImpl);
    PlaceGameFunction(kCameraStateUpdateB, &CameraStateUpdateBImpl);
}

// Clears the whole record first, so a node reused from an earlier scene keeps neither its old
// position nor its old name.
void InitNode(NodeObject& node, ActorObject* owner, const char* name)
{
    std::memset(&node, 0, sizeof node);
    FieldOf<void*>(node.game, field::kVtable) = g_storage.nodeTable;
    node.owner = owner;
    node.name = name;
}

// Rebuilds the record from zero, which also sets nodeCount to 0 and so drops the nodes of an
// earlier scene. It then links the chain the plugin follows: reference to base form, base form to
// race, race to race data. The record's memory must be writable at this point.
void InitReference(ActorObject& actor, std::uint8_t formType, Vec3 position)
{
    std::memset(&actor, 0, sizeof actor);
    FieldOf<void*>(actor.reference, field::kVtable) = g_storage.referenceTable;
    FieldOf<std::uint8_t>(actor.reference, field::kFormType) = formType;
    FieldOf<Vec3>(actor.reference, field::kPosition) = position;
    FieldOf<void*>(actor.reference, field::kBaseForm) = actor.baseForm;
    FieldOf<void*>(actor.baseForm, field::kRace) = actor.race;
    FieldOf<std::uint32_t>(actor.race, field::kRaceFormId) = kUnlistedRaceId;
    FieldOf<void*>(actor.race, field::kRaceField50) = actor.raceData;
    InitNode(actor.root, &actor, nullptr);
    actor.modelLoaded = true;
    actor.rootAnswersLeft = -1;
    // The box is given around the origin and not around the actor's position: 40 units wide and
    // deep, and 120 high from a bottom at z = 0.
    actor.boundMin = {-20.0f, -20.0f, 0.0f};
    actor.boundMax = {20.0f, 20.0f, 120.0f};
}

// Only the first-person state gets table A. All the others share table B, so an update through
// slot 3 shows by the function it reaches which kind of state was used. Clearing the record also
// puts the position the state reports back to the origin.
void InitCameraState(CameraStateObject& state, std::uint32_t id)
{
    std::memset(&state, 0, sizeof state);
    const std::uintptr_t tableOffset =
        id == kFirstPersonStateId ? gameoffset::kCameraStateTableA : gameoffset::kCameraStateTableB;
    FieldOf<void*>(state.game, field::kVtable) = ImageAddress(tableOffset);
    FieldOf<std::uint32_t>(state.game, field::kStateId) = id;
}

// Distinct values in the third-person floats that the plugin copies before it
// switches back, so a test sees which went where.
void FillThirdPersonRestoreFloats(void* state)
{
    // The values run 1.5, 2.5, 3.5 and so on. A float holds each of them exactly, so a test can
    // compare the copies for equality.
    float value = 1.5f;
    for (std::size_t offset : field::kThirdPersonCopiedFrom) {
        FieldOf<float>(state, offset) = value;
        value += 1.0f;
    }
}

}  // namespace

// --- free functions ----------------------------------------------------------

std::uintptr_t CameraUpdateCalleeResult(const void* first, std::uint8_t flag)
{
    // Both arguments show in the result: first = 0x1000 with flag 1 gives 0xC0FFFE00 + 1 =
    // 0xC0FFFE01. The constant differs from those of the two state updates, which keeps the
    // results of the three functions apart.
    return (reinterpret_cast<std::uintptr_t>(first) ^ 0xC0FFEE00u) + flag;
}

std::uintptr_t CameraStateUpdateAResult(const void* first, const void* second)
{
    return (reinterpret_cast<std::uintptr_t>(first) ^ 0xA0A0A000u) + reinterpret_cast<std::uintptr_t>(second);
}

std::uintptr_t CameraStateUpdateBResult(const void* first, const void* second)
{
    // The factor 3 and the other constant set this apart from update A: for first = 0 and second =
    // 2 this gives 0xB0B0B006, where A gives 0xA0A0A002.
    return (reinterpret_cast<std::uintptr_t>(first) ^ 0xB0B0B000u) + reinterpret_cast<std::uintptr_t>(second) * 3;
}

const char* GameFnName(GameFn fn)
{
    switch (fn) {
    case GameFn::AddMenuEventSink: return "addMenuEventSink";
    case GameFn::PlayerDialogueSkipTest: return "playerDialogueSkipTest";
    case GameFn::LookupReferenceByHandle: return "lookupReferenceByHandle";
    case GameFn::EnterFirstPerson: return "enterFirstPerson";
    case GameFn::SwitchCameraState: return "switchCameraState";
    case GameFn::MakeFixedString: return "makeFixedString";
    case GameFn::SetHeading: return "setHeading";
    case GameFn::SetPitch: return "setPitch";
    case GameFn::CameraUpdateCallee: return "cameraUpdateCallee";
    case GameFn::CameraStateUpdateA: return "cameraStateUpdateA";
    case GameFn::CameraStateUpdateB: return "cameraStateUpdateB";
    case GameFn::ThirdPersonToggle: return "thirdPersonToggle";
    case GameFn::FindNodeByName: return "findNodeByName";
    }
    // Reached only by a value outside the cases above. Without a default label the compiler can
    // warn when a new GameFn has no name here.
    return "?";
}

// --- Ref -----------------------------------------------------------------------

void* Ref::raw() const { return object_ != nullptr ? object_->reference : nullptr; }
// This accessor and the ones after it return references straight into game memory, so a write is
// seen by the plugin at once. Unlike raw(), they do not check for an empty Ref, and they fault
// while the actor's memory is inaccessible.
std::uint8_t& Ref::formType() const { return FieldOf<std::uint8_t>(object_->reference, field::kFormType); }
Vec3& Ref::position() const { return FieldOf<Vec3>(object_->reference, field::kPosition); }
float& Ref::pitch() const { return FieldOf<float>(object_->reference, field::kPitch); }
float& Ref::heading() const { return FieldOf<float>(object_->reference, field::kHeading); }
std::uint32_t& Ref::stateWord1() const { return FieldOf<std::uint32_t>(object_->reference, field::kStateWord1); }
std::uint32_t& Ref::stateWord2() const { return FieldOf<std::uint32_t>(object_->reference, field::kStateWord2); }

void Ref::SetRaceFormId(std::uint32_t formId) const
{
    FieldOf<std::uint32_t>(object_->race, field::kRaceFormId) = formId;
}

void Ref::SetRaceField50Null() const { FieldOf<void*>(object_->race, field::kRaceField50) = nullptr; }
// Cuts only the link from the base form. The race record stays, so SetRaceFormId still writes to
// it, but the plugin can no longer reach it from the reference.
void Ref::RemoveRace() const { FieldOf<void*>(object_->baseForm, field::kRace) = nullptr; }
void Ref::SetModelLoaded(bool loaded) const { object_->modelLoaded = loaded; }
// 0 makes the very next request for the root fail, and a negative number lifts the limit.
void Ref::LimitRootAnswers(int answers) const { object_->rootAnswersLeft = answers; }
// A negative result means no limit. An unloaded model reports 0 whatever the counter holds, in
// line with ReferenceRoot, which then returns null.
int Ref::RootAnswersLeft() const { return object_->modelLoaded ? object_->rootAnswersLeft : 0; }
// Gives the root's address without using up an answer, and also while the model counts as
// unloaded, so a test can compare it with logged calls.
void* Ref::root() const { return object_->root.game; }

// Protection works on whole pages, which is why the record is aligned to a page and padded to full
// ones: neighbouring actors stay readable. The bookkeeping lies in the same pages, so the other
// Ref methods fault too until access is given back.
void Ref::SetMemoryAccessible(bool accessible) const
{
    DWORD previous = 0;
    if (!VirtualProtect(object_, sizeof *object_, accessible ? PAGE_READWRITE : PAGE_NOACCESS, &previous)) {
        std::fprintf(stderr, "simgame: VirtualProtect of an actor failed (%lu)\n", GetLastError());
        std::abort();
    }
}

void Ref::SetBoundingBox(Vec3 minimum, Vec3 maximum) const
{
    object_->boundMin = minimum;
    object_->boundMax = maximum;
}

// The name is interned because FindNodeByName compares pointers, and a node holding the caller's
// own pointer would not be found. An actor takes up to 8 nodes, and a ninth aborts.
void Ref::AddNode(const char* name, Vec3 worldPosition) const
{
    if (object_->nodeCount == kMaxNamedNodes) {
        std::fprintf(stderr, "simgame: too many nodes on one actor\n");
        std::abort();
    }
    NodeObject& node = object_->nodes[object_->nodeCount++];
    InitNode(node, object_, World::Get().Intern(name));
    FieldOf<Vec3>(node.game, field::kNodeWorldPosition) = worldPosition;
}

// --- World: set-up -------------------------------------------------------------------

World& World::Get()
{
    static World world;
    return world;
}

void World::Install()
{
    if (installed_) return;
    FillReferenceTable();
    FillNodeTable();
    FillCameraStateTable(gameoffset::kCameraStateTableA, gameoffset::kCameraStateUpdateA);
    FillCameraStateTable(gameoffset::kCameraStateTableB, gameoffset::kCameraStateUpdateB);
    PlaceGameFunctions();
    // Set before Reset runs, because Reset aborts while the flag is false.
    installed_ = true;
    Reset();
}

// Starts a new scene over the same memory. Refs from the previous scene stay usable as pointers
// but now name cleared records, which AddActor will hand out again. The registered sinks and the
// recording switch are left alone, so a plugin that is already listening goes on receiving events.
void World::Reset()
{
    if (!installed_) {
        std::fprintf(stderr, "simgame: World::Reset before World::Install\n");
        std::abort();
    }
    ResetPlayerCamera();
    ResetPlayer();
    for (ActorObject& actor : g_storage.actors) {
        // Access has to come back before InitReference clears the record, or that write would
        // fault on an actor an earlier test had closed off.
        Ref(&actor).SetMemoryAccessible(true);
        InitReference(actor, kFormTypeActor, {0.0f, 0.0f, 0.0f});
    }
    actorsInUse_ = 0;
    ResetDialogueObjects();
    ResetMenuObjects();
    std::memset(&g_storage.lookControl, 0, sizeof g_storage.lookControl);
    lookFlag() = 0xAA;  // neither 0 nor 1, so every write of the flag shows
    invalidHandle() = kDefaultInvalidHandle;
    defaultFov1() = kDefaultFov1Value;
    defaultFov2() = kDefaultFov2Value;
    // As the game starts: no turn waiting for the first-person controller.
    std::memset(&turnRecord(), 0, sizeof(FirstPersonTurnRecord));
    turnRecord().flag = 1;
    // Brings back any global that a test had emptied with ClearPointerGlobal.
    RestorePointerGlobals();
    ClearCalls();
    duringNextSetPitch_ = nullptr;
    SetAngleKeeping(0.0f, false);
}

void World::SetAngleKeeping(float pitchLimit, bool headingFromMinusPi)
{
    pitchLimit_ = pitchLimit;
    headingFromMinusPi_ = headingFromMinusPi;
}

// With a limit of 1.5, a pitch of 2.0 is kept as 1.5, -2.0 as -1.5 and 1.0 unchanged. A limit of
// zero or less switches limiting off. A NaN fails both comparisons and is kept as it is.
float World::KeptPitch(float pitch) const
{
    if (pitchLimit_ <= 0.0f) return pitch;
    return pitch < -pitchLimit_ ? -pitchLimit_ : pitch > pitchLimit_ ? pitchLimit_ : pitch;
}

// Wraps the heading into the range that starts at -pi, when that is switched on. For 3pi/2, adding
// pi gives 5pi/2, the remainder by 2pi is pi/2, and taking pi off again leaves -pi/2. Infinities
// and NaN are returned unchanged, as fmod has no useful answer for them.
float World::KeptHeading(float heading) const
{
    if (!headingFromMinusPi_ || !std::isfinite(heading)) return heading;
    constexpr double kPi = 3.14159265358979323846;
    double kept = std::fmod(static_cast<double>(heading) + kPi, 2 * kPi);
    // fmod keeps the sign of its first operand, so a heading below -pi leaves a negative
    // remainder. For -3pi/2 that is -pi/2, which becomes 3pi/2 here and ends as pi/2.
    if (kept < 0) kept += 2 * kPi;
    return static_cast<float>(kept - kPi);
}

void World::ResetPlayerCamera()
{
    std::memset(&g_storage.playerCamera, 0, sizeof g_storage.playerCamera);
    for (std::uint32_t id = 0; id < kCameraStateCount; ++id) {
        InitCameraState(g_storage.cameraStates[id], id);
        // The camera holds an array of 8-byte pointers indexed by state id, so the entry for id 2
        // lies 16 bytes into it.
        FieldOf<void*>(playerCamera(), field::kStateArray + 8 * id) = g_storage.cameraStates[id].game;
    }
    // Must follow the loop, since InitCameraState clears the state these floats are written to.
    FillThirdPersonRestoreFloats(cameraState(kThirdPersonStateId));
    SetCurrentCameraState(kThirdPersonStateId);
    fov1() = kDefaultCameraFov;
    fov2() = kDefaultCameraFov;
}

void World::ResetPlayer()
{
    InitReference(g_storage.player, kFormTypeActor, {0.0f, 0.0f, 0.0f});
}

// Starts with no speaker: both handles are the default invalid one, and the emptied handle map
// makes every lookup fail until MapHandle adds an entry.
void World::ResetDialogueObjects()
{
    std::memset(&g_storage.dialogueTopicManager, 0, sizeof g_storage.dialogueTopicManager);
    std::memset(&g_storage.dialogueSkipObject, 0, sizeof g_storage.dialogueSkipObject);
    SetSpeakerHandles(kDefaultInvalidHandle, kDefaultInvalidHandle);
    playerDialogueSkip_ = false;
    handles_.clear();
}

void World::ResetMenuObjects()
{
    std::memset(&g_storage.menuManager, 0, sizeof g_storage.menuManager);
    std::memset(&g_storage.uiStringTable, 0, sizeof g_storage.uiStringTable);
    void* strings = g_storage.uiStringTable.game;
    // Interned, so each Reset stores the same pointer for the same name, and a menu name a test
    // fetched earlier still compares equal by address.
    FieldOf<const char*>(strings, field::kDialogueMenuName) = Intern("Dialogue Menu");
    FieldOf<const char*>(strings, field::kFovResetMenuName) = Intern("Loading Menu");
    FieldOf<const char*>(strings, field::kOtherMenuName) = Intern("InventoryMenu");
}

void World::RestorePointerGlobals()
{
    using namespace gameoffset;
    Global<void*>(kPlayerCamera) = g_storage.playerCamera.game;
    Global<void*>(kPlayerCharacter) = g_storage.player.reference;
    Global<void*>(kMenuManager) = g_storage.menuManager.game;
    Global<void*>(kUiStringTable) = g_storage.uiStringTable.game;
    Global<void*>(kDialogueSkipObject) = g_storage.dialogueSkipObject.game;
    Global<void*>(kDialogueTopicManager) = g_storage.dialogueTopicManager.game;
    Global<void*>(kLookControl) = g_storage.lookControl.game;
}

// Empties only the global the plugin reads. The object stays in g_storage, so the World accessors
// go on working and RestorePointerGlobals can link it again.
void World::ClearPointerGlobal(std::uintptr_t offset) { Global<void*>(offset) = nullptr; }
void* World::PointerGlobal(std::uintptr_t offset) const { return Global<void*>(offset); }

// --- World: player camera ----------------------------------------------------------

void* World::playerCamera() const { return g_storage.playerCamera.game; }

// Returns the state's fixed address, whatever the camera's own array holds. The id is not checked
// and must be below kCameraStateCount.
void* World::cameraState(std::uint32_t id) const { return g_storage.cameraStates[id].game; }

// Reads the pointer from the camera's array, as the plugin would find it, so this is null after
// ClearCameraStateEntry while cameraState(id) is not.
void* World::cameraStateEntry(std::uint32_t id) const
{
    return FieldOf<void*>(playerCamera(), field::kStateArray + 8 * std::size_t{id});
}

void* World::currentCameraState() const { return FieldOf<void*>(playerCamera(), field::kCurrentState); }

void World::SetCurrentCameraState(std::uint32_t id) { SetCurrentState(playerCamera(), cameraState(id)); }

// With no current state, both this and InThirdPerson answer false, so one is not simply the
// opposite of the other.
bool World::InFirstPerson() const { return currentCameraState() == cameraState(kFirstPersonStateId); }
bool World::InThirdPerson() const { return currentCameraState() == cameraState(kThirdPersonStateId); }

float& World::fov1() const { return FieldOf<float>(playerCamera(), field::kFov1); }
float& World::fov2() const { return FieldOf<float>(playerCamera(), field::kFov2); }
float& World::referenceHeading() const { return FieldOf<float>(playerCamera(), field::kReferenceHeading); }

float& World::firstPersonYawOffset() const
{
    return CameraStateFloat(kFirstPersonStateId, field::kFirstPersonYawOffset);
}

float& World::thirdPersonYawOffset() const
{
    return CameraStateFloat(kThirdPersonStateId, field::kThirdPersonYawOffset);
}

float& World::thirdPersonPitchOffset() const
{
    return CameraStateFloat(kThirdPersonStateId, field::kThirdPersonPitchOffset);
}

float& World::CameraStateFloat(std::uint32_t id, std::size_t offset) const
{
    return FieldOf<float>(cameraState(id), offset);
}

// Moves every state at once, so the reported position does not jump when the plugin switches
// states. SetCameraPositionOf makes one state differ.
void World::SetCameraPosition(Vec3 position)
{
    for (CameraStateObject& state : g_storage.cameraStates) state.position = position;
}

void World::SetCameraPositionOf(std::uint32_t id, Vec3 position) { g_storage.cameraStates[id].position = position; }

Vec3 World::CameraPositionOf(const void* state) const
{
    return static_cast<const CameraStateObject*>(state)->position;
}

std::uintptr_t World::RunCameraStateUpdate(void* second)
{
    return RunCameraStateUpdateOf(cameraStateBeingUpdated(), second);
}

std::uintptr_t World::RunCameraStateUpdateOf(void* state, void* second)
{
    using UpdateFn = std::uintptr_t (*)(void* state, void* second);
    // Looks the function up in the state's table at call time, so whatever sits in slot 3 at that
    // moment runs, including a hook the plugin put there.
    UpdateFn const* table = FieldOf<UpdateFn const*>(state, field::kVtable);
    return table[slot::kCameraStateUpdate](state, second);
}

// --- World: a camera between states ---------------------------------------------------

void World::ClearCurrentCameraState() { FieldOf<void*>(playerCamera(), field::kCurrentState) = nullptr; }

void World::ClearCameraStateEntry(std::uint32_t id)
{
    FieldOf<void*>(playerCamera(), field::kStateArray + 8 * std::size_t{id}) = nullptr;
}

void* World::cameraStateBeingUpdated() const
{
    void* current = currentCameraState();
    // Falls back to the first-person state, so there is still a table to call through while the
    // camera is between states.
    return current != nullptr ? current : cameraState(kFirstPersonStateId);
}

// --- World: game memory as bytes ------------------------------------------------------

std::vector<World::ObjectBytes> World::GameObjectBytes() const
{
    auto bytes = [](const void* start) { return static_cast<const unsigned char*>(start); };
    // The entries point at live memory and are not copies, so comparing before and after means
    // saving the bytes first. Only bytes the game would own are listed: the position behind a
    // camera state and the bookkeeping of the player's record are left out.
    std::vector<ObjectBytes> objects = {
        {"player camera", bytes(g_storage.playerCamera.game), kPlayerCameraSize},
        {"player character", bytes(g_storage.player.reference), kReferenceSize},
        {"first-person turn record", bytes(&turnRecord()), sizeof(FirstPersonTurnRecord)},
        {"look control", bytes(g_storage.lookControl.game), sizeof g_storage.lookControl.game},
        {"dialogue topic manager", bytes(g_storage.dialogueTopicManager.game), sizeof g_storage.dialogueTopicManager.game},
        {"dialogue skip object", bytes(g_storage.dialogueSkipObject.game), sizeof g_storage.dialogueSkipObject.game},
        {"default FOV 1", bytes(&defaultFov1()), sizeof(float)},
        {"default FOV 2", bytes(&defaultFov2()), sizeof(float)},
    };
    for (std::uint32_t id = 0; id < kCameraStateCount; ++id) {
        objects.push_back({"camera state " + std::to_string(id), bytes(g_storage.cameraStates[id].game),
                           kCameraStateSize});
    }
    return objects;
}

// --- World: references -----------------------------------------------------------------

Ref World::player() const { return Ref(&g_storage.player); }

// Hands out the pool's records in order and takes none back until Reset, so a scene holds at most
// 16 actors besides the player.
Ref World::AddActor(Vec3 position)
{
    if (actorsInUse_ == kActorPoolSize) {
        std::fprintf(stderr, "simgame: no more than %d actors per scene\n", kActorPoolSize);
        std::abort();
    }
    ActorObject& actor = g_storage.actors[actorsInUse_++];
    InitReference(actor, kFormTypeActor, position);
    return Ref(&actor);
}

// A handle mapped a second time replaces its old target, which keeps one entry per handle. Mapping
// to an empty Ref stores null, which Resolve answers just as it does for an unknown handle.
void World::MapHandle(std::uint32_t handle, Ref ref)
{
    for (auto& entry : handles_) {
        if (entry.first == handle) {
            entry.second = ref.raw();
            return;
        }
    }
    handles_.emplace_back(handle, ref.raw());
}

void* World::Resolve(std::uint32_t handle) const
{
    for (const auto& entry : handles_) {
        if (entry.first == handle) return entry.second;
    }
    return nullptr;
}

// --- World: value globals and data -------------------------------------------------

std::uint32_t& World::invalidHandle() const { return Global<std::uint32_t>(gameoffset::kInvalidHandle); }
float& World::defaultFov1() const { return Global<float>(gameoffset::kDefaultFov1); }
float& World::defaultFov2() const { return Global<float>(gameoffset::kDefaultFov2); }

FirstPersonTurnRecord& World::turnRecord() const
{
    return Global<FirstPersonTurnRecord>(gameoffset::kFirstPersonTurnRecord);
}

// --- World: dialogue -------------------------------------------------------------------

void* World::topicManager() const { return g_storage.dialogueTopicManager.game; }

void World::SetSpeakerHandles(std::uint32_t primary, std::uint32_t secondary)
{
    FieldOf<std::uint32_t>(topicManager(), field::kPrimarySpeakerHandle) = primary;
    FieldOf<std::uint32_t>(topicManager(), field::kSecondarySpeakerHandle) = secondary;
}

std::uint8_t& World::dialogueSkipByte() const
{
    return FieldOf<std::uint8_t>(g_storage.dialogueSkipObject.game, field::kDialogueSkipByte);
}

void World::SetPlayerDialogueSkip(bool skip) { playerDialogueSkip_ = skip; }

// --- World: menus ------------------------------------------------------------------------

void* World::menuManager() const { return g_storage.menuManager.game; }
// The source lies inside the menu manager, so this is an address within that object. AddSink
// compares against it to tell whether a sink was registered at the right place.
void* World::menuEventSource() const { return g_storage.menuManager.game + field::kMenuEventSource; }

const char* World::dialogueMenuName() const
{
    return FieldOf<const char*>(g_storage.uiStringTable.game, field::kDialogueMenuName);
}

const char* World::fovResetMenuName() const
{
    return FieldOf<const char*>(g_storage.uiStringTable.game, field::kFovResetMenuName);
}

const char* World::otherMenuName() const
{
    return FieldOf<const char*>(g_storage.uiStringTable.game, field::kOtherMenuName);
}

MenuOpenCloseEvent World::MakeMenuEvent(const char* menuName, bool opening)
{
    MenuOpenCloseEvent event{};
    event.menuName = menuName;
    event.opening = opening ? 1 : 0;
    return event;
}

// Each request is logged, but only one for the menu event source registers the sink, and a sink
// already known is not added again. A repeated registration therefore shows in the log without
// causing double delivery.
void World::AddSink(void* source, void* sink)
{
    GameCall call{GameFn::AddMenuEventSink};
    call.object = source;
    call.pointerArg = sink;
    Record(call);
    if (source != menuEventSource()) return;
    for (void* known : sinks_) {
        if (known == sink) return;
    }
    sinks_.push_back(sink);
}

// The game calls a sink through entry 1 of its table (entry 0 is the
// destructor) with the event and the source that sent it.
std::int32_t World::DeliverMenuEvent(void* sink, const MenuOpenCloseEvent& event)
{
    using HandleEventFn = std::int32_t (*)(void* sink, const void* event, void* source);
    HandleEventFn const* table = FieldOf<HandleEventFn const*>(sink, field::kVtable);
    return table[1](sink, &event, menuEventSource());
}

// Delivers in order of registration and drops the sinks' answers. The result is the number of
// sinks, so 0 means that nobody was listening.
int World::DeliverToRegisteredSinks(const MenuOpenCloseEvent& event)
{
    for (void* sink : sinks_) DeliverMenuEvent(sink, event);
    return static_cast<int>(sinks_.size());
}

// --- World: look control -------------------------------------------------------------

void* World::lookControl() const { return g_storage.lookControl.game; }
std::uint8_t& World::lookFlag() const { return FieldOf<std::uint8_t>(lookControl(), field::kLookFlag); }

// --- World: fixed strings and call log ---------------------------------------------

// Looked up before inserting, so that a name already in the pool (every turn
// step asks for the same one) costs no allocation.
const char* World::Intern(std::string_view name)
{
    auto& strings = InternedStrings();
    const auto found = strings.find(name);
    if (found != strings.end()) return found->c_str();
    return strings.emplace(name).first->c_str();
}

// Returns copies in the order the calls were made, so the result stays valid after ClearCalls.
std::vector<GameCall> World::CallsTo(GameFn fn) const
{
    std::vector<GameCall> matching;
    for (const GameCall& call : calls_) {
        if (call.fn == fn) matching.push_back(call);
    }
    return matching;
}

void World::ClearCalls()
{
    calls_.clear();
    fixedStringNames_.clear();
}

// Takes the call by value so it can be moved into the log. While recording is off the call is
// dropped, though the fake function that made it still does its work.
void World::Record(GameCall call)
{
    if (recording_) calls_.push_back(std::move(call));
}

}  // namespace sim

// Random dialogue-camera episodes: a seeded generator of the events the game
// may send the plugin, in any order, and of the freedoms the game has in
// between (how it paces a first-person turn, how often it stores the look
// flag, which camera states it updates). An episode is a plain list of
// steps, generated from its seed alone, so that the same seed plays the
// same episode again and a failure can print it as readable lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simgame/sim_session.h"

namespace episode {

// A race and the node its look-at point is named by (an unlisted race
// looks at the default node).
struct RaceNode {
    std::uint32_t raceId;
    const char* node;
};
extern const RaceNode kRaces[];
extern const int kRaceCount;

// How the dialogue topic manager names the speaker.
enum class Route { Primary, SecondaryAfterEmptyPrimary, SecondaryAfterInvalidPrimary, SecondaryAfterUnresolvedPrimary };

// Where the speaker's look-at point comes from.
enum class NodeKind { RaceNode, OtherNode, NoNode };
enum class RaceKind { Listed, NoRace, NoRaceData };

// A place no game should hand out, which the plugin must survive without
// writing a non-finite angle.
enum class Oddity { None, NaNPosition, InfinitePosition, NaNNode, FarAway };

struct Speaker {
    float distance = 60.0f;
    double bearing = 0.0;
    float rise = 0.0f;
    int race = 0;  // index into kRaces
    NodeKind node = NodeKind::RaceNode;
    float nodeHeight = 100.0f;
    RaceKind raceKind = RaceKind::Listed;
    bool modelLoaded = true;
    int rootAnswers = -1;  // get 3D root finds the model this many more times (the model unloads); -1: always
    float boxBottom = 0.0f;  // the heights its bounding box spans, above its feet
    float boxTop = 120.0f;
    Oddity oddity = Oddity::None;
    Route route = Route::Primary;
    // Its feet `distance` straight along +y from the player's, with no rise:
    // from a whole-numbered spot, a distance to the last bit.
    bool straightAhead = false;
};

// Why a dialogue event is to be ignored (or, for an opening, finds no actor).
enum class Hindrance { None, SkipByte, PlayerSkipTest, NoSpeakerHandles, NotAnActor };

// What the game does with the first-person turn record after an update.
struct Controller {
    float share = 1.0f;  // of the way to the goal; 1: at once
    int every = 1;       // runs after every `every`-th update only
};

enum class Kind {
    PlaceSpeaker,   // a new actor, named by the topic manager
    OpenDialogue,
    CloseDialogue,
    FovResetMenu,
    OtherMenu,
    SwitchCamera,   // the game puts the camera into a state (or none)
    UnloadSpeaker,  // the game unloads the last speaker (only after a close)
    UnloadModel,    // the last speaker's model unloads (it stays, talking or not)
    ReloadModel,    // the last speaker's model is loaded again
    MoveSpeaker,
    TurnPlayer,     // the player looks elsewhere
    MovePlayer,     // the player walks, and both cameras with them
    MoveCamera,     // the third-person camera orbits to another place around the player
    GameWritesFov,  // the game sets the camera's FOV values itself
    GameDefaults,   // the game's default FOV values change
    PlayerState,    // state words 1 and 2 of the player
    ReferenceHeading,  // the player camera's reference heading changes
    YawOffset,      // the game sets the first-person camera's yaw offset (its own free look)
    Console,        // sclvv key value
    EditIni,        // the player saves Calveth.ini with new texts for some keys
    Updates,        // a run of camera updates
};

// A key's line in an edit of Calveth.ini: its new value text, or (vanish)
// no line at all.
struct IniEdit {
    std::string key;
    std::string text;
    bool vanish = false;
};

struct Step {
    Kind kind = Kind::Updates;
    Speaker speaker;                        // PlaceSpeaker, MoveSpeaker
    Hindrance hindrance = Hindrance::None;  // OpenDialogue, CloseDialogue
    bool opening = true;                    // menus
    int cameraState = 9;                    // SwitchCamera; -1: none
    std::string key;                        // Console
    std::int32_t value = 0;                 // Console
    bool iniHeld = false;                   // Console: another program holds Calveth.ini, so the change is not saved
    std::uint32_t stateWord1 = 0, stateWord2 = 0;  // PlayerState
    float heading = 0.0f, pitch = 0.0f;            // TurnPlayer; ReferenceHeading, YawOffset: heading
    bool fromSpeaker = false;                      // ReferenceHeading, TurnPlayer: from facing the speaker's point
    sim::Vec3 place{};                             // MovePlayer: by how much; MoveCamera: where, from the player
    bool wholeNumbered = false;                    // MovePlayer: to the whole-numbered spot nearest instead
    float fov[2] = {};                             // GameWritesFov, GameDefaults
    int count = 1;                          // Updates
    double interval = 1.0 / 60;             // Updates: seconds before each
    int lookStores = 1;                     // Updates: look-flag stores after each
    bool backgroundUpdate = false;          // Updates: table slot of another state too
    Controller controller;                  // Updates
    std::vector<IniEdit> iniEdits;          // EditIni: the lines it changes, the others as they are
    bool emptyFile = false;                 // EditIni: the file saved empty
};

struct Start {
    sim::Scene scene;
    float defaultFov1 = 75.0f, defaultFov2 = 72.0f;
    float fov1 = 70.0f, fov2 = 70.0f;
    sim::Vec3 eyes[2];  // camera positions of the first- and third-person states
    float pitchLimit = 0.0f;          // how the game keeps the player's angles
    bool headingFromMinusPi = false;  // (sim::World::SetAngleKeeping)
    // sclvv key value, in order, before the first step
    std::vector<std::pair<std::string, std::int32_t>> settings;
};

struct Episode {
    unsigned seed = 0;
    Start start;
    std::vector<Step> steps;
};

// The sequences the generator makes certain: each a recipe it draws now and
// then, and each seed plays two of them as well (Generate), so that each
// happens in every run of the fixed seeds, through either hook.
// The player of the episodes counts them as they happen in the game.
enum class Sequence {
    OpenDuringBlendBack,
    OpenDuringOpeningBlend,
    LockOnTurnedOff,
    LockOnTurnedOn,
    SpeedChanged,
    InTimeTurnedOn,
    InTimeTurnedOff,
    FovKeyOfTheBandChanged,
    CloseDuringTurn,
    ModelUnloadedWhileTalking,
    PauseLongerThanCounted,
    EasedTurnedOnDuringBlend,
    EasedTurnedOffDuringBlend,
    EasedTurnedOnOnTheRamp,
    EasedTurnedOffOnTheRamp,
    // The states the README's "Exactly what happens" names that chance
    // alone would rarely reach.
    OpenWithoutSpeakerWhileTurningEased,  // an opening that finds no one, mid-conversation, bEasedMotion on
    RestrictedTurnEndedInTime,            // a restricted turn, in time, ended by bLockOn=0
    SettingChangedOnTheRamp,
    SettingChangedWhileHeld,              // a turn standing still after an opening that found no one
    SettingChangedDuringRestrictedTurn,
    PointLostAndFoundOnTheRamp,           // a step finds no point, a later one on the ramp finds it again
    GameWritesFovDuringEasedBlendInTime,
    // Calveth.ini edited while the game runs, taken up at a counted opening.
    IniEditedBetweenConversations,        // saved after a close, a key applied at the next opening
    IniEditedDuringConversation,          // saved while talking, updates waited, applied at the next opening
    ConsoleChangeThenIniEditOfAnotherKey, // both kept: the edit's key applied, the console's not read back
    IniEditTakenAtOpeningWithoutSpeaker,  // applied by an opening that finds no one, mid-conversation
    UnsavedConsoleChangeThenIniEdit,      // a change the file could not take, then an edit of that key: the edit wins
    IniEditRefused,                       // a new text that states no number: the value stays
    IniKeyVanished,                       // a key gone from the file: the value stays
    IniEmptied,                           // a file with no key: nothing changes
    IniEditOfLegacyHook,                  // taken up at the next start only
    // A restricted first-person turn with bLockOn=0 whose steps on the
    // eased ramp the end test weighs (made certain by the scenes).
    RestrictedFirstEndTestOnEasedRamp,
    Count
};
const char* SequenceName(Sequence sequence);

// The seeds the tests play: each plays its share of the scenes (Generate).
constexpr unsigned kFixedSeeds = 80;
constexpr unsigned kFixedSixtyHertzSeeds = 32;

// The same seed gives the same episode. At a drawn point among its random
// steps it plays the scenes of its seed: each cell of the table of the states
// the README names (reach.h) is one scene, the cells dealt out in turn over
// the fixed seeds, and a restricted first-person turn whose end the end test
// weighs on the eased ramp; then two of the sequences, dealt out likewise. At sixty hertz every update comes a
// sixtieth of a second after the one before (and after the events between),
// and bFrameRateIndependent is never changed: the episode can be played once
// with the setting off and once on.
Episode Generate(unsigned seed, bool sixtyHertz);

// One line per step, numbered; `upTo` steps (all by default).
std::string Describe(const Episode& episode, std::size_t upTo = static_cast<std::size_t>(-1));
std::string Describe(const Step& step);

}  // namespace episode

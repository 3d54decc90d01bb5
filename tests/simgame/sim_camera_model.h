// A reference model of the dialogue camera: what the README promises a
// player, in the simulated game's own terms (distances, angles, camera
// updates, seconds), stepped beside the plugin so that a test can say after
// every update where the camera must be, not only where it must not be.
//
// Written from the README alone, never from the plugin's code: the settings'
// defaults, floors and start-up keys and the camera's FOV range come from
// readme_settings.h (the README's settings table, read at configure time by
// ReadmeSettings.cmake), the distance bands from sim_fov_bands.h. Every rule it checks is a rule of
// the README's "Exactly what happens" section; each is cited below by the
// name of its item there ("README: the blend's clock").
//
// Before each update it predicts every value Calveth may write in it: the
// two FOV values (on a straight line, or with bEasedMotion on the eased
// curve), and, while a turn runs, the player's heading and pitch,
// the first-person turn record, and the camera states' offsets. Where float
// rounding of a documented formula truly decides between two outcomes it
// accepts only those two and counts the update (roundingDecided()): a
// blend's last update, where its clock kept in exact arithmetic and in single
// precision (the README computes it so) part; a turn's end, where the step
// lies within float rounding of the faced step; the way round a half turn.
// The next updates' writes tell which it was.
#pragma once

#include <cstdint>
#include <string>

#include "sim_fov_bands.h"
#include "sim_world.h"

namespace sim {

// README: the turn's end. A turn step at most this large (radians, at the
// 60 Hz pace) means the speaker is faced: the turn without bLockOn ends there.
constexpr double kFacedStep = 0.0005;

// Every key of the settings table, as the model reads it. A row of the table
// that has no key here fails KeyOf (and the random episodes' test); a key here
// that the switches of the model and the generator leave out fails the build.
enum class SettingKey {
    LockOn,
    ForceFirstPerson,
    CameraSpeed,
    Fov1,
    Fov2,
    Fov3,
    Fov4,
    Fov5,
    Fov6,
    LegacyHook,
    FrameRateIndependent,
    EasedMotion,
};
constexpr int kSettingKeyCount = 12;
// The key the settings table names `name`; false where the table has no such
// row or the model knows no key of that name.
bool KeyOf(const std::string& name, SettingKey* key);
const char* NameOf(SettingKey key);
// Whether the settings table has a row named `name`.
bool InSettingsTable(const std::string& name);
// Whether the console may change the key (the table's "who may change it").
bool ChangesFromConsole(SettingKey key);

// The settings with their documented effects: booleans true when not 0, the
// speed at least its floor, FOV keys kept as given (the camera takes them
// within 1 to 179 degrees).
struct CameraSettings {
    bool lockOn = false;
    bool forceFirstPerson = false;
    bool inTime = false;
    bool eased = false;  // bEasedMotion
    bool legacyHook = true;
    float speed = 0.0f;
    float fov[kFovBandCount] = {};

    // The defaults of the settings table.
    static CameraSettings Defaults();
    // What a console command does to the settings: Unhandled where the
    // table has the key and the model does not know it.
    enum class Applied { Changed, StartupOnly, NotInTable, Unhandled };
    Applied Apply(const std::string& key, std::int32_t value);
    // README: the blend's clock: fCameraSpeed * 60 / 1000 updates, in float, a fraction cut off, at least 1.
    int BlendUpdates() const;
    // README: the turn's pace: k = fCameraSpeed * 60 / 2000.
    double TurnDivisor() const;
    // The FOV a blend heads for in `band`, within the camera's range.
    float BandFov(int band) const;
};

// The FOV key of a band (f1stFOV ... f6thFOV), as the settings table names it.
const char* FovKeyOf(int band);
// README: the eased curves: the smoothstep q²(3 − 2q) of the share q of a
// blend still to run (taken within 0 to 1).
double Smoothstep(double q);
// README: the turn's ramp: the frames of turning F(x) counted at x 60 Hz
// frames into a turn; its steps on the ramp count F(c + f) − F(c).
constexpr double kTurnRampFrames = 15.0;
double RampFrames(double x);

// The band of a distance, as the README's settings table gives them.
int BandOf(float distance);
// README: the FOV a conversation heads for: in first person (after the
// switch to it) the band of the speaker's distance, in any other view the
// last band (f6thFOV).
int ConversationBand(bool firstPerson, float distance);

// README: when the dialogue events count: what the game holds at the event.
struct GameAtEvent {
    bool firstOrThirdPerson = false;  // the camera in its first- or third-person state
    bool skipTestsHold = false;       // the game's own dialogue-skip tests
};
bool DialogueEventCounts(const GameAtEvent& game);
// README: FOV values Calveth writes: within 1 to 179 degrees; a value that is
// no finite number is returned as it is (no step ever writes it).
float WithinCameraRange(float fov);

// README: the look-at point: what the game holds of the speaker.
struct SpeakerFacts {
    bool modelLoaded = false;  // the speaker is there and its model loaded
    int rootAnswersLeft = -1;  // how often the game still finds its model (-1: always); a step asks once, and once more for the node
    bool raceWithData = false; // a race the game has data for
    bool hasRaceNode = false;  // the node its race names is in its skeleton
    Vec3 node{};
    Vec3 position{};
    float boxBottom = 0.0f, boxTop = 0.0f;  // the heights its bounding box spans
};
// Where a turn step takes its look-at point from (README: the look-at point).
enum class PointSource { None, RaceNode, BoundingBox };
PointSource PointSourceOf(const SpeakerFacts& speaker);
// The point a turn step looks at; false where it finds none (no model).
bool LookAtPoint(const SpeakerFacts& speaker, Vec3* point);

// README: the look flag: what a store of `value` by the game stores.
std::uint8_t LookFlagStored(const CameraSettings& settings, std::uint8_t value);

// README: edits of Calveth.ini. A key's value text in the file as Windows
// reads it (without the blanks around it, what follows on the line
// included); a missing key and an empty value are not present.
struct IniText {
    bool present = false;
    std::string text;
};
struct IniTexts {
    IniText of[kSettingKeyCount];
};
// Whether a text begins with a digit after blanks and one sign; the whole
// number it gives as the console takes one (a fraction cut off, beyond the
// range of 32 bits the nearer end).
bool StatesANumber(const std::string& text);
std::int32_t NumberOfText(const std::string& text);
// What a counted opening did with the file.
struct IniTakeUp {
    bool read = false;         // it had changed since Calveth last read or wrote it
    bool holdsNoKey = false;   // none of the settings' keys in it: nothing changes
    unsigned applied = 0;      // keys set from their new text (a bit per SettingKey)
    unsigned refused = 0;      // keys whose new text is no number
    unsigned atNextStart = 0;  // bLegacyHook's new text
    unsigned vanished = 0;     // keys gone from the file, their values kept
};

enum class View { FirstPerson, ThirdPerson, Other };

// What the turn of an update starts from, read off the game before it.
struct TurnStart {
    bool noPoint = false;     // the step finds no look-at point (no model, its model gone)
    Vec3 point{};             // the look-at point, when there is one
    Vec3 camera{};            // where the turn is seen from
    View view = View::Other;
    bool restricted = false;  // the player's state word 1 holds a bit of 0x3C000
    float heading = 0.0f, pitch = 0.0f;  // the player's
    float referenceHeading = 0.0f;       // the player camera's
    float firstPersonYawOffset = 0.0f, thirdPersonYawOffset = 0.0f, thirdPersonPitchOffset = 0.0f;
};

// An angle the model predicts, with the other value float rounding may give
// where it decides which way round a half turn is shorter.
struct Angle {
    float value = 0.0f;
    float other = 0.0f;
    bool either = false;
};

// The fields of the game a turn step writes (README: what a turn step writes).
struct TurnWrite {
    bool writes = false;       // false: it writes nothing at all
    View view = View::Other;
    bool restricted = false;
    // Not restricted: first person, the turn record's goal (its start the
    // player's angles, its rate fCameraSpeed, its flag 0); third person and
    // other views, the player's heading and pitch (third person: its offsets 0).
    Angle heading, pitch;
    float rate = 0.0f;
    // Restricted: first person, the player's pitch and (within its range) the
    // first-person yaw offset; third person, the third-person offsets.
    bool yawOffsetMoves = false;
    Angle yawOffset, pitchOffset;
};

// Every field of the game a turn step may write.
struct TurnFields {
    float heading, pitch;                                          // the player's
    float startHeading, startPitch, goalHeading, goalPitch, rate;  // the first-person turn record
    std::uint8_t flag;
    float firstPersonYawOffset, thirdPersonYawOffset, thirdPersonPitchOffset;
};
// How the game keeps an angle a step writes: as written, or through its own
// set-heading and set-pitch calls (which may wrap or limit it).
enum class Kept { AsWritten, AsHeading, AsPitch };
// What a step does to one field.
struct FieldWrite {
    const char* name;
    float TurnFields::*field;
    bool angle = false;  // an angle the step computes: compared within rounding (then `to`)
    Angle to;            // the angle, or in `to.value` the value copied bit for bit
    Kept kept = Kept::AsWritten;
};
constexpr int kTurnFieldCount = 10;
struct TurnStepWrites {
    FieldWrite fields[kTurnFieldCount];
    std::uint8_t flag;
};
// README: what a turn step writes: from the fields before the step, what each
// holds after it (a step that writes nothing leaves each as it was).
TurnStepWrites WhatATurnStepWrites(const TurnWrite& write, bool writes, const TurnFields& before);

// Where an update must leave the camera.
struct Expected {
    bool blendRunning = false;
    bool blendLands = false;          // this update lands on the targets
    bool blendMayLand = false;        // rounding decides: this update or a later one
    bool eased = false;               // the blend follows the eased curve, not a straight line
    double fov[2] = {};               // on the blend's curve, before landing
    double fovOther[2] = {};          // on the curve of the other reading, where rounding decides
    double fovRounding[2] = {};       // how far off the curve float rounding may leave each value
    float target[2] = {};
    bool turns = false;               // a turn step runs
    TurnWrite turn;
    bool turnEnds = false;            // the turn ends with this update
    bool turnMayEnd = false;          // rounding decides: this update or the next
    bool turnMayBeOverAlready = false;  // rounding let it end on the update before
};

class CameraModel {
public:
    // A fresh scene: the camera's FOV values as the game has them; no blend
    // and no turn may be running.
    void Begin(const float fov[2]);
    // The rate of the counter the game's clock reads: with it the model
    // counts the seconds between two updates as the difference of two
    // counter readings over the rate, as a program that reads the counter
    // does (the `now` it is given is such a reading over the rate), not as
    // the difference of two sums of seconds; 0: as the latter.
    void CountTicksAt(std::int64_t ticksPerSecond) { m_ticksPerSecond = ticksPerSecond; }

    // A console command; what it does to the settings.
    CameraSettings::Applied Console(const std::string& key, std::int32_t value);
    // Calveth.ini as the game started with it: each key's text.
    void IniReadAtStart(const IniTexts& file);
    // The player saved the file: a version Calveth has neither read nor written.
    void IniSaved() { m_iniChanged = true; }
    // A console change saved to the file, with the key's text there now.
    void ConsoleSaved(SettingKey key, const IniText& text);
    // README: edits of Calveth.ini: at a counted opening, before anything
    // else it does, with the file's texts as they are.
    IniTakeUp EditsOfCalvethIni(const IniTexts& file);
    // Whether the file changed since Calveth last read or wrote it.
    bool iniChanged() const { return m_iniChanged; }
    // The dialogue menu's events the game lets through.
    void AcceptedOpen(float targetFov, double now);
    void AcceptedClose(float default1, float default2, double now);
    // Any close drops the speaker; one that finds no conversation does nothing else.
    void DropSpeaker();
    // README: an opening that finds no one to talk to.
    void OpeningWithoutSpeaker();
    // The game wrote the camera's FOV values (the FOV-reset menu, or the game itself).
    void GameWroteFov(const float fov[2]);

    // What the next update must do, from what it starts with.
    Expected Predict(double now, const TurnStart& turn) const;
    // Whether the update wrote any of the turn's fields.
    enum class TurnSeen { Wrote, Nothing };
    // The update ran; where rounding decided, what it wrote tells: the
    // game's FOV values whether the blend landed, and the turn's fields
    // whether a turn that rounding may have ended had ended.
    void Advance(double now, const Expected& expected, const float fovAfter[2], TurnSeen turn, bool turnCouldShow);

    const CameraSettings& settings() const { return m_settings; }
    bool turning() const { return m_speakerSet; }
    bool turnHeld() const { return m_turnHeld; }
    bool blendRunning() const { return m_blend.running; }
    bool blendAfterClose() const { return m_blend.afterClose; }
    float blendTarget(int which) const { return m_blend.target[which]; }
    // README: the turn's ramp: the 60 Hz frames of turning since the opening, up to kTurnRampFrames.
    double rampClock() const { return m_rampClock; }
    // Whether a turn is on its ramp: one runs and its ramp clock is short of the ramp's end.
    bool onTheRamp() const { return m_speakerSet && m_rampClock < kTurnRampFrames; }
    // Where float rounding decided between two outcomes, how often.
    struct RoundingDecided {
        long long blendEnds = 0;  // the blend's last update, of two
        long long turnEnds = 0;   // the turn's end, on one update or the next
        long long halfTurns = 0;  // which way round a half turn is shorter
    };
    const RoundingDecided& roundingDecided() const { return m_roundingDecided; }
    // README: the turn's pace: the 60 Hz frames the update at `now` counts
    // (1 per update, or 60 times its counted seconds in time).
    double FramesOf(double now) const;
    // The angle still to turn, in radians, from a start with a finite point; < 0 otherwise.
    static double AngleToTurn(const TurnStart& turn);
    // The pitch that faces the point from the camera.
    static double GoalPitch(const TurnStart& turn);

private:
    // The blend's clock, kept twice: in exact arithmetic and in the plugin's
    // float type (README: the blend's clock).
    template <typename T>
    struct Clock {
        std::int64_t updatesLeft = 0;
        T secondsLeft = 0;
        double lineLength = 0;  // of the current straight line: updates, or seconds in time
        double lineDone = 0;
        double lineShare = 1;   // of an eased line: the share of the blend still to run at its start
    };
    struct Blend {
        bool running = false;
        bool afterClose = false;
        float anchor[2] = {};
        float target[2] = {};
        Clock<double> exact;
        Clock<float> rounded;
        int length = 1;  // the updates it was started with (README: the blend's clock, N)
        int steps = 0;  // updates since the line's start
    };
    // What the next update does to the blend, by one reading of its clock.
    struct Step {
        bool lands;
        double along;  // how far along the line it leaves the values
    };

    void StartBlend(const float target[2], double now);
    double Counted(double now) const;
    template <typename T>
    double ShareLeft(T secondsLeft, std::int64_t updatesLeft) const;
    template <typename T>
    Step StepOf(const Clock<T>& clock, double now) const;
    template <typename T>
    void Count(Clock<T>& clock, double now) const;
    template <typename T>
    void NewLine(Clock<T>& clock) const;
    void NewLines();
    double FovRounding(float anchor, float target, int steps) const;
    void PredictBlend(double now, Expected* expected) const;
    void PredictTurn(double now, const TurnStart& turn, Expected* expected) const;
    double TurnShare(double now) const;

    CameraSettings::Applied ApplySetting(const std::string& key, std::int32_t value);

    CameraSettings m_settings = CameraSettings::Defaults();
    IniTexts m_iniKnown;         // each key's text Calveth last read or wrote
    bool m_iniChanged = false;   // a version of the file Calveth has not read
    float m_fov[2] = {};  // the camera's FOV values as the game last had them
    Blend m_blend;
    bool m_speakerSet = false;
    bool m_turnHeld = false;          // README: an opening that finds no one to talk to
    bool m_turnMayHaveEnded = false;  // rounding ended it on the last update, or it ends on the next
    int m_blendEndUnsure = 0;  // updates in which the turn's end check may have begun or not
    bool m_haveLastWork = false;   // in time: the last update with work, or the event
    double m_lastWork = 0;
    std::int64_t m_ticksPerSecond = 0;
    double m_rampClock = 0;  // README: the turn's ramp
    RoundingDecided m_roundingDecided;
};

}  // namespace sim

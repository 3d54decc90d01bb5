// A reference model of the dialogue camera: what the README and docs/ promise
// a player, in the simulated game's own terms (distances, angles, camera
// updates, seconds), stepped beside the plugin so that a test can say after
// every update where the camera must be, not only where it must not be.
//
// Written from the players' documentation alone, never from the plugin's
// code: the settings come from calveth_settings.h (the build's reading of the
// settings table), the distance bands from sim_fov_bands.h.
//
// What it promises:
// - the FOV: at an accepted opening a blend toward the band's FOV for the
//   speaker's distance in first person (the sixth band's in any other view),
//   at an accepted close toward the game's defaults of that moment; a blend
//   walks a straight line from where the camera's values are to the target in
//   the blend's length (fCameraSpeed * 60 / 1000 updates, at least one; with
//   bFrameRateIndependent that many sixtieths of a second, each update
//   counting the time since the last one within 1 ms and 1/15 s), and lands on
//   the target bit for bit on its last update. Where the game writes a FOV
//   value during a blend (the FOV-reset menu, or the game itself), the line
//   goes on from that value over what is left of the blend;
// - the turn: while a speaker is set, every update covers a share of the
//   angle still to turn toward the speaker's look-at point from the camera:
//   1/k of it, k = fCameraSpeed * 60 / 2000 (1/21 at 700), or in time
//   1 - (1 - 1/k)^(60 * seconds), the share that many 60 Hz steps cover. In
//   first person the turn goes into the game's first-person turn record; in
//   any other view the player is turned. From the blend's last update on,
//   with bLockOn 0 at that update, the turn ends on the first update whose
//   step, taken at the 60 Hz pace (the angle still to turn / k), is at most
//   kFacedStep radians; with bLockOn 1 it goes on until the close.
#pragma once

#include <cstdint>
#include <string>

#include "sim_fov_bands.h"
#include "sim_world.h"

namespace sim {

// A turn step at most this large (radians, at the 60 Hz pace) means the
// speaker is faced: the turn without bLockOn ends there.
constexpr double kFacedStep = 0.0005;

// The settings with their documented effects: booleans true when not 0, the
// speed at least its floor, FOV keys kept as given (the camera takes them
// within 1 to 179 degrees).
struct CameraSettings {
    bool lockOn = false;
    bool forceFirstPerson = false;
    bool inTime = false;
    float speed = 0.0f;
    float fov[kFovBandCount] = {};

    // The defaults of the settings table.
    static CameraSettings Defaults();
    // Whether the console command changed a setting.
    bool Apply(const std::string& key, std::int32_t value);
    int BlendUpdates() const;
    double TurnDivisor() const;
    // The FOV a blend heads for in `band`, within the camera's range.
    float BandFov(int band) const;
};

// The FOV key of a band (f1stFOV ... f6thFOV), as the settings table names it.
const char* FovKeyOf(int band);
// The band of a distance, as the README's settings table gives them.
int BandOf(float distance);
// A FOV setting as the camera takes it: within 1 to 179 degrees.
float WithinCameraRange(float fov);

// What the turn of an update starts from, read off the game before it.
struct TurnStart {
    bool pointKnown = false;  // the test can tell the look-at point
    bool noPoint = false;     // the game has none (no model loaded): the step is 0
    Vec3 point{};             // the look-at point
    Vec3 camera{};            // where the turn is seen from
    float heading = 0.0f;
    float pitch = 0.0f;
    bool restricted = false;  // the player's state word 1 holds a bit of 0x3C000
};

// The angles from the camera toward the look-at point, in radians.
struct LookAngles {
    double horizontal = 0;  // distance across the ground, in world units
    double goalPitch = 0;   // the pitch that faces the point
    double yawLeft = 0;     // still to turn, each within half a turn
    double pitchLeft = 0;
};

// Where an update must leave the camera.
struct Expected {
    bool blendRunning = false;
    bool blendMayHaveLanded = false;  // float rounding of the time left: either
    bool blendLands = false;          // this update lands on the targets
    double fov[2] = {};               // on the line, before landing
    double fovRounding = 0.0;         // how far off the line float rounding may leave a value
    float target[2] = {};
    bool turns = false;               // the turn step runs
    bool turnKnown = false;           // and the model can say where it goes
    bool turnWritesNothing = false;   // the step finds no look-at point
    float goalHeading = 0.0f, goalPitch = 0.0f;
    bool turnEnds = false;            // the turn ends with this update
    bool turnMayEnd = false;          // rounding or an unknown step: either
    bool turnMayBeOverAlready = false;  // rounding let it end on the update before
    bool turnMayEndByRounding = false;  // turnMayEnd where the step is known: this update or the next
};

class CameraModel {
public:
    // A fresh episode: the camera's FOV values as the game has them, no
    // speaker, no blend.
    void Begin(const float fov[2]);

    // A console command; a pace change goes on from where the blend is.
    void Console(const std::string& key, std::int32_t value);
    // The dialogue menu's events the game lets through.
    void AcceptedOpen(float targetFov, double now);
    void AcceptedClose(float default1, float default2, double now);
    // Any close drops the speaker; one that finds no conversation does nothing else.
    void DropSpeaker();
    // An opening the game let through that found no actor to talk to: the
    // documentation says nothing of a turn still running then, and the
    // model follows it no further.
    void OpeningWithoutSpeaker();
    // The game wrote the camera's FOV values (the FOV-reset menu, or the game itself).
    void GameWroteFov(const float fov[2]);

    // What the next update must do, from what it starts with.
    Expected Predict(double now, const TurnStart& turn) const;
    // What an update showed of the turn: it wrote some of the turn's fields;
    // it wrote none where a turn step would have shown; or a step would have
    // written what was there already.
    enum class TurnSeen { Wrote, Nothing, CannotTell };
    // The update ran; where the model allowed either, what it wrote tells:
    // the game's FOV values whether the blend landed, and the turn's fields
    // whether a turn that rounding may have ended had ended.
    void Advance(double now, const Expected& expected, const float fovAfter[2], TurnSeen turn);

    const CameraSettings& settings() const { return m_settings; }
    bool turning() const { return m_speakerSet; }
    bool turnModelled() const { return m_speakerSet && !m_turnMaybeOver; }
    bool blendRunning() const { return m_blend.running; }
    bool blendAfterClose() const { return m_blend.afterClose; }
    bool blendAfterPaceChange() const { return m_blend.looseEnd; }
    static LookAngles AnglesToward(const TurnStart& turn);
    // The angle still to turn, in radians, for a start the model knows; < 0 otherwise.
    static double AngleToTurn(const TurnStart& turn);

private:
    struct Blend {
        bool running = false;
        bool afterClose = false;
        bool inTime = false;
        bool looseEnd = false;  // a pace change left the end a whole update uncertain
        float anchor[2] = {};
        float target[2] = {};
        double length = 0;  // updates, or seconds in time
        double done = 0;
        int steps = 0;      // updates since the line's start
    };

    void StartBlend(const float target[2], double now);
    double Counted(double now) const;
    void PaceChanged();
    void PredictBlend(double now, Expected* expected) const;
    void PredictTurn(double now, const TurnStart& turn, Expected* expected) const;

    CameraSettings m_settings = CameraSettings::Defaults();
    float m_fov[2] = {};  // the camera's FOV values as the game last had them
    Blend m_blend;
    bool m_speakerSet = false;
    bool m_turnMaybeOver = false;  // an unknown step ended it, or not
    bool m_turnMayHaveEnded = false;  // rounding ended it on the last update, or it ends on the next
    int m_blendEndUnsure = 0;  // updates left in which the blend may still be on its last updates
    bool m_haveLastWork = false;   // in time: the last update with work, or the event
    double m_lastWork = 0;
};

}  // namespace sim

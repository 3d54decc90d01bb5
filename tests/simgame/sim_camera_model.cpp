#include "sim_camera_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calveth_settings.h"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullTurn = 2 * kPi;
// The pace the settings describe: 60 updates a second.
constexpr double kReferenceRate = 60.0;
// In time an update counts the time since the last one within these.
constexpr double kShortestCounted = 0.001;
constexpr double kLongestCounted = 1.0 / 15;
// The time a blend has left is a float sum of every update's interval (a
// hundred and more): where the time counted comes this close to it, the
// blend may land on this update or the next.
constexpr double kTimeLeftRounding = 2e-4;
// The step at the 60 Hz pace is the float angle still to turn over k: this
// close to kFacedStep the turn may end on this update or the next.
constexpr double kFacedStepRounding = 2e-6;
// How far off the line a FOV value may lie: a little for the rounding of
// the line's own formula, and per update half a float's resolution at the
// value, since each step is rounded to a float and no later step takes back
// a rounding smaller than that resolution (in a blend of millions of updates
// no step moves the value at all).
constexpr double kFovLineRounding = 1e-3;

// After a pace change during a blend, the updates either way of the
// model's end in which the blend may end (the time left is rounded to
// whole updates from a float sum), and after a blend's end the model could
// not see, the updates in which the turn's end check may not have begun.
constexpr int kLooseEndUpdates = 2;

// Below this horizontal distance (world units) from the camera the heading
// toward the point is at the mercy of float rounding: the model says nothing
// about that turn.
constexpr double kShortestHorizontal = 0.01;
// Within this of half a turn, rounding decides which way is shorter.
constexpr double kHalfTurnRounding = 1e-4;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The row of the settings table for `key`; null when there is none.
const calveth_settings::Setting* Row(const std::string& key)
{
    for (const calveth_settings::Setting& setting : calveth_settings::kSettings) {
        if (key == setting.key) return &setting;
    }
    return nullptr;
}

bool EndsWith(const char* text, const char* tail)
{
    const std::size_t length = std::strlen(text), tailLength = std::strlen(tail);
    return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
}

double WrapHalfTurn(double angle) { return std::remainder(angle, kFullTurn); }

double WrapFullTurn(double angle)
{
    const double wrapped = std::fmod(angle, kFullTurn);
    return wrapped < 0 ? wrapped + kFullTurn : wrapped;
}

}  // namespace

// --- Settings -----------------------------------------------------------------------------------

const char* FovKeyOf(int band)
{
    // The FOV keys are the table's float rows named ...FOV, nearest band first.
    int seen = 0;
    for (const calveth_settings::Setting& setting : calveth_settings::kSettings) {
        if (setting.type != calveth_settings::Type::Float || !EndsWith(setting.key, "FOV")) continue;
        if (seen++ == band) return setting.key;
    }
    return "";
}

CameraSettings CameraSettings::Defaults()
{
    CameraSettings settings;
    for (const calveth_settings::Setting& setting : calveth_settings::kSettings) {
        settings.Apply(setting.key, setting.defaultValue);
    }
    return settings;
}

bool CameraSettings::Apply(const std::string& key, std::int32_t value)
{
    const calveth_settings::Setting* row = Row(key);
    if (row == nullptr || !row->console) return false;
    float number = static_cast<float>(value);
    if (row->hasFloor) number = std::max(number, static_cast<float>(row->floor));
    if (key == "bLockOn") lockOn = value != 0;
    else if (key == "bForceFirstPerson") forceFirstPerson = value != 0;
    else if (key == "bFrameRateIndependent") inTime = value != 0;
    else if (key == "fCameraSpeed") speed = number;
    else {
        for (int band = 0; band < kFovBandCount; ++band) {
            if (key == FovKeyOf(band)) fov[band] = number;
        }
    }
    return true;
}

int CameraSettings::BlendUpdates() const
{
    // 700 blends over 42 updates: speed * 60 / 1000, a fraction cut off, at least one.
    const float updates = speed * 60.0f / 1000.0f;
    return updates >= 1.0f ? static_cast<int>(updates) : 1;
}

double CameraSettings::TurnDivisor() const { return static_cast<double>(speed) * 60.0 / 2000.0; }

float CameraSettings::BandFov(int band) const { return WithinCameraRange(fov[band]); }

int BandOf(float distance)
{
    // The first edge belongs to the band beyond it, every other one to the
    // band before it; a distance that is no number to the last band.
    if (distance < FarEdgeOf(kFirstBand)) return kFirstBand;
    for (int band = kSecondBand; band < kSixthBand; ++band) {
        if (distance <= FarEdgeOf(band)) return band;
    }
    return kSixthBand;
}

float WithinCameraRange(float fov) { return std::min(std::max(fov, 1.0f), 179.0f); }

// --- Events -------------------------------------------------------------------------------------

void CameraModel::Begin(const float fov[2])
{
    m_fov[0] = fov[0];
    m_fov[1] = fov[1];
    m_blend = Blend{};
    m_speakerSet = false;
    m_turnMaybeOver = false;
    m_turnMayHaveEnded = false;
    m_blendEndUnsure = 0;
    m_haveLastWork = false;
}

void CameraModel::Console(const std::string& key, std::int32_t value)
{
    const bool inTimeBefore = m_settings.inTime;
    m_settings.Apply(key, value);
    if (m_settings.inTime != inTimeBefore) PaceChanged();
}

// The blend goes on from where the camera is over what is left of it: from
// updates to seconds, each update left a sixtieth; from seconds back to
// updates, the time left rounded up to whole updates (where it lies within
// rounding of a whole number the end may come an update either way).
void CameraModel::PaceChanged()
{
    Blend& blend = m_blend;
    if (!blend.running) return;
    const double left = blend.length - blend.done;
    if (m_settings.inTime) {
        blend.length = left / kReferenceRate;
    } else {
        const double updates = left * kReferenceRate;
        const double whole = std::round(updates);
        if (std::fabs(updates - whole) < kTimeLeftRounding * kReferenceRate) blend.looseEnd = true;
        blend.length = std::max(1.0, std::ceil(updates - kTimeLeftRounding * kReferenceRate));
    }
    blend.inTime = m_settings.inTime;
    blend.done = 0;
    blend.steps = 0;
    blend.anchor[0] = m_fov[0];
    blend.anchor[1] = m_fov[1];
}

void CameraModel::StartBlend(const float target[2], double now)
{
    m_blend = Blend{};
    m_blendEndUnsure = 0;
    m_blend.running = true;
    m_blend.inTime = m_settings.inTime;
    const int updates = m_settings.BlendUpdates();
    m_blend.length = m_blend.inTime ? updates / kReferenceRate : updates;
    for (int i = 0; i < 2; ++i) {
        m_blend.anchor[i] = m_fov[i];
        m_blend.target[i] = WithinCameraRange(target[i]);
    }
    // In time the first update goes as far as the time since this event.
    m_haveLastWork = m_settings.inTime;
    m_lastWork = now;
}

void CameraModel::AcceptedOpen(float targetFov, double now)
{
    const float target[2] = {targetFov, targetFov};
    StartBlend(target, now);
    m_speakerSet = true;
    m_turnMaybeOver = false;
    m_turnMayHaveEnded = false;
}

void CameraModel::AcceptedClose(float default1, float default2, double now)
{
    const float target[2] = {default1, default2};
    StartBlend(target, now);
    m_blend.afterClose = true;
    DropSpeaker();
}

void CameraModel::DropSpeaker()
{
    m_speakerSet = false;
    m_turnMaybeOver = false;
    m_turnMayHaveEnded = false;
}

void CameraModel::OpeningWithoutSpeaker()
{
    if (m_speakerSet) m_turnMaybeOver = true;
}

void CameraModel::GameWroteFov(const float fov[2])
{
    m_fov[0] = fov[0];
    m_fov[1] = fov[1];
    if (!m_blend.running) return;
    m_blend.length -= m_blend.done;
    m_blend.done = 0;
    m_blend.steps = 0;
    m_blend.anchor[0] = fov[0];
    m_blend.anchor[1] = fov[1];
}

// --- Updates ------------------------------------------------------------------------------------

double CameraModel::Counted(double now) const
{
    if (!m_haveLastWork) return 1.0 / kReferenceRate;
    return std::min(std::max(now - m_lastWork, kShortestCounted), kLongestCounted);
}

void CameraModel::PredictBlend(double now, Expected* expected) const
{
    const Blend& blend = m_blend;
    expected->blendRunning = blend.running;
    if (!blend.running) return;
    const double step = m_settings.inTime ? Counted(now) : 1.0;
    const double doneAfter = blend.done + step;
    // Per update the last update is the blend's length exactly; in time the
    // first whose time reaches it, within the rounding of the time left.
    const double loose = blend.looseEnd ? kLooseEndUpdates * step : 0.0;
    if (m_settings.inTime) {
        expected->blendLands = doneAfter > blend.length + kTimeLeftRounding + loose;
        expected->blendMayHaveLanded = !expected->blendLands && doneAfter >= blend.length - kTimeLeftRounding - loose;
    } else {
        expected->blendLands = doneAfter >= blend.length + loose;
        expected->blendMayHaveLanded = !expected->blendLands && doneAfter >= blend.length - loose;
    }
    const double along = std::min(1.0, doneAfter / blend.length);
    const float widest = std::max(std::fabs(blend.anchor[0]), std::max(std::fabs(blend.anchor[1]),
                                  std::max(std::fabs(blend.target[0]), std::fabs(blend.target[1]))));
    const double resolution = static_cast<double>(std::nextafter(widest, 1e30f) - widest);
    expected->fovRounding = kFovLineRounding + (blend.steps + 1) * resolution / 2;
    for (int i = 0; i < 2; ++i) {
        expected->target[i] = blend.target[i];
        expected->fov[i] = blend.anchor[i] + (static_cast<double>(blend.target[i]) - blend.anchor[i]) * along;
    }
}

LookAngles CameraModel::AnglesToward(const TurnStart& turn)
{
    // Headings count from +y toward +x; a pitch is positive where the point lies below.
    const double x = static_cast<double>(turn.point.x) - turn.camera.x;
    const double y = static_cast<double>(turn.point.y) - turn.camera.y;
    const double z = static_cast<double>(turn.point.z) - turn.camera.z;
    LookAngles angles;
    angles.horizontal = std::hypot(x, y);
    angles.goalPitch = std::atan2(-z, angles.horizontal);
    angles.yawLeft = WrapHalfTurn(std::atan2(x, y) - turn.heading);
    angles.pitchLeft = WrapHalfTurn(angles.goalPitch - turn.pitch);
    return angles;
}

double CameraModel::AngleToTurn(const TurnStart& turn)
{
    if (!turn.pointKnown || turn.noPoint) return -1.0;
    const LookAngles angles = AnglesToward(turn);
    const double angle = std::hypot(angles.yawLeft, angles.pitchLeft);
    return std::isfinite(angle) ? angle : -1.0;
}

void CameraModel::PredictTurn(double now, const TurnStart& turn, Expected* expected) const
{
    expected->turns = m_speakerSet;
    if (!m_speakerSet) return;
    expected->turnMayBeOverAlready = m_turnMayHaveEnded;
    // From the blend's last update on, the turn may end (without bLockOn).
    const bool endChecked = (!expected->blendRunning || expected->blendLands) && m_blendEndUnsure == 0;
    const bool endMaybeChecked = endChecked || expected->blendMayHaveLanded || m_blendEndUnsure > 0;
    const bool mayStop = !m_settings.lockOn && endMaybeChecked;
    if (m_turnMaybeOver) {
        expected->turnMayEnd = true;
        return;
    }
    if (turn.noPoint) {
        // No look-at point: the step is nothing, and writes nothing.
        expected->turnWritesNothing = true;
        expected->turnEnds = !m_settings.lockOn && endChecked;
        expected->turnMayEnd = mayStop && !endChecked;
        expected->turnMayEndByRounding = expected->turnMayEnd;
        return;
    }
    const LookAngles angles = AnglesToward(turn);
    const double yaw = angles.yawLeft, pitch = angles.pitchLeft;
    const bool known = turn.pointKnown && !turn.restricted && angles.horizontal >= kShortestHorizontal &&
                       std::fabs(yaw) < kPi - kHalfTurnRounding && std::isfinite(yaw) && std::isfinite(pitch);
    if (!known) {
        expected->turnMayEnd = mayStop;
        return;
    }
    const double k = m_settings.TurnDivisor();
    const double share = m_settings.inTime ? -std::expm1(kReferenceRate * Counted(now) * std::log1p(-1.0 / k)) : 1.0 / k;
    expected->turnKnown = true;
    expected->goalHeading = static_cast<float>(WrapFullTurn(turn.heading + yaw * share));
    expected->goalPitch = static_cast<float>(WrapHalfTurn(turn.pitch + pitch * share));
    // Faced: the step at the 60 Hz pace, the angle still to turn over k.
    const double stepAtSixtyHertz = std::hypot(yaw, pitch) / k;
    if (m_settings.lockOn || !endMaybeChecked) return;
    const bool nearFaced = std::fabs(stepAtSixtyHertz - kFacedStep) <= kFacedStepRounding;
    const bool faced = stepAtSixtyHertz <= kFacedStep;
    expected->turnEnds = endChecked && faced && !nearFaced;
    expected->turnMayEnd = !expected->turnEnds && (faced || nearFaced);
    // A step this close to faced, or a blend that may just have landed, ends
    // the turn on this update or the next: the model follows it either way.
    expected->turnMayEndByRounding = expected->turnMayEnd;
}

Expected CameraModel::Predict(double now, const TurnStart& turn) const
{
    Expected expected;
    PredictBlend(now, &expected);
    PredictTurn(now, turn, &expected);
    return expected;
}

void CameraModel::Advance(double now, const Expected& expected, const float fovAfter[2], TurnSeen turn)
{
    const bool work = m_blend.running || m_speakerSet;
    if (m_blendEndUnsure > 0) --m_blendEndUnsure;
    if (m_blend.running) {
        // Where the blend may have landed, values on the target tell it did,
        // unless the line was that close to the target anyway.
        const bool onTarget = SameBits(fovAfter[0], m_blend.target[0]) && SameBits(fovAfter[1], m_blend.target[1]);
        const bool lineAtTarget = std::fabs(expected.fov[0] - expected.target[0]) <= expected.fovRounding &&
                                  std::fabs(expected.fov[1] - expected.target[1]) <= expected.fovRounding;
        const bool landed = expected.blendLands || (expected.blendMayHaveLanded && onTarget);
        if (landed) {
            if (!expected.blendLands && lineAtTarget) m_blendEndUnsure = kLooseEndUpdates;
            if (m_blend.looseEnd) m_blendEndUnsure = kLooseEndUpdates;
            m_blend.running = false;
        } else {
            m_blend.done += m_settings.inTime ? Counted(now) : 1.0;
        }
        ++m_blend.steps;
    }
    const bool endedBefore = expected.turnMayBeOverAlready && turn == TurnSeen::Nothing;
    const bool stillUnseen = expected.turnMayBeOverAlready && turn == TurnSeen::CannotTell;
    if (expected.turnEnds || endedBefore) m_speakerSet = false;
    else if (expected.turnMayEnd && !expected.turnMayEndByRounding) m_turnMaybeOver = true;
    m_turnMayHaveEnded = m_speakerSet && (expected.turnMayEndByRounding || stillUnseen);
    m_fov[0] = fovAfter[0];
    m_fov[1] = fovAfter[1];
    if (work) {
        m_haveLastWork = m_settings.inTime;
        m_lastWork = now;
    }
}

}  // namespace sim

#include "sim_camera_model.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "readme_settings.h"

// A key of SettingKey that a switch below leaves out is a build failure.
#pragma GCC diagnostic error "-Wswitch"

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFullTurn = 2 * kPi;
// README: the pace the settings describe, 60 updates a second.
constexpr double kReferenceRate = 60.0;
// README: the blend's clock. In time an update counts the time since the
// last one within these; a time left below kTimeLeftNothing counts as none.
constexpr double kShortestCounted = 0.001;
constexpr double kLongestCounted = 1.0 / 15;
constexpr double kTimeLeftNothing = 1e-4;
// A sum of doubles this close to a whole number of updates is that number:
// double rounding of the exact reading, a billion times finer than a float's.
constexpr double kWholeUpdateRounding = 1e-9;
// The step at the 60 Hz pace is the float angle still to turn over k: this
// close to kFacedStep the turn may end on this update or the next.
constexpr double kFacedStepRounding = 2e-6;
// How far off the line a FOV value may lie: a little for the rounding of
// the line's own formula, and per update half a float's resolution at the
// value, since each step is rounded to a float and no later step takes back
// a rounding smaller than that resolution (in a blend of millions of updates
// no step moves the value at all).
constexpr double kFovLineRounding = 1e-3;
// An eased step is worked in double precision from float values and rounded
// to a float: beside that rounding (half the float resolution at the value),
// the double arithmetic of the step (a difference, two smoothsteps, a
// quotient, a product and a difference, each within half a double's epsilon
// of its exact result, and the model's own reading as many again) may leave
// at most this many double epsilons of the widest value, per update.
constexpr double kEasedStepDoubleRoundings = 16.0;
// Within this of half a turn, rounding decides which way is shorter.
constexpr double kHalfTurnRounding = 1e-4;
// README: what a turn step writes. The first-person yaw offset moves only
// while it lies within this of 0 (radians).
constexpr double kYawOffsetRange = 1.56;

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct KeyName {
    SettingKey key;
    const char* name;
};
// The model's name for each key; KeyOf checks it against the table.
constexpr KeyName kKeyNames[kSettingKeyCount] = {
    {SettingKey::LockOn, "bLockOn"},
    {SettingKey::ForceFirstPerson, "bForceFirstPerson"},
    {SettingKey::CameraSpeed, "fCameraSpeed"},
    {SettingKey::Fov1, "f1stFOV"},
    {SettingKey::Fov2, "f2ndFOV"},
    {SettingKey::Fov3, "f3rdFOV"},
    {SettingKey::Fov4, "f4thFOV"},
    {SettingKey::Fov5, "f5thFOV"},
    {SettingKey::Fov6, "f6thFOV"},
    {SettingKey::LegacyHook, "bLegacyHook"},
    {SettingKey::FrameRateIndependent, "bFrameRateIndependent"},
    {SettingKey::EasedMotion, "bEasedMotion"},
};

// The row of the README's settings table for `key`; null when there is none.
const readme_settings::Setting* Row(const std::string& key)
{
    for (const readme_settings::Setting& setting : readme_settings::kSettings) {
        if (key == setting.key) return &setting;
    }
    return nullptr;
}

double WrapHalfTurn(double angle) { return std::remainder(angle, kFullTurn); }

double WrapFullTurn(double angle)
{
    const double wrapped = std::fmod(angle, kFullTurn);
    return wrapped < 0 ? wrapped + kFullTurn : wrapped;
}

// An angle difference the short way round, and the other way where
// rounding decides which is shorter.
struct Left {
    double value;
    double other;
    bool either;
};
Left ShortWay(double angle)
{
    const double value = WrapHalfTurn(angle);
    const bool either = std::fabs(std::fabs(value) - kPi) <= kHalfTurnRounding;
    return Left{value, value > 0 ? value - kFullTurn : value + kFullTurn, either};
}

Angle AngleOf(double value, double other, bool either)
{
    return Angle{static_cast<float>(value), static_cast<float>(other), either};
}

// README: the blend's clock. The updates that a time left takes at 60 a
// second, rounded up, at least one: in the plugin's float type, and exactly.
std::int64_t UpdatesOf(float seconds)
{
    const float updates = std::ceil(seconds * 60.0f);
    return updates < 2147483648.0f ? std::max<std::int64_t>(1, static_cast<std::int64_t>(updates)) : INT_MAX;
}
std::int64_t UpdatesOf(double seconds)
{
    double updates = seconds * kReferenceRate;
    if (std::fabs(updates - std::round(updates)) <= kWholeUpdateRounding) updates = std::round(updates);
    updates = std::ceil(updates);
    return updates < 2147483648.0 ? std::max<std::int64_t>(1, static_cast<std::int64_t>(updates)) : INT_MAX;
}

}  // namespace

// --- Settings -----------------------------------------------------------------------------------

bool InSettingsTable(const std::string& name) { return Row(name) != nullptr; }

bool KeyOf(const std::string& name, SettingKey* key)
{
    if (Row(name) == nullptr) return false;
    for (const KeyName& known : kKeyNames) {
        if (name == known.name) {
            *key = known.key;
            return true;
        }
    }
    return false;
}

const char* NameOf(SettingKey key)
{
    for (const KeyName& known : kKeyNames) {
        if (known.key == key) return known.name;
    }
    return "";
}

bool ChangesFromConsole(SettingKey key)
{
    const readme_settings::Setting* row = Row(NameOf(key));
    return row != nullptr && row->console;
}

const char* FovKeyOf(int band)
{
    static constexpr SettingKey kFovKeys[kFovBandCount] = {SettingKey::Fov1, SettingKey::Fov2, SettingKey::Fov3,
                                                           SettingKey::Fov4, SettingKey::Fov5, SettingKey::Fov6};
    return band >= 0 && band < kFovBandCount ? NameOf(kFovKeys[band]) : "";
}

CameraSettings CameraSettings::Defaults()
{
    CameraSettings settings;
    for (const readme_settings::Setting& setting : readme_settings::kSettings) {
        SettingKey key;
        if (!KeyOf(setting.key, &key)) continue;  // the test of every key fails on it
        const bool console = ChangesFromConsole(key);
        // A start-up key takes its default as the file's value here.
        if (!console) settings.legacyHook = setting.defaultValue != 0;
        else settings.Apply(setting.key, setting.defaultValue);
    }
    return settings;
}

CameraSettings::Applied CameraSettings::Apply(const std::string& name, std::int32_t value)
{
    const readme_settings::Setting* row = Row(name);
    if (row == nullptr) return Applied::NotInTable;
    SettingKey key;
    if (!KeyOf(name, &key)) return Applied::Unhandled;
    if (!row->console) return Applied::StartupOnly;
    float number = static_cast<float>(value);
    if (row->hasFloor) number = std::max(number, static_cast<float>(row->floor));
    switch (key) {
    case SettingKey::LockOn: lockOn = value != 0; break;
    case SettingKey::ForceFirstPerson: forceFirstPerson = value != 0; break;
    case SettingKey::FrameRateIndependent: inTime = value != 0; break;
    case SettingKey::EasedMotion: eased = value != 0; break;
    case SettingKey::CameraSpeed: speed = number; break;
    case SettingKey::Fov1: fov[kFirstBand] = number; break;
    case SettingKey::Fov2: fov[kSecondBand] = number; break;
    case SettingKey::Fov3: fov[kThirdBand] = number; break;
    case SettingKey::Fov4: fov[kFourthBand] = number; break;
    case SettingKey::Fov5: fov[kFifthBand] = number; break;
    case SettingKey::Fov6: fov[kSixthBand] = number; break;
    case SettingKey::LegacyHook: return Applied::StartupOnly;
    }
    return Applied::Changed;
}

int CameraSettings::BlendUpdates() const
{
    // 700 blends over 42 updates: speed * 60 / 1000, a fraction cut off, at least one.
    const float updates = speed * 60.0f / 1000.0f;
    return updates >= 1.0f ? static_cast<int>(updates) : 1;
}

double CameraSettings::TurnDivisor() const { return static_cast<double>(speed) * 60.0 / 2000.0; }

float CameraSettings::BandFov(int band) const { return WithinCameraRange(fov[band]); }

double Smoothstep(double q)
{
    const double x = std::min(std::max(q, 0.0), 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// README: F(x) = 15 (x/15)³ (1 − x/30) up to 15 frames, 7.5 + (x − 15) beyond.
double RampFrames(double x)
{
    if (x > kTurnRampFrames) return kTurnRampFrames / 2 + (x - kTurnRampFrames);
    const double r = x / kTurnRampFrames;
    return kTurnRampFrames * r * r * r * (1.0 - x / (2 * kTurnRampFrames));
}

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

int ConversationBand(bool firstPerson, float distance) { return firstPerson ? BandOf(distance) : kSixthBand; }

bool DialogueEventCounts(const GameAtEvent& game) { return game.firstOrThirdPerson && !game.skipTestsHold; }

PointSource PointSourceOf(const SpeakerFacts& speaker)
{
    if (!speaker.modelLoaded || speaker.rootAnswersLeft == 0) return PointSource::None;
    // The node its race names, where the race has its data, the model is
    // there for the second question and the node is in it; else three
    // quarters of the way up its bounding box.
    if (speaker.raceWithData && speaker.hasRaceNode && speaker.rootAnswersLeft != 1) return PointSource::RaceNode;
    return PointSource::BoundingBox;
}

bool LookAtPoint(const SpeakerFacts& speaker, Vec3* point)
{
    switch (PointSourceOf(speaker)) {
    case PointSource::None: return false;
    case PointSource::RaceNode: *point = speaker.node; break;
    case PointSource::BoundingBox:
        *point = speaker.position;
        point->z += static_cast<float>(0.75 * static_cast<double>(speaker.boxTop - speaker.boxBottom));
        break;
    }
    return true;
}

std::uint8_t LookFlagStored(const CameraSettings& settings, std::uint8_t value) { return settings.lockOn ? 0 : value; }

float WithinCameraRange(float fov)
{
    if (!std::isfinite(fov)) return fov;
    return std::min(std::max(fov, readme_settings::kLowestFov), readme_settings::kHighestFov);
}

// --- Events -------------------------------------------------------------------------------------

void CameraModel::Begin(const float fov[2])
{
    m_fov[0] = fov[0];
    m_fov[1] = fov[1];
    m_blend = Blend{};
    m_speakerSet = false;
    m_turnHeld = false;
    m_turnMayHaveEnded = false;
    m_blendEndUnsure = 0;
    m_haveLastWork = false;
    m_rampClock = 0;
}

CameraSettings::Applied CameraModel::Console(const std::string& key, std::int32_t value) { return ApplySetting(key, value); }

// A setting changed while the game runs, from the console or the file.
CameraSettings::Applied CameraModel::ApplySetting(const std::string& key, std::int32_t value)
{
    const CameraSettings before = m_settings;
    const CameraSettings::Applied applied = m_settings.Apply(key, value);
    // README: the blend's clock: the blend goes on from where the camera is
    // over what is left of it, counted the other way; the eased curves:
    // switching the curve goes on from where the camera is, along the curve
    // the setting now names (an eased one from the share still to run).
    const bool newCurve = m_settings.inTime != before.inTime || m_settings.eased != before.eased;
    if (newCurve && m_blend.running) NewLines();
    return applied;
}

bool StatesANumber(const std::string& text)
{
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return false;
    if (text[at] == '-' || text[at] == '+') ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

std::int32_t NumberOfText(const std::string& text)
{
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+') ++at;
    long long number = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        number = std::min(number * 10 + (text[at] - '0'), 1LL << 32);
    }
    return static_cast<std::int32_t>(std::clamp(negative ? -number : number, static_cast<long long>(INT_MIN),
                                                static_cast<long long>(INT_MAX)));
}

void CameraModel::IniReadAtStart(const IniTexts& file)
{
    m_iniKnown = file;
    m_iniChanged = false;
}

// README: edits of Calveth.ini: a console change that is saved makes its
// text the key's text last written; the written file is the version last
// written only where the file was the one last read or written before, so
// an edit not taken up yet stays one.
void CameraModel::ConsoleSaved(SettingKey key, const IniText& text) { m_iniKnown.of[static_cast<int>(key)] = text; }

// README: edits of Calveth.ini. Nothing is read while the file is the
// version last read or written; a file that holds none of the keys changes
// nothing; else each key whose text differs from the one last read or
// written is taken up, in the table's order: a missing key keeps its value
// and text, bLegacyHook waits for the next start, a text that states no
// number is refused, any other sets the value as at start-up. Every text
// taken up counts as read.
IniTakeUp CameraModel::EditsOfCalvethIni(const IniTexts& file)
{
    IniTakeUp takeUp;
    if (!m_iniChanged) return takeUp;
    m_iniChanged = false;
    takeUp.read = true;
    takeUp.holdsNoKey = true;
    for (const IniText& text : file.of) takeUp.holdsNoKey = takeUp.holdsNoKey && !text.present;
    if (takeUp.holdsNoKey) return takeUp;
    for (const readme_settings::Setting& row : readme_settings::kSettings) {
        SettingKey key;
        if (!KeyOf(row.key, &key)) continue;
        const IniText& text = file.of[static_cast<int>(key)];
        IniText& known = m_iniKnown.of[static_cast<int>(key)];
        const unsigned bit = 1u << static_cast<int>(key);
        if (!text.present) {
            if (known.present) takeUp.vanished |= bit;
            continue;
        }
        if (known.present && known.text == text.text) continue;
        known = text;
        if (!row.console) takeUp.atNextStart |= bit;
        else if (!StatesANumber(text.text)) takeUp.refused |= bit;
        else {
            ApplySetting(row.key, NumberOfText(text.text));
            takeUp.applied |= bit;
        }
    }
    return takeUp;
}

template <typename T>
void CameraModel::NewLine(Clock<T>& clock) const
{
    clock.lineLength = m_settings.inTime ? static_cast<double>(clock.secondsLeft) : static_cast<double>(clock.updatesLeft);
    clock.lineDone = 0;
    clock.lineShare = ShareLeft(clock.secondsLeft, clock.updatesLeft);
}

void CameraModel::NewLines()
{
    NewLine(m_blend.exact);
    NewLine(m_blend.rounded);
    m_blend.anchor[0] = m_fov[0];
    m_blend.anchor[1] = m_fov[1];
    m_blend.steps = 0;
}

void CameraModel::StartBlend(const float target[2], double now)
{
    m_blend = Blend{};
    m_blendEndUnsure = 0;
    m_blend.running = true;
    const int updates = m_settings.BlendUpdates();
    m_blend.length = updates;
    m_blend.exact.updatesLeft = updates;
    m_blend.exact.secondsLeft = updates / kReferenceRate;
    m_blend.rounded.updatesLeft = updates;
    m_blend.rounded.secondsLeft = static_cast<float>(updates) / 60.0f;
    for (int i = 0; i < 2; ++i) m_blend.target[i] = WithinCameraRange(target[i]);
    NewLines();
    // In time the first update goes as far as the time since this event.
    m_haveLastWork = m_settings.inTime;
    m_lastWork = now;
}

void CameraModel::AcceptedOpen(float targetFov, double now)
{
    const float target[2] = {targetFov, targetFov};
    StartBlend(target, now);
    m_speakerSet = true;
    m_turnHeld = false;
    m_turnMayHaveEnded = false;
    // README: the turn's ramp: its clock counts from the opening that started the conversation.
    m_rampClock = 0;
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
    m_turnHeld = false;
    m_turnMayHaveEnded = false;
}

// README: an opening that finds no one to talk to leaves the blend running
// and the turn toward the last speaker riding along on it; with no blend
// running, that turn stands still until the next close or opening.
void CameraModel::OpeningWithoutSpeaker()
{
    if (m_speakerSet && !m_blend.running) m_turnHeld = true;
}

void CameraModel::GameWroteFov(const float fov[2])
{
    m_fov[0] = fov[0];
    m_fov[1] = fov[1];
    if (m_blend.running) NewLines();
}

// --- Updates ------------------------------------------------------------------------------------

double CameraModel::Counted(double now) const
{
    if (!m_haveLastWork) return 1.0 / kReferenceRate;
    double seconds = now - m_lastWork;
    if (m_ticksPerSecond > 0) {
        const double rate = static_cast<double>(m_ticksPerSecond);
        const auto ticks = [rate](double at) { return std::llround(at * rate); };
        seconds = static_cast<double>(ticks(now) - ticks(m_lastWork)) / rate;
    }
    return std::min(std::max(seconds, kShortestCounted), kLongestCounted);
}

// README: the eased curves: q, the share of the blend still to run, per
// update (updates left) / N, in time (time left) / (N/60 s) with N/60 in the
// clock's type T (the float clock's in single precision); at most 1.
template <typename T>
double CameraModel::ShareLeft(T secondsLeft, std::int64_t updatesLeft) const
{
    const double length = static_cast<double>(m_blend.length);
    if (!m_settings.inTime) return std::min(1.0, static_cast<double>(updatesLeft) / length);
    const T seconds = static_cast<T>(m_blend.length) / static_cast<T>(60);
    return std::min(1.0, static_cast<double>(secondsLeft) / static_cast<double>(seconds));
}

namespace {

// How far along the way from an eased line's start to the target the values
// are at share q1, where the line started at share q0: the way still to go
// is the part S(q1) / S(q0) of the way at the start.
double EasedAlong(double q0, double q1)
{
    const double start = Smoothstep(q0);
    return start > 0 ? 1.0 - Smoothstep(q1) / start : 1.0;
}

}  // namespace

// README: the blend's clock. Per update the last update is the one with one
// update left; in time the first whose counted time reaches the time left
// less kTimeLeftNothing.
template <typename T>
CameraModel::Step CameraModel::StepOf(const Clock<T>& clock, double now) const
{
    if (!m_settings.inTime) {
        const double along = m_settings.eased ? EasedAlong(clock.lineShare, ShareLeft(T(0), clock.updatesLeft - 1))
                                              : (clock.lineDone + 1.0) / clock.lineLength;
        return Step{clock.updatesLeft <= 1, along};
    }
    const T counted = static_cast<T>(Counted(now));
    const double along = m_settings.eased ? EasedAlong(clock.lineShare, ShareLeft(static_cast<T>(clock.secondsLeft - counted), 0))
                                          : (clock.lineDone + static_cast<double>(counted)) / clock.lineLength;
    return Step{!(counted < clock.secondsLeft - static_cast<T>(kTimeLeftNothing)), along};
}

template <typename T>
void CameraModel::Count(Clock<T>& clock, double now) const
{
    if (!m_settings.inTime) {
        clock.updatesLeft = std::max<std::int64_t>(0, clock.updatesLeft - 1);
        clock.secondsLeft = static_cast<T>(clock.updatesLeft) / static_cast<T>(60);
        clock.lineDone += 1.0;
        return;
    }
    const T counted = static_cast<T>(Counted(now));
    clock.secondsLeft -= counted;
    clock.updatesLeft = UpdatesOf(clock.secondsLeft);
    clock.lineDone += static_cast<double>(counted);
}

// How far off its curve float rounding may leave a FOV value `steps` updates
// after the curve started at `anchor`, heading for `target`. Each step rounds
// the value to a float: at most half the float resolution of the widest value
// the value passes, the larger of the two ends (each value on its own: a
// target that is no number never moves it, and must not widen or narrow the
// other value's bound).
double CameraModel::FovRounding(float anchor, float target, int steps) const
{
    if (!std::isfinite(anchor) || !std::isfinite(target)) return 0.0;  // the value is kept: bit for bit
    const float widest = std::max(std::fabs(anchor), std::fabs(target));
    const double resolution = static_cast<double>(std::nextafter(widest, 1e30f) - widest);
    if (!m_settings.eased) return kFovLineRounding + (steps + 1) * resolution / 2;
    // Each eased step keeps S(q1) / S(q0) <= 1 of the way still to go, so a
    // rounding of an earlier step shrinks in each later one and the roundings
    // of all steps since the curve's start add up at most.
    const double perStep = resolution / 2 + kEasedStepDoubleRoundings * DBL_EPSILON * static_cast<double>(widest);
    return (steps + 1) * perStep;
}

void CameraModel::PredictBlend(double now, Expected* expected) const
{
    const Blend& blend = m_blend;
    expected->blendRunning = blend.running;
    if (!blend.running) return;
    const Step exact = StepOf(blend.exact, now);
    const Step rounded = StepOf(blend.rounded, now);
    expected->blendLands = exact.lands && rounded.lands;
    expected->blendMayLand = exact.lands != rounded.lands;
    expected->eased = m_settings.eased;
    for (int i = 0; i < 2; ++i) expected->fovRounding[i] = FovRounding(blend.anchor[i], blend.target[i], blend.steps);
    for (int i = 0; i < 2; ++i) {
        // README: FOV values Calveth writes: toward a target that is no
        // number the camera keeps its value.
        if (!std::isfinite(blend.target[i])) {
            expected->target[i] = m_fov[i];
            expected->fov[i] = expected->fovOther[i] = m_fov[i];
            continue;
        }
        expected->target[i] = blend.target[i];
        const double way = static_cast<double>(blend.target[i]) - blend.anchor[i];
        expected->fov[i] = blend.anchor[i] + way * std::min(1.0, exact.along);
        expected->fovOther[i] = blend.anchor[i] + way * std::min(1.0, rounded.along);
    }
}

double CameraModel::AngleToTurn(const TurnStart& turn)
{
    if (turn.noPoint) return -1.0;
    const float x = turn.point.x - turn.camera.x, y = turn.point.y - turn.camera.y, z = turn.point.z - turn.camera.z;
    const double horizontal = std::hypot(static_cast<double>(x), static_cast<double>(y));
    const double yaw = WrapHalfTurn(std::atan2(static_cast<double>(x), static_cast<double>(y)) - turn.heading);
    const double pitch = WrapHalfTurn(std::atan2(-static_cast<double>(z), horizontal) - turn.pitch);
    const double angle = std::hypot(yaw, pitch);
    return std::isfinite(angle) ? angle : -1.0;
}

double CameraModel::GoalPitch(const TurnStart& turn)
{
    const float x = turn.point.x - turn.camera.x, y = turn.point.y - turn.camera.y, z = turn.point.z - turn.camera.z;
    return std::atan2(-static_cast<double>(z), std::hypot(static_cast<double>(x), static_cast<double>(y)));
}

// README: what a turn step writes, the turn's pace and the turn's end.
void CameraModel::PredictTurn(double now, const TurnStart& turn, Expected* expected) const
{
    expected->turns = m_speakerSet && !m_turnHeld;
    if (!expected->turns) return;
    expected->turnMayBeOverAlready = m_turnMayHaveEnded;
    // From the blend's last update on, the turn may end (without bLockOn).
    const bool endChecked = (!expected->blendRunning || expected->blendLands) && m_blendEndUnsure == 0;
    const bool endMaybeChecked = endChecked || expected->blendMayLand || m_blendEndUnsure > 0;

    TurnWrite& write = expected->turn;
    write.view = turn.view;
    write.restricted = turn.restricted;
    // The look vector as the game's float positions give it.
    const float x = turn.point.x - turn.camera.x, y = turn.point.y - turn.camera.y, z = turn.point.z - turn.camera.z;
    const bool offsetsCount = turn.restricted && turn.view != View::Other;
    const float offsets[] = {turn.referenceHeading,
                             turn.view == View::FirstPerson ? turn.firstPersonYawOffset : turn.thirdPersonYawOffset,
                             turn.view == View::FirstPerson ? 0.0f : turn.thirdPersonPitchOffset};
    bool finite = !turn.noPoint;
    for (float value : {x, y, z, turn.heading, turn.pitch}) finite = finite && std::isfinite(value);
    if (offsetsCount) {
        for (float value : offsets) finite = finite && std::isfinite(value);
    }
    double stepAtSixtyHertz = 0.0;  // a step that finds no point is nothing
    if (finite) {
        write.writes = true;
        const double k = m_settings.TurnDivisor();
        const double share = TurnShare(now);
        const double horizontal = std::hypot(static_cast<double>(x), static_cast<double>(y));
        const double yawGoal = std::atan2(static_cast<double>(x), static_cast<double>(y));
        const Left yaw = ShortWay(yawGoal - turn.heading);
        const Left pitch = ShortWay(std::atan2(-static_cast<double>(z), horizontal) - turn.pitch);
        write.heading = AngleOf(WrapFullTurn(turn.heading + yaw.value * share),
                                WrapFullTurn(turn.heading + yaw.other * share), yaw.either);
        write.pitch = AngleOf(WrapHalfTurn(turn.pitch + pitch.value * share),
                              WrapHalfTurn(turn.pitch + pitch.other * share), pitch.either);
        write.rate = m_settings.speed;
        double turned[2] = {yaw.value, pitch.value};
        if (offsetsCount) {
            const Left yawOffset = ShortWay(yawGoal - turn.referenceHeading);
            write.yawOffset = AngleOf(offsets[1] + yawOffset.value * share, offsets[1] + yawOffset.other * share,
                                      yawOffset.either);
            turned[0] = yawOffset.value;
            if (turn.view == View::FirstPerson) {
                write.yawOffsetMoves = std::fabs(static_cast<double>(offsets[1])) < kYawOffsetRange;
                if (!write.yawOffsetMoves) turned[0] = 0.0;
            } else {
                const Left pitchOffset = ShortWay(std::atan2(static_cast<double>(z), horizontal) - offsets[2]);
                write.pitchOffset = AngleOf(offsets[2] + pitchOffset.value * share,
                                            offsets[2] + pitchOffset.other * share, pitchOffset.either);
                turned[1] = pitchOffset.value;
            }
        }
        // Faced: the step at the 60 Hz pace, the angle still to turn over k.
        stepAtSixtyHertz = std::hypot(turned[0], turned[1]) / k;
    }
    if (m_settings.lockOn || !endMaybeChecked) return;
    const bool nearFaced = std::fabs(stepAtSixtyHertz - kFacedStep) <= kFacedStepRounding;
    const bool faced = stepAtSixtyHertz <= kFacedStep;
    expected->turnEnds = endChecked && faced && !nearFaced;
    expected->turnMayEnd = !expected->turnEnds && (faced || nearFaced);
}

// README: what a turn step writes. Its table, view by view: first, where
// the step finds its point, the turn record's flag 1; then, not restricted,
// in first person the turn record (start the player's angles, goal the
// step's, rate fCameraSpeed, flag 0), in third person the offsets 0 and the
// player's angles, in any other view the player's angles; restricted, in
// first person the player's pitch and the yaw offset while within its range,
// in third person the two offsets, in any other view the player's angles.
TurnStepWrites WhatATurnStepWrites(const TurnWrite& write, bool writes, const TurnFields& before)
{
    const auto same = [](float value) { return Angle{value, value, false}; };
    TurnStepWrites after{{
        {"heading", &TurnFields::heading, false, same(before.heading), Kept::AsWritten},
        {"pitch", &TurnFields::pitch, false, same(before.pitch), Kept::AsWritten},
        {"turn record's start heading", &TurnFields::startHeading, false, same(before.startHeading), Kept::AsWritten},
        {"turn record's start pitch", &TurnFields::startPitch, false, same(before.startPitch), Kept::AsWritten},
        {"turn record's goal heading", &TurnFields::goalHeading, false, same(before.goalHeading), Kept::AsWritten},
        {"turn record's goal pitch", &TurnFields::goalPitch, false, same(before.goalPitch), Kept::AsWritten},
        {"turn record's rate", &TurnFields::rate, false, same(before.rate), Kept::AsWritten},
        {"first-person yaw offset", &TurnFields::firstPersonYawOffset, false, same(before.firstPersonYawOffset), Kept::AsWritten},
        {"third-person yaw offset", &TurnFields::thirdPersonYawOffset, false, same(before.thirdPersonYawOffset), Kept::AsWritten},
        {"third-person pitch offset", &TurnFields::thirdPersonPitchOffset, false, same(before.thirdPersonPitchOffset), Kept::AsWritten},
    }, before.flag};
    if (!writes) return after;
    FieldWrite* const field = after.fields;
    enum { kHeading, kPitch, kStartHeading, kStartPitch, kGoalHeading, kGoalPitch, kRate, kFirstYaw, kThirdYaw, kThirdPitch };
    const auto angle = [&field](int which, const Angle& to, Kept kept) {
        field[which].angle = true;
        field[which].to = to;
        field[which].kept = kept;
    };
    const auto copy = [&field, &same](int which, float value) { field[which].to = same(value); };
    after.flag = 1;  // every step that finds its point marks the record
    if (write.restricted && write.view == View::FirstPerson) {
        angle(kPitch, write.pitch, Kept::AsPitch);
        if (write.yawOffsetMoves) angle(kFirstYaw, write.yawOffset, Kept::AsWritten);
    } else if (write.restricted && write.view == View::ThirdPerson) {
        angle(kThirdYaw, write.yawOffset, Kept::AsWritten);
        angle(kThirdPitch, write.pitchOffset, Kept::AsWritten);
    } else if (write.view == View::FirstPerson) {
        copy(kStartHeading, before.heading);
        copy(kStartPitch, before.pitch);
        angle(kGoalHeading, write.heading, Kept::AsWritten);
        angle(kGoalPitch, write.pitch, Kept::AsWritten);
        copy(kRate, write.rate);
        after.flag = 0;  // a turn waiting for the game
    } else {
        if (write.view == View::ThirdPerson) {
            copy(kThirdYaw, 0.0f);
            copy(kThirdPitch, 0.0f);
        }
        angle(kHeading, write.heading, Kept::AsHeading);
        angle(kPitch, write.pitch, Kept::AsPitch);
    }
    return after;
}

// README: the turn's pace: the 60 Hz frames an update counts, 1 per update
// or 60 times its counted seconds (a float) in time.
double CameraModel::FramesOf(double now) const
{
    return m_settings.inTime ? kReferenceRate * static_cast<double>(static_cast<float>(Counted(now))) : 1.0;
}

// README: the turn's pace and the turn's ramp: the share of the angle still
// to turn a step covers; on the ramp with bEasedMotion, the share of the
// frames the ramp gives it.
double CameraModel::TurnShare(double now) const
{
    const double k = m_settings.TurnDivisor();
    const double logLeftPerFrame = std::log1p(-1.0 / k);
    if (m_settings.eased && m_rampClock < kTurnRampFrames) {
        const double frames = RampFrames(m_rampClock + FramesOf(now)) - RampFrames(m_rampClock);
        return -std::expm1(frames * logLeftPerFrame);
    }
    return m_settings.inTime ? -std::expm1(FramesOf(now) * logLeftPerFrame) : 1.0 / k;
}

Expected CameraModel::Predict(double now, const TurnStart& turn) const
{
    Expected expected;
    PredictBlend(now, &expected);
    PredictTurn(now, turn, &expected);
    return expected;
}

void CameraModel::Advance(double now, const Expected& expected, const float fovAfter[2], TurnSeen seen,
                          bool turnCouldShow)
{
    // Rounding let the turn end on the update before: nothing written where
    // the step would have shown tells it did.
    const bool endedBefore = expected.turnMayBeOverAlready && seen == TurnSeen::Nothing && turnCouldShow;
    const bool stillUnseen = expected.turnMayBeOverAlready && seen == TurnSeen::Nothing && !turnCouldShow;
    if (endedBefore) m_speakerSet = false;
    // README: the turn's ramp: an update that takes a turn step adds its
    // frames to the ramp's clock, whether bEasedMotion is on or off.
    if (expected.turns && m_speakerSet) m_rampClock = std::min(kTurnRampFrames, m_rampClock + FramesOf(now));
    const bool work = m_blend.running || m_speakerSet;
    if (m_blendEndUnsure > 0) --m_blendEndUnsure;
    if (m_blend.running) {
        bool landed = expected.blendLands;
        if (expected.blendMayLand) {
            ++m_roundingDecided.blendEnds;
            // Values on the target tell it landed, unless the line was that
            // close to the target anyway: then the turn's end check may
            // begin on this update or the next.
            landed = SameBits(fovAfter[0], expected.target[0]) && SameBits(fovAfter[1], expected.target[1]);
            const bool lineAtTarget = std::fabs(expected.fov[0] - expected.target[0]) <= expected.fovRounding[0] &&
                                      std::fabs(expected.fov[1] - expected.target[1]) <= expected.fovRounding[1];
            if (landed && lineAtTarget) m_blendEndUnsure = 1;
        }
        if (landed) {
            m_blend.running = false;
        } else {
            Count(m_blend.exact, now);
            Count(m_blend.rounded, now);
            if (expected.blendMayLand) {
                // The reading that had it land was wrong: it goes on as the other.
                Blend& blend = m_blend;
                if (blend.exact.updatesLeft < blend.rounded.updatesLeft) blend.exact.updatesLeft = blend.rounded.updatesLeft;
                if (blend.rounded.updatesLeft < blend.exact.updatesLeft) blend.rounded.updatesLeft = blend.exact.updatesLeft;
            }
        }
        ++m_blend.steps;
    }
    if (expected.turnEnds) m_speakerSet = false;
    if (expected.turnMayEnd) ++m_roundingDecided.turnEnds;
    const TurnWrite& write = expected.turn;
    if (expected.turns && (write.heading.either || write.pitch.either || write.yawOffset.either || write.pitchOffset.either)) {
        ++m_roundingDecided.halfTurns;
    }
    m_turnMayHaveEnded = m_speakerSet && (expected.turnMayEnd || stillUnseen);
    m_fov[0] = fovAfter[0];
    m_fov[1] = fovAfter[1];
    if (work) {
        m_haveLastWork = m_settings.inTime;
        m_lastWork = now;
    }
}

}  // namespace sim

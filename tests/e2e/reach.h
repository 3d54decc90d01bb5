// Reach, counted: the situations of the dialogue camera an update of a random
// episode can be in, as cells of a table (the phase of the conversation, the
// view the turn takes its path in, the pace, the curve), with how many
// updates each saw. The episode tests print the table and fail where a cell
// that can be reached never was; the cells that cannot be reached are listed
// here with the reason. A second table crosses each state the README's
// "Exactly what happens" names with the view, the pace and the curve.
#pragma once

#include <cstdio>
#include <string>

namespace episode {
namespace player {

// README: the blend's clock, the turn's ramp: where in a conversation an
// update with work is. The ramp counts before the opening blend (its first
// 15 frames lie within most blends).
enum class Phase { OpeningBlend, Ramp, AfterRamp, ClosingBlend, Count };
// README: what a turn step writes: its three paths and two views.
enum class CellView { First, Third, RestrictedFirst, RestrictedThird, Other, Count };
// README: the turn's pace: per update, or in time at several rates (the
// interval before the update: under 1/100 s, up to 1/40 s, longer).
enum class Pace { PerUpdate, InTimeFast, InTimeNearSixty, InTimeSlow, Count };
enum class Curve { Straight, Eased, Count };

constexpr int kPhases = static_cast<int>(Phase::Count);
constexpr int kViews = static_cast<int>(CellView::Count);
constexpr int kPaces = static_cast<int>(Pace::Count);
constexpr int kCurves = static_cast<int>(Curve::Count);

inline const char* NameOf(Phase phase)
{
    static const char* const kNames[] = {"opening blend", "ramp", "after the ramp", "closing blend"};
    return kNames[static_cast<int>(phase)];
}
inline const char* NameOf(CellView view)
{
    static const char* const kNames[] = {"first", "third", "restricted first", "restricted third", "other"};
    return kNames[static_cast<int>(view)];
}
inline const char* NameOf(Pace pace)
{
    static const char* const kNames[] = {"per update", "in time >100 Hz", "in time 40-100 Hz", "in time <40 Hz"};
    return kNames[static_cast<int>(pace)];
}
inline const char* NameOf(Curve curve) { return curve == Curve::Eased ? "eased" : "straight"; }

struct ReachCell {
    bool counted = false;  // an update without work is in no cell
    Phase phase = Phase::OpeningBlend;
    CellView view = CellView::Other;
    Pace pace = Pace::PerUpdate;
    Curve curve = Curve::Straight;
};

struct ReachCounts {
    long long count[kPhases][kViews][kPaces][kCurves] = {};
    long long& Of(const ReachCell& cell)
    {
        return count[static_cast<int>(cell.phase)][static_cast<int>(cell.view)][static_cast<int>(cell.pace)]
                    [static_cast<int>(cell.curve)];
    }
    long long At(int phase, int view, int pace, int curve) const { return count[phase][view][pace][curve]; }
};

// Why a cell cannot be reached, or null where it can. At sixty hertz every
// update comes 1/60 s after the one before: the other rates of time cannot be
// had there.
inline const char* UnreachableBecause(Phase, CellView, Pace pace, Curve, bool sixtyHertz)
{
    if (sixtyHertz && (pace == Pace::InTimeFast || pace == Pace::InTimeSlow)) {
        return "at sixty hertz every update is 1/60 s after the one before";
    }
    return nullptr;
}

// Prints a table's head: its two row columns, then one column per pace and curve.
inline void PrintHead(const char* title, int width, const char* rows, const char* views)
{
    std::printf("%s\n%-*s %-16s", title, width, rows, views);
    for (int pace = 0; pace < kPaces; ++pace) {
        for (int curve = 0; curve < kCurves; ++curve) {
            std::printf(" %9.9s/%-3.3s", NameOf(static_cast<Pace>(pace)), NameOf(static_cast<Curve>(curve)));
        }
    }
    std::printf("\n");
}

// Prints a table's line: the count of each pace and curve, '-' where
// `reason` says the cell cannot be reached; adds the cells that can be and
// were not to `missing`.
template <typename Count, typename Reason>
void PrintLine(const char* row, int width, CellView view, Count count, Reason reason, std::string* missing)
{
    std::printf("%-*s %-16s", width, row, NameOf(view));
    for (int pace = 0; pace < kPaces; ++pace) {
        for (int curve = 0; curve < kCurves; ++curve) {
            if (reason(static_cast<Pace>(pace), static_cast<Curve>(curve)) != nullptr) {
                std::printf(" %13s", "-");
                continue;
            }
            const long long n = count(pace, curve);
            std::printf(" %13lld", n);
            if (n == 0) {
                *missing += std::string(missing->empty() ? "" : "; ") + row + ", " + NameOf(view) + ", " +
                            NameOf(static_cast<Pace>(pace)) + ", " + NameOf(static_cast<Curve>(curve));
            }
        }
    }
    std::printf("\n");
}

// Prints the table (one line per phase and view, the counts by pace and
// curve) and returns the cells that can be reached and were not, as text.
inline std::string PrintReach(const ReachCounts& reach, bool sixtyHertz)
{
    std::string missing;
    PrintHead("reach (updates per cell; '-' cannot be reached):", 16, "phase", "view");
    for (int phase = 0; phase < kPhases; ++phase) {
        for (int view = 0; view < kViews; ++view) {
            const auto p = static_cast<Phase>(phase);
            const auto v = static_cast<CellView>(view);
            PrintLine(
                NameOf(p), 16, v, [&](int pace, int curve) { return reach.At(phase, view, pace, curve); },
                [&](Pace pace, Curve curve) { return UnreachableBecause(p, v, pace, curve, sixtyHertz); }, &missing);
        }
    }
    return missing;
}

// --- The states the README names, crossed with view, pace and curve ---------------------------

// README "Exactly what happens": each state it names, one row. An event
// (an opening, a close, a console change, a menu, a write of the game's)
// counts in the view the game is in at the event and at the pace and curve
// of the update after it; a state an update is in counts in that update's cell.
enum class Named {
    OpeningFindsNoOneWhileTurning,  // counted, mid-conversation, a turn running
    TurnStandsStill,                // an update of a turn held after such an opening, no blend
    PointLostAndFoundOnTheRamp,     // a step finds no point, a later one on the ramp finds it again
    YawOffsetPastItsRange,          // a restricted first-person turn step with the yaw offset past +-1.56
    EndTestEndsTheTurn,             // bLockOn=0: a step at most 0.0005 at the 60 Hz pace ends the turn
    EndTestOnTheRamp,               // bLockOn=0: the end test applied to a step on the turn's ramp
    EndedAfterLockOnSwitchedOff,    // the end test ends a turn during which bLockOn went 1 -> 0
    LockOnSwitchedOnAfterTheEnd,    // bLockOn 0 -> 1 in a conversation whose turn has ended: no new turn
    GameWritesFovDuringBlend,
    FovTakenWithinRange,            // a FOV value to write outside 1..179 taken as the nearer end
    FovNoNumber,                    // a FOV value to write that is no number: not written
    FovResetMenuDuringBlend,
    InTimeSwitchedDuringBlend,      // bFrameRateIndependent, either way
    EasedSwitchedOnTheRamp,         // bEasedMotion, either way
    EasedSwitchedDuringBlend,
    PauseLongerThanCounted,         // an update in time after more than 1/15 s
    CloseWhileTurning,              // any close, counted or not, stops the turn
    OpeningDuringBlendBack,
    IniEditTakenUpAtOpening,
    CloseAfterOpeningFoundNoOne,    // a counted close with no conversation: it only stops the turn
    OpeningNotCounted,              // the camera in another state, or the game's dialogue-skip tests holding
    CloseNotCounted,
    SpeakerByTheSecondaryHandle,    // the primary handle 0, invalid or finding no one
    DistanceNoNumber,               // the speaker's distance at a counted opening: the sixth band
    DistanceOnABandEdge,            // exactly 50, 75, 100, 125 or 150: the band beyond
    PointFromTheRaceNode,           // a turn step's look-at point
    PointFromTheBoundingBox,        // no race data, or the node missing
    NoPointModelNotLoaded,
    PointOrAnglesNotFinite,         // a turn step that finds its point and writes nothing
    LookFlagHeldBack,               // a store of the look flag with bLockOn=1: 0
    LookFlagGameValue,              // with bLockOn=0: the game's value
    Count
};
constexpr int kNamed = static_cast<int>(Named::Count);

inline const char* NameOf(Named state)
{
    static const char* const kNames[] = {
        "an opening finding no one while turning",
        "the turn standing still",
        "the point lost and found on the ramp",
        "restricted yaw offset past +-1.56",
        "a turn ended by the end test",
        "the end test on the ramp",
        "a turn ended after bLockOn 1 -> 0 in it",
        "bLockOn 0 -> 1 after the turn ended",
        "the game writes the FOV in a blend",
        "a FOV value taken within 1..179",
        "a FOV value that is no number",
        "the FOV-reset menu during a blend",
        "bFrameRateIndependent switched in a blend",
        "bEasedMotion switched on the ramp",
        "bEasedMotion switched in a blend",
        "an update after a pause over 1/15 s",
        "a close while turning",
        "an opening during the blend back",
        "Calveth.ini edit taken up at an opening",
        "a close after an opening finding no one",
        "an opening not counted",
        "a close not counted",
        "a speaker by the secondary handle",
        "a speaker's distance no number",
        "a speaker's distance on a band's edge",
        "the point from the race's node",
        "the point from the bounding box",
        "no point: the model not loaded",
        "a step's point or angles not finite",
        "a look-flag store with bLockOn=1",
        "a look-flag store with bLockOn=0",
    };
    return kNames[static_cast<int>(state)];
}

// A cell of the second table: the view, pace and curve of ReachCell.
struct NamedCounts {
    long long count[kNamed][kViews][kPaces][kCurves] = {};
    void Saw(Named state, const ReachCell& cell)
    {
        ++count[static_cast<int>(state)][static_cast<int>(cell.view)][static_cast<int>(cell.pace)]
               [static_cast<int>(cell.curve)];
    }
    long long At(int state, int view, int pace, int curve) const { return count[state][view][pace][curve]; }
};

// Why a state cannot occur in a cell, or null where it can (the README's
// rules; the generator plays a scene for every cell where this is null).
inline const char* UnreachableBecause(Named state, CellView view, Pace pace, Curve curve, bool sixtyHertz)
{
    if (const char* rate = UnreachableBecause(Phase::Ramp, view, pace, curve, sixtyHertz)) return rate;
    const bool counted = state == Named::OpeningFindsNoOneWhileTurning || state == Named::OpeningDuringBlendBack ||
                         state == Named::IniEditTakenUpAtOpening || state == Named::CloseAfterOpeningFoundNoOne ||
                         state == Named::SpeakerByTheSecondaryHandle || state == Named::DistanceNoNumber ||
                         state == Named::DistanceOnABandEdge;
    if (counted && view == CellView::Other) {
        return "a dialogue event counts only while the camera is in its first- or third-person state";
    }
    if (state == Named::YawOffsetPastItsRange && view != CellView::RestrictedFirst) {
        return "only the first-person yaw offset of the restricted path has the range +-1.56";
    }
    if (state == Named::PauseLongerThanCounted && pace != Pace::InTimeSlow) {
        return pace == Pace::PerUpdate ? "per update no time is counted"
                                       : "the pace is the interval before the update, here over 1/15 s";
    }
    if (sixtyHertz && (state == Named::PauseLongerThanCounted || state == Named::InTimeSwitchedDuringBlend)) {
        return "at sixty hertz no update comes after a pause and bFrameRateIndependent is the run's";
    }
    return nullptr;
}

// Prints the second table (one line per state and view, the counts by pace
// and curve) and returns the cells that can be reached and were not, as text.
inline std::string PrintNamedReach(const NamedCounts& reach, bool sixtyHertz)
{
    std::string missing;
    PrintHead("reach of the states the README names (times per cell; '-' cannot happen):", 42, "state", "view");
    for (int state = 0; state < kNamed; ++state) {
        for (int view = 0; view < kViews; ++view) {
            const auto n = static_cast<Named>(state);
            const auto v = static_cast<CellView>(view);
            PrintLine(
                NameOf(n), 42, v, [&](int pace, int curve) { return reach.At(state, view, pace, curve); },
                [&](Pace pace, Curve curve) { return UnreachableBecause(n, v, pace, curve, sixtyHertz); }, &missing);
        }
    }
    return missing;
}

}  // namespace player
}  // namespace episode

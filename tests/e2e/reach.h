// Reach, counted: the situations of the dialogue camera an update of a random
// episode can be in, as cells of a table (the phase of the conversation, the
// view the turn takes its path in, the pace, the curve), with how many
// updates each saw. The episode tests print the table and fail where a cell
// that can be reached never was; the cells that cannot be reached are listed
// here with the reason.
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

// Prints the table (one line per phase and view, the counts by pace and
// curve) and returns the cells that can be reached and were not, as text.
inline std::string PrintReach(const ReachCounts& reach, bool sixtyHertz)
{
    std::string missing;
    std::printf("reach (updates per cell; '-' cannot be reached):\n%-16s %-18s", "phase", "view");
    for (int pace = 0; pace < kPaces; ++pace) {
        for (int curve = 0; curve < kCurves; ++curve) {
            std::printf(" %9.9s/%-3.3s", NameOf(static_cast<Pace>(pace)), NameOf(static_cast<Curve>(curve)));
        }
    }
    std::printf("\n");
    for (int phase = 0; phase < kPhases; ++phase) {
        for (int view = 0; view < kViews; ++view) {
            std::printf("%-16s %-18s", NameOf(static_cast<Phase>(phase)), NameOf(static_cast<CellView>(view)));
            for (int pace = 0; pace < kPaces; ++pace) {
                for (int curve = 0; curve < kCurves; ++curve) {
                    const long long count = reach.At(phase, view, pace, curve);
                    const bool reachable = UnreachableBecause(static_cast<Phase>(phase), static_cast<CellView>(view),
                                                              static_cast<Pace>(pace), static_cast<Curve>(curve),
                                                              sixtyHertz) == nullptr;
                    if (!reachable) {
                        std::printf(" %13s", "-");
                        continue;
                    }
                    std::printf(" %13lld", count);
                    if (count == 0) {
                        missing += std::string(missing.empty() ? "" : "; ") + NameOf(static_cast<Phase>(phase)) + ", " +
                                   NameOf(static_cast<CellView>(view)) + ", " + NameOf(static_cast<Pace>(pace)) + ", " +
                                   NameOf(static_cast<Curve>(curve));
                    }
                }
            }
            std::printf("\n");
        }
    }
    return missing;
}

}  // namespace player
}  // namespace episode

// The settings preview: runs one scripted conversation with the real plugin
// in the simulated game and prints, frame by frame, what the camera did and
// when (the frames take the time the chosen frame rate gives them).
// scripts/preview.sh runs it under Wine and plots the CSV with gnuplot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "conversation.h"
#include "preview_options.h"
#include "simgame/sim_camera_model.h"

namespace {

using preview::ConversationResult;
using preview::FrameSample;
using preview::Options;

bool SameRow(const FrameSample& a, const FrameSample& b)
{
    return a.event.empty() && b.event.empty() && a.fov1 == b.fov1 && a.fov2 == b.fov2 && a.view == b.view &&
           std::fabs(a.headingToGoDeg - b.headingToGoDeg) < 0.01 && std::fabs(a.pitchToGoDeg - b.pitchToGoDeg) < 0.01;
}

void PrintRow(const FrameSample& s)
{
    std::printf("%8.3f %6d  %-6s %10.6f %10.6f %9.3f %9.3f  %s\n", s.time, s.frame, s.event.c_str(), s.fov1, s.fov2,
                s.headingToGoDeg, s.pitchToGoDeg, s.view.c_str());
}

// Rows always shown: events, view changes, the last frame of a blend and
// the frame the speaker is faced.
bool Milestone(const ConversationResult& result, std::size_t i)
{
    const std::vector<FrameSample>& frames = result.frames;
    const FrameSample& sample = frames[i];
    if (!sample.event.empty() || i == 0 || frames[i - 1].view != sample.view || sample.frame == result.facedAtFrame) {
        return true;
    }
    const bool fovMoved = frames[i - 1].fov1 != sample.fov1;
    const bool fovStopsHere = i + 1 == frames.size() || frames[i + 1].fov1 == sample.fov1;
    return fovMoved && fovStopsHere;
}

void PrintFolded(int& folded)
{
    if (folded > 0) {
        std::printf("   ... %d frame%s without change\n", folded, folded == 1 ? "" : "s");
        folded = 0;
    }
}

// Events, view changes, the first frame of every still stretch and every
// n-th frame where something moved; still stretches are folded.
void PrintTable(const ConversationResult& result, int every)
{
    std::printf("%8s %6s  %-6s %10s %10s %9s %9s  %s\n", "time s", "frame", "event", "FOV 1", "FOV 2", "hdg togo",
                "pit togo", "camera");
    const std::vector<FrameSample>& frames = result.frames;
    const FrameSample* lastPrinted = nullptr;
    int folded = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FrameSample& sample = frames[i];
        const FrameSample* previous = i > 0 ? &frames[i - 1] : nullptr;
        if (previous != nullptr && SameRow(*previous, sample)) {
            if (previous != lastPrinted && folded == 0) {
                PrintRow(*previous);
                lastPrinted = previous;
            }
            ++folded;
            continue;
        }
        PrintFolded(folded);
        if (Milestone(result, i) || sample.frame % every == 0 || i + 1 == frames.size()) {
            PrintRow(sample);
            lastPrinted = &sample;
        }
    }
    PrintFolded(folded);
}

// How long after the event of frame `from` (which comes before that frame's
// camera update) the milestone of frame `frame` was reached: in seconds, and
// in camera updates, that of `frame` included.
void PrintMilestone(const ConversationResult& result, const char* what, int frame, int from)
{
    if (frame < 0 || from < 0) {
        std::printf("%-34s never\n", what);
        return;
    }
    const FrameSample& event = result.frames[static_cast<std::size_t>(from)];
    const FrameSample& reached = result.frames[static_cast<std::size_t>(frame)];
    const double seconds = reached.time - event.time + event.interval;
    std::printf("%-34s %.3f s (%d frames)\n", what, seconds, frame - from + 1);
}

// "60 Hz", or "200/50 Hz by turns".
std::string FrameRates(const Options& o)
{
    std::string text;
    for (double rate : o.framesPerSecond) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%g", text.empty() ? "" : "/", rate);
        text += number;
    }
    return text + (o.framesPerSecond.size() > 1 ? " Hz by turns" : " Hz");
}

// The turn's ramp with bEasedMotion: the turn counts 60 Hz frames from the
// opening (one per update, or 60 x the update's seconds in time, each taken
// within 1/1000 to 1/15 s) and reaches its pace after this many.
constexpr double kTurnRampFrames = 15.0;
constexpr double kShortestCountedSeconds = 0.001;
constexpr double kLongestCountedSeconds = 1.0 / 15;

// The first frame whose turn step runs at the turn's full pace: the second
// frame of the talk (the first also switches the view), or with bEasedMotion
// the first one past the ramp.
std::size_t FirstFullPaceFrame(const Options& o, const ConversationResult& result)
{
    std::size_t frame = 2;
    if (!o.easedMotion) {
        return frame;
    }
    double rampClock = 0.0;
    for (std::size_t i = 0; i < result.frames.size() && rampClock < kTurnRampFrames - 1e-6; ++i) {
        const double seconds =
            std::min(std::max(result.frames[i].interval, kShortestCountedSeconds), kLongestCountedSeconds);
        rampClock += o.frameRateIndependent ? seconds * 60.0 : 1.0;
        frame = std::max<std::size_t>(2, i + 1);
    }
    return frame;
}

// The share of the angle still to turn that one frame's turn covers, as
// 1/k, read off the first frame at full pace and the one before it (on the
// axis with more to turn). With bEasedMotion the frames before take less:
// the line says from when on the share holds.
void PrintTurnStep(const Options& o, const ConversationResult& result)
{
    const std::size_t at = FirstFullPaceFrame(o, result);
    if (result.frames.size() <= at) {
        return;
    }
    const FrameSample& before = result.frames[at - 1];
    const FrameSample& after = result.frames[at];
    const bool heading = std::fabs(before.headingToGoDeg) >= std::fabs(before.pitchToGoDeg);
    const double toGo = heading ? before.headingToGoDeg : before.pitchToGoDeg;
    const double covered = toGo - (heading ? after.headingToGoDeg : after.pitchToGoDeg);
    if (covered == 0.0) {
        std::printf("%-34s none\n", "turn step:");
        return;
    }
    const double share = std::round(toGo / covered * 10.0) / 10.0;
    if (!o.easedMotion) {
        std::printf("%-34s 1/%g of the angle still to turn\n", "turn step:", share);
        return;
    }
    std::printf("%-34s 1/%g of the angle still to turn from frame %d (%.3f s) on; less before, on the turn's ramp\n",
                "turn step:", share, after.frame + 1, after.time);
}

// The distance band the speaker stands in (its FOV key in first person) and
// the band's far edge, as the README's settings table gives them.
void PrintBand(const Options& o)
{
    const int band = sim::BandOf(static_cast<float>(o.distance));
    if (band == sim::kSixthBand) {
        std::printf("distance band: %d (%s), beyond %g units\n", band + 1, sim::FovKeyOf(band),
                    static_cast<double>(sim::FarEdgeOf(band - 1)));
        return;
    }
    std::printf("distance band: %d (%s), up to %g units\n", band + 1, sim::FovKeyOf(band),
                static_cast<double>(sim::FarEdgeOf(band)));
}

void PrintSummary(const Options& o, const ConversationResult& result)
{
    std::printf("\nscene: %s at %.1f units, bearing %.1f deg, look-at %+.1f above the eye; speed %d, lock-on %d, "
                "force first person %d, eased motion %d\n",
                o.race.name, o.distance, o.bearingDeg, o.heightOffset, o.cameraSpeed, o.lockOn ? 1 : 0,
                o.forceFirstPerson ? 1 : 0, o.easedMotion ? 1 : 0);
    PrintBand(o);
    std::printf("frame rate: %s; frame rate independent %d\n", FrameRates(o).c_str(), o.frameRateIndependent ? 1 : 0);
    std::printf("camera: %s at the start, %s at the end\n", result.startView.c_str(), result.endView.c_str());
    std::printf("FOV while talking: %.6f; game defaults %.6f / %.6f\n", result.targetFov, result.defaultFov1,
                result.defaultFov2);
    PrintTurnStep(o, result);
    PrintMilestone(result, "speaker faced (within 1 deg) after", result.facedAtFrame, 0);
    PrintMilestone(result, "FOV settled after", result.fovSettledAtFrame, 0);
    PrintMilestone(result, "FOV back to the defaults after", result.fovRestoredAtFrame, result.closedAtFrame);
    // With bLockOn the turn goes on for the whole talk; without it, it ends.
    if (!o.lockOn) {
        PrintMilestone(result, "turn last moved after", result.turnLastMovedAtFrame, 0);
    }
}

bool WriteCsv(const std::string& path, const ConversationResult& result)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "time_s,frame,event,fov1,fov2,heading_to_go_deg,pitch_to_go_deg,camera\n");
    for (const FrameSample& s : result.frames) {
        std::fprintf(file, "%.6f,%d,%s,%.6f,%.6f,%.6f,%.6f,%s\n", s.time, s.frame, s.event.c_str(), s.fov1, s.fov2,
                     s.headingToGoDeg, s.pitchToGoDeg, s.view.c_str());
    }
    return std::fclose(file) == 0;
}

}  // namespace

extern "C" __declspec(dllexport) int SimDriverMain(int argc, char** argv)
{
    Options options;
    std::string error;
    if (!preview::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "preview: %s\n\n%s", error.c_str(), preview::Usage().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", preview::Usage().c_str());
        return 0;
    }
    std::printf("Calveth.dll in the simulated game; what the plugin logs:\n");
    std::fflush(stdout);
    ConversationResult result;
    if (!preview::RunConversation(options, result, error)) {
        std::fprintf(stderr, "preview: %s\n", error.c_str());
        return 1;
    }
    std::printf("\n");
    if (!options.quiet) {
        PrintTable(result, options.every);
    }
    PrintSummary(options, result);
    if (!options.csvPath.empty() && !WriteCsv(options.csvPath, result)) {
        std::fprintf(stderr, "preview: cannot write %s\n", options.csvPath.c_str());
        return 1;
    }
    return 0;
}

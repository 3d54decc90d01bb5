// One sample process of the benchmark each: the plugin is loaded once per
// process (it patches the game image), so every figure that needs its own
// start-up or its own settings is measured in a process of its own. Each
// prints one line "bench-sample <kind> key=value ..." for the coordinator.
#pragma once

namespace bench {

// The call-site hook (bLegacyHook=1): the unpatched copy, the floor, the
// plugin idle, and the plugin while turning toward a speaker, per frame and
// in time (bFrameRateIndependent).
int RunCallSiteSample();
// The table-slot hook (bLegacyHook=0), idle, against a direct call.
int RunTableSlotSample();
// The dialogue menu's opening event, with Calveth.ini as the plugin last
// read it and edited before each opening.
int RunOpeningSample();
// Query + Load of a fresh plugin.
int RunStartupSample();
// The plugin's allocation calls over 100,000 camera updates.
int RunAllocationSample();

constexpr const char* kSampleLinePrefix = "bench-sample ";

}  // namespace bench

// Cost of the channel impairment processors and the channel strip on the tracker's 1024-frame
// mono blocks. "time_per_sample" is the CPU time per frame; "realtime_fraction" the share of one
// sample period at 44.1 kHz (22.7 us). Every run refills its block from a source signal first,
// so the memcpy baseline (the same refill alone) is included in each figure.
#include "ProcessorBench.h"
#include "tracker/engine/processors/ChannelProcessors.h"

using namespace processorbench;

BENCHMARK(BM_MemcpyBlock);

BENCHMARK_CAPTURE(runEffect, ChNoise, "ChNoise", {60});
BENCHMARK_CAPTURE(runEffect, ChPinkNoise, "ChPinkNoise", {60});
BENCHMARK_CAPTURE(runEffect, ChTone, "ChTone", {3000, 100});
BENCHMARK_CAPTURE(runEffect, ChDropout, "ChDropout", {100, 20});
BENCHMARK_CAPTURE(runEffect, ChDistortion, "ChDistortion", {150});
BENCHMARK_CAPTURE(runEffect, ChAttenuation, "ChAttenuation", {100});
BENCHMARK_CAPTURE(runEffect, ChClipping, "ChClipping", {120});
BENCHMARK_CAPTURE(runEffect, ChDCOffset, "ChDCOffset", {50});
BENCHMARK_CAPTURE(runEffect, ChEcho, "ChEcho", {20000, 100});
BENCHMARK_CAPTURE(runEffect, ChDoppler, "ChDoppler", {200});
BENCHMARK_CAPTURE(runEffect, ChFreqAtten, "ChFreqAtten", {20000, 20000});
BENCHMARK_CAPTURE(runEffect, ChAGCPump, "ChAGCPump", {50, 100});
// Every stage of the strip switched on.
BENCHMARK_CAPTURE(runEffect, ChannelStripAllStages, "ChannelStrip",
                  {60, 20000, 100, 150, 100, 120, 3000, 100});

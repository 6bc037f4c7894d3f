// Cost of the reverbs, the membrane drum, the bell cluster and the drum, ding and dribble
// generators on the tracker's 1024-frame mono blocks. "time_per_sample" is the CPU time per
// frame; "realtime_fraction" the share of one sample period at 44.1 kHz (22.7 us). Effects get
// their block refilled from a source signal first, so the memcpy baseline (the refill alone)
// is included in their figures. Sound sources are struck again every 16 blocks (about 0.37 s)
// so that they never fall silent.
#include "ProcessorBench.h"

namespace {

using namespace processorbench;

BENCHMARK(BM_MemcpyBlock);

void runSource(benchmark::State &state, const char *typeID, std::vector<quint32> row)
{
    const std::shared_ptr<Processor> processor = ProcessorFactory::instance().create(typeID);
    if (!processor) {
        state.SkipWithError("type not registered");
        return;
    }
    std::vector<double> block(frames);
    AudioContext context;
    context.frames = frames;
    context.data = block.data();
    int serial = 0;
    for (auto _ : state) {
        if (serial % 16 == 0)
            processor->setTrackValues(row.data(), int(row.size()), serial);
        ++serial;
        processor->process(context);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.data());
    setSampleCounters(state);
}

BENCHMARK_CAPTURE(runEffect, CheapReverb, "CheapReverb", {200, 100, 128});
BENCHMARK_CAPTURE(runEffect, FancyReverb, "FancyReverb", {100});
// Modulation and echo switched on as well.
BENCHMARK_CAPTURE(runEffect, FancyReverbModulatedEcho, "FancyReverb",
                  {100, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 200, 255,
                   200});
BENCHMARK_CAPTURE(runSource, Taiko, "Taiko", {128, 128, 128, 128, 128, 128, 60, 200, 128});
BENCHMARK_CAPTURE(runSource, KaguraSuzuShake, "Kagura Suzu", {12, 128, 128, 128, 60, 255, 0});
BENCHMARK_CAPTURE(runSource, Drum, "Drum", {60});
BENCHMARK_CAPTURE(runSource, Ding, "Ding", {72});
BENCHMARK_CAPTURE(runSource, Dribble, "Dribble", {20});

} // namespace

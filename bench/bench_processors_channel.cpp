// Cost of the channel impairment processors and the channel strip on the tracker's 1024-frame
// mono blocks. "time_per_sample" is the CPU time per frame; "realtime_fraction" the share of one
// sample period at 44.1 kHz (22.7 us). Every run refills its block from a source signal first,
// so the memcpy baseline (the same refill alone) is included in each figure.
#include "tracker/engine/ChannelProcessors.h"
#include "tracker/engine/ProcessorFactory.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int frames = 1024;
constexpr double sampleRate = 44100.0;

void setSampleCounters(benchmark::State &state)
{
    const double samples = double(state.iterations()) * frames;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_fraction"] =
        benchmark::Counter(samples / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<double> sourceSignal()
{
    std::vector<double> s(frames);
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = 0.6 * std::sin(0.0712 * i) + 0.2 * std::sin(0.31 * i);
    return s;
}

void BM_MemcpyBlock(benchmark::State &state)
{
    const std::vector<double> source = sourceSignal();
    std::vector<double> block(frames);
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), frames * sizeof(double));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.data());
    setSampleCounters(state);
}
BENCHMARK(BM_MemcpyBlock);

void runProcessor(benchmark::State &state, const char *typeID, std::vector<quint32> row)
{
    const std::shared_ptr<Processor> processor = ProcessorFactory::instance().create(typeID);
    if (!processor) {
        state.SkipWithError("type not registered");
        return;
    }
    processor->setTrackValues(row.data(), int(row.size()), 0);
    const std::vector<double> source = sourceSignal();
    std::vector<double> block(frames);
    AudioContext context;
    context.frames = frames;
    context.data = block.data();
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), frames * sizeof(double));
        processor->process(context);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.data());
    setSampleCounters(state);
}

BENCHMARK_CAPTURE(runProcessor, ChNoise, "ChNoise", {60});
BENCHMARK_CAPTURE(runProcessor, ChPinkNoise, "ChPinkNoise", {60});
BENCHMARK_CAPTURE(runProcessor, ChTone, "ChTone", {3000, 100});
BENCHMARK_CAPTURE(runProcessor, ChDropout, "ChDropout", {100, 20});
BENCHMARK_CAPTURE(runProcessor, ChDistortion, "ChDistortion", {150});
BENCHMARK_CAPTURE(runProcessor, ChAttenuation, "ChAttenuation", {100});
BENCHMARK_CAPTURE(runProcessor, ChClipping, "ChClipping", {120});
BENCHMARK_CAPTURE(runProcessor, ChDCOffset, "ChDCOffset", {50});
BENCHMARK_CAPTURE(runProcessor, ChEcho, "ChEcho", {20000, 100});
BENCHMARK_CAPTURE(runProcessor, ChDoppler, "ChDoppler", {200});
BENCHMARK_CAPTURE(runProcessor, ChFreqAtten, "ChFreqAtten", {20000, 20000});
BENCHMARK_CAPTURE(runProcessor, ChAGCPump, "ChAGCPump", {50, 100});
// Every stage of the strip switched on.
BENCHMARK_CAPTURE(runProcessor, ChannelStripAllStages, "ChannelStrip",
                  {60, 20000, 100, 150, 100, 120, 3000, 100});

} // namespace

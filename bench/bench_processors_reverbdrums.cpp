// Cost of the reverbs, the membrane drum, the bell cluster and the drum, ding and dribble
// generators on the tracker's 1024-frame mono blocks. "time_per_sample" is the CPU time per
// frame; "realtime_fraction" the share of one sample period at 44.1 kHz (22.7 us). Effects get
// their block refilled from a source signal first, so the memcpy baseline (the refill alone)
// is included in their figures. Sound sources are struck again every 16 blocks (about 0.37 s)
// so that they never fall silent.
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

void runEffect(benchmark::State &state, const char *typeID, std::vector<quint32> row)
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

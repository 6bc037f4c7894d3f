// Per-block cost of the sample player (20 looping voices) and the output stage on the
// tracker's 1024-frame mono blocks. "realtime_fraction" is the share of the block's
// duration at 44.1 kHz (23.2 ms) spent rendering; the memcpy baseline copies one block.
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/processors/SampleProcessor.h"
#include "tracker/engine/processors/ScopeProcessor.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int frames = 1024;
constexpr double sampleRate = 44100.0;

// Items are frames. The inverted iteration-invariant rate gives time per block divided by 1024 /
// 44100 s. A block rendered in 0.232 ms reads 0.01.
void setBlockCounters(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["realtime_fraction"] =
        benchmark::Counter(double(frames) / sampleRate,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One mono block of 1024 doubles at 0.25. context.data points into samples, so a copied Block
// would still point at the original's buffer; each benchmark builds its own.
struct Block {
    Block() : samples(frames, 0.25)
    {
        context.frames = frames;
        context.channels = 1;
        context.data = samples.data();
    }
    std::vector<double> samples;
    AudioContext context;
};

void BM_MemcpyBlock(benchmark::State &state)
{
    std::vector<double> from(frames, 0.5), to(frames);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), frames * sizeof(double));
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(to.data());
    setBlockCounters(state);
}
BENCHMARK(BM_MemcpyBlock);

void BM_SamplePlayerBlock(benchmark::State &state)
{
    SampleProcessor player;
    // One second of sine at 0.05 radians per sample, a period of about 125.7 samples. Then
    // range(0) voices, 1 or 20, are triggered.
    player.sample.resize(44100);
    for (qsizetype i = 0; i < player.sample.size(); ++i)
        player.sample[i] = float(std::sin(double(i) * 0.05));
    for (int v = 0; v < state.range(0); ++v)
        player.trigger(true, 0.05f);
    Block block;
    for (auto _ : state) {
        player.process(block.context);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.samples.data());
    setBlockCounters(state);
}
BENCHMARK(BM_SamplePlayerBlock)->Arg(1)->Arg(20);

void BM_OutputRampBlock(benchmark::State &state)
{
    OutputProcessor output(44100);
    Block block;
    quint32 row[2] = {255, 0};
    int serial = 0;
    for (auto _ : state) {
        // Alternate between silence and unity so the gain keeps ramping.
        row[1] = (serial & 1) ? 32767 : 0;
        output.setTrackValues(row, 2, serial++);
        output.process(block.context);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.samples.data());
    setBlockCounters(state);
}
BENCHMARK(BM_OutputRampBlock);

void BM_ScopeBlock(benchmark::State &state)
{
    ScopeProcessor scope(44100);
    Block block;
    // The input is filled once, so every iteration analyses the same block; DoNotOptimize on the
    // spectrum keeps the analysis live.
    for (int i = 0; i < frames; ++i)
        block.samples[size_t(i)] = std::sin(double(i) * 0.1);
    for (auto _ : state) {
        scope.process(block.context);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(scope.spectrum.data());
    setBlockCounters(state);
}
BENCHMARK(BM_ScopeBlock);

} // namespace

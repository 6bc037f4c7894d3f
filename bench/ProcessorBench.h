#pragma once

// Shared pieces of the processor benchmarks: a 1024-frame source block, per-sample counters,
// the memcpy baseline and a runner for effects fed from the source block.
#include "tracker/engine/processors/ProcessorFactory.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace processorbench {

constexpr int frames = 1024;
constexpr double sampleRate = 44100.0;

// "time_per_sample" is the CPU time per frame; "realtime_fraction" the share of one sample
// period at 44.1 kHz (22.7 us).
inline void setSampleCounters(benchmark::State &state)
{
    const double samples = double(state.iterations()) * frames;
    state.SetItemsProcessed(int64_t(samples));
    state.counters["time_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_fraction"] =
        benchmark::Counter(samples / sampleRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

inline std::vector<double> sourceSignal()
{
    std::vector<double> s(frames);
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = 0.6 * std::sin(0.0712 * i) + 0.2 * std::sin(0.31 * i);
    return s;
}

// Baseline: refilling the block alone.
inline void BM_MemcpyBlock(benchmark::State &state)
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

// An effect given one row, run on the source block refilled before every pass.
inline void runEffect(benchmark::State &state, const char *typeID, std::vector<quint32> row)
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

} // namespace processorbench

#pragma once

// Shared pieces of the benchmarks measured against a 16 ms screen frame: the frame counters and
// the memcpy baseline of one 1920 x 1080 frame.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace framebench {

using Clock = std::chrono::steady_clock;
constexpr double frameBudgetMs = 16.0;

// "ms_per_frame" is the wall time per iteration, "budget_percent" its share of a 16 ms frame.
inline void setFrameCounters(benchmark::State &state, Clock::time_point start, Clock::time_point end)
{
    if (state.iterations() == 0)
        return;
    const double ms = std::chrono::duration<double, std::milli>(end - start).count() / double(state.iterations());
    state.counters["ms_per_frame"] = ms;
    state.counters["budget_percent"] = ms / frameBudgetMs * 100.0;
}

inline void frameCopyBaseline(benchmark::State &state)
{
    std::vector<uint32_t> from(1920 * 1080, 0x303636ff);
    std::vector<uint32_t> to(from.size());
    const auto start = Clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    setFrameCounters(state, start, Clock::now());
    state.SetLabel("memcpy of one 1920 x 1080 frame");
}

} // namespace framebench

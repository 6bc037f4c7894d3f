// ResonatorBank cost per sample for the scope's 256 bands at 44.1 kHz.
// "realtime_percent" is the share of one sample period (22.7 us) one call takes;
// the memcpy baseline copies one sample's worth of band state (2 x 256 doubles).
#include "appkit/ResonatorBank.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double sampleRate = 44100.0;

// Builds 4096 samples of a 1000 Hz tone at 0.5 plus a 55 Hz tone at 0.25, so the input never
// exceeds 0.75 in magnitude; the length must stay a power of two for the index mask in the
// per-sample loop.
std::vector<double> testSignal()
{
    std::vector<double> signal(4096);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.5 * std::sin(6.283185307179586 * 1000.0 * double(i) / sampleRate)
                    + 0.25 * std::sin(6.283185307179586 * 55.0 * double(i) / sampleRate);
    return signal;
}

using Clock = std::chrono::steady_clock;

// Wall time per iteration against the sample period at 44.1 kHz.
void setRealTimeCounters(benchmark::State &state, Clock::time_point start, Clock::time_point end)
{
    state.SetItemsProcessed(state.iterations());
    // With no iterations there is no per-sample figure to divide out, so only the item count is
    // set.
    if (state.iterations() == 0)
        return;
    // The span covers the whole benchmark loop, so loop overhead is included; e.g. 2267.6 ns per
    // call against the 22675.7 ns period gives 10 %.
    const double ns = std::chrono::duration<double, std::nano>(end - start).count() / double(state.iterations());
    state.counters["ns_per_sample"] = ns;
    state.counters["realtime_percent"] = ns / (1e9 / sampleRate) * 100.0;
}

void BM_ResonatorBankPerSample(benchmark::State &state)
{
    ResonatorBankConfig config;
    config.bandCount = quint64(state.range(0));
    config.sampleRate = sampleRate;
    ResonatorBank bank;
    bank.configure(config);
    const std::vector<double> signal = testSignal();
    size_t i = 0;
    // Timed with the steady clock around the loop instead of the library's own timer, so the
    // figures are wall time.
    const auto start = Clock::now();
    for (auto _ : state) {
        bank.process(signal[i]);
        // The mask wraps the index because 4096 is a power of two: 4095 + 1 becomes 0.
        i = (i + 1) & (signal.size() - 1);
    }
    const auto end = Clock::now();
    benchmark::DoNotOptimize(bank.smoothed.data());
    setRealTimeCounters(state, start, end);
}
BENCHMARK(BM_ResonatorBankPerSample)->Arg(256);

void BM_ResonatorBankSilence(benchmark::State &state)
{
    ResonatorBankConfig config;
    config.bandCount = 256;
    config.sampleRate = sampleRate;
    ResonatorBank bank;
    bank.configure(config);
    // Running the signal through first means the timed zeros follow a driven bank rather than a
    // freshly configured one.
    for (double x : testSignal())
        bank.process(x);
    const auto start = Clock::now();
    for (auto _ : state)
        bank.process(0.0);
    const auto end = Clock::now();
    benchmark::DoNotOptimize(bank.smoothed.data());
    setRealTimeCounters(state, start, end);
}
BENCHMARK(BM_ResonatorBankSilence);

void BM_MemcpyBandState(benchmark::State &state)
{
    // 512 doubles are the 2 x 256 values of band state named in the baseline.
    std::vector<double> from(512, 1.0);
    std::vector<double> to(512, 0.0);
    const auto start = Clock::now();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * sizeof(double));
        benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    benchmark::DoNotOptimize(to.data());
    setRealTimeCounters(state, start, end);
}
BENCHMARK(BM_MemcpyBandState);

} // namespace

BENCHMARK_MAIN();

// Cost of the reverbs, the membrane drum, the bell cluster and the drum, ding and dribble
// generators on the tracker's 1024-frame mono blocks. "time_per_sample" is the CPU time per
// frame; "realtime_fraction" the share of one sample period at 44.1 kHz (22.7 us). Effects get
// their block refilled from a source signal first, so the memcpy baseline (the refill alone)
// is included in their figures. Sound sources are struck again every 16 blocks (about 0.37 s)
// so that they never fall silent.
#include "ProcessorBench.h"

#include "tracker/engine/dsp/CircularMembrane.h"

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
// The drum never struck: the head, body and filters all at rest.
void BM_TaikoAtRest(benchmark::State &state)
{
    const std::shared_ptr<Processor> processor = ProcessorFactory::instance().create("Taiko");
    std::vector<double> block(frames);
    AudioContext context;
    context.frames = frames;
    context.data = block.data();
    for (auto _ : state) {
        processor->process(context);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(block.data());
    setSampleCounters(state);
}
BENCHMARK(BM_TaikoAtRest);

// The membrane alone, ringing: struck every 16 blocks at the drum's construction values.
void BM_MembraneRinging(benchmark::State &state)
{
    CircularMembrane membrane;
    int pass = 0;
    double sum = 0.0;
    for (auto _ : state) {
        if (pass++ % 16 == 0)
            membrane.strike(0.8, 0.25);
        for (int i = 0; i < frames; ++i)
            sum += membrane.tick();
    }
    benchmark::DoNotOptimize(sum);
    setSampleCounters(state);
}
BENCHMARK(BM_MembraneRinging);

// The bound for the membrane: a plain linear step over the same neighbour tables, with no
// damping, bending or limits, struck and rotated the same way.
void BM_MembranePlainLoop(benchmark::State &state)
{
    CircularMembrane membrane;
    const CircularMembrane::Stencil &s = membrane.stencil();
    const double wc = membrane.waveCoefficient;
    std::vector<double> u(size_t(membrane.cellCount)), p(u.size()), n(u.size()), extra(size_t(s.count));
    const int32_t pickup = membrane.cellIndex(membrane.pickupRing, membrane.pickupCell);
    int pass = 0;
    double sum = 0.0;
    for (auto _ : state) {
        if (pass++ % 16 == 0) {
            membrane.clear();
            membrane.strike(0.8, 0.25);
            u = membrane.now;
            p = membrane.prev;
        }
        for (int i = 0; i < frames; ++i) {
            for (const auto &link : s.extra)
                extra[size_t(link.cell - s.first)] = 0.0;
            for (const auto &link : s.extra)
                extra[size_t(link.cell - s.first)] += link.weight * u[size_t(link.from)];
            const double *uc = u.data() + s.first;
            const double *pc = p.data() + s.first;
            double *nc = n.data() + s.first;
            for (int32_t k = 0; k < s.count; ++k) {
                const double lap = s.angular[k] * (uc[k - 1] + uc[k + 1])
                                   + s.innerWeight[k] * u[size_t(s.innerCell[k])]
                                   + s.outerWeight[k] * u[size_t(s.outerCell[k])] + extra[size_t(k)]
                                   - s.self[k] * uc[k];
                nc[k] = 2.0 * uc[k] - pc[k] + wc * lap;
            }
            std::swap(p, u);
            std::swap(u, n);
            sum += u[size_t(pickup)];
        }
    }
    benchmark::DoNotOptimize(sum);
    setSampleCounters(state);
}
BENCHMARK(BM_MembranePlainLoop);

BENCHMARK_CAPTURE(runSource, KaguraSuzuShake, "Kagura Suzu", {12, 128, 128, 128, 60, 255, 0});
BENCHMARK_CAPTURE(runSource, Drum, "Drum", {60});
BENCHMARK_CAPTURE(runSource, Ding, "Ding", {72});
BENCHMARK_CAPTURE(runSource, Dribble, "Dribble", {20});

} // namespace

// Render-plan execution cost per 1024-frame block, against copying the same bytes.
#include "media/AudioEngine.h"
#include "media/Graph.h"
#include "media/Node.h"
#include "media/RenderPlanBuilder.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Counts each call to the replaced global operator new in the whole process, including calls from
// the engine and the benchmark library; runEngine compares it before and after the timed loop.
std::atomic<long> allocations{0};
}

// Every allocation in the program passes through this counter; a request of zero bytes is turned
// into one, so malloc gets a non-zero size, and a failed malloc throws std::bad_alloc.
void *operator new(std::size_t n)
{
    ++allocations;
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
// The sized form is replaced too, so deletes that pass a size also reach free and stay paired with
// the malloc above.
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

using media::audio::Node;
using AudioGraph = media::graph::Graph<Node>;
constexpr uint64_t kFrames = 1024;

// Acts as a source when it takes no audio input, writing its gain into every sample, and otherwise
// scales the buffer in place, so a graph of Gains moves real samples through every node.
class Gain : public AudioNode {
public:
    Gain(double g, bool input, bool output, bool intrinsic = false)
        : m_gain(g), m_character(QStringLiteral("Gain"), input, output, true, true, intrinsic) {}
    void process(AudioContext &c) override
    {
        double *d = c.data;
        // All channels are handled as one flat run of frames times channels values, for example
        // 1024 frames of stereo giving 2048 samples.
        const uint64_t n = c.frames * c.channels;
        if (!m_character.takesAudioInput) {
            for (uint64_t i = 0; i < n; ++i)
                d[i] = m_gain;
        } else {
            for (uint64_t i = 0; i < n; ++i)
                d[i] *= m_gain;
        }
    }
    const ProcessorCharacter &character() const override { return m_character; }

private:
    double m_gain;
    ProcessorCharacter m_character;
};

// Wraps the processor in a Node and registers it with the graph, returning the node so callers can
// connect it.
std::shared_ptr<Node> add(AudioGraph &g, const QString &name, std::shared_ptr<AudioNode> a)
{
    auto n = std::make_shared<Node>(name, std::move(a));
    g.addNode(n);
    return n;
}

// Source -> 8 effects -> Out: ten nodes.
void buildChain(AudioGraph &g)
{
    auto prev = add(g, "src", std::make_shared<Gain>(0.5, false, true));
    for (int i = 0; i < 8; ++i) {
        auto fx = add(g, QStringLiteral("fx%1").arg(i), std::make_shared<Gain>(1.01, true, true));
        g.connect(prev, fx);
        prev = fx;
    }
    // The last node takes input but gives no output and is built with intrinsic set, unlike the
    // source and effects.
    g.connect(prev, add(g, "out", std::make_shared<Gain>(1.0, true, false, true)));
}

// Ten sources into one output.
void buildFanIn(AudioGraph &g)
{
    auto out = add(g, "out", std::make_shared<Gain>(1.0, true, false, true));
    for (int i = 0; i < 10; ++i)
        g.connect(add(g, QStringLiteral("src%1").arg(i), std::make_shared<Gain>(0.1, false, true)), out);
}

void runEngine(benchmark::State &state, void (*build)(AudioGraph &))
{
    AudioGraph graph;
    build(graph);
    AudioEngine engine;
    RenderPlanBuilder builder(graph);
    engine.setPlan(builder.build());
    AudioBuffer output(kFrames);
    AudioContext context;
    engine.process(context, output); // first block lays the arena out
    // The count is taken only after the warm-up block, so the allocations that block makes are
    // left out and any later one fails the run.
    const long before = allocations.load();
    for (auto _ : state) {
        engine.process(context, output);
        benchmark::DoNotOptimize(output.data[0]);
    }
    const long allocated = allocations.load() - before;
    state.counters["allocs_after_first_block"] = double(allocated);
    // With kIsIterationInvariantRate the 1024/44100 ≈ 0.0232 s of audio per block is multiplied by
    // the iterations and divided by elapsed time, so a block taking 23.2 µs reports about 1000.
    state.counters["x_realtime_44k1"] = benchmark::Counter(
        double(kFrames) / 44100.0, benchmark::Counter::kIsIterationInvariantRate);
    if (allocated != 0)
        state.SkipWithError("processing allocated after the first block");
}

void BM_Chain10(benchmark::State &state) { runEngine(state, buildChain); }
void BM_FanIn10(benchmark::State &state) { runEngine(state, buildFanIn); }

// Baseline: copying ten blocks of the same size.
void BM_Memcpy10Blocks(benchmark::State &state)
{
    // Ten copies of 1024 doubles, 8192 bytes each, match the ten nodes that each touch one block;
    // ClobberMemory keeps the copies from being merged or dropped.
    std::vector<double> a(kFrames, 1.0), b(kFrames);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            std::memcpy(b.data(), a.data(), kFrames * sizeof(double));
            benchmark::ClobberMemory();
        }
    }
}

} // namespace

BENCHMARK(BM_Chain10);
BENCHMARK(BM_FanIn10);
BENCHMARK(BM_Memcpy10Blocks);
// Supplies main, so the replaced allocation functions are in place from the start of the process.
BENCHMARK_MAIN();

// Ring throughput between two threads against memcpy of the same bytes, and the output node's
// CPU cost per second of 48 kHz stereo audio.
#include "media/AudioOutputNode.h"
#include "media/AudioRing.h"
#include "media/SampleConversion.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <thread>
#include <vector>

using media::audio::AudioOutputNode;
using media::audio::AudioRing;

namespace {
constexpr uint64_t kTransfer = 1 << 20; // floats per iteration (4 MiB)
constexpr uint64_t kBlock = 2048;       // 1024 stereo frames

// Baseline: the same bytes copied block by block with memcpy on one thread.
void BM_MemcpyBaseline(benchmark::State &state)
{
    std::vector<float> source(kBlock, 0.5f), ring(32768), destination(kBlock);
    uint64_t at = 0;
    for (auto _ : state) {
        for (uint64_t moved = 0; moved < kTransfer; moved += kBlock) {
            std::memcpy(ring.data() + at, source.data(), kBlock * sizeof(float));
            std::memcpy(destination.data(), ring.data() + at, kBlock * sizeof(float));
            at = (at + kBlock) % ring.size();
        }
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransfer * sizeof(float)));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// A producer thread writes while this thread reads, through a ring of 16384 stereo frames, in
// blocks of the argument's samples: 2048 is a 1024-frame stereo block, 64 a 32-frame one, where
// the index traffic between the two cores counts most.
void BM_RingTwoThreads(benchmark::State &state)
{
    const uint64_t block = uint64_t(state.range(0));
    AudioRing ring;
    ring.setCapacity(32768);
    std::vector<float> source(block, 0.5f), destination(block);
    for (auto _ : state) {
        std::thread producer([&] {
            uint64_t written = 0;
            while (written < kTransfer) {
                const uint64_t n = ring.write(source.data(), std::min(block, kTransfer - written));
                written += n;
                if (n == 0)
                    std::this_thread::yield();
            }
        });
        uint64_t read = 0;
        while (read < kTransfer) {
            const uint64_t n = ring.read(destination.data(), block);
            read += n;
            if (n == 0)
                std::this_thread::yield();
        }
        producer.join();
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTransfer * sizeof(float)));
}
BENCHMARK(BM_RingTwoThreads)->Arg(2048)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// One second of 48 kHz stereo: the producer's process() of 1024-frame stereo blocks and the
// device side's read of the same frames, converted to the wire format (0 Float, 1 Int16).
void BM_OutputNodePerSecond(benchmark::State &state)
{
    const bool int16 = state.range(0) == 1;
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(int16 ? QAudioFormat::Int16 : QAudioFormat::Float);
    AudioOutputNode node;
    node.configure(QAudioDevice(), format, 8192);
    std::vector<double> block(2 * 1024, 0.25);
    std::vector<float> pulled(2 * 1024);
    std::vector<int16_t> wire(2 * 1024);
    AudioContext context;
    context.frames = 1024;
    context.channels = 2;
    context.data = block.data();
    const int blocksPerSecond = (48000 + 1023) / 1024;
    for (auto _ : state) {
        for (int i = 0; i < blocksPerSecond; ++i) {
            node.process(context);
            node.ring().read(pulled.data(), pulled.size());
            if (int16)
                media::audio::floatToWire(pulled.data(), wire.data(), pulled.size(), QAudioFormat::Int16);
        }
        benchmark::DoNotOptimize(wire.data());
    }
    // CPU time that one second of audio costs.
    state.counters["cpu_per_audio_second"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OutputNodePerSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Processing cost of the effect, oscillator, bass and dynamics processors per sample at
// 1024-frame blocks, against a plain copy of the block and against real time (44.1 kHz);
// and the cost of the force-directed graph arrangement by node count.

#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Song.h"

#include <QGuiApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr int blockFrames = 1024;
constexpr double rate = 44100.0;

std::vector<double> testSignal()
{
    std::vector<double> v(blockFrames);
    for (int n = 0; n < blockFrames; ++n)
        v[size_t(n)] = 0.6 * std::sin(2.0 * std::numbers::pi * 220.0 * n / rate)
                       + 0.2 * std::sin(2.0 * std::numbers::pi * 3300.0 * n / rate);
    return v;
}

void setCounters(benchmark::State &state)
{
    const double frames = double(state.iterations()) * blockFrames;
    // Time per sample, shown with its SI prefix (n = nanoseconds).
    state.counters["per_sample"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of 44.1 kHz audio rendered per second.
    state.counters["x_realtime"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// Baseline: copying one block, which every processor run below also does.
void BM_BlockCopy(benchmark::State &state)
{
    const std::vector<double> source = testSignal();
    std::vector<double> block(blockFrames);
    for (auto _ : state) {
        std::memcpy(block.data(), source.data(), sizeof(double) * blockFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// One processor with its schema defaults (and a note, retriggered every 10 blocks, where
// the processor has one), fed a fresh copy of the test signal per block.
void BM_ProcessorBlock(benchmark::State &state, const QString &typeID)
{
    const std::shared_ptr<Processor> p = ProcessorFactory::instance().create(typeID);
    if (!p) {
        state.SkipWithError("type not registered");
        return;
    }
    p->initNodeValues();
    const Schema::Ptr schema = p->schema();
    QList<quint32> row = p->nodeValues;
    row.append(p->trackNeutrals);
    for (int i = 0; i < row.size(); ++i) {
        const auto param = schema->parameter(i);
        if (param && param->valueType == ValueType::MidiNote)
            row[i] = 45;
        else if (i >= p->nodeValues.size() && param)
            row[i] = param->defaultValue;
    }
    int serial = 0;
    p->setTrackValues(row.constData(), int(row.size()), serial++);

    const std::vector<double> source = testSignal();
    std::vector<double> block(blockFrames);
    AudioContext context;
    context.frames = blockFrames;
    context.channels = 1;
    context.data = block.data();
    int blocks = 0;
    for (auto _ : state) {
        if (++blocks % 10 == 0)
            p->setTrackValues(row.constData(), int(row.size()), serial++);
        std::memcpy(block.data(), source.data(), sizeof(double) * blockFrames);
        p->process(context);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    setCounters(state);
}

// A song graph of n nodes (a quarter sources, the rest effects, one output) with random
// positions from a fixed seed and about 1.2 connections per node, arranged in 1600 x 1000.
void BM_AutoArrange(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        const auto song = Song::createDefault(16);
        const auto graph = song->graph();
        QRandomGenerator random(42);
        QList<std::shared_ptr<kelt::Node>> nodes = graph->nodes();
        while (nodes.size() < count) {
            const QString type = nodes.size() % 4 == 1 ? QStringLiteral("Saw") : QStringLiteral("Amp");
            auto node = std::make_shared<kelt::Node>(song, type, type,
                QPointF(random.bounded(0, 1600), random.bounded(0, 1000)));
            graph->addNode(node);
            nodes.append(node);
        }
        for (int i = 1; i < nodes.size(); ++i) {
            graph->connect(nodes[i], nodes[0]);
            if (i % 5 == 0 && i + 1 < nodes.size())
                graph->connect(nodes[i], nodes[random.bounded(i + 1, int(nodes.size()))]);
        }
        state.ResumeTiming();
        graph->autoArrange(QRectF(0, 0, 1600, 1000));
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = double(count);
}

} // namespace

int main(int argc, char **argv)
{
    // Only the figures: the song model's start-up messages would bury them.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // song nodes render their badges

    benchmark::RegisterBenchmark("BM_ProcessorBlock/BlockCopy", BM_BlockCopy);
    for (const char *id : {"Amp", "Filter", "Distortion", "Tremolo", "Delay", "Average", "Recursion",
                           "Osc", "Saw", "Noise", "TB-303", "Compressor", "AGC"}) {
        const QString typeID = QString::fromLatin1(id);
        benchmark::RegisterBenchmark((std::string("BM_ProcessorBlock/") + id).c_str(),
                                     [typeID](benchmark::State &state) { BM_ProcessorBlock(state, typeID); });
    }
    benchmark::RegisterBenchmark("BM_AutoArrange", BM_AutoArrange)
        ->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

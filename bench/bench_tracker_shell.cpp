// The mixer page's 16 ms refresh with its repaint at 1920x1080, against the 16 ms frame, and
// the configuration window's test-tone tick per 256-frame block, against the 5.8 ms of sound
// one block makes.
#include "media/AudioOutputNode.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/KeltConfigEditorTestTone.h"
#include "tracker/app/MixerView.h"
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <chrono>

namespace {

void BM_MixerRefresh(benchmark::State &state)
{
    const int strips = int(state.range(0));
    auto song = Song::createDefault(16);
    // Starts at 1, so the loop adds strips − 1 Output nodes to the default song.
    for (int i = 1; i < strips; ++i) {
        auto node = std::make_shared<kelt::Node>(song, QStringLiteral("Out %1").arg(i), QStringLiteral("Output"),
                                                 QPointF(100.0 * i, 100.0));
        song->graph()->addNode(node);
    }
    QList<std::shared_ptr<OutputProcessor>> outputs;
    // Every node whose processor is an OutputProcessor counts, so the "strips" counter reports
    // what was found, not the argument.
    for (const auto &node : song->graph()->nodes())
        if (auto output = std::dynamic_pointer_cast<OutputProcessor>(node->processor()))
            outputs << output;
    MixerView mixer;
    mixer.resize(1920, 1080);
    mixer.setSong(song);
    mixer.show();
    // Waits until the window is exposed so repaint() really paints; otherwise the run is skipped.
    if (!QTest::qWaitForWindowExposed(&mixer)) {
        state.SkipWithError("the mixer was not shown");
        return;
    }
    int frame = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // A new level on every strip, as while playing.
        ++frame;
        for (int i = 0; i < outputs.size(); ++i)
            outputs[i]->level = 0.1 + 0.8 * double((frame * 7 + i * 13) % 100) / 100.0;
        // Calls the slot by name synchronously, as its timer would, then repaint() paints at once
        // instead of queuing like update().
        QMetaObject::invokeMethod(&mixer, "onUpdateTimer", Qt::DirectConnection);
        mixer.repaint();
    }
    // The max keeps a zero-iteration run from dividing by zero.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count()
                      / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["strips"] = double(outputs.size());
    state.counters["ms_per_refresh"] = ms;
    state.counters["pct_of_16ms_frame"] = 100.0 * ms / 16.0;
}

void BM_TestToneTick(benchmark::State &state)
{
    ConfigurationEditor editor;
    editor.setUp(nullptr);
    if (!editor.hasTonePath()) {
        state.SkipWithError("no audio output for the test tone");
        return;
    }
    // Stopped so that only the benchmark calls renderTick.
    editor.renderTimer()->stop();
    editor.testTone()->setAmplitude(1.0f);
    media::audio::AudioRing &ring = editor.testToneSink()->ring();
    // One more slot than the ring's capacity, so a single read can take everything available.
    std::vector<float> drain(size_t(ring.capacity()) + 1);
    int64_t blocks = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        // Room for the tick: what the device would have taken (not timed).
        ring.read(drain.data(), ring.readAvailable());
        const auto begin = std::chrono::steady_clock::now();
        // renderTick returns the number of blocks it wrote; these are summed for the per-block
        // figures.
        blocks += editor.renderTick();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // With UseManualTime, only this span counts, so the draining above stays out of the
        // result.
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    const double usPerBlock = 1e6 * seconds / double(std::max<int64_t>(blocks, 1));
    // Sound length of one block in µs. For 256 frames it is 1e6 × 256 / 44100 ≈ 5805 µs.
    const double blockSoundUs = 1e6 * ConfigurationEditor::toneBlockFrames / 44100.0;
    state.counters["blocks_per_tick"] = double(blocks) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["us_per_block"] = usPerBlock;
    state.counters["pct_of_5.8ms_block"] = 100.0 * usPerBlock / blockSoundUs;
}

} // namespace

BENCHMARK(BM_MixerRefresh)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TestToneTick)->Unit(benchmark::kMicrosecond)->UseManualTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Quiet the debug lines of the windows.
    qSetMessagePattern("%{if-debug}%{endif}%{if-info}%{endif}%{if-warning}%{message}%{endif}");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

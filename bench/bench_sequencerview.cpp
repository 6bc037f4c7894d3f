// Sequencer editor drawing: render() of a full-HD view with 64 tracks scrolled to the middle of a
// song of 100,000 steps and of 1,000 steps (the figure must not grow with the song's length), and
// of 256 tracks, against the 16 ms frame budget and the copy of one frame; and a paste of
// a 1000 x 16 block through the clipboard.
#include "FrameBench.h"
#include "appkit/ShortcutRegistry.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/song/Entry.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <functional>
#include <map>

namespace {

using framebench::Clock;

// A song of tracks x steps, every cell a pattern, break or empty cell, the view scrolled to the
// middle with a selection and the markers in view.
struct Scene {
    Scene(int tracks, int steps)
    {
        song = Song::createDefault(16);
        auto &sequencer = *song->sequencer();
        sequencer.tracks.clear();
        sequencer.position.ticksPerStep = 1;
        sequencer.position.updateNumbers();
        const auto brk = std::make_shared<Entry>(Entry::TypeBreak, nullptr);
        for (int t = 0; t < tracks; ++t) {
            auto node = std::make_shared<kelt::Node>(song, QStringLiteral("Node %1").arg(t), QStringLiteral("Saw"), QPointF());
            QList<std::shared_ptr<Entry>> shared;
            for (int i = 0; i < 4; ++i) {
                auto pattern = std::make_shared<Pattern>(QStringLiteral("Pattern %1").arg(i), node, 16);
                node->addPattern(pattern);
                shared.append(std::make_shared<Entry>(Entry::TypePattern, pattern));
            }
            song->graph()->addNode(node);
            sequencer.addTrack(node);
            auto &entries = sequencer.tracks.last()->entries;
            entries.resize(steps);
            for (int s = 0; s < steps; ++s)
                entries[s] = s % 7 == 3 ? brk : (s % 5 == 4 ? nullptr : shared.at((s + t) % 4));
        }
        view.verbose = false;
        view.setSong(song);
        view.resize(1920, 1080);
        view.show();
        Position &p = sequencer.position;
        const qint64 middle = steps / 2;
        view.moveCursorAbsolute(3, middle);
        view.beginSelection();
        view.moveCursorAbsolute(6, middle + 8);
        p.sequenceBegin.sample = (middle - 4) * p.cursor.samplesPerStep();
        p.loopBegin.sample = (middle + 2) * p.cursor.samplesPerStep();
        p.sequenceEnd.sample = (middle + 20) * p.cursor.samplesPerStep();
        p.playPosCopy = Point((middle + 5) * p.cursor.samplesPerStep(), &p);
    }

    std::shared_ptr<Song> song;
    SequencerView view;
};

// Made on first use and never destroyed: their widgets must not outlive the application object.
Scene &scene(int tracks, int steps)
{
    static std::map<std::pair<int, int>, Scene *> scenes;
    Scene *&s = scenes[{tracks, steps}];
    if (!s)
        s = new Scene(tracks, steps);
    return *s;
}

// Times frame() once per iteration, painting into a full-HD image.
void timeFrames(benchmark::State &state, const std::function<void(QPainter &)> &frame)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const auto start = Clock::now();
    for (auto _ : state) {
        QPainter painter(&image);
        frame(painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    framebench::setFrameCounters(state, start, Clock::now());
}

void renderScene(benchmark::State &state, int tracks, int steps)
{
    Scene &s = scene(tracks, steps);
    timeFrames(state, [&](QPainter &painter) { s.view.render(painter, s.view.rect()); });
}

void BM_FrameCopy(benchmark::State &state)
{
    framebench::frameCopyBaseline(state);
}

void BM_Repaint64TracksOf100000Steps(benchmark::State &state)
{
    renderScene(state, 64, 100000);
}

void BM_Repaint64TracksOf1000Steps(benchmark::State &state)
{
    renderScene(state, 64, 1000);
}

void BM_Repaint256TracksOf1000Steps(benchmark::State &state)
{
    renderScene(state, 256, 1000);
}

// Ctrl+V of a block of 1000 steps of 16 tracks, read, checked and written into the song.
void BM_Paste1000x16(benchmark::State &state)
{
    // The paste key as the tracker's shortcut table binds it.
    shortcutRegistry().append(ShortcutEntry(QStringLiteral("seq.paste"), QStringLiteral("sequence_editor"),
                                            QStringLiteral("Paste"), QString(), QKeySequence(Qt::CTRL | Qt::Key_V)));
    Scene &s = scene(64, 1000);
    s.view.selectionActive = false;
    s.view.moveCursorAbsolute(0, 0);
    s.view.beginSelection();
    s.view.moveCursorAbsolute(15, 999);
    s.view.copy();
    s.view.selectionActive = false;
    s.view.moveCursorAbsolute(0, 0);
    s.song->untaint(QStringLiteral("bench"));
    // Pasted into other cells than it came from, so every paste changes them.
    s.view.moveCursorAbsolute(0, 1);
    s.song->untaint(QStringLiteral("bench"));
    const QByteArray block = QApplication::clipboard()->mimeData()->data(sequenceMimeType);
    const auto start = Clock::now();
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QApplication::sendEvent(&s.view, &press);
    }
    framebench::setFrameCounters(state, start, Clock::now());
    if (!s.song->tainted || s.song->taintedBy != QLatin1String("pasteClipboard"))
        state.SkipWithError("the paste wrote nothing");
    state.counters["block_bytes"] = double(block.size());
}

} // namespace

BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint64TracksOf100000Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint64TracksOf1000Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint256TracksOf1000Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paste1000x16)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtWarningMsg && !message.contains("font"))
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

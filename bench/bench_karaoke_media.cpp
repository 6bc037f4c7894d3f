// The game's media paths against their budgets: track list searches and row loads on a
// 30,000-track database (a search under 50 ms, a row under 2 ms, a result viewport painted in a
// 16 ms frame), the round's video paint and frame conversion at 1080p (16 ms frame, memcpy of
// the same picture), and jingle blocks against the real time they stand for.

#include "KaraokeLibrary.h"

#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "karaoke/app/jingles/JingleSynthSource.h"
#include "karaoke/app/models/TrackListDelegate.h"
#include "karaoke/app/models/TrackModel.h"
#include "karaoke/app/playback/FrameConverter.h"
#include "karaoke/app/playback/FrameWorker.h"
#include "karaoke/app/playback/VideoWidget.h"
#include "karaoke/library/TrackBase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kTracks = 30000;

// One database of kTracks rows, shared by the benchmarks.
struct Library : benchlibrary::KaraokeLibrary {
    Library()
    {
        const QString root = songs();
        fill(kTracks, [&root](int i) {
            Track track;
            track.path = QStringLiteral("%1/%2/Song %3/song.txt").arg(root).arg(i % 100).arg(i);
            track.title = QStringLiteral("Song %1 of the night").arg(i);
            // "Rare" matches 30 artists' worth of tracks; everything matches "Song".
            track.artist = i % 1000 == 7 ? QStringLiteral("Rare Band %1").arg(i) : QStringLiteral("Artist %1").arg(i % 997);
            track.year = 1960 + i % 60;
            track.genre = i % 3 ? QStringLiteral("Pop") : QStringLiteral("Rock");
            track.language = QStringLiteral("English");
            return track;
        });
    }
};

Library &library()
{
    static Library instance;
    return instance;
}

const char *searchText(int which)
{
    static const char *const texts[] = {"Song", "Rare", ""};
    return texts[which];
}

// setQuery on a fresh model: count, first page and reset.
void BM_TrackSearch(benchmark::State &state)
{
    Library &lib = library();
    if (!lib.ok) {
        state.SkipWithError("no database");
        return;
    }
    const QString text = QString::fromLatin1(searchText(int(state.range(0))));
    int rows = 0;
    for (auto _ : state) {
        TrackModel model(lib.base);
        QElapsedTimer clock;
        clock.start();
        model.setQuery(text);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        rows = model.rowCount();
    }
    state.counters["rows"] = rows;
    state.SetLabel(text.isEmpty() ? "empty text, aim < 50 ms" : "text '" + text.toStdString() + "', aim < 50 ms");
}

// The first display of a row at an offset: its page is loaded.
void BM_TrackRowLoad(benchmark::State &state)
{
    Library &lib = library();
    if (!lib.ok) {
        state.SkipWithError("no database");
        return;
    }
    const int row = int(state.range(0));
    const QString text = QString::fromLatin1(searchText(int(state.range(1))));
    TrackModel model(lib.base);
    for (auto _ : state) {
        // A new search drops the loaded rows.
        model.setQuery(QStringLiteral("x"));
        model.setQuery(text);
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(model.index(row, 0).data());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetLabel((text.isEmpty() ? std::string("empty text") : "text '" + text.toStdString() + "'")
                   + ", aim < 2 ms");
}

// A result list of 600 px (12 rows) painted once all its rows are loaded.
void BM_TrackViewportPaint(benchmark::State &state)
{
    Library &lib = library();
    if (!lib.ok) {
        state.SkipWithError("no database");
        return;
    }
    TrackModel model(lib.base);
    model.setQuery(QStringLiteral("Song"));
    QListView view;
    TrackListDelegate delegate;
    view.setUniformItemSizes(true);
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.resize(420, 600);
    view.scrollTo(model.index(15000, 0), QAbstractItemView::PositionAtTop);
    QPixmap target(view.viewport()->size());
    view.viewport()->render(&target);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view.viewport()->render(&target);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetLabel("aim < 16 ms frame");
}

QVideoFrame yuvFrame(QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_YUV420P));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? size.height() : size.height() / 2;
        for (int y = 0; y < rows; ++y)
            std::memset(frame.bits(plane) + y * frame.bytesPerLine(plane), plane == 0 ? (y & 0xFF) : 128,
                        size_t(frame.bytesPerLine(plane)));
    }
    frame.unmap();
    return frame;
}

// 1080p YUV frames converted to pictures; bytes are those of the 1080p RGB picture.
void BM_FrameConvert1080p(benchmark::State &state)
{
    const QVideoFrame frame = yuvFrame(QSize(1920, 1080));
    if (!frame.isValid() || FrameConverter::toImage(frame).size() != QSize(1920, 1080)) {
        state.SkipWithError("no 1080p frame");
        return;
    }
    // Qt keeps a frame's converted picture in the frame, so every round converts a new frame.
    for (auto _ : state) {
        const QVideoFrame fresh = yuvFrame(QSize(1920, 1080));
        QElapsedTimer clock;
        clock.start();
        QImage image = FrameConverter::toImage(fresh);
        benchmark::DoNotOptimize(image.constBits());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 4);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Memcpy1080p(benchmark::State &state)
{
    std::vector<char> from(1920 * 1080 * 4, 1), to(1920 * 1080 * 4);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

// The round's video at 1920 x 1080, the window thread's part: a repaint of the shown frame
// (arg 0, as the overlays cause) and a new frame (arg 1: taking it, taking in its picture once
// the video threads have converted and fitted it, and the repaint; the conversion is not counted).
void BM_VideoWidgetPaint1080p(benchmark::State &state)
{
    const bool newFrame = state.range(0) != 0;
    VideoWidget widget;
    widget.resize(1920, 1080);
    QPixmap target(widget.size());
    const auto delivered = [] {
        FrameWorkerThreads::threads().waitForDone();
        QCoreApplication::sendPostedEvents();
    };
    widget.onVideoFrameChanged(yuvFrame(QSize(1920, 1080)));
    delivered();
    delivered();
    widget.render(&target);
    for (auto _ : state) {
        // Qt keeps a frame's converted picture in the frame: a new frame is a new one.
        const QVideoFrame fresh = newFrame ? yuvFrame(QSize(1920, 1080)) : QVideoFrame();
        QElapsedTimer clock;
        clock.start();
        qint64 elsewhere = 0;
        if (newFrame) {
            widget.onVideoFrameChanged(fresh);
            QElapsedTimer converting;
            converting.start();
            FrameWorkerThreads::threads().waitForDone();
            elsewhere = converting.nsecsElapsed();
            QCoreApplication::sendPostedEvents();
        }
        widget.render(&target);
        state.SetIterationTime(double(clock.nsecsElapsed() - elsewhere) / 1e9);
    }
    state.SetLabel(newFrame ? "new frame, aim < 16 ms" : "same frame, aim < 16 ms");
}

// One 512-frame jingle block (sample voices, assist tone, gain ramp, published copy) against
// the 11.6 ms of sound it makes.
void BM_JingleBlock(benchmark::State &state)
{
    JingleAudioBackend backend;
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("tune.raw")));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(44100 * 2, 0x11));
    file.close();
    backend.loadSample(QStringLiteral("tune"), file.fileName());
    backend.play(QStringLiteral("tune"), true);
    backend.play(QStringLiteral("tune"), false);
    backend.assistAmplitude = 0.5f;
    JingleSynthSource source(&backend);
    std::vector<double> block(JingleAudioBackend::blockFrames * 2);
    AudioContext context;
    context.frames = JingleAudioBackend::blockFrames;
    context.channels = 2;
    context.data = block.data();
    for (auto _ : state) {
        source.process(context);
        benchmark::DoNotOptimize(block.data());
    }
    const double realTimeNs = 1e9 * JingleAudioBackend::blockFrames / JingleAudioBackend::sampleRate;
    state.counters["real_time_ns"] = realTimeNs;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_TrackSearch)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_TrackRowLoad)
    ->ArgsProduct({{0, 15000, 29970}, {0, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_TrackViewportPaint)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameConvert1080p)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoWidgetPaint1080p)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JingleBlock)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    // Keep the per-call debug lines out of the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

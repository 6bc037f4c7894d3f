// Waveform views over a one-hour stereo 44.1 kHz track (1.3 GB of samples) in a 1920 px view,
// in milliseconds per frame against the 16 ms frame budget: the first paint with its block
// summaries (against a memcpy of the same bytes), full-range renders, every wheel step from the
// hour down to 16 frames, a 10 px scroll, the 33 ms playback refresh of 8 rows and the row rebuild
// of a record start (against the input ring's 0.74 s). Runs offscreen at device pixel ratio 1,
// then again in a child process at ratio 2.
#include "editor/PeldEngine.h"
#include "editor/WaveformSummary.h"
#include "editor/WaveformView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr qint64 hourFrames = qint64(rate) * 3600;
constexpr int viewWidth = 1920;
constexpr double frameBudgetMs = 16.0;

PeldProjectPtr hourProject()
{
    static PeldProjectPtr project;
    if (project)
        return project;
    project = createProject(rate);
    const AudioTrackPtr track = project->addTrack(QString(), 2);
    for (int c = 0; c < 2; ++c) {
        QList<float> &list = track->channels[c];
        list.resize(hourFrames);
        float *data = list.data();
        // A tone whose level wanders over minutes, so that every column differs.
        for (qint64 i = 0; i < hourFrames; ++i)
            data[i] = float((0.3 + 0.2 * std::sin(double(i) * 1e-6 * (c + 1))) * std::sin(double(i) * 0.0627));
    }
    return project;
}

std::unique_ptr<WaveformView> makeView(const PeldProjectPtr &project, int height = 300)
{
    auto view = std::make_unique<WaveformView>();
    view->resize(viewWidth, height);
    view->setTimelineState(&project->timeline);
    view->setTrack(project->tracks.first());
    return view;
}

void report(benchmark::State &state, double totalMs, qint64 frames)
{
    const double perFrame = frames ? totalMs / double(frames) : 0.0;
    state.counters["ms_per_frame"] = perFrame;
    state.counters["budget_ms"] = frameBudgetMs;
    state.counters["ratio"] = qApp->devicePixelRatio();
}

// Times frames and reports their mean and worst.
struct FrameTimes {
    double total = 0;
    double worst = 0;
    qint64 frames = 0;

    template <class Frame>
    void time(Frame frame)
    {
        QElapsedTimer clock;
        clock.start();
        frame();
        const double ms = clock.nsecsElapsed() / 1e6;
        total += ms;
        worst = std::max(worst, ms);
        ++frames;
    }
    void report(benchmark::State &state) const
    {
        ::report(state, total, frames);
        state.counters["worst_ms"] = worst;
    }
};

// One frame per iteration: `prepare` runs untimed, `frame` is timed.
template <class Prepare, class Frame>
void timeFrames(benchmark::State &state, Prepare prepare, Frame frame)
{
    FrameTimes times;
    for (auto _ : state) {
        prepare(times.frames);
        times.time(frame);
    }
    times.report(state);
}

// Baseline of the first paint: copying the track's bytes once.
void BM_MemcpyOfTrack(benchmark::State &state)
{
    const AudioTrackPtr track = hourProject()->tracks.first();
    std::vector<float> copy(static_cast<size_t>(hourFrames));
    timeFrames(state, [](qint64) {}, [&] {
        for (int c = 0; c < 2; ++c)
            std::memcpy(copy.data(), track->channels[c].constData(), size_t(hourFrames) * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * hourFrames * int64_t(sizeof(float)));
}

// First paint of the whole hour: the block summaries are built, then the picture. (The view's
// own summary is warm, so the one built here is counted once.)
void BM_FirstPaint(benchmark::State &state)
{
    const PeldProjectPtr project = hourProject();
    WaveformSummary::forTrack(project->tracks.first())->update(*project->tracks.first());
    timeFrames(state, [](qint64) {}, [&] {
        WaveformSummary summary;
        summary.update(*project->tracks.first());
        benchmark::DoNotOptimize(summary.frames());
        auto view = makeView(project);
        view->setViewRange(0, hourFrames);
        view->renderPicture();
    });
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * hourFrames * int64_t(sizeof(float)));
}

// The whole hour, summaries built: alternating between two full ranges so each frame renders.
void BM_FullRangeRender(benchmark::State &state)
{
    const PeldProjectPtr project = hourProject();
    auto view = makeView(project);
    view->setViewRange(0, hourFrames);
    view->renderPicture();
    timeFrames(state, [&](qint64 n) { view->setViewRange(0, hourFrames - (n % 2)); },
               [&] { view->renderPicture(); });
}

// Every wheel step (0.8 of the span) from the hour down to 16 frames, around the middle.
void BM_WheelSteps(benchmark::State &state)
{
    const PeldProjectPtr project = hourProject();
    auto view = makeView(project);
    view->setViewRange(0, hourFrames);
    view->renderPicture();
    FrameTimes times;
    for (auto _ : state) {
        qint64 span = hourFrames;
        while (span > WaveformView::minimumSpan) {
            span = std::max<qint64>(WaveformView::minimumSpan, qint64(double(span) * 0.8));
            const qint64 start = hourFrames / 2 - span / 2;
            view->setViewRange(start, start + span);
            times.time([&] { view->renderPicture(); });
        }
    }
    times.report(state);
    state.counters["steps"] = double(times.frames) / double(state.iterations());
}

// A 10 px scroll of a one-minute view, and of the whole hour: only the exposed columns render.
void BM_Scroll10px(benchmark::State &state)
{
    const PeldProjectPtr project = hourProject();
    auto view = makeView(project);
    const qint64 span = state.range(0) ? hourFrames : qint64(rate) * 60;
    const qint64 step = 10 * span / viewWidth;
    qint64 start = hourFrames / 2;
    view->setViewRange(start, start + span);
    view->renderPicture();
    timeFrames(
        state,
        [&](qint64 n) {
            start += (n % 2) ? step : -step;
            view->setViewRange(start, start + span);
        },
        [&] { view->renderPicture(); });
    state.counters["columns"] = view->lastRenderedColumns();
}

// The playback refresh: 8 rows of the track repainted with a moving play line.
void BM_PlaybackRefresh8Rows(benchmark::State &state)
{
    const PeldProjectPtr project = hourProject();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    std::vector<WaveformView *> views;
    for (int i = 0; i < 8; ++i) {
        auto *view = new WaveformView(&window);
        view->setTimelineState(&project->timeline);
        view->setTrack(project->tracks.first());
        layout->addWidget(view);
        views.push_back(view);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    window.resize(viewWidth, 8 * 100);
    window.show();
    views.front()->setViewRange(0, qint64(rate) * 60);
    for (WaveformView *view : views)
        view->renderPicture();
    project->timeline.playing = true;
    // A frame: every row painted into the window's picture, as the backing store does.
    const double ratio = qApp->devicePixelRatio();
    QImage frame(QSize(viewWidth, 8 * 100) * ratio, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    timeFrames(
        state, [&](qint64 n) { project->timeline.play.position = (n * 1455) % (qint64(rate) * 60); },
        [&] { window.render(&frame); });
    project->timeline.playing = false;
}

// A record start rebuilds every row: new views over the same track reuse its summaries.
void BM_RecordStartRowRebuild(benchmark::State &state)
{
    const PeldProjectPtr project = hourProject();
    const auto keep = WaveformSummary::forTrack(project->tracks.first());
    keep->update(*project->tracks.first());
    timeFrames(state, [](qint64) {}, [&] {
        auto view = makeView(project, 100);
        view->setViewRange(0, hourFrames);
        view->renderPicture();
    });
    state.counters["input_ring_ms"] = 1000.0 * PeldEngine::inputRingFrames / rate;
}

} // namespace

BENCHMARK(BM_MemcpyOfTrack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullRangeRender)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_WheelSteps)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Scroll10px)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlaybackRefresh8Rows)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RecordStartRowRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    const bool child = qEnvironmentVariableIsSet("VANTOR_BENCH_RATIO");
    if (!child)
        qputenv("QT_SCALE_FACTOR", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QString::fromLocal8Bit(argv[0]);
    int rc = 0;
    {
        QApplication app(argc, argv);
        std::printf("device pixel ratio %.0f\n", app.devicePixelRatio());
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (!child) {
        // The same figures at ratio 2, in a process of its own (the ratio is fixed at start-up).
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("VANTOR_BENCH_RATIO"), QStringLiteral("2"));
        QProcess again;
        again.setProcessEnvironment(env);
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(program, arguments);
        again.waitForFinished(-1);
        rc = again.exitCode();
    }
    return rc;
}

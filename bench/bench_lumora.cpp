// The game's animated windows against a 16 ms frame: the lasers-mode background at 1920 x 1080
// without and with a waveform, and the About window's noise at its 320 x 180 and full screen
// (memcpy of one 1920 x 1080 frame as the baseline). And the game's start on a library of
// 30,000 songs: the main window built, shown and painted, against the 1 s aim.

#include "FrameBench.h"
#include "KaraokeLibrary.h"

#include "karaoke/app/shell/AboutWidget.h"
#include "karaoke/app/shell/FancyBackground.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/library/Track.h"
#include "media/ProcessExit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

template <typename Widget>
void renderFrames(benchmark::State &state, Widget &widget)
{
    QImage target(widget.size(), QImage::Format_ARGB32_Premultiplied);
    const auto start = framebench::Clock::now();
    for (auto _ : state) {
        widget.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    framebench::setFrameCounters(state, start, framebench::Clock::now());
}

void BM_FancyBackground(benchmark::State &state)
{
    FancyBackground background;
    background.resize(1920, 1080);
    background.timer.stop();
    if (state.range(0) != 0) {
        QList<float> samples;
        for (int i = 0; i < 1920; ++i)
            samples << 0.5f * float(std::sin(i * 0.05));
        background.onAudioBuffer(samples);
    }
    renderFrames(state, background);
    state.SetLabel(state.range(0) ? "1920 x 1080, waveform of 1920 samples" : "1920 x 1080, no audio");
}
BENCHMARK(BM_FancyBackground)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AboutWidget(benchmark::State &state)
{
    AboutWidget about;
    about.frameTimer.stop();
    about.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    about.resize(state.range(0) ? QSize(1920, 1080) : QSize(320, 180));
    renderFrames(state, about);
    state.SetLabel(state.range(0) ? "1920 x 1080 (full screen)" : "320 x 180");
}
BENCHMARK(BM_AboutWidget)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Start to a visible window: the main window over a database of 30,000 songs (the game's own
// settings file and database in the working directory and song folder) is built, shown and
// painted once. The window's scan starts 300 ms after construction and is not part of it.
void BM_LumoraStart(benchmark::State &state)
{
    constexpr int songCount = 30000;
    static benchlibrary::KaraokeLibrary *library = [] {
        auto *made = new benchlibrary::KaraokeLibrary;
        // The game's store sets the application name, which names the database file.
        QDir::setCurrent(made->dir.path());
        Settings::forApplication(QStringLiteral("Lumora"));
        made->fill(songCount, [made](int i) {
            Track track;
            track.directory = QStringLiteral("%1/%2").arg(made->songs()).arg(i / 100);
            track.path = QStringLiteral("%1/%2.txt").arg(track.directory).arg(i);
            track.title = QStringLiteral("Song %1").arg(i);
            track.artist = QStringLiteral("Artist %1").arg(i % 997);
            track.year = 1960 + i % 60;
            return track;
        });
        return made;
    }();
    if (!library->ok) {
        state.SkipWithError("the library could not be written");
        return;
    }
    auto settings = Settings::forApplication(QStringLiteral("Lumora"));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), library->songs());
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), false);
    double totalMs = 0.0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto window = std::make_unique<Lumora>();
        PaintCounter counter;
        window->installEventFilter(&counter);
        window->resize(1920, 1080);
        window->show();
        while (counter.paints == 0 && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        if (counter.paints == 0)
            state.SkipWithError("the window was not painted within 10 s");
        if (window->trackBase->countTracks() != songCount)
            state.SkipWithError("the window's database does not hold the 30,000 songs");
        window.reset();
        QCoreApplication::processEvents();
    }
    if (state.iterations() > 0)
        state.counters["share_of_1s"] = totalMs / double(state.iterations()) / 1000.0 * 100.0;
    state.SetLabel("30,000 songs: built, shown, first paint");
}
BENCHMARK(BM_LumoraStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_FrameCopy(benchmark::State &state)
{
    framebench::frameCopyBaseline(state);
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        QApplication app(argc, argv);
        registerLumoraResources();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    media::exitProcess(rc);
}

// The game's animated windows against a 16 ms frame: the lasers-mode background at 1920 x 1080
// without and with a waveform, and the About window's noise at its 320 x 180 and full screen
// (memcpy of one 1920 x 1080 frame as the baseline).

#include "FrameBench.h"

#include "karaoke/app/shell/AboutWidget.h"
#include "karaoke/app/shell/FancyBackground.h"
#include "media/ProcessExit.h"

#include <QApplication>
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
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    media::exitProcess(rc);
}

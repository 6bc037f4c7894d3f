// Opening a 20-minute stereo 44.1 kHz project (423 MB) in the editor window: the load's bytes
// per second against reading the same file into memory in one call, and the window thread's
// longest stall while the file is read and the project handed over (aim: under 16 ms, one screen
// frame), against the same loop's longest gap with nothing loading. Runs offscreen.
#include "StallWatch.h"
#include "editor/Peld.h"
#include "editor/PeldResources.h"
#include "editor/ProjectFile.h"
#include "media/ProcessExit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int rate = 44100;
constexpr qint64 frames = qint64(rate) * 60 * 20;

QTemporaryDir *workDir = nullptr;

QString twentyMinuteFile()
{
    const QString path = workDir->filePath("twenty.peld");
    if (!QFile::exists(path)) {
        const PeldProjectPtr project = createProject(rate);
        const AudioTrackPtr track = project->addTrack(QStringLiteral("Twenty"), 2);
        for (int c = 0; c < 2; ++c) {
            QList<float> &list = track->channels[c];
            list.resize(frames);
            float *data = list.data();
            for (qint64 i = 0; i < frames; ++i)
                data[i] = float((0.3 + 0.2 * std::sin(double(i) * 1e-6 * (c + 1))) * std::sin(double(i) * 0.0627));
        }
        ProjectFile::save(path, project);
    }
    return path;
}

void spinUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

// Baseline: the file's bytes read into memory in one call.
void BM_PlainRead(benchmark::State &state)
{
    const QString path = twentyMinuteFile();
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QByteArray bytes(size, Qt::Uninitialized);
        if (file.read(bytes.data(), size) != size)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The project file read alone, as the window's worker reads it.
void BM_ProjectLoad(benchmark::State &state)
{
    const QString path = twentyMinuteFile();
    const qint64 size = QFileInfo(path).size();
    for (auto _ : state) {
        PeldProjectPtr loaded = ProjectFile::load(path);
        if (!loaded)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MB"] = double(size) / 1e6;
}

// The whole open in the window, from the command to the rows showing the new project, each
// time replacing the project the last one opened. The time is the window thread's longest
// stall; the window's idle gaps come first.
void BM_WindowOpen(benchmark::State &state)
{
    const QString path = twentyMinuteFile();
    const qint64 size = QFileInfo(path).size();
    Peld window;
    window.resize(1600, 900);
    window.show();
    StallWatch watch;
    watch.start();
    QEventLoop idle;
    QTimer::singleShot(500, Qt::PreciseTimer, &idle, &QEventLoop::quit);
    idle.exec();
    const qint64 idleStall = watch.longest;
    qint64 longest = 0;
    qint64 totalNs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        watch.start();
        window.openProject(path);
        spinUntil([&] { return !window.isLoading(); });
        // The rows paint what was handed over, and the project before goes.
        QEventLoop settle;
        QTimer::singleShot(200, Qt::PreciseTimer, &settle, &QEventLoop::quit);
        settle.exec();
        watch.stop();
        totalNs += clock.nsecsElapsed();
        if (window.currentProject()->length() != frames)
            state.SkipWithError("the project did not open");
        longest = std::max(longest, watch.longest);
        state.SetIterationTime(double(watch.longest) / 1e9);
    }
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["idle_stall_ms"] = double(idleStall) / 1e6;
    state.counters["open_s"] = double(totalNs) / 1e9 / double(state.iterations());
    state.counters["open_MBps"] = double(size) / 1e6 / (double(totalNs) / 1e9 / double(state.iterations()));
}

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ProjectLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_WindowOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerPeldResources();
    // Quiet the per-file debug lines.
    qSetMessagePattern("%{if-debug}%{endif}%{if-warning}%{message}%{endif}");
    QTemporaryDir dir;
    workDir = &dir;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dir.remove();
    media::exitProcess(0);
}

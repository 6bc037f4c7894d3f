// Library scan of generated song folders: a first scan into a new database and a rescan with
// nothing changed, measured in real time. Folders are written to a temporary directory and
// removed afterwards.

#include "appkit/Settings.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

const char *const syllables[] = {"la", "love ", "~", "night", "you", "dan", "cing ", "in ", "the ", "rain",
                                 "heart", "to", "ni", "ght ", "fly", "ing", "a", "way ", "hold ", "me"};

QByteArray songText(int index, QRandomGenerator &random)
{
    QByteArray text;
    text.reserve(6000);
    text += "#TITLE:Generated Song " + QByteArray::number(index) + "\n";
    text += "#ARTIST:Artist " + QByteArray::number(index % 997) + "\n";
    text += "#LANGUAGE:English\n#GENRE:Pop\n#YEAR:" + QByteArray::number(1960 + index % 60) + "\n";
    text += "#CREATOR:bench\n#EDITION:Bench\n#MP3:song.mp3\n#COVER:cover.jpg\n#BACKGROUND:bg.jpg\n";
    text += "#VIDEO:video.mp4\n#BPM:" + QByteArray::number(200 + index % 200) + ",5\n#GAP:12345\n";
    const int notes = 300 + int(random.bounded(200));
    int beat = 0;
    for (int n = 0; n < notes; ++n) {
        const char op = n % 37 == 0 ? '*' : (n % 53 == 0 ? 'F' : ':');
        const int length = 1 + int(random.bounded(6));
        text += op;
        text += ' ' + QByteArray::number(beat) + ' ' + QByteArray::number(length) + ' '
            + QByteArray::number(int(random.bounded(24)) - 4) + ' ' + syllables[random.bounded(20)] + '\n';
        beat += length + int(random.bounded(3));
        if (n % 8 == 7)
            text += "- " + QByteArray::number(beat++) + '\n';
    }
    text += "E\n";
    return text;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool generate(const QString &root, int songs)
{
    QRandomGenerator random(1234);
    for (int i = 0; i < songs; ++i) {
        const QString dir = QStringLiteral("%1/%2/Song %3").arg(root).arg(i % 100).arg(i);
        if (!QDir().mkpath(dir) || !writeFile(dir + QStringLiteral("/song.txt"), songText(i, random))
            || !writeFile(dir + QStringLiteral("/song.mp3"), "ID3") || !writeFile(dir + QStringLiteral("/bg.jpg"), "JPG"))
            return false;
    }
    return true;
}

// Runs one scan of the song directory to its end; seconds of real time, negative on a stall.
// The wait blocks in an event loop, as the application does, so it takes no processor time.
double scan(TrackBase &base, int songs)
{
    bool done = false;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(
        &base, &TrackBase::syncProgress, &loop, [&done, &loop, songs](int total, int partial, int parsed, int) {
            done = total == songs && partial >= total && parsed >= total;
            if (done)
                loop.quit();
        });
    QTimer stall;
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    base.synchronize();
    stall.start(600000);
    if (!done)
        loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QObject::disconnect(connection);
    return done ? seconds : -1.0;
}

void BM_LibraryScan(benchmark::State &state)
{
    const int songs = int(state.range(0));
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("songs"));
    if (!tmp.isValid() || !generate(root, songs)) {
        state.SkipWithError("could not write the song folders");
        return;
    }
    auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(),
                                                     tmp.filePath(QStringLiteral("Lumora.ini")));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), root);

    double first = 0.0;
    double rescan = 0.0;
    int rows = 0;
    for (auto _ : state) {
        QFile::remove(root + QStringLiteral("/Lumora.sqlite"));
        TrackBase base;
        base.setSettings(settings);
        first = scan(base, songs);
        rescan = scan(base, songs);
        rows = base.countTracks();
        state.SetIterationTime(first);
    }
    if (first < 0 || rescan < 0 || rows != songs) {
        state.SkipWithError("scan did not complete");
        return;
    }
    state.counters["songs"] = songs;
    state.counters["first_scan_s"] = first;
    state.counters["rescan_s"] = rescan;
    state.counters["first_us_per_song"] = first * 1e6 / songs;
    state.counters["rescan_us_per_song"] = rescan * 1e6 / songs;
    std::printf("library scan of %d songs on %d cores: first scan %.2f s (%.0f us/song), rescan %.2f s "
                "(%.0f us/song)\n",
                songs, QThread::idealThreadCount(), first, first * 1e6 / songs, rescan, rescan * 1e6 / songs);
}

// One realistic song text parsed again and again, against copying its bytes.
void BM_ParseSong(benchmark::State &state)
{
    const bool partial = state.range(0) != 0;
    QTemporaryDir tmp;
    QRandomGenerator random(99);
    const QByteArray text = songText(1, random);
    const QString path = tmp.filePath(QStringLiteral("song.txt"));
    if (!writeFile(path, text) || !writeFile(tmp.filePath(QStringLiteral("song.mp3")), "ID3")
        || !writeFile(tmp.filePath(QStringLiteral("bg.jpg")), "JPG")) {
        state.SkipWithError("could not write the song");
        return;
    }
    for (auto _ : state) {
        TrackParser parser;
        benchmark::DoNotOptimize(parser.parse(QFileInfo(path), {}, partial));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

void BM_CopySongBytes(benchmark::State &state)
{
    QRandomGenerator random(99);
    const QByteArray text = songText(1, random);
    QByteArray copy(text.size(), Qt::Uninitialized);
    for (auto _ : state) {
        std::memcpy(copy.data(), text.constData(), size_t(text.size()));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}

BENCHMARK(BM_CopySongBytes);
BENCHMARK(BM_ParseSong)->Arg(1)->Arg(0);
BENCHMARK(BM_LibraryScan)->Arg(3000)->Arg(30000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    // Keep the per-open debug lines out of the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

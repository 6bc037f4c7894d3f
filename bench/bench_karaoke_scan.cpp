// Library scan of generated song folders: a first scan into a new database and rescans with
// nothing changed, measured in real time against a plain walk of the same folders (the least a
// rescan has to do) and a plain read of every song text (the least a first scan has to read);
// the first scan of the larger library also against that of the smaller one. Folders are
// written to a temporary directory and removed afterwards.

#include "appkit/Settings.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>
#include <map>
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
    // The scan before may have sent its completed count twice, the second one still queued. The
    // scan thread sends in order, so this scan's own complete count is one that follows a count
    // that is not yet complete.
    bool started = false;
    bool done = false;
    QEventLoop loop;
    const auto counts = [&started, &done, &loop, songs](int total, int partial, int parsed, int) {
        const bool complete = total == songs && partial >= total && parsed >= total;
        done = started && complete;
        started = started || !complete;
        if (done)
            loop.quit();
    };
    const QMetaObject::Connection connection = QObject::connect(&base, &TrackBase::syncProgress, &loop, counts);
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

// Walks the folders with Qt's directory iterator and reads the time of every song text: what
// a rescan that finds nothing changed cannot do without. Seconds of real time.
double plainWalk(const QString &root, int *found)
{
    QElapsedTimer timer;
    timer.start();
    qint64 newest = 0;
    int count = 0;
    QDirIterator it(root, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && info.suffix() == QLatin1String("txt")) {
            newest = std::max(newest, info.lastModified().toMSecsSinceEpoch());
            ++count;
        }
    }
    benchmark::DoNotOptimize(newest);
    *found = count;
    return timer.nsecsElapsed() / 1e9;
}

// Reads every song text of the walk whole, one after the other. Seconds of real time.
double plainRead(const QString &root)
{
    QElapsedTimer timer;
    timer.start();
    qint64 bytes = 0;
    QDirIterator it(root, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            bytes += file.readAll().size();
    }
    benchmark::DoNotOptimize(bytes);
    return timer.nsecsElapsed() / 1e9;
}

// First-scan seconds per library size, for the growth from one size to the next.
std::map<int, double> &firstScans()
{
    static std::map<int, double> seconds;
    return seconds;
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

    constexpr int rescans = 3;
    double first = 0.0;
    double rescan = 0.0;
    double slowestRescan = 0.0;
    int rows = 0;
    for (auto _ : state) {
        QFile::remove(root + QStringLiteral("/Lumora.sqlite"));
        TrackBase base;
        base.setSettings(settings);
        first = scan(base, songs);
        for (int i = 0; i < rescans; ++i) {
            const double seconds = scan(base, songs);
            rescan = i == 0 || seconds < 0 ? seconds : std::min(rescan, seconds);
            slowestRescan = std::max(slowestRescan, seconds);
            if (seconds < 0)
                break;
        }
        rows = base.countTracks();
        state.SetIterationTime(first);
    }
    if (first < 0 || rescan < 0 || rows != songs) {
        state.SkipWithError("scan did not complete");
        return;
    }
    int walked = 0;
    double walk = plainWalk(root, &walked);
    walk = std::min(walk, plainWalk(root, &walked));
    const double read = plainRead(root);
    if (walked != songs) {
        state.SkipWithError("the plain walk found other files");
        return;
    }
    state.counters["songs"] = songs;
    state.counters["first_scan_s"] = first;
    state.counters["rescan_s"] = rescan;
    state.counters["plain_walk_s"] = walk;
    state.counters["plain_read_s"] = read;
    state.counters["first_us_per_song"] = first * 1e6 / songs;
    state.counters["rescan_us_per_song"] = rescan * 1e6 / songs;
    std::printf("library scan of %d songs on %d cores: first scan %.2f s (%.0f us/song) = %.1f x a plain read of "
                "the song texts (%.2f s); rescan %.3f s, slowest of %d %.3f s (%.1f us/song) = %.2f x a plain walk "
                "(%.3f s)\n",
                songs, QThread::idealThreadCount(), first, first * 1e6 / songs, first / read, read, rescan, rescans,
                slowestRescan, rescan * 1e6 / songs, rescan / walk, walk);
    // Against the next smaller library measured in this run: a scan in linear time takes the
    // ratio of the sizes.
    const auto smaller = firstScans().lower_bound(songs);
    if (smaller != firstScans().begin()) {
        const auto [smallSongs, smallSeconds] = *std::prev(smaller);
        const double sizes = double(songs) / smallSongs;
        state.counters["growth"] = first / smallSeconds;
        std::printf("first scan of %d songs = %.1f x the %d-song scan for %.0f x the songs (%.2f of linear)\n", songs,
                    first / smallSeconds, smallSongs, sizes, first / smallSeconds / sizes);
    }
    firstScans()[songs] = first;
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

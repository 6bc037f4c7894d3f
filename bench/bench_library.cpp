// The library page over a database of 30,000 songs: a keystroke in the search box to a painted
// list with its top row current, for a frequent text, a rare one and the empty text (the
// page's 100 ms defer left out); Next through 100 rows, each with its row's details and a
// repaint of the page; and a paint of the result list at 1920 x 1080. The songs have no audio
// file, so the preview shows the track's error instead of loading media. Figures against a
// 16 ms frame and, for the searches, the 100 ms aim (memcpy of one 1920 x 1080 frame as the
// baseline).

#include "FrameBench.h"
#include "KaraokeLibrary.h"

#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackBase.h"
#include "media/ProcessExit.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int songCount = 30000;
constexpr int songsPerFolder = 100;

QByteArray songText(int index)
{
    QByteArray text;
    text.reserve(3000);
    text += "#TITLE:Generated Song " + QByteArray::number(index) + "\n";
    text += "#ARTIST:Artist " + QByteArray::number(index % 997) + "\n";
    text += "#LANGUAGE:English\n#GENRE:Pop\n#YEAR:" + QByteArray::number(1960 + index % 60) + "\n";
    text += "#CREATOR:bench\n#MP3:song.mp3\n#COVER:cover.jpg\n#BPM:" + QByteArray::number(200 + index % 200) + "\n#GAP:12345\n";
    int beat = 0;
    for (int n = 0; n < 200; ++n) {
        text += ": " + QByteArray::number(beat) + " 3 " + QByteArray::number(n % 12) + " la\n";
        beat += 4;
        if (n % 8 == 7)
            text += "- " + QByteArray::number(beat++) + '\n';
    }
    return text + "E\n";
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The song folder: one cover per folder of 100 songs, a song text per song, and the database
// rows.
struct Library : benchlibrary::KaraokeLibrary {
    Library()
    {
        const QString root = songs();
        const auto folderOf = [&root](int i) { return QStringLiteral("%1/%2").arg(root).arg(i / songsPerFolder); };
        QImage cover(200, 200, QImage::Format_RGB32);
        for (int i = 0; i < songCount; ++i) {
            if (i % songsPerFolder == 0) {
                QDir().mkpath(folderOf(i));
                cover.fill(QColor::fromHsv(i / songsPerFolder % 360, 160, 200));
                cover.save(folderOf(i) + QStringLiteral("/cover.jpg"));
            }
            if (!writeFile(QStringLiteral("%1/%2.txt").arg(folderOf(i)).arg(i), songText(i)))
                return;
        }
        fill(songCount, [&folderOf](int i) {
            Track track;
            track.path = QStringLiteral("%1/%2.txt").arg(folderOf(i)).arg(i);
            track.directory = folderOf(i);
            track.title = QStringLiteral("Generated Song %1").arg(i);
            track.artist = QStringLiteral("Artist %1").arg(i % 997);
            track.genre = QStringLiteral("Pop");
            track.language = QStringLiteral("English");
            track.creator = QStringLiteral("bench");
            track.cover = QStringLiteral("cover.jpg");
            track.audio = QStringLiteral("song.mp3");
            track.year = 1960 + i % 60;
            return track;
        });
    }
};

Library *library()
{
    static Library *shared = new Library();
    return shared;
}

// Runs the event loop until the condition holds or 10 s have passed; whether it holds.
bool waitFor(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(0);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

std::unique_ptr<Inventory> makePage(QSize size)
{
    auto page = std::make_unique<Inventory>();
    page->configure(library()->settings, library()->base);
    page->resize(size);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

// A 1920 x 1080 page with the results of "Song", every track in title order, laid out, its top
// row current.
std::unique_ptr<Inventory> searchedPage()
{
    auto page = makePage(QSize(1920, 1080));
    QListView *list = page->ui->listViewResult;
    page->ui->lineEditQuery->setText(QStringLiteral("Song"));
    waitFor([list] { return list->model()->rowCount() == songCount && list->currentIndex().row() == 0; });
    // The list lays its rows out in batches: wait for the last one.
    waitFor([list] { return list->visualRect(list->model()->index(songCount - 1, 0)).isValid(); });
    return page;
}

// One keystroke's search: the time the keystroke itself takes, plus the deferred search from
// its start (the model's reset) until the list is repainted with its top row current. Two
// texts alternate so that every search resets the model.
void searchBench(benchmark::State &state, const QString &first, const QString &second)
{
    if (!library()->ok) {
        state.SkipWithError("library not built");
        return;
    }
    auto page = makePage(QSize(1920, 1080));
    QListView *list = page->ui->listViewResult;
    QLineEdit *box = page->ui->lineEditQuery;
    QElapsedTimer clock;
    qint64 deferredStart = 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelAboutToBeReset, page.get(),
                     [&] { deferredStart = clock.nsecsElapsed(); });
    int rows = 0;
    bool flip = false;
    for (auto _ : state) {
        const QString text = flip ? second : first;
        flip = !flip;
        if (text.isEmpty()) {
            // The empty text is reached from another one: let that search end first.
            clock.start();
            deferredStart = -1;
            box->setText(QStringLiteral("Song 1"));
            waitFor([&] { return deferredStart >= 0 && list->currentIndex().row() == 0; });
        }
        clock.start();
        deferredStart = -1;
        box->setText(text);
        const qint64 keystroke = clock.nsecsElapsed();
        // Wait for the deferred search: the top row current after a reset.
        if (!waitFor([&] { return deferredStart >= 0 && list->currentIndex().row() == 0; })) {
            state.SkipWithError("search did not end");
            return;
        }
        list->viewport()->repaint();
        const qint64 end = clock.nsecsElapsed();
        state.SetIterationTime(double(keystroke + (end - deferredStart)) / 1e9);
        rows = list->model()->rowCount();
    }
    state.counters["rows"] = rows;
    state.counters["aim_ms"] = 100;
}

void BM_SearchFrequent(benchmark::State &state)
{
    searchBench(state, QStringLiteral("Song"), QStringLiteral("song"));
    state.SetLabel("\"Song\": every track matches");
}
BENCHMARK(BM_SearchFrequent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_SearchRare(benchmark::State &state)
{
    searchBench(state, QStringLiteral("Song 12345"), QStringLiteral("Song 23456"));
    state.SetLabel("\"Song 12345\": one track in 30,000");
}
BENCHMARK(BM_SearchRare)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_SearchEmpty(benchmark::State &state)
{
    searchBench(state, QString(), QString());
    state.SetLabel("empty text: every track in a new random order");
}
BENCHMARK(BM_SearchEmpty)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Next through 100 rows of the title-ordered list; each step previews its track (the song
// text parsed, the details filled) and repaints the page.
void BM_Next(benchmark::State &state)
{
    if (!library()->ok) {
        state.SkipWithError("library not built");
        return;
    }
    auto page = searchedPage();
    QListView *list = page->ui->listViewResult;
    double slowest = 0.0;
    const auto start = framebench::Clock::now();
    for (auto _ : state) {
        const auto step = framebench::Clock::now();
        page->nextPreview();
        page->repaint();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(framebench::Clock::now() - step).count());
        if (list->currentIndex().row() >= 100) {
            state.PauseTiming();
            list->setCurrentIndex(list->model()->index(0, 0));
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    framebench::setFrameCounters(state, start, framebench::Clock::now());
    state.counters["slowest_ms"] = slowest;
    state.SetLabel("one Next with its preview's details and a repaint of the 1920 x 1080 page");
}
BENCHMARK(BM_Next)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

void BM_ListPaint(benchmark::State &state)
{
    if (!library()->ok) {
        state.SkipWithError("library not built");
        return;
    }
    auto page = searchedPage();
    QListView *list = page->ui->listViewResult;
    QImage target(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    const auto start = framebench::Clock::now();
    for (auto _ : state) {
        // Scrolls by a row each frame, as while moving through the list.
        list->verticalScrollBar()->setValue((step++ % 200) * 50);
        list->viewport()->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    framebench::setFrameCounters(state, start, framebench::Clock::now());
    state.SetLabel(QStringLiteral("result list of the 1920 x 1080 page, %1 x %2")
                       .arg(list->viewport()->width())
                       .arg(list->viewport()->height())
                       .toStdString());
}
BENCHMARK(BM_ListPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
        registerLumoraResources();
        // The page's timing records and warnings would flood the figures.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        delete library();
    }
    media::exitProcess(rc);
}

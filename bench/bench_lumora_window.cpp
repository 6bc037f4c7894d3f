// The game's window thread while media start and stop, and the lasers mode at rest.
// - A round playing a 1920 x 1080 video (the round view at 1920 x 1080, notes over the video),
//   three rounds of 5 s in a process that has converted no frame before, as after the game
//   starts: the window thread's longest hold, the longest event it handled (aim: under 16 ms),
//   the longest paint of the video view, the first frame's, and the frames painted per second.
// - The library's preview started and stopped again and again for three songs (audio with a
//   background picture; audio with a valid video; audio with a video that cannot be decoded):
//   the window thread's longest stall, the longest single event it handled or preview or stop
//   call it made (aim: under 16 ms, one screen frame). Also the longest gap between the ticks
//   of a 1 ms timer, against the same gap with nothing previewed: on a virtual machine an idle
//   event loop alone misses its timer by 5-40 ms now and then.
// - The lasers mode (the main window over its animated background, 1920 x 1080) in the idle
//   lobby for 5 s: the process's processor time as a share of one core (aim: under 15 %).
// Media are made here (the audio in code, the video with GStreamer's command-line tool) in a
// temporary folder. Run against an audio server (scripts/audio-server.sh) to hear the real
// output path; without one the players play to no device.

#include "StallWatch.h"
#include "appkit/Settings.h"
#include "karaoke/app/playback/MediaPreview.h"
#include "karaoke/app/playback/VideoWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/FancyBackground.h"
#include "karaoke/app/shell/LaserWrapper.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/library/Note.h"
#include "karaoke/library/Track.h"
#include "media/ProcessExit.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

QTemporaryDir &mediaDir()
{
    static QTemporaryDir dir;
    return dir;
}

bool writeWav(const QString &path, double seconds)
{
    const int rate = 44100;
    const int frames = int(seconds * rate);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = quint32(frames) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (int i = 0; i < frames; ++i)
        out << qint16(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
    return out.status() == QDataStream::Ok;
}

bool writeVideo(const QString &path, QSize size = QSize(640, 360))
{
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=300"), QStringLiteral("!"),
               QStringLiteral("video/x-raw,width=%1,height=%2,framerate=30/1").arg(size.width()).arg(size.height()),
               QStringLiteral("!"),
               QStringLiteral("avenc_mpeg4"), QStringLiteral("!"), QStringLiteral("avimux"), QStringLiteral("!"),
               QStringLiteral("filesink"), QStringLiteral("location=") + path});
    return gst.waitForFinished(60000) && gst.exitCode() == 0 && QFileInfo(path).size() > 0;
}

QSharedPointer<Track> track(const QString &audio, const QString &video, const QString &background)
{
    auto made = QSharedPointer<Track>::create();
    made->title = QFileInfo(video.isEmpty() ? background : video).baseName();
    made->parsed = true;
    made->valid = true;
    made->audio_path = audio;
    made->audioUrl = QUrl::fromLocalFile(audio);
    made->videoReadable = !video.isEmpty();
    made->video_path = video;
    made->videoUrl = QUrl::fromLocalFile(video);
    made->backgroundReadable = !background.isEmpty();
    made->background_path = background;
    return made;
}

// The window thread's application: it times every event it hands out at the outermost level
// (timers, queued calls, paints, media notices), the work that keeps the next event waiting.
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (receiver == watched && event->type() == QEvent::Paint) {
            QElapsedTimer clock;
            clock.start();
            const bool done = depth > 0 || !timing ? QApplication::notify(receiver, event) : timed(receiver, event);
            watchedPaints.push_back(clock.nsecsElapsed());
            return done;
        }
        if (depth > 0 || !timing || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        return timed(receiver, event);
    }
    bool timed(QObject *receiver, QEvent *event)
    {
        ++depth;
        QElapsedTimer clock;
        clock.start();
        const QEvent::Type type = event->type();
        const char *name = receiver->metaObject()->className();
        const bool done = QApplication::notify(receiver, event);
        if (clock.nsecsElapsed() > longest) {
            longest = clock.nsecsElapsed();
            longestWhat = QStringLiteral("%1 event %2").arg(QLatin1String(name)).arg(int(type));
        }
        --depth;
        return done;
    }
    bool timing = false;
    qint64 longest = 0;
    // The receiver's class and the event's type of the longest.
    QString longestWhat;
    // The times of one widget's paints, at any depth.
    QObject *watched = nullptr;
    std::vector<qint64> watchedPaints;

private:
    int depth = 0;
};

TimingApplication *timingApp() { return static_cast<TimingApplication *>(QCoreApplication::instance()); }

// Runs the window thread's event loop for a while; it sleeps when nothing is due, as the
// program's own loop does, so the processor time measured is the program's.
void spin(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A song of short notes for the notes view over the video.
QSharedPointer<Track> roundTrack(const QString &audio, const QString &video)
{
    QSharedPointer<Track> made = track(audio, video, QString());
    made->bpm = 240.0;
    for (int i = 0, start = 0; i < 60; ++i) {
        auto note = QSharedPointer<Note>::create();
        note->index = i;
        note->kind = QLatin1Char(':');
        note->start = start;
        note->length = 3;
        note->pitch = 55 + i % 12;
        note->text = note->word = QStringLiteral("la ");
        made->notes.append(note);
        start += 4;
    }
    made->updateStatistics();
    return made;
}

void BM_RoundVideoStall(benchmark::State &state)
{
    QTemporaryDir &dir = mediaDir();
    const QString audio = dir.filePath(QStringLiteral("round.wav"));
    const QString video = dir.filePath(QStringLiteral("round1080.avi"));
    if (!QFileInfo::exists(video) && (!writeWav(audio, 20.0) || !writeVideo(video, QSize(1920, 1080)))) {
        state.SkipWithError("could not make the media (sox-free WAV, gst-launch-1.0 video)");
        return;
    }
    const QSharedPointer<Track> song = roundTrack(audio, video);
    QFontMetrics(QApplication::font()).averageCharWidth();
    SessionWidget session;
    session.resize(1920, 1080);
    session.show();
    spin(200);
    TimingApplication *app = timingApp();
    app->watched = session.findChild<VideoWidget *>();
    app->longest = 0;
    app->longestWhat.clear();
    app->timing = true;
    qint64 longestCall = 0;
    qint64 firstRoundPaint = 0;
    std::vector<qint64> laterPaints;
    int rounds = 0;
    std::size_t paints = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        app->watchedPaints.clear();
        QElapsedTimer call;
        call.start();
        session.start(song, PlayMode::SongBars);
        longestCall = std::max(longestCall, call.nsecsElapsed());
        QElapsedTimer wall;
        wall.start();
        spin(5000);
        seconds += double(wall.nsecsElapsed()) / 1e9;
        call.restart();
        session.stop();
        longestCall = std::max(longestCall, call.nsecsElapsed());
        spin(300);
        const std::vector<qint64> &times = app->watchedPaints;
        const qint64 longestPaint = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
        if (rounds++ == 0)
            firstRoundPaint = longestPaint;
        else
            laterPaints.insert(laterPaints.end(), times.begin(), times.end());
        paints += times.size();
        state.SetIterationTime(double(longestPaint) / 1e9);
    }
    app->timing = false;
    app->watched = nullptr;
    std::sort(laterPaints.begin(), laterPaints.end());
    const double laterLongest = laterPaints.empty() ? 0.0 : double(laterPaints.back()) / 1e6;
    const double laterMedian = laterPaints.empty() ? 0.0 : double(laterPaints[laterPaints.size() / 2]) / 1e6;
    const qint64 held = std::max(app->longest, longestCall);
    state.counters["window_held_ms"] = double(held) / 1e6;
    state.counters["longest_event_ms"] = double(app->longest) / 1e6;
    state.counters["first_round_video_paint_ms"] = double(firstRoundPaint) / 1e6;
    state.counters["later_video_paint_ms"] = laterLongest;
    state.counters["later_video_paint_median_ms"] = laterMedian;
    state.counters["video_paints_per_s"] = double(paints) / seconds;
    std::printf("round with a 1920 x 1080 video (%d rounds of 5 s, the first after no frame was converted): window "
                "thread held %.1f ms at most (aim: under 16 ms; longest event %.1f ms, %s; longest start/stop call "
                "%.1f ms); video paints: longest %.1f ms in the first round, later longest %.1f ms, median %.2f ms; %.1f video "
                "paints per second\n",
                rounds, double(held) / 1e6, double(app->longest) / 1e6, qPrintable(app->longestWhat),
                double(longestCall) / 1e6,
                double(firstRoundPaint) / 1e6, laterLongest, laterMedian, double(paints) / seconds);
}
// Before the preview's benchmark: the first round meets a process that has converted no frame.
BENCHMARK(BM_RoundVideoStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PreviewStall(benchmark::State &state)
{
    QTemporaryDir &dir = mediaDir();
    const QString audio = dir.filePath(QStringLiteral("song.wav"));
    const QString video = dir.filePath(QStringLiteral("video.avi"));
    const QString broken = dir.filePath(QStringLiteral("broken.mp4"));
    const QString picture = dir.filePath(QStringLiteral("background.png"));
    if (!QFileInfo::exists(audio)) {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 140));
        QFile noise(broken);
        QByteArray junk(200000, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919 + i / 13) & 0xff);
        if (!writeWav(audio, 20.0) || !writeVideo(video) || !image.save(picture) || !noise.open(QIODevice::WriteOnly)
            || noise.write(junk) != junk.size()) {
            state.SkipWithError("could not make the media (sox-free WAV, gst-launch-1.0 video)");
            return;
        }
    }
    const QList<QSharedPointer<Track>> tracks{track(audio, QString(), picture), track(audio, video, QString()),
                                             track(audio, broken, QString())};
    // The program has its fonts loaded long before a preview starts: so does the benchmark.
    QFontMetrics(QApplication::font()).averageCharWidth();
    MediaPreview preview;
    preview.resize(800, 450);
    preview.show();
    spin(200);
    StallWatch watch;
    // The baseline: the same cycles with nothing previewed. The loop's own longest gap is what
    // the machine and the timer give an idle window thread.
    watch.start();
    for (int i = 0; i < tracks.size(); ++i) {
        spin(700);
        spin(300);
    }
    watch.timer.stop();
    const qint64 idleStall = watch.longest;
    timingApp()->longest = 0;
    timingApp()->timing = true;
    qint64 longestCall = 0;
    qint64 longestStall = 0;
    int cycles = 0;
    for (auto _ : state) {
        watch.start();
        for (const QSharedPointer<Track> &next : tracks) {
            QElapsedTimer call;
            call.start();
            preview.preview(next);
            longestCall = std::max(longestCall, call.nsecsElapsed());
            spin(700);
            call.restart();
            preview.stop();
            longestCall = std::max(longestCall, call.nsecsElapsed());
            spin(300);
            ++cycles;
        }
        watch.timer.stop();
        longestStall = std::max(longestStall, watch.longest);
        state.SetIterationTime(double(watch.longest) / 1e9);
    }
    timingApp()->timing = false;
    // Over every iteration: the first one, which loads the picture and video plugins, counts.
    state.counters["longest_stall_ms"] = double(longestStall) / 1e6;
    state.counters["longest_call_ms"] = double(longestCall) / 1e6;
    state.counters["idle_stall_ms"] = double(idleStall) / 1e6;
    state.counters["longest_event_ms"] = double(timingApp()->longest) / 1e6;
    // The window thread's own stall: the longest event it handled or preview call it made.
    const qint64 held = std::max(timingApp()->longest, longestCall);
    std::printf("preview start/stop (%d cycles: background, video, undecodable video): window thread held %.1f ms at "
                "most (aim: under 16 ms; longest event %.1f ms, longest preview/stop call %.1f ms); longest gap of a "
                "1 ms timer %.1f ms (the idle loop alone: %.1f ms)\n",
                cycles, double(held) / 1e6, double(timingApp()->longest) / 1e6, double(longestCall) / 1e6,
                double(longestStall) / 1e6, double(idleStall) / 1e6);
}
BENCHMARK(BM_PreviewStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LasersIdleLobby(benchmark::State &state)
{
    QTemporaryDir home;
    QDir::setCurrent(home.path());
    auto settings = Settings::forApplication(QStringLiteral("Lumora"));
    QDir().mkpath(home.filePath(QStringLiteral("songs")));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), home.filePath(QStringLiteral("songs")));
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), false);
    LaserWrapper wrapper;
    wrapper.resize(1920, 1080);
    wrapper.show();
    spin(1500);
    double share = 0.0;
    int frames = 0;
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    wrapper.background->installEventFilter(&counter);
    for (auto _ : state) {
        counter.paints = 0;
        const double cpuBefore = processSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(5000);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        share = (processSeconds() - cpuBefore) / seconds * 100.0;
        frames = counter.paints;
        state.SetIterationTime(seconds);
        state.counters["cpu_percent_of_core"] = share;
        state.counters["frames_per_s"] = double(frames) / seconds;
    }
    std::printf("lasers mode, idle lobby at 1920 x 1080: %.1f %% of a core, %.0f background frames per second "
                "(aim: under 15 %% at 60 fps)\n",
                share, double(frames) / 5.0);
}
BENCHMARK(BM_LasersIdleLobby)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rc = 0;
    {
        TimingApplication app(argc, argv);
        registerLumoraResources();
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\ndefault.warning=false"));
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    media::exitProcess(rc);
}

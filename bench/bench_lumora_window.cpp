// The game's window thread while media start and stop, and the lobby at rest.
// - A round playing a 1920 x 1080 video (the round view at 1920 x 1080, notes over the video),
//   three rounds of 5 s in a process that has converted no frame before, as after the game
//   starts: the window thread's longest hold (the longest event it handled or start/stop call
//   it made) and the longest gap between the ticks of a 1 ms timer, each against the same gap
//   of an idle loop measured first in the same run (aim: within 1.5x of it); and the window
//   thread's work per video frame: the hand-over of the picture made on the video threads plus
//   the paints of every widget of the round view (the video and the notes, lyrics, progress and
//   badges over it) until the next picture (aim: 2 ms at most); also the video view's own share,
//   the paint passes per picture and each widget's paints with their times; and when the longest
//   event came, how much of it ran on the processor and, for a paint pass, what it painted; and
//   the paint passes in which the window thread waited for another thread (Qt's paint threads).
// - One repaint of that video view showing a 4:3 picture with its letterbox bars, against a
//   plain copy of one 1920 x 1080 picture in the same run.
// - The library's preview started and stopped again and again for three songs (audio with a
//   background picture; audio with a valid video; audio with a video that cannot be decoded):
//   the window thread's longest stall, the longest single event it handled or preview or stop
//   call it made (aim: under 16 ms, one screen frame). Also the longest gap between the ticks
//   of a 1 ms timer, against the same gap with nothing previewed: on a virtual machine an idle
//   event loop alone misses its timer by 5-40 ms now and then.
// - The lobby at rest at 1920 x 1080 for 5 s each, in the game's own style: an empty window
//   (the baseline), the plain lobby, and the lasers mode (the lobby over its animated
//   background): the process's processor time as a share of one core (aims: the plain lobby
//   8 %, the lasers mode 25 % at most).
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
#include "style/AppStyle.h"
#include "style/StyleManager.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// This thread's processor time.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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
        if (event->type() == QEvent::Paint && inRound(receiver)) {
            // The watched widget painted whole: it shows a new picture (or was shown or resized).
            const bool whole = receiver == watched
                               && QRegion(static_cast<QWidget *>(receiver)->rect())
                                      .subtracted(static_cast<QPaintEvent *>(event)->region())
                                      .isEmpty();
            QElapsedTimer clock;
            clock.start();
            const bool done = depth > 0 || !timing ? QApplication::notify(receiver, event) : timed(receiver, event);
            const qint64 ns = clock.nsecsElapsed();
            if (receiver == watched)
                watchedPaints.push_back(ns);
            roundPaints.push_back(ns);
            if (timing) {
                watchedWork.push_back({Work::Paint, ns, receiver == watched, whole});
                paintsByClass[receiver->metaObject()->className()].push_back(ns);
                passPaints.emplace_back(receiver->metaObject()->className(), ns);
            }
            return done;
        }
        // A paint pass of the round's window: the paints until the next one belong to it.
        if (timing && round && event->type() == QEvent::UpdateRequest && receiver == round->window()) {
            watchedWork.push_back({Work::Pass, 0, false, false});
            passPaints.clear();
        }
        if (depth > 0 || !timing || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (receiver == watched && event->type() == QEvent::MetaCall) {
            // A queued call to the watched widget: the hand-over of a picture made elsewhere.
            QElapsedTimer clock;
            clock.start();
            const bool done = timed(receiver, event);
            watchedCalls.push_back(clock.nsecsElapsed());
            watchedWork.push_back({Work::Call, clock.nsecsElapsed(), true, false});
            return done;
        }
        return timed(receiver, event);
    }
    bool timed(QObject *receiver, QEvent *event)
    {
        ++depth;
        QElapsedTimer clock;
        clock.start();
        const QEvent::Type type = event->type();
        const char *name = receiver->metaObject()->className();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const qint64 cpuBefore = threadCpuNs();
        const bool done = QApplication::notify(receiver, event);
        if (type == QEvent::UpdateRequest && round && receiver == round->window()) {
            rusage after{};
            getrusage(RUSAGE_THREAD, &after);
            ++passes;
            if (after.ru_nvcsw != before.ru_nvcsw)
                ++waitingPasses;
        }
        if (clock.nsecsElapsed() > longest) {
            rusage after{};
            getrusage(RUSAGE_THREAD, &after);
            longestCpuNs = threadCpuNs() - cpuBefore;
            longestSwitches = (after.ru_nivcsw - before.ru_nivcsw) + (after.ru_nvcsw - before.ru_nvcsw);
            longestFaults = after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt;
            longest = clock.nsecsElapsed();
            longestWhat = QStringLiteral("%1 event %2").arg(QLatin1String(name)).arg(int(type));
            longestAtMs = sinceStart.isValid() ? sinceStart.elapsed() : -1;
            longestRound = currentRound;
            longestPaints = type == QEvent::UpdateRequest ? passPaints : decltype(passPaints)();
        }
        --depth;
        return done;
    }
    // The watched widget, or one of the round view's widgets it lies under.
    bool inRound(QObject *receiver) const
    {
        if (receiver == watched)
            return true;
        if (!round || !receiver->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(receiver);
        return widget == round || round->isAncestorOf(widget);
    }
    bool timing = false;
    qint64 longest = 0;
    // The receiver's class and the event's type of the longest.
    QString longestWhat;
    // The times of one widget's paints, at any depth, and of the queued calls it receives; and
    // of the paints of every widget of the view it belongs to (`round`).
    QObject *watched = nullptr;
    QWidget *round = nullptr;
    std::vector<qint64> watchedPaints;
    std::vector<qint64> watchedCalls;
    std::vector<qint64> roundPaints;
    // In order: a queued call, a paint or the start of a paint pass, its time, whether the
    // watched widget got it, and for a paint whether it painted the whole widget.
    struct Work {
        enum Kind { Call, Paint, Pass } kind;
        qint64 ns;
        bool watched;
        bool whole;
    };
    std::vector<Work> watchedWork;
    // The round view's paint times by widget class.
    std::map<std::string, std::vector<qint64>> paintsByClass;
    // The paints of the current paint pass, and of the longest event when it was a pass; when
    // that event came, counted from `sinceStart` (the last round's start).
    std::vector<std::pair<const char *, qint64>> passPaints;
    std::vector<std::pair<const char *, qint64>> longestPaints;
    QElapsedTimer sinceStart;
    qint64 longestAtMs = -1;
    // The longest event's processor time on this thread, its switches off the processor and its
    // page faults: a long event with little processor time waited for the machine.
    qint64 longestCpuNs = 0;
    long longestSwitches = 0;
    long longestFaults = 0;
    // The round the longest event came in, and the round being timed.
    int longestRound = 0;
    int currentRound = 0;
    // The round window's paint passes, and those in which this thread waited for another.
    int passes = 0;
    int waitingPasses = 0;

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

qint64 percentile(std::vector<qint64> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(double(values.size()) * share))];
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
    // The baseline: the round view shown, no round, as long as the rounds below.
    StallWatch watch;
    watch.start();
    for (int i = 0; i < 3; ++i)
        spin(5300);
    watch.stop();
    const qint64 idleGap = watch.longest;

    TimingApplication *app = timingApp();
    app->watched = session.findChild<VideoWidget *>();
    app->round = &session;
    app->watchedCalls.clear();
    app->longest = 0;
    app->longestWhat.clear();
    app->timing = true;
    qint64 longestCall = 0;
    qint64 longestGap = 0;
    std::vector<qint64> paints;
    std::vector<qint64> roundPaints;
    std::vector<qint64> handovers;
    // Per picture handed over: the hand-over and the paints of the round view until the next
    // one; and the same with the video view's own paints only.
    std::vector<qint64> perFrame;
    std::vector<qint64> perFrameVideo;
    std::vector<qint64> paintsPerFrame;
    // The paint passes that painted the round view, per picture handed over.
    std::vector<qint64> passesPerFrame;
    // The same per picture shown: each picture comes in two queued calls, the frame from the
    // sink and the picture made from it on the video threads; this counts from the call before
    // one whole repaint of the video to the call before the next.
    std::vector<qint64> pictureWork;
    std::vector<qint64> picturePaints;
    std::vector<qint64> picturePasses;
    app->paintsByClass.clear();
    int rounds = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        app->watchedPaints.clear();
        app->watchedCalls.clear();
        app->roundPaints.clear();
        app->watchedWork.clear();
        watch.start();
        app->currentRound = rounds + 1;
        app->sinceStart.start();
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
        watch.stop();
        longestGap = std::max(longestGap, watch.longest);
        ++rounds;
        paints.insert(paints.end(), app->watchedPaints.begin(), app->watchedPaints.end());
        roundPaints.insert(roundPaints.end(), app->roundPaints.begin(), app->roundPaints.end());
        handovers.insert(handovers.end(), app->watchedCalls.begin(), app->watchedCalls.end());
        {
            const std::vector<TimingApplication::Work> &all = app->watchedWork;
            std::vector<bool> starts(all.size(), false);
            std::size_t lastCall = all.size();
            for (std::size_t i = 0; i < all.size(); ++i) {
                if (all[i].kind == TimingApplication::Work::Call)
                    lastCall = i;
                else if (all[i].whole && lastCall < all.size())
                    starts[lastCall] = true;
            }
            bool open = false;
            bool counting = false;
            for (std::size_t i = 0; i < all.size(); ++i) {
                const TimingApplication::Work &work = all[i];
                if (starts[i]) {
                    pictureWork.push_back(0);
                    picturePaints.push_back(0);
                    picturePasses.push_back(0);
                    counting = true;
                }
                if (!counting)
                    continue;
                if (work.kind == TimingApplication::Work::Pass) {
                    open = true;
                    continue;
                }
                pictureWork.back() += work.ns;
                if (work.kind == TimingApplication::Work::Paint) {
                    ++picturePaints.back();
                    if (open)
                        ++picturePasses.back();
                    open = false;
                }
            }
        }
        bool passOpen = false;
        for (const TimingApplication::Work &work : app->watchedWork) {
            if (work.kind == TimingApplication::Work::Call) {
                perFrame.push_back(work.ns);
                perFrameVideo.push_back(work.ns);
                paintsPerFrame.push_back(0);
                passesPerFrame.push_back(0);
            } else if (work.kind == TimingApplication::Work::Pass) {
                passOpen = true;
            } else if (!perFrame.empty()) {
                perFrame.back() += work.ns;
                if (work.watched)
                    perFrameVideo.back() += work.ns;
                ++paintsPerFrame.back();
                if (passOpen)
                    ++passesPerFrame.back();
                passOpen = false;
            }
        }
        state.SetIterationTime(double(watch.longest) / 1e9);
    }
    app->timing = false;
    app->watched = nullptr;
    app->round = nullptr;
    const qint64 held = std::max(app->longest, longestCall);
    qint64 work = 0;
    for (qint64 t : roundPaints)
        work += t;
    for (qint64 t : handovers)
        work += t;
    const std::size_t frames = handovers.size();
    const double meanPerFrame = frames ? double(work) / double(frames) / 1e6 : 0.0;
    const double medianPerFrame = double(percentile(perFrame, 0.5)) / 1e6;
    const double p90PerFrame = double(percentile(perFrame, 0.9)) / 1e6;
    const double medianVideoPerFrame = double(percentile(perFrameVideo, 0.5)) / 1e6;
    double paintsPerPicture = 0.0;
    for (qint64 n : paintsPerFrame)
        paintsPerPicture += double(n);
    paintsPerPicture = paintsPerFrame.empty() ? 0.0 : paintsPerPicture / double(paintsPerFrame.size());
    const auto mean = [](const std::vector<qint64> &values) {
        double sum = 0.0;
        for (qint64 n : values)
            sum += double(n);
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    const double passesPerCall = mean(passesPerFrame);
    const double idleMs = double(idleGap) / 1e6;
    state.counters["idle_gap_ms"] = idleMs;
    state.counters["window_held_ms"] = double(held) / 1e6;
    state.counters["held_vs_idle"] = idleGap ? double(held) / double(idleGap) : 0.0;
    state.counters["longest_gap_ms"] = double(longestGap) / 1e6;
    state.counters["gap_vs_idle"] = idleGap ? double(longestGap) / double(idleGap) : 0.0;
    state.counters["work_per_frame_ms"] = medianPerFrame;
    state.counters["work_per_frame_p90_ms"] = p90PerFrame;
    state.counters["work_per_frame_mean_ms"] = meanPerFrame;
    state.counters["video_work_per_frame_ms"] = medianVideoPerFrame;
    state.counters["paints_per_frame"] = paintsPerPicture;
    state.counters["passes_per_frame"] = passesPerCall;
    state.counters["work_per_picture_ms"] = double(percentile(pictureWork, 0.5)) / 1e6;
    state.counters["work_per_picture_p90_ms"] = double(percentile(pictureWork, 0.9)) / 1e6;
    state.counters["passes_per_picture"] = mean(picturePasses);
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.counters["waiting_passes"] = app->passes ? double(app->waitingPasses) / double(app->passes) : 0.0;
    std::printf("round with a 1920 x 1080 video (%d rounds of 5 s, the first after no frame was converted): window "
                "thread held %.1f ms at most (%.2fx the idle loop's longest gap of %.1f ms; aim: 1.5x; longest event "
                "%.1f ms, %s; longest start/stop call %.1f ms); longest gap of a 1 ms timer %.1f ms (%.2fx idle); "
                "%.1f frames per second; window-thread work per frame (hand-over and the round view's paints): "
                "median %.2f ms, 90th percentile %.2f ms, mean %.2f ms (aim: 2 ms; %.1f widget paints per frame; "
                "hand-over and video paints alone: median %.2f ms; hand-over median %.3f ms, "
                "longest %.2f ms; video paint median %.3f ms, 90th percentile %.2f ms, longest %.2f ms)\n",
                rounds, double(held) / 1e6, idleGap ? double(held) / double(idleGap) : 0.0, idleMs,
                double(app->longest) / 1e6, qPrintable(app->longestWhat), double(longestCall) / 1e6,
                double(longestGap) / 1e6, idleGap ? double(longestGap) / double(idleGap) : 0.0,
                double(frames) / seconds, medianPerFrame, p90PerFrame, meanPerFrame, paintsPerPicture,
                medianVideoPerFrame, double(percentile(handovers, 0.5)) / 1e6,
                double(percentile(handovers, 1.0)) / 1e6, double(percentile(paints, 0.5)) / 1e6,
                double(percentile(paints, 0.9)) / 1e6, double(percentile(paints, 1.0)) / 1e6);
    std::printf("  the longest event came in round %d, %lld ms after its start, %.1f ms of it on the processor (%ld "
                "switches off it, %ld page faults)",
                app->longestRound, static_cast<long long>(app->longestAtMs), double(app->longestCpuNs) / 1e6,
                app->longestSwitches, app->longestFaults);
    if (!app->longestPaints.empty()) {
        std::printf("; the paints of that pass:");
        for (const auto &[name, ns] : app->longestPaints)
            std::printf(" %s %.2f ms;", name, double(ns) / 1e6);
    }
    std::printf("\n  %d of %d paint passes waited for another thread\n", app->waitingPasses, app->passes);
    // Where the paints go: the passes, and each widget's paints per frame with their times.
    std::printf("  per picture shown (%zu pictures, %.1f per second): work median %.2f ms, 90th percentile %.2f ms, "
                "mean %.2f ms; %.1f widget paints and %.2f paint passes per picture\n",
                pictureWork.size(), double(pictureWork.size()) / seconds, double(percentile(pictureWork, 0.5)) / 1e6,
                double(percentile(pictureWork, 0.9)) / 1e6, mean(pictureWork) / 1e6, mean(picturePaints),
                mean(picturePasses));
    std::printf("  %.2f paint passes per frame; paints per frame, median and 90th percentile by widget:", passesPerCall);
    for (const auto &[name, times] : app->paintsByClass)
        std::printf(" %s %.2f, %.3f / %.3f ms;", name.c_str(), frames ? double(times.size()) / double(frames) : 0.0,
                    double(percentile(times, 0.5)) / 1e6, double(percentile(times, 0.9)) / 1e6);
    std::printf("\n");
}
// Before the preview's benchmark: the first round meets a process that has converted no frame.
BENCHMARK(BM_RoundVideoStall)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// One repaint of the round's video view at 1920 x 1080 showing a 4:3 picture, so with letterbox
// bars, against a plain copy of one 1920 x 1080 picture onto another in the same run.
void BM_VideoLetterboxPaint(benchmark::State &state)
{
    QImage frameImage(1440, 1080, QImage::Format_ARGB32);
    frameImage.fill(QColor(30, 120, 200));
    QVideoFrame frame(QVideoFrameFormat(frameImage.size(), QVideoFrameFormat::Format_ARGB8888));
    if (!frame.map(QVideoFrame::WriteOnly)) {
        state.SkipWithError("could not make a frame");
        return;
    }
    for (int y = 0; y < frameImage.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), frameImage.constScanLine(y),
                    size_t(std::min<qsizetype>(frameImage.bytesPerLine(), frame.bytesPerLine(0))));
    frame.unmap();
    VideoWidget widget;
    widget.resize(1920, 1080);
    widget.show();
    spin(200);
    widget.videoSink->setVideoFrame(frame);
    QElapsedTimer wait;
    wait.start();
    while (widget.target().width() < 1000 && wait.elapsed() < 30000)
        spin(50);
    spin(300);
    // The baseline: one opaque 1920 x 1080 picture drawn onto another.
    QImage from(1920, 1080, QImage::Format_RGB32);
    from.fill(Qt::darkCyan);
    QImage onto(1920, 1080, QImage::Format_RGB32);
    onto.fill(Qt::black);
    QElapsedTimer clock;
    std::vector<qint64> copies;
    for (int i = 0; i < 60; ++i) {
        clock.restart();
        QPainter painter(&onto);
        painter.drawImage(0, 0, from);
        painter.end();
        copies.push_back(clock.nsecsElapsed());
    }
    const double copyMs = double(percentile(copies, 0.5)) / 1e6;
    std::vector<qint64> paints;
    for (auto _ : state) {
        clock.restart();
        widget.repaint();
        const qint64 ns = clock.nsecsElapsed();
        paints.push_back(ns);
        state.SetIterationTime(double(ns) / 1e9);
    }
    const double median = double(percentile(paints, 0.5)) / 1e6;
    state.counters["paint_ms"] = median;
    state.counters["copy_ms"] = copyMs;
    std::printf("video view at 1920 x 1080 with a 4:3 picture and its letterbox: repaint median %.2f ms, 90th "
                "percentile %.2f ms (a plain 1920 x 1080 picture copy: %.2f ms, so %.1fx)\n",
                median, double(percentile(paints, 0.9)) / 1e6, copyMs, copyMs > 0 ? median / copyMs : 0.0);
}
BENCHMARK(BM_VideoLetterboxPaint)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The process's processor time over 5 s of the event loop with that window shown, as a share
// of one core; the window is shown and settled first. `counted`: a widget whose paints per
// second go to `fps`.
double idleShare(QWidget &window, QWidget *counted = nullptr, double *fps = nullptr)
{
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    window.resize(1920, 1080);
    window.show();
    spin(1500);
    if (counted)
        counted->installEventFilter(&counter);
    const double cpuBefore = processSeconds();
    QElapsedTimer wall;
    wall.start();
    spin(5000);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double share = (processSeconds() - cpuBefore) / seconds * 100.0;
    if (counted)
        counted->removeEventFilter(&counter);
    if (fps)
        *fps = double(counter.paints) / seconds;
    window.hide();
    spin(300);
    return share;
}

void BM_LobbyIdle(benchmark::State &state)
{
    QTemporaryDir home;
    QDir::setCurrent(home.path());
    auto settings = Settings::forApplication(QStringLiteral("Lumora"));
    QDir().mkpath(home.filePath(QStringLiteral("songs")));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), home.filePath(QStringLiteral("songs")));
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), false);
    // The game's own look, as the program applies it.
    AppStyle look;
    look.registerResources();
    StyleManager().applyStyle(look);
    double empty = 0.0;
    double lobby = 0.0;
    double lasers = 0.0;
    double frames = 0.0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        {
            QWidget window;
            empty = idleShare(window);
        }
        {
            Lumora window;
            lobby = idleShare(window);
        }
        {
            LaserWrapper wrapper;
            lasers = idleShare(wrapper, wrapper.background, &frames);
        }
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
    }
    state.counters["empty_cpu_percent"] = empty;
    state.counters["lobby_cpu_percent"] = lobby;
    state.counters["lasers_cpu_percent"] = lasers;
    state.counters["lasers_frames_per_s"] = frames;
    std::printf("idle at 1920 x 1080, share of one core: empty window %.1f %%; plain lobby %.1f %% (%+.1f over the "
                "empty window; aim: 8 %%); lasers mode %.1f %% (%+.1f; aim: 25 %%) at %.0f background frames per "
                "second\n",
                empty, lobby, lobby - empty, lasers, lasers - empty, frames);
}
BENCHMARK(BM_LobbyIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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

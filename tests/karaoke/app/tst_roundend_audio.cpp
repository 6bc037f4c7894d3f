// How a round ends and pauses, heard on a null sink of the test's own: every way a round ends
// silences the assist tone at once, and a resumed round plays its song at once from the round's
// position. The tone songs play silent audio (only the assist tone sounds), the chirp song a
// sine whose frequency tells its position; no menu music or jingles.

#include "common/AudioServer.h"
#include "common/SignalAnalysis.h"
#include "common/SinkPacer.h"
#include "common/TestMain.h"
#include "VoiceRig.h"
#include "WavFile.h"

#include "appkit/Settings.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackBase.h"

#include <QImage>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace vantor::test;

namespace {

constexpr int kRate = 44100;
constexpr int kGapMs = 5000;
// The chirp song's frequency: from 300 Hz up 200 Hz a second.
constexpr double kChirpFrom = 300.0;
constexpr double kChirpSlope = 200.0;

// A song of the game: after the gap one long note of pitch 9 (the assist tone's A4, 440 Hz);
// `audio` writes its sound file.
template <typename Audio>
bool writeSong(const QString &dir, const QString &title, int gapMs, const Audio &audio)
{
    QDir().mkpath(dir);
    QFile text(dir + QStringLiteral("/song.txt"));
    if (!text.open(QIODevice::WriteOnly))
        return false;
    // At 15 bpm a quarter beat lasts one second.
    text.write(QStringLiteral("#TITLE:%1\n#ARTIST:Tester\n#MP3:song.wav\n#BACKGROUND:bg.png\n#BPM:15\n#GAP:%2\n"
                              ": 0 100 9 la\nE\n")
                   .arg(title)
                   .arg(gapMs)
                   .toUtf8());
    text.close();
    QImage background(64, 36, QImage::Format_RGB32);
    background.fill(Qt::darkBlue);
    return background.save(dir + QStringLiteral("/bg.png")) && audio(dir + QStringLiteral("/song.wav"));
}

double dbfs(double rms) { return 20.0 * std::log10(std::max(rms * std::sqrt(2.0), 1e-12)); }

// The sink's monitor against the round's clock: frame f of the take sounded at about
// origin + f / rate. Every drain bounds the origin from above (a frame cannot be read before it
// sounded), so the frame found for a moment is never later than the true one. The first second
// is left out: the monitor may hand over what it held in one burst as the take begins.
struct Take {
    MonitorRecorder recorder;
    double origin = 1e300;
    qint64 startedAt = 0;

    explicit Take(const QString &sink) : recorder(sink, kRate, 2) {}
    bool start()
    {
        startedAt = roundNow();
        return recorder.start();
    }
    void drain()
    {
        recorder.drain();
        const qint64 now = roundNow();
        if (now - startedAt >= 1000)
            origin = std::min(origin, double(now) - frames() * 1000.0 / kRate);
    }
    // Levels (dBFS) of steps (10 ms unless given) over the span, for failure messages.
    QString profile(double fromMs, double toMs, int stepMs = 10) const
    {
        QStringList levels;
        for (double ms = fromMs; ms < toMs; ms += stepMs)
            levels << QString::number(int(dbfs(level(frameAt(ms), kRate * stepMs / 1000))));
        return levels.join(u' ');
    }
    int frames() const { return int(recorder.samples().size() / 2); }
    int frameAt(double ms) const
    {
        return int(std::clamp((ms - origin) * kRate / 1000.0, -1e9, 1e9));
    }
    // Drains until the take reaches the moment.
    bool reach(double ms)
    {
        return QTest::qWaitFor([&] {
            drain();
            return origin < 1e299 && frameAt(ms) < frames();
        }, 30000);
    }
    // Time of a frame on the round's clock.
    double timeOf(int frame) const { return origin + frame * 1000.0 / kRate; }
    // Mean frequency of the left channel over the frames, from its rising zero crossings placed
    // between samples; 0 when fewer than two.
    double frequency(int first, int count) const
    {
        const QVector<float> &s = recorder.samples();
        double firstCrossing = -1.0;
        double lastCrossing = -1.0;
        int crossings = 0;
        for (int f = std::max(first, 1); f < first + count && f < frames(); ++f) {
            const float a = s[2 * (f - 1)];
            const float b = s[2 * f];
            if (a < 0.0f && b >= 0.0f) {
                const double at = f - 1 + double(a) / double(a - b);
                if (crossings++ == 0)
                    firstCrossing = at;
                lastCrossing = at;
            }
        }
        return crossings < 2 ? 0.0 : (crossings - 1) * double(kRate) / (lastCrossing - firstCrossing);
    }
    // RMS of the left channel over the frames; 0 outside the take.
    double level(int first, int count) const
    {
        if (first < 0 || count <= 0 || first + count > frames())
            return 0.0;
        return rms(recorder.samples(), 2, 0, first, count);
    }
};

} // namespace

class TestRoundEnd : public QObject {
    Q_OBJECT
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void toneStopsWithTheRound_data();
    void toneStopsWithTheRound();
    void resumePlaysTheSong_data();
    void resumePlaysTheSong();

private:
    QSharedPointer<Track> track(const QString &title) const;
    QString pageName() const { return window->currentPage()->objectName(); }
    SessionWidget *session() const { return window->ui->widgetSession; }

    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<ScopedNullSink> sink;
    QSharedPointer<Settings> settings;
    std::unique_ptr<Lumora> window;
};

void TestRoundEnd::initTestCase()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    if (audioServerAvailable())
        QVERIFY(server.start());
    registerLumoraResources();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir::setCurrent(work->path()));
    sink = std::make_unique<ScopedNullSink>(QStringLiteral("roundend"));
    QVERIFY(sink->load());
    QVERIFY(!sink->waitForDevice().isNull());

    const QString songs = work->filePath(QStringLiteral("songs"));
    const auto silent = [](double seconds) {
        return [seconds](const QString &path) { return wavfile::writeSine(path, 440.0, 0.0, seconds); };
    };
    QVERIFY(writeSong(songs + QStringLiteral("/long"), QStringLiteral("Long Tone"), kGapMs, silent(60.0)));
    QVERIFY(writeSong(songs + QStringLiteral("/short"), QStringLiteral("Short Tone"), kGapMs, silent(8.0)));
    // Outside the song folder: the next song (N) is one of the silent ones.
    QVERIFY(writeSong(work->filePath(QStringLiteral("chirp")), QStringLiteral("Chirp"), kGapMs, [](const QString &path) {
        return wavfile::writeChirp(path, kChirpFrom, kChirpSlope, 0.3, 30.0);
    }));

    settings = Settings::forApplication(QStringLiteral("Lumora"));
    QVERIFY(settings);
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songs);
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), true);
    settings->setCustomSettingBool(QStringLiteral("menu_music"), false);
    settings->setCustomSettingInt(QStringLiteral("volume"), 100);
    settings->setCustomSetting(QStringLiteral("output_device"), QString::fromLatin1(sink->name().toUtf8().toHex()));
    for (int n = 1; n <= 4; ++n)
        settings->setCustomSetting(QStringLiteral("input_device_%1").arg(n), QStringLiteral("None"));

    window = std::make_unique<Lumora>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(window->trackBase->countTracks(), 2, 30000);
}

void TestRoundEnd::cleanupTestCase()
{
    window.reset();
    sink.reset();
}

void TestRoundEnd::init()
{
    if (!window)
        QSKIP("no audio server");
    window->setPage(window->ui->pageLobby);
}

void TestRoundEnd::cleanup()
{
    if (window)
        session()->stop();
}

QSharedPointer<Track> TestRoundEnd::track(const QString &title) const
{
    const QVariantList rows = window->trackBase->selectTrackByTitle(title);
    return rows.isEmpty() ? nullptr : Track::fromMap(rows.first().toMap());
}

void TestRoundEnd::toneStopsWithTheRound_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("song");
    QTest::newRow("end of song") << "end" << "Short Tone";
    QTest::newRow("W") << "W" << "Long Tone";
    QTest::newRow("Escape") << "Escape" << "Long Tone";
    QTest::newRow("R") << "R" << "Long Tone";
    QTest::newRow("N") << "N" << "Long Tone";
    QTest::newRow("an error") << "error" << "Long Tone";
}

// The tone of a note under the play line sounds on the sink; the round ends while the note still
// lasts, and the tone stops within 0.2 s. The output's queue delays the tone's start and its end
// alike, so the tone is measured on the recording: it sounds on the sink as long as from the
// note's start (G) to the round's end, give or take the time the round takes to silence it.
// After it the sink stays silent for over a second (a restarted or next round begins before its
// gap: no note).
void TestRoundEnd::toneStopsWithTheRound()
{
    QFETCH(QString, way);
    QFETCH(QString, song);
    Take take(sink->name());
    QVERIFY(take.start());
    double endedAt = -1.0;
    connect(session(), &SessionWidget::finished, this, [&endedAt] { endedAt = double(roundNow()); });
    const auto disconnectSpy = qScopeGuard([this] { disconnect(session(), &SessionWidget::finished, this, nullptr); });

    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    window->inventoryStart(track(song), PlayMode::SongBars);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
    MediaPlayer *audio = session()->audioPlayer();
    QTRY_VERIFY2_WITH_TIMEOUT(audio->playbackState() == QMediaPlayer::PlayingState && audio->position() > 0,
                              qPrintable(QStringLiteral("state %1, status %2, at %3 ms, %4")
                                             .arg(audio->playbackState())
                                             .arg(audio->mediaStatus())
                                             .arg(audio->position())
                                             .arg(audio->source().toString())),
                              20000);
    // Into the note.
    take.drain();
    const int before = take.frames();
    const double noteAt = double(roundNow());
    QTest::keyClick(window.get(), Qt::Key_G);
    QVERIFY(session()->notesWidget()->currentNote());
    // The tone sounds: 50 ms of it at about -12 dBFS.
    QVERIFY(QTest::qWaitFor([&] {
        take.drain();
        return take.frames() > kRate / 20 && dbfs(take.level(take.frames() - kRate / 20, kRate / 20)) > -20.0;
    }, 20000));

    if (way == QStringLiteral("end")) {
        QTRY_VERIFY_WITH_TIMEOUT(endedAt > 0.0, 30000);
    } else if (way == QStringLiteral("error")) {
        endedAt = double(roundNow());
        audio->onStatusChanged(QMediaPlayer::InvalidMedia);
        QTRY_VERIFY_WITH_TIMEOUT(!session()->isRunning(), 20000);
    } else {
        endedAt = double(roundNow());
        const Qt::Key key = way == QStringLiteral("W") ? Qt::Key_W
                            : way == QStringLiteral("Escape") ? Qt::Key_Escape
                            : way == QStringLiteral("R") ? Qt::Key_R
                                                          : Qt::Key_N;
        QTest::keyClick(window.get(), key);
    }
    // 2.5 s of the sink after the round ended (a restarted or next round reaches its note at 5 s).
    QVERIFY(QTest::qWaitFor([&] {
        take.drain();
        return roundNow() - endedAt >= 2500.0;
    }, 30000));
    take.recorder.stop();
    const int until = take.frames();

    // The tone's 10 ms steps on the sink: the first, the last and how many sounded (a late block
    // of the output under load leaves a gap in the tone, not a longer one).
    const int step = kRate / 100;
    int first = -1;
    int last = -1;
    int loud = 0;
    for (int f = before; f + step <= until; f += step) {
        const double level = dbfs(take.level(f, step));
        if (first < 0 && level > -30.0)
            first = f;
        if (level > -30.0)
            ++loud;
        if (level > -60.0)
            last = f + step;
    }
    QVERIFY2(first >= 0, qPrintable(QStringLiteral("the tone never sounded: %1 of %2 frames; %3")
                                        .arg(before)
                                        .arg(until)
                                        .arg(take.profile(noteAt, endedAt + 1200.0))));
    const double soundedMs = loud * 10.0;
    const double lateMs = soundedMs - (endedAt - noteAt);
    const double sinkAfterEndMs = (last - take.frameAt(endedAt)) * 1000.0 / kRate;
    qInfo("%s: the tone sounded %.0f ms, %.0f ms longer than the note lasted in the round; on the sink it "
          "stopped about %.0f ms after the end",
          qPrintable(way), soundedMs, lateMs, sinkAfterEndMs);
    QVERIFY2(lateMs <= 200.0, qPrintable(QStringLiteral("the tone stopped %1 ms late; from 0.3 s before the end: %2")
                                             .arg(lateMs)
                                             .arg(take.profile(endedAt - 300.0, endedAt + 1000.0))));
    // And stayed silent for the rest of the take.
    QVERIFY2(until - last >= kRate, qPrintable(QStringLiteral("the tone still sounded %1 ms before the take's end")
                                                            .arg((until - last) * 1000.0 / kRate)));
    // The round ended (R and N begin another one before its gap).
    if (way == QStringLiteral("R") || way == QStringLiteral("N"))
        QVERIFY(session()->isRunning());
    else
        QVERIFY(!session()->isRunning());
}

void TestRoundEnd::resumePlaysTheSong_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("paused at once") << "at once";
    QTest::newRow("paused after 50 ms") << "50 ms";
    QTest::newRow("paused while playing") << "playing";
}

// Space pauses the round, while its song still loads or later, and Space again resumes it: the
// song is silent while paused, sounds on the sink within 0.5 s of the player playing again (which
// a busy machine's media backend may take a while to reach after the resume), from the round's
// position (its frequency tells where the song stands; the output's queue puts it a little behind
// the round's clock), and plays on. The sink renders small blocks: at Qt's buffers it renders far
// ahead (most on a busy server), and its monitor would hear before the pause what sounds after it.
void TestRoundEnd::resumePlaysTheSong()
{
    QFETCH(QString, when);
    SinkPacer pacer(sink->name(), kRate);
    QVERIFY2(pacer.start(), "the sink does not render in small blocks for a stream that asks for them");
    Take take(sink->name());
    QVERIFY(take.start());
    auto chirp = QSharedPointer<Track>::create();
    chirp->path = work->filePath(QStringLiteral("chirp/song.txt"));
    QVERIFY(parseTrack(chirp) && chirp->valid);
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    window->inventoryStart(chirp, PlayMode::SongBars);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
    MediaPlayer *audio = session()->audioPlayer();
    const qint64 startedAt = roundNow();
    if (when == QStringLiteral("at once")) {
        QCOMPARE(audio->mediaStatus(), QMediaPlayer::LoadingMedia);
    } else if (when == QStringLiteral("50 ms")) {
        QVERIFY(QTest::qWaitFor([&] { return roundNow() - startedAt >= 50; }, 30000));
    } else {
        QVERIFY(QTest::qWaitFor([&] {
            take.drain();
            return audio->playbackState() == QMediaPlayer::PlayingState && audio->position() >= 1000;
        }, 30000));
    }
    const QMediaPlayer::MediaStatus statusAtPause = audio->mediaStatus();
    const qint64 pausedAt = roundNow();
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(session()->isPaused());
    // Paused until the song has loaded and 1.5 s after.
    QVERIFY(QTest::qWaitFor([&] {
        take.drain();
        return audio->mediaStatus() == QMediaPlayer::LoadedMedia || audio->mediaStatus() == QMediaPlayer::BufferedMedia
               || audio->mediaStatus() == QMediaPlayer::BufferingMedia;
    }, 30000));
    const qint64 loadedAt = roundNow();
    QVERIFY(take.reach(double(loadedAt + 1500)));
    const double pausedLevel = dbfs(take.level(take.frameAt(double(loadedAt + 800)), kRate * 7 / 10));
    QVERIFY2(pausedLevel < -50.0, qPrintable(QStringLiteral("the paused song sounds at %1 dBFS: %2")
                                                 .arg(pausedLevel)
                                                 .arg(take.profile(double(loadedAt), double(loadedAt + 1500)))));

    // When the player reports that it plays again: the media backend may take its time to get
    // there on a busy machine (a media paused early is loaded again before it plays).
    double playingAt = -1.0;
    const QMetaObject::Connection playing = connect(audio, &MediaPlayer::started, this, [&playingAt] {
        if (playingAt < 0.0)
            playingAt = double(roundNow());
    });
    const double resumedAt = double(roundNow());
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(!session()->isPaused());
    ViewClock clock = session()->notesWidget()->clock();
    clock.advance(chirp.data());
    const double clockAtResume = clock.shownClock;
    QVERIFY2(QTest::qWaitFor([&] {
        take.drain();
        return playingAt >= 0.0;
    }, 30000), "the player did not play again after the resume");
    disconnect(playing);
    QVERIFY(take.reach(playingAt + 3000.0));
    take.recorder.stop();

    // The first 10 ms step on the sink that has the song.
    const int step = kRate / 100;
    int first = -1;
    for (int f = std::max(0, take.frameAt(resumedAt)); f + step <= take.frames() && first < 0; f += step) {
        if (dbfs(take.level(f, step)) > -30.0)
            first = f;
    }
    QVERIFY2(first >= 0, qPrintable(QStringLiteral("the song was not heard after the resume (player: state %1, status "
                                                   "%2, at %3 ms): %4; before the pause: %5")
                                        .arg(audio->playbackState())
                                        .arg(audio->mediaStatus())
                                        .arg(audio->position())
                                        .arg(take.profile(resumedAt, resumedAt + 3000.0, 100))
                                        .arg(take.profile(double(startedAt), double(pausedAt), 100))));
    const double heardAfterMs = take.timeOf(first) - playingAt;
    // It plays on: the 1.5 s after it begins have the song (a stall leaves a silent stretch).
    int quiet = 0;
    for (int f = first; f + step <= first + kRate * 3 / 2; f += step) {
        if (dbfs(take.level(f, step)) <= -30.0)
            ++quiet;
    }
    // Where the song stands as it comes back, against the round's clock, which stood still while
    // paused. Read from the take's own frames: a recorder that loses frames under load moves the
    // take's times, not the song's frequencies.
    const int span = kRate / 20;
    const int at = first + kRate / 100;
    const double frequency = take.frequency(at, span);
    const double songMs = (frequency - kChirpFrom) / kChirpSlope * 1000.0 - (at + span / 2 - first) * 1000.0 / kRate;
    const double roundMs = clockAtResume;
    const double behindMs = roundMs - songMs;
    qInfo("%s (status %d at the pause): the player played %.0f ms after the resume, the song sounded %.0f ms after "
          "that, then %d of 150 10-ms steps without it; it came back %.0f ms behind the round's clock (%.0f ms, song "
          "at %.0f ms, %.1f Hz)",
          qPrintable(when), int(statusAtPause), playingAt - resumedAt, heardAfterMs, quiet, behindMs, roundMs, songMs,
          frequency);
    const QString profile = take.profile(resumedAt - 100.0, playingAt + 2500.0);
    QVERIFY2(heardAfterMs <= 500.0, qPrintable(QStringLiteral("the song sounded %1 ms after the player played again "
                                                             "(%2 ms after the resume): %3")
                                                   .arg(heardAfterMs)
                                                   .arg(playingAt - resumedAt)
                                                   .arg(profile)));
    QVERIFY2(quiet <= 15, qPrintable(QStringLiteral("the song stalled: %1 silent 10-ms steps: %2").arg(quiet).arg(profile)));
    QVERIFY2(std::abs(behindMs) <= 500.0,
             qPrintable(QStringLiteral("the song stood at %1 ms against the round's %2 ms").arg(songMs).arg(roundMs)));
}

VANTOR_TEST_MAIN(TestRoundEnd)
#include "tst_roundend_audio.moc"

// Whole rounds on the test audio server: a song folder made in code (an 8 s WAV, a background
// picture, no video; a 3 s note of pitch 9, then one of pitch 0), the song played into a null
// sink of the test's own and player 1's microphone a pipe source of the test's own, fed in real
// time from the round's clock.

#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/voice/PlayerAudio.h"
#include "appkit/Settings.h"
#include "RoundFixtures.h"
#include "SyntheticVoice.h"
#include "VoiceRig.h"

#include "common/AudioServer.h"
#include "common/InstrumentedBuild.h"
#include "common/TestMain.h"
#include "WavFile.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMediaPlayer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace vantor::test;

namespace {

using voicerig::kRate;

// What player 0 sings at a time on the round's clock (ms); 0 Hz is silence.
using Voice = std::function<double(double ms)>;

struct Rig {
    QTemporaryDir dir;
    voicerig::Devices devices;
    std::unique_ptr<voicerig::PipeSinger> singer;
    QSharedPointer<Settings> settings;
    QString songPath;

    bool setUp()
    {
        if (!dir.isValid() || !devices.load(dir.filePath(QStringLiteral("voice.fifo"))))
            return false;
        songPath = voicerig::writeRoundSong(dir.filePath(QStringLiteral("song")), QStringLiteral("Round Song"));
        if (songPath.isEmpty())
            return false;
        singer = std::make_unique<voicerig::PipeSinger>(devices.fifo);
        singer->start();
        settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
        settings->setCustomSettingInt(QStringLiteral("volume"), 100);
        settings->setCustomSetting(QStringLiteral("output_device"), devices.outputSetting());
        settings->setCustomSetting(QStringLiteral("input_device_1"), devices.inputSetting());
        for (int n = 2; n <= 4; ++n)
            settings->setCustomSetting(QStringLiteral("input_device_%1").arg(n), QStringLiteral("None"));
        return true;
    }

    QSharedPointer<Track> track() const
    {
        auto made = QSharedPointer<Track>::create();
        made->path = songPath;
        return parseTrack(made);
    }
};

struct Outcome {
    Scorecard scorecard;
    int finished = 0;
    bool hadErrors = true;
    double monitorRms = 0.0;
    qint64 roundMs = 0; // on the round's clock when it finished
};

double rms(const QVector<float> &samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.isEmpty() ? 0.0 : std::sqrt(sum / samples.size());
}

// Plays one round with the voice sung into the pipe on the round's clock; waits for its end.
Outcome playRound(SessionWidget &session, Rig &rig, PlayMode mode, const Voice &voice)
{
    Outcome outcome;
    MonitorRecorder recorder(rig.devices.sink.name(), kRate, 2);
    if (!recorder.start())
        return outcome;
    QSignalSpy finished(&session, &SessionWidget::finished);
    session.start(rig.track(), mode);
    const qint64 startMs = session.notesWidget()->clock().startMs;
    rig.singer->voice = [voice, startMs](qint64 now) { return voice(double(now - startMs)); };
    QTest::qWaitFor([&] {
        recorder.drain();
        return !finished.isEmpty();
    }, 60000);
    rig.singer->silence();
    outcome.roundMs = roundNow() - startMs;
    recorder.stop();
    outcome.finished = int(finished.size());
    if (!finished.isEmpty())
        outcome.hadErrors = finished.first().at(0).toBool();
    outcome.scorecard = session.scorecard();
    outcome.monitorRms = rms(recorder.samples());
    // A later finished report would be a fault: give it the chance to show.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    outcome.finished = int(finished.size());
    return outcome;
}


} // namespace


class RoundAudioTest : public QObject {
    Q_OBJECT
    // Qt's media player (GStreamer) can end or silence a playing media when sinks come and go on
    // its server, as other tests' sinks do on the shared one: a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void rounds_data();
    void rounds();
    void roundAfterCheat();
    void refusedAfterPlayedRound();
    void earlyEndPlaysOn();

private:
    std::unique_ptr<Rig> rig;
    std::unique_ptr<SessionWidget> session;
};

void RoundAudioTest::initTestCase()
{
    if (!requireAudioServer(__FILE__, __LINE__))
        return;
    if (audioServerAvailable())
        QVERIFY(server.start());
    rig = std::make_unique<Rig>();
    QVERIFY(rig->setUp());
    QVERIFY(rig->track()->valid);
    QVERIFY(!rig->track()->videoReadable);
    session = std::make_unique<SessionWidget>();
    session->resize(1280, 720);
    session->setSettings(rig->settings);
    session->onOutputChanged(rig->settings->getCustomSetting(QStringLiteral("output_device")));
    QTRY_VERIFY_WITH_TIMEOUT(session->players().at(0)->audio->hasInput(), 20000);
    QVERIFY(!session->players().at(1)->audio->hasInput());
}

void RoundAudioTest::rounds_data()
{
    QTest::addColumn<PlayMode>("mode");
    QTest::addColumn<int>("voiceKind"); // 0 the notes, 1 311 Hz throughout, 2 silence
    for (auto [mode, name] : {std::pair{PlayMode::SongBars, "notes view"}, std::pair{PlayMode::Karaoke, "lyrics view"}}) {
        QTest::addRow("%s, sung right", name) << mode << 0;
        QTest::addRow("%s, sung wrong", name) << mode << 1;
        QTest::addRow("%s, silent", name) << mode << 2;
    }
}

void RoundAudioTest::rounds()
{
    if (!rig)
        QSKIP("no audio server");
    QFETCH(PlayMode, mode);
    QFETCH(int, voiceKind);
    Voice voice;
    if (voiceKind == 0)
        voice = [](double ms) { return ms < 3000.0 ? 440.0 : ms < 6000.0 ? 261.63 : 0.0; };
    else if (voiceKind == 1)
        voice = [](double) { return 311.0; };
    else
        voice = [](double) { return 0.0; };
    const Outcome outcome = playRound(*session, *rig, mode, voice);
    QCOMPARE(outcome.finished, 1);
    QVERIFY(!outcome.hadErrors);
    QVERIFY2(outcome.roundMs >= 7500, qPrintable(QString::number(outcome.roundMs))); // the whole 8 s song
    QVERIFY2(outcome.monitorRms > 0.05, qPrintable(QString::number(outcome.monitorRms)));
    const QList<int> scores = outcome.scorecard.scores;
    qInfo() << outcome.scorecard.toString();
    QCOMPARE(scores.mid(1), (QList<int>{0, 0, 0}));
    const int hops = 6 * 50; // both notes, 50 hops a second
    if (voiceKind == 0) {
        QVERIFY2(scores.at(0) >= (kInstrumentedBuild ? 1 : hops * 8 / 10), qPrintable(outcome.scorecard.toString()));
        QCOMPARE(outcome.scorecard.participants(), (QList<int>{0}));
        QCOMPARE(outcome.scorecard.winners(), (QList<int>{0}));
    } else if (voiceKind == 1) {
        QVERIFY2(scores.at(0) <= hops * 5 / 100, qPrintable(outcome.scorecard.toString()));
    } else {
        QCOMPARE(scores.at(0), 0);
    }
}

void RoundAudioTest::roundAfterCheat()
{
    if (!rig)
        QSKIP("no audio server");
    session->start(rig->track(), PlayMode::SongBars);
    session->win(true);
    QCOMPARE(session->scorecard().scores, (QList<int>{1337, 420, 0, 0}));
    const Outcome outcome = playRound(*session, *rig, PlayMode::SongBars,
                                      [](double ms) { return ms < 3000.0 ? 440.0 : ms < 6000.0 ? 261.63 : 0.0; });
    QCOMPARE(outcome.finished, 1);
    QVERIFY(!outcome.scorecard.cheated);
    // The sung hops, not the cheat's 1337 and 420. A loaded machine may hand the capture over
    // in bursts, so a few more than 50 hops a second can fall inside the notes.
    const int least = kInstrumentedBuild ? 1 : 240;
    QVERIFY2(outcome.scorecard.scores.at(0) >= least && outcome.scorecard.scores.at(0) < 400,
             qPrintable(outcome.scorecard.toString()));
    QCOMPARE(outcome.scorecard.scores.at(1), 0);
}

void RoundAudioTest::refusedAfterPlayedRound()
{
    if (!rig)
        QSKIP("no audio server");
    const Outcome played = playRound(*session, *rig, PlayMode::SongBars, [](double) { return 0.0; });
    QCOMPARE(played.finished, 1);
    struct Case {
        QSharedPointer<Track> track;
        QString message;
    };
    auto unparsed = QSharedPointer<Track>::create();
    unparsed->path = rig->songPath;
    auto invalid = rig->track();
    invalid->valid = false;
    invalid->error = QStringLiteral("Broken song");
    const Case cases[] = {{nullptr, QStringLiteral("Please select a track to play")},
                          {unparsed, QStringLiteral("There was an error with the track")},
                          {invalid, QStringLiteral("Broken song")}};
    for (const Case &c : cases) {
        MonitorRecorder recorder(rig->devices.sink.name(), kRate, 2);
        QVERIFY(recorder.start());
        QSignalSpy finished(session.get(), &SessionWidget::finished);
        session->start(c.track, PlayMode::SongBars);
        QVERIFY(session->showsMessage());
        QVERIFY(roundtest::noticeTitles(*session).contains(c.message));
        QCOMPARE(session->audioPlayer()->playbackState(), QMediaPlayer::StoppedState);
        // A second of the monitor: nothing plays behind the message.
        QElapsedTimer waited;
        waited.start();
        QTest::qWaitFor([&] {
            recorder.drain();
            return recorder.samples().size() >= kRate * 2 && waited.elapsed() >= 1000;
        }, 20000);
        recorder.stop();
        QVERIFY(recorder.samples().size() >= kRate * 2);
        QVERIFY2(rms(recorder.samples()) < 1e-4, qPrintable(QString::number(rms(recorder.samples()))));
        QCOMPARE(finished.size(), 0);
    }
}

// Qt's GStreamer player under load can stop a stream that has barely begun and report the
// media's end. Such an end, well short of the audio's length, does not end the round: the
// audio plays on from where the round's clock stands, and the round ends with the song.
void RoundAudioTest::earlyEndPlaysOn()
{
    if (!rig)
        QSKIP("no audio server");
    QSignalSpy finished(session.get(), &SessionWidget::finished);
    session->start(rig->track(), PlayMode::SongBars);
    const qint64 startMs = session->notesWidget()->clock().startMs;
    MediaPlayer *audio = session->audioPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(audio->playbackState() == QMediaPlayer::PlayingState && audio->position() > 500, 20000);
    // The backend stops the stream and reports its end.
    audio->stop();
    QVERIFY(audio->settle());
    QTRY_COMPARE_WITH_TIMEOUT(audio->mediaStatus(), QMediaPlayer::LoadedMedia, 20000);
    QVERIFY(session->isRunning());
    QList<qint64> positions;
    connect(audio, &MediaPlayer::positionChanged, this, [&positions](qint64 at) { positions << at; });
    const auto disconnectSpy = qScopeGuard([&] { disconnect(audio, &MediaPlayer::positionChanged, this, nullptr); });
    const qint64 endedAt = roundNow() - startMs;
    audio->onStatusChanged(QMediaPlayer::EndOfMedia);
    QTRY_VERIFY_WITH_TIMEOUT(audio->playbackState() == QMediaPlayer::PlayingState && positions.size() >= 3, 20000);
    QVERIFY(session->isRunning());
    QCOMPARE(finished.size(), 0);
    // On from the round's clock, not from the song's start.
    QVERIFY2(*std::min_element(positions.begin(), positions.end()) >= endedAt - 200,
             qPrintable(QStringLiteral("ended at %1, lowest position after %2")
                                .arg(endedAt)
                                .arg(*std::min_element(positions.begin(), positions.end()))));
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!finished.first().at(0).toBool());
    const qint64 roundMs = roundNow() - startMs;
    QVERIFY2(roundMs >= 7500, qPrintable(QString::number(roundMs))); // the whole 8 s song
}

VANTOR_TEST_MAIN(RoundAudioTest)
#include "tst_round_audio.moc"

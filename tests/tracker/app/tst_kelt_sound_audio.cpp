// What a musician hears from the main window on the test audio server: the first play after
// start, Stop during a held note, a song's end and its loop, the mixer strip's fader and Mute,
// and a program held up while it plays. Every take is recorded from the sink's monitor.

#include "DeviceChoice.h"
#include "KeltTestTools.h"
#include "common/AudioServer.h"
#include "common/ProcessFreeze.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"

#include "media/DeviceSubgraph.h"
#include "tracker/app/ChannelWidget.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/MixerView.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"

#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

using namespace vantor::test;

namespace {

constexpr int rate = 44100;
// -60 dBFS
constexpr double quiet = 1e-3;

int frames(MonitorRecorder &recorder)
{
    recorder.drain();
    return int(recorder.samples().size() / recorder.channels());
}

// A node of the type into the window's Output, holding the row from row 0 on: the node has no
// track, so it loops its first pattern.
std::shared_ptr<kelt::Node> addHeldNote(Kelt *window, const QString &type, const Row &row)
{
    const std::shared_ptr<Song> song = window->currentSong();
    const std::shared_ptr<kelt::Node> output = song->graph()->nodes().first();
    auto node = std::make_shared<kelt::Node>(song, type, type, QPointF(300, 300));
    auto pattern = std::make_shared<Pattern>(QStringLiteral("00"), node, 16);
    pattern->setRow(0, std::make_shared<Row>(row));
    node->addPattern(pattern);
    song->graph()->addNode(node);
    if (!song->graph()->connect(node, output).ok)
        return nullptr;
    return node;
}

// The first frame of the sound that starts from `from` on: the first frame above -60 dBFS
// before 10 ms that sound above the level.
int onsetFrom(MonitorRecorder &recorder, int from, double level)
{
    const int n = frames(recorder);
    const QVector<float> &s = recorder.samples();
    const int channels = recorder.channels();
    for (int f = from; f + rate / 100 <= n; f += rate / 400) {
        if (rms(s, channels, 0, f, rate / 100) <= level)
            continue;
        int first = f;
        while (first < f + rate / 100 && std::abs(s.at(first * channels)) <= quiet)
            ++first;
        return first;
    }
    return -1;
}

// The last frame from `from` on that is louder than -60 dBFS on either channel; -1 when none is.
int lastLoudFrom(MonitorRecorder &recorder, int from)
{
    const int n = frames(recorder);
    const QVector<float> &s = recorder.samples();
    const int channels = recorder.channels();
    for (int f = n - 1; f >= std::max(from, 0); --f)
        for (int c = 0; c < channels; ++c)
            if (std::abs(s.at(f * channels + c)) > quiet)
                return f;
    return -1;
}

// The longest run of 5 ms windows from `from` on whose level stays below -60 dBFS, in frames.
int longestHole(MonitorRecorder &recorder, int from)
{
    const int window = rate / 200;
    const int n = frames(recorder);
    int longest = 0;
    int run = 0;
    for (int f = from; f + window <= n; f += window) {
        run = rms(recorder.samples(), recorder.channels(), 0, f, window) < quiet ? run + window : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// The 440 Hz component over the last 200 ms recorded once `after` lies 600 ms back.
double levelAfter(MonitorRecorder &recorder, int after)
{
    if (!QTest::qWaitFor([&] { return frames(recorder) > after + rate * 6 / 10; }, 20000))
        return -1.0;
    // The loudest of four short windows: a gap a loaded machine leaves in one of them only
    // lowers that one.
    const int n = frames(recorder);
    double level = 0.0;
    for (int w = 0; w < 4; ++w)
        level = std::max(level, toneAmplitude(recorder.samples(), recorder.channels(), 0,
                                              n - rate / 5 + w * rate / 20, rate / 20, 440.0, rate));
    return level;
}

} // namespace

class TestKeltSoundAudio : public QObject {
    Q_OBJECT

    KeltTestHome place;

private slots:
    void initTestCase() { QVERIFY(place.enter()); }
    void init() { place.reset(); }
    void cleanupTestCase() { place.store.reset(); }

    void firstPlayAfterStartHasNoHole();
    void stopEndsAHeldNote();
    void mixerFaderAndMuteChangeTheLevel();
    void songEndAndLoopLeaveNoNoteSounding();
    void heldUpProgramCountsItsGap();
};

void TestKeltSoundAudio::firstPlayAfterStartHasNoHole()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("keltfirst"), rate, 2);
    auto window = keltWindowOn(place, sink);
    QVERIFY(window);
    QVERIFY(addHeldNote(window.get(), QStringLiteral("Saw"), Row{57, 255}));
    QVERIFY(!window->keltPlayer()->status.running);

    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > rate / 5, 20000);
    const int pressedAt = frames(recorder);
    // F5 with the engine off: the engine starts and the song plays.
    QTest::keyClick(window.get(), Qt::Key_F5);
    QVERIFY(window->keltPlayer()->status.running);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = onsetFrom(recorder, pressedAt, 0.02)) >= 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > onset + rate * 12 / 10, 30000);
    recorder.stop();
    // The held note sounds through the first second without a gap of 5 ms or more.
    const QVector<int> gaps = quietRuns(recorder.samples(), 2, 0, onset, rate, quiet, rate / 200);
    QVERIFY2(gaps.isEmpty(), qPrintable(QStringLiteral("%1 gaps, the first %2 ms after the onset")
                                            .arg(gaps.size())
                                            .arg(gaps.isEmpty() ? 0 : (gaps.first() - onset) * 1000 / rate)));
    window->form()->toggleButtonAudio->setChecked(false);
}

void TestKeltSoundAudio::stopEndsAHeldNote()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("keltstop"), rate, 2);
    auto window = keltWindowOn(place, sink);
    QVERIFY(window);
    QVERIFY(addHeldNote(window.get(), QStringLiteral("Saw"), Row{57, 255}));

    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    QTest::keyClick(window.get(), Qt::Key_F5);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = onsetFrom(recorder, 0, 0.02)) >= 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > onset + rate / 2, 20000);
    const int stoppedAt = frames(recorder);
    QTest::keyClick(window.get(), Qt::Key_F8);
    // The engine stays on: the stream goes on, silent.
    QVERIFY(window->keltPlayer()->status.running);
    QVERIFY(window->form()->toggleButtonAudio->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > stoppedAt + rate * 3 / 2, 20000);
    recorder.stop();
    const QVector<float> &s = recorder.samples();
    int lastLoud = -1;
    for (int f = stoppedAt; f < int(s.size() / 2); ++f)
        if (std::abs(s.at(2 * f)) > quiet || std::abs(s.at(2 * f + 1)) > quiet)
            lastLoud = f;
    QVERIFY2(lastLoud - stoppedAt < rate / 2,
             qPrintable(QStringLiteral("sound %1 ms after Stop").arg((lastLoud - stoppedAt) * 1000 / rate)));
    QVERIFY(window->keltPlayer()->status.running);
    window->form()->toggleButtonAudio->setChecked(false);
}

void TestKeltSoundAudio::mixerFaderAndMuteChangeTheLevel()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("keltmixer"), rate, 2);
    auto window = keltWindowOn(place, sink);
    QVERIFY(window);
    // A steady sine: A-4 on the oscillator's first lane at its default volume.
    QVERIFY(addHeldNote(window.get(), QStringLiteral("Osc"), Row{0, 69, 255}));
    Ui::Kelt *ui = window->form();
    QTest::mouseClick(ui->pushButtonMixer, Qt::LeftButton);
    QCOMPARE(ui->stackedWidgetMain->currentWidget(), ui->pageMixer);
    ChannelWidget *strip = ui->pageMixer->form()->widgetChannels->findChild<ChannelWidget *>();
    QVERIFY(strip && strip->isVisible());
    ChannelWidget::Form *controls = strip->form();

    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    QTest::keyClick(window.get(), Qt::Key_F5);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = onsetFrom(recorder, 0, 0.02)) >= 0, 20000);
    const double full = levelAfter(recorder, onset);
    QVERIFY2(full > 0.3, qPrintable(QString::number(full)));

    // The fader's percent box typed to 50: half the level.
    QSpinBox *percent = controls->spinBoxVolume;
    percent->setFocus();
    QTest::keyClick(percent, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(percent, QStringLiteral("50"));
    QTest::keyClick(percent, Qt::Key_Return);
    QCOMPARE(controls->verticalSliderVolume->value(), 50);
    QVERIFY(window->currentSong()->tainted);
    const double half = levelAfter(recorder, frames(recorder));
    QVERIFY2(std::abs(half / full - 0.5) < 0.05, qPrintable(QStringLiteral("%1 of %2").arg(half).arg(full)));

    // Mute: nothing; Mute again: the half level back.
    QTest::mouseClick(controls->pushButtonMute, Qt::LeftButton);
    QVERIFY(window->currentSong()->graph()->nodes().first()->mute);
    QVERIFY(levelAfter(recorder, frames(recorder)) < quiet);
    QTest::mouseClick(controls->pushButtonMute, Qt::LeftButton);
    const double back = levelAfter(recorder, frames(recorder));
    QVERIFY2(std::abs(back / half - 1.0) < 0.05, qPrintable(QStringLiteral("%1 of %2").arg(back).arg(half)));

    // "Mute All" and "Unmute All" act on the strip.
    QTest::mouseClick(ui->pageMixer->form()->pushButtonMuteAll, Qt::LeftButton);
    QVERIFY(controls->pushButtonMute->isChecked());
    QVERIFY(levelAfter(recorder, frames(recorder)) < quiet);
    QTest::mouseClick(ui->pageMixer->form()->pushButtonUnmuteAll, Qt::LeftButton);
    QVERIFY(!controls->pushButtonMute->isChecked());
    QVERIFY(levelAfter(recorder, frames(recorder)) > 0.5 * half);
    recorder.stop();
    ui->toggleButtonAudio->setChecked(false);
}

// A song whose only note is on its first row, with the loop off: it stops at its end and the
// play button says so, and F5 plays it again from its start. The loop switched on then moves
// the position to the loop start without starting a note, F8 leaves it silent, F5 plays the
// loop and F8 silences it.
void TestKeltSoundAudio::songEndAndLoopLeaveNoNoteSounding()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("keltend"), rate, 2);
    auto window = keltWindowOn(place, sink);
    QVERIFY(window);
    const std::shared_ptr<kelt::Node> saw = addHeldNote(window.get(), QStringLiteral("Saw"), Row{57, 255});
    QVERIFY(saw);
    Sequencer &sequencer = *window->currentSong()->sequencer();
    sequencer.addTrack(saw);
    sequencer.tracks.last()->setPattern(0, saw->patterns.first());
    Position &position = sequencer.position;
    // Sixteen ticks: half a second at the stored 120 beats per minute and 16 ticks per beat.
    position.sequenceEnd.sample = 16 * qint64(position.samplesPerTick);
    position.loopBegin.sample = 0;
    TrackerTransport::Form *transport = window->form()->transportWidget->form();
    QPushButton *play = transport->toggleButtonPlay;
    QPushButton *loop = transport->toggleButtonLoop;
    QVERIFY(loop->isChecked());
    QTest::mouseClick(loop, Qt::LeftButton);
    QVERIFY(!position.looping);

    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    for (int take = 1; take <= 2; ++take) {
        const QString where = QStringLiteral("take %1").arg(take);
        const int pressedAt = frames(recorder);
        QTest::keyClick(window.get(), Qt::Key_F5);
        QVERIFY2(play->isChecked(), qPrintable(where));
        int onset = -1;
        QTRY_VERIFY2_WITH_TIMEOUT((onset = onsetFrom(recorder, pressedAt, 0.02)) >= 0, qPrintable(where), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(!play->isChecked(), qPrintable(where), 20000);
        QCOMPARE(play->toolTip(), QStringLiteral("Play (F5)"));
        QVERIFY(!position.playing);
        const int endedAt = frames(recorder);
        QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > endedAt + 2 * rate, 20000);
        const int lastLoud = lastLoudFrom(recorder, endedAt);
        QVERIFY2(lastLoud < endedAt + rate,
                 qPrintable(QStringLiteral("%1: sound %2 ms after the end").arg(where).arg((lastLoud - endedAt) * 1000 / rate)));
    }

    const int loopedAt = frames(recorder);
    QTest::mouseClick(loop, Qt::LeftButton);
    QVERIFY(position.looping);
    QCOMPARE(position.playPos.sample, position.loopBegin.sample);
    QVERIFY(!play->isChecked());
    QTest::keyClick(window.get(), Qt::Key_F8);
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > loopedAt + 2 * rate, 20000);
    const int loudAfterLoop = lastLoudFrom(recorder, loopedAt);
    QVERIFY2(loudAfterLoop < 0,
             qPrintable(QStringLiteral("sound %1 ms after the loop was switched on").arg((loudAfterLoop - loopedAt) * 1000 / rate)));

    const int startedAt = frames(recorder);
    QTest::keyClick(window.get(), Qt::Key_F5);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = onsetFrom(recorder, startedAt, 0.02)) >= 0, 20000);
    // The loop plays on past the end.
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > onset + rate, 20000);
    QVERIFY(play->isChecked());
    QVERIFY(position.playing);
    const int stoppedAt = frames(recorder);
    QTest::keyClick(window.get(), Qt::Key_F8);
    QVERIFY(!play->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > stoppedAt + 2 * rate, 20000);
    recorder.stop();
    const int lastLoud = lastLoudFrom(recorder, stoppedAt);
    QVERIFY2(lastLoud < stoppedAt + rate,
             qPrintable(QStringLiteral("sound %1 ms after Stop").arg((lastLoud - stoppedAt) * 1000 / rate)));
    window->form()->toggleButtonAudio->setChecked(false);
}

// The whole program held up for 0.6 s while a tone plays, as a busy machine does: the sink
// hears a hole, and the status dot and its tooltip count it.
void TestKeltSoundAudio::heldUpProgramCountsItsGap()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("keltheld"), rate, 2);
    auto window = keltWindowOn(place, sink);
    QVERIFY(window);
    QVERIFY(addHeldNote(window.get(), QStringLiteral("Osc"), Row{0, 69, 255}));
    KeltPlayer *player = window->keltPlayer();
    EngineStatusWidget *dot = window->engineStatusWidget;

    MonitorRecorder recorder(sink.name(), rate, 2);
    QVERIFY(recorder.start());
    QTest::keyClick(window.get(), Qt::Key_F5);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = onsetFrom(recorder, 0, 0.02)) >= 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > onset + rate / 2, 20000);
    // The dot shows a status of this run.
    QTRY_VERIFY_WITH_TIMEOUT(dot->toolTip().contains(QStringLiteral("Underruns:")), 20000);
    const uint64_t before = player->status.underruns;
    const int heldAt = frames(recorder);

    QVERIFY(freezeProcess(600));
    const auto shown = [&] {
        const QStringList lines = dot->toolTip().split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("Underruns: ")))
                return line.mid(11).toULongLong();
        return quint64(0);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shown() > before, qPrintable(dot->toolTip()), 20000);
    // The dot is no longer green: amber for a few gaps, red for many.
    const auto dotShows = [&] {
        const QColor seen = dot->grab().toImage().pixelColor(dot->width() / 2, dot->height() / 2);
        return seen == QColor(221, 170, 0) || seen == QColor(221, 34, 34);
    };
    QTRY_VERIFY_WITH_TIMEOUT(dotShows(), 20000);

    // The hole was there to count: the sink heard it.
    QTRY_VERIFY_WITH_TIMEOUT(frames(recorder) > heldAt + 3 * rate, 30000);
    recorder.stop();
    const int hole = longestHole(recorder, heldAt);
    qInfo("hole on the sink: %d ms; gaps counted: %llu before, %llu after", hole * 1000 / rate,
          static_cast<unsigned long long>(before), static_cast<unsigned long long>(shown()));
    QVERIFY2(hole >= rate / 20, qPrintable(QStringLiteral("%1 ms").arg(hole * 1000 / rate)));
    window->form()->toggleButtonAudio->setChecked(false);
}

VANTOR_TEST_MAIN(TestKeltSoundAudio)
#include "tst_kelt_sound_audio.moc"

// What a musician hears from the main window on the test audio server: the first play after
// start, Stop during a held note, and the mixer strip's fader and Mute. Every take is recorded
// from the sink's monitor.

#include "DeviceChoice.h"
#include "KeltTestTools.h"
#include "common/AudioServer.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"

#include "media/DeviceSubgraph.h"
#include "tracker/app/ChannelWidget.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/MixerView.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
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

// The 440 Hz component over the last 200 ms recorded once `after` lies 600 ms back.
double levelAfter(MonitorRecorder &recorder, int after)
{
    if (!QTest::qWaitFor([&] { return frames(recorder) > after + rate * 6 / 10; }, 20000))
        return -1.0;
    const int n = frames(recorder);
    return toneAmplitude(recorder.samples(), recorder.channels(), 0, n - rate / 5, rate / 5, 440.0, rate);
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
};

void TestKeltSoundAudio::firstPlayAfterStartHasNoHole()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("keltfirst"), rate, 2);
    QVERIFY(loadListed(sink));
    place.store->setCustomSetting(QStringLiteral("kelt_output_device"), sink.description());
    auto window = makeKeltWindow();
    QVERIFY(activateKelt(window.get()));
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
    QVERIFY(loadListed(sink));
    place.store->setCustomSetting(QStringLiteral("kelt_output_device"), sink.description());
    auto window = makeKeltWindow();
    QVERIFY(activateKelt(window.get()));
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
    QVERIFY(loadListed(sink));
    place.store->setCustomSetting(QStringLiteral("kelt_output_device"), sink.description());
    auto window = makeKeltWindow();
    QVERIFY(activateKelt(window.get()));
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

VANTOR_TEST_MAIN(TestKeltSoundAudio)
#include "tst_kelt_sound_audio.moc"

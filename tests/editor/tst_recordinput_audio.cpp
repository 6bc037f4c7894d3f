// The editor window records from the system's default input: each take from the input that is
// the default when it starts, and a default chosen during a take ends that take on its input,
// with a notice. Two pipe sources carry two tones, so a take's samples tell where they came from.

#include "EditorTestTools.h"
#include "WindowTestTools.h"

#include "common/AudioServer.h"
#include "common/PipeSource.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "editor/Peld.h"
#include "editor/PeldEngine.h"
#include "editor/Ui_Peld.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

using namespace vantor::test;
using namespace windowtest;

namespace {

constexpr int rate = 44100;
constexpr double lowHz = 440;
constexpr double highHz = 1250;
constexpr double amplitude = 0.3;

// The tone's amplitude in each 2048-frame window of a take: a pipe source fed faster than it
// reads drops pieces, so the phase jumps now and then and only windows show the tone whole.
struct ToneWindows {
    int windows = 0;
    int holding = 0;     // windows with the tone at half its amplitude or more
    double strongest = 0;
};
ToneWindows toneIn(const AudioTrackPtr &take, double frequency)
{
    const QVector<float> samples(take->channels[0].begin(), take->channels[0].end());
    ToneWindows tone;
    for (int f = 0; f + 2048 <= samples.size(); f += 2048) {
        const double a = toneAmplitude(samples, 1, 0, f, 2048, frequency, rate);
        ++tone.windows;
        tone.holding += a > amplitude / 2 ? 1 : 0;
        tone.strongest = std::max(tone.strongest, a);
    }
    return tone;
}

// Nearly every window holds the own tone and none a trace of the other.
QString fromOnly(const AudioTrackPtr &take, double own, double other)
{
    const ToneWindows mine = toneIn(take, own);
    const ToneWindows theirs = toneIn(take, other);
    if (mine.windows > 0 && mine.holding * 10 >= mine.windows * 9 && theirs.strongest < amplitude / 20)
        return QString();
    return QStringLiteral("%1 of %2 windows hold %3 Hz; %4 Hz reaches %5")
        .arg(mine.holding)
        .arg(mine.windows)
        .arg(own)
        .arg(other)
        .arg(theirs.strongest);
}

} // namespace

class TestRecordInput : public QObject {
    Q_OBJECT

    // The default source is changed here: a server of the test's own.
    ScopedAudioServer server;
    std::unique_ptr<ScopedPipeSource> low;
    std::unique_ptr<ScopedPipeSource> high;
    std::unique_ptr<Peld> window;

    static bool setDefaultSource(const QString &name)
    {
        bool ok = false;
        pactl({QStringLiteral("set-default-source"), name}, &ok);
        return ok;
    }

    QPushButton *recButton() const { return window->form()->pushButtonRecord; }
    PeldEngine *engine() const { return window->audioEngine(); }

    // Presses Rec and waits until the take runs; returns it (null when it does not start).
    AudioTrackPtr startTake()
    {
        QTest::mouseClick(recButton(), Qt::LeftButton);
        if (!editortest::recording(engine()))
            return nullptr;
        return engine()->recordTarget();
    }
    // Waits until the take holds that much of its input.
    static bool grows(const AudioTrackPtr &take, qint64 frames = rate / 4)
    {
        return QTest::qWaitFor([&] { return take->length() > frames; }, 30000);
    }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
        low = std::make_unique<ScopedPipeSource>(QStringLiteral("peld_low"));
        high = std::make_unique<ScopedPipeSource>(QStringLiteral("peld_high"));
        QVERIFY(low->load());
        QVERIFY(high->load());
        low->feed(lowHz, amplitude);
        high->feed(highHz, amplitude);
    }

    void cleanupTestCase()
    {
        window.reset();
        high.reset();
        low.reset();
    }

    void init()
    {
        window = showWindow(false);
        QVERIFY(window);
    }

    void cleanup() { window.reset(); }

    // Another default between two takes: the second take's samples come from it, and no notice
    // calls the first input gone.
    void eachTakeStartsOnTheDefault()
    {
        struct Take {
            ScopedPipeSource *input;
            double hz;
            double otherHz;
        };
        for (const Take &expected : {Take{low.get(), lowHz, highHz}, Take{high.get(), highHz, lowHz}}) {
            QVERIFY(setDefaultSource(expected.input->name()));
            const AudioTrackPtr take = startTake();
            QVERIFY(take);
            QCOMPARE(engine()->recordDevice().description(), expected.input->description());
            QVERIFY(grows(take));
            QTest::mouseClick(recButton(), Qt::LeftButton);
            QVERIFY(!engine()->isRecording());
            const QString wrong = fromOnly(take, expected.hz, expected.otherHz);
            QVERIFY2(wrong.isEmpty(), qPrintable(expected.input->description() + QStringLiteral(": ") + wrong));
            QVERIFY2(!window->deviceNoticeLabel()->isVisible(), qPrintable(window->deviceNoticeLabel()->text()));
        }
    }

    // Another default during a take: the take ends on the input it began on, the Rec button is
    // released and a notice names both inputs; the next take records from the new default.
    void newDefaultEndsTheTake()
    {
        QVERIFY(setDefaultSource(low->name()));
        const AudioTrackPtr take = startTake();
        QVERIFY(take);
        QCOMPARE(engine()->recordDevice().description(), low->description());
        // A second of it: the engine has seen the input as the default meanwhile.
        QVERIFY(grows(take, rate));

        QVERIFY(setDefaultSource(high->name()));
        QTRY_VERIFY_WITH_TIMEOUT(!engine()->isRecording(), 20000);
        QVERIFY(!recButton()->isChecked());
        QVERIFY(!engine()->recordTarget());
        QVERIFY(window->deviceNoticeLabel()->isVisible());
        const QString notice = window->deviceNoticeLabel()->text();
        QVERIFY2(notice.contains(high->description()) && notice.contains(low->description()), qPrintable(notice));
        // Nothing of the new default reached the take; it stays in the project.
        QVERIFY(window->currentProject()->tracks.contains(take));
        const QString wrong = fromOnly(take, lowHz, highHz);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

        const AudioTrackPtr next = startTake();
        QVERIFY(next);
        QCOMPARE(engine()->recordDevice().description(), high->description());
        QVERIFY(grows(next));
        QTest::mouseClick(recButton(), Qt::LeftButton);
        const QString wrongNext = fromOnly(next, highHz, lowHz);
        QVERIFY2(wrongNext.isEmpty(), qPrintable(wrongNext));
    }
};

VANTOR_TEST_MAIN(TestRecordInput)
#include "tst_recordinput_audio.moc"

// The editor window at work while it plays: imports at other rates, long imports, saves and
// pauses, on the test audio server.

#include "EditorTestTools.h"
#include "WindowTestTools.h"

#include "common/AudioServer.h"
#include "common/InstrumentedBuild.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "editor/Peld.h"
#include "editor/PeldEngine.h"
#include "editor/PeldResources.h"
#include "editor/ProjectFile.h"
#include "editor/TrackWidget.h"
#include "editor/Ui_Peld.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

using namespace vantor::test;
using namespace windowtest;

namespace {

constexpr int rate = 44100;

QList<float> tone(double frequency, qint64 frames, int toneRate = rate, double amplitude = 0.5)
{
    QList<float> s(frames);
    for (qint64 i = 0; i < frames; ++i)
        s[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / toneRate));
    return s;
}

// A 16-bit stereo WAV of a sine, the same on both channels.
bool writeToneWav(const QString &path, double frequency, int fileRate, double seconds)
{
    QList<qint16> pcm;
    const qint64 frames = qint64(seconds * fileRate);
    pcm.reserve(2 * frames);
    for (qint64 i = 0; i < frames; ++i) {
        const qint16 v = qint16(std::lround(16000.0 * std::sin(2.0 * M_PI * frequency * double(i) / fileRate)));
        pcm << v << v;
    }
    return writeWav(path, pcm, 2, fileRate);
}

// The longest run of silent 10 ms windows between the first and the last sounding one, in ms.
qint64 longestHoleMs(const QVector<float> &rec)
{
    const int window = rate / 100;
    const int windows = int(rec.size() / 2) / window;
    int first = -1, last = -1;
    QList<bool> quiet(windows);
    for (int w = 0; w < windows; ++w) {
        quiet[w] = rms(rec, 2, 0, w * window, window) < 0.05;
        if (!quiet[w]) {
            if (first < 0)
                first = w;
            last = w;
        }
    }
    int longest = 0, run = 0;
    for (int w = std::max(first, 0); w <= last; ++w) {
        run = quiet[w] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return qint64(longest) * 10;
}

// Frames of the recording, in 1024-frame windows, that carry the tone clearly.
int toneFrames(const QVector<float> &rec, double frequency)
{
    const int window = 1024;
    const int frames = int(rec.size() / 2);
    int total = 0;
    for (int f = 0; f + window <= frames; f += window)
        if (toneAmplitude(rec, 2, 0, f, window, frequency, rate) > 0.1)
            total += window;
    return total;
}

} // namespace

class TestWindowSession : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    ScopedAudioServer server;

    QString file(const QString &name) const { return QDir(work->path()).filePath(name); }

    // Opens the file through Ctrl+O and its dialog; a project is read on a worker: until it is in.
    bool open(Peld &window, const QString &name)
    {
        auto answer = answerFileDialog(work->path(), name);
        pressKey(window, Qt::Key_O, Qt::ControlModifier);
        return answer->answered() && QTest::qWaitFor([&window] { return !window.isLoading(); }, 30000);
    }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(server.start());
    }
    void init()
    {
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir::setCurrent(work->path()));
    }
    void cleanup()
    {
        QDir::setCurrent(QDir::tempPath());
        work.reset();
    }

    // The first audio sets an empty project's rate; audio at other rates is converted to it,
    // and what the project held before stays as it was.
    void oneRateForTheProject_data()
    {
        QTest::addColumn<QList<int>>("rates");
        QTest::addColumn<int>("projectRate");
        QTest::newRow("44.1 kHz, then 48 and 96 kHz") << QList<int>{44100, 48000, 96000} << 44100;
        QTest::newRow("48 kHz first") << QList<int>{48000, 44100} << 48000;
    }

    void oneRateForTheProject()
    {
        QFETCH(QList<int>, rates);
        QFETCH(int, projectRate);
        auto window = showWindow(false);
        QVERIFY(window);
        const double tones[] = {440.0, 1000.0, 1500.0};
        QList<QList<QList<float>>> before;
        for (int i = 0; i < rates.size(); ++i) {
            const QString name = QString("tone%1.wav").arg(i);
            QVERIFY(writeToneWav(file(name), tones[i], rates[i], 1.0));
            QVERIFY(open(*window, name));
            const PeldProjectPtr p = window->currentProject();
            QCOMPARE(p->tracks.size(), i + 1);
            QCOMPARE(p->timeline.sampleRate, projectRate);
            // What the project held is untouched.
            for (int t = 0; t < i; ++t)
                QVERIFY(p->tracks[t]->channels == before[t]);
            const AudioTrackPtr track = p->tracks.last();
            QCOMPARE(track->sampleRate, projectRate);
            QVERIFY2(qAbs(track->length() - projectRate) <= 64, qPrintable(QString::number(track->length())));
            const double f = editortest::toneFrequency(track->channels[0], projectRate);
            QVERIFY2(qAbs(f - tones[i]) < tones[i] * 0.001, qPrintable(QString("%1 Hz, wanted %2").arg(f).arg(tones[i])));
            before << track->channels;
        }
    }

    // An import while the project plays keeps the devices' rate: the new track is heard at its
    // own pitch at once, playback goes on, and a recording starts.
    void importWhilePlaying()
    {
        auto window = showWindow(false);
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        p->addTrack(QString(), 1)->channels[0] = tone(440, 30 * rate, rate, 0.3);
        window->rebuildTrackWidgets();
        QVERIFY(writeToneWav(file("high.wav"), 1000, 48000, 20.0));

        MonitorRecorder recorder(sinkName(), rate, 2);
        QVERIFY(recorder.start());
        pressKey(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        QVERIFY(open(*window, "high.wav"));
        QCOMPARE(p->tracks.size(), 2);
        QCOMPARE(p->timeline.sampleRate, rate);
        QCOMPARE(p->tracks.last()->sampleRate, rate);
        QVERIFY(editortest::playing(window->audioEngine()));
        QTRY_VERIFY_WITH_TIMEOUT((recorder.drain(), toneFrames(recorder.samples(), 1000) >= rate), 30000);
        // At its own pitch: the energy sits at 1000 Hz, not at 1088 Hz (48 kHz played at 44.1 kHz).
        const QVector<float> &rec = recorder.samples();
        const int from = int(rec.size() / 2) - rate / 2;
        QVERIFY(toneAmplitude(rec, 2, 0, from, rate / 2, 1000, rate) > 0.2);
        QVERIFY(toneAmplitude(rec, 2, 0, from, rate / 2, 1000.0 * 48000 / rate, rate) < 0.05);

        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(editortest::recording(window->audioEngine()));
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(!window->audioEngine()->isRecording());
        pressKey(*window, Qt::Key_Space);
        QVERIFY(!window->audioEngine()->isPlaying());
        recorder.stop();
    }

    // A long import shows its progress; a new project, or one opened, meanwhile cancels it and
    // never receives its track.
    void replacingTheProjectCancelsAnImport_data()
    {
        QTest::addColumn<bool>("openProject");
        QTest::newRow("new") << false;
        QTest::newRow("open") << true;
    }

    void replacingTheProjectCancelsAnImport()
    {
        QFETCH(bool, openProject);
        auto window = showWindow(false);
        QVERIFY(window);
        QVERIFY(writeToneWav(file("long.wav"), 440, rate, 120.0));
        {
            const PeldProjectPtr other = createProject(rate);
            other->addTrack(QStringLiteral("Kept"), 1)->channels[0] = tone(300, 1000);
            QVERIFY(ProjectFile::save(file("other.peld"), other));
        }

        QProgressBar *bar = window->importProgressBar();
        QVERIFY(!bar->isVisible());
        QList<int> progress;
        bool replaced = false;
        std::unique_ptr<Answerer> second;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            progress << value;
            if (replaced || value < 1 || !bar->isVisible())
                return;
            replaced = true;
            // Replace the project from within the import's own event loop, as a user would.
            QTimer::singleShot(0, this, [&] {
                if (openProject) {
                    second = answerFileDialog(work->path(), "other.peld");
                    pressKey(*window, Qt::Key_O, Qt::ControlModifier);
                } else {
                    pressKey(*window, Qt::Key_N, Qt::ControlModifier);
                }
            });
        });
        const PeldProjectPtr first = window->currentProject();
        QVERIFY(open(*window, "long.wav"));
        QVERIFY(replaced);
        QVERIFY(!window->isImporting());
        QVERIFY(!bar->isVisible());
        QVERIFY(window->currentProject() != first);
        QVERIFY(first->tracks.isEmpty());
        const PeldProjectPtr now = window->currentProject();
        QCOMPARE(now->tracks.size(), openProject ? 1 : 0);
        if (openProject)
            QCOMPARE(now->tracks.first()->name, QStringLiteral("Kept"));
        QVERIFY(!progress.isEmpty());
        QVERIFY(progress.last() < 100);
        QTest::qWait(0);
        QCOMPARE(now->tracks.size(), openProject ? 1 : 0);
    }

    // Saving a long project while it plays: playback goes on meanwhile, the toolbar shows the
    // save, and the project counts as saved only when nothing changed during the write.
    void savingNeverHoldsPlayback_data()
    {
        QTest::addColumn<bool>("changeMeanwhile");
        QTest::newRow("unchanged") << false;
        QTest::newRow("track added meanwhile") << true;
    }

    void savingNeverHoldsPlayback()
    {
        QFETCH(bool, changeMeanwhile);
        auto window = showWindow(false);
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        // Ten minutes of stereo: a write that takes a while.
        const AudioTrackPtr track = p->addTrack(QString(), 2);
        track->channels = {tone(440, 600 * rate), tone(660, 600 * rate)};
        window->rebuildTrackWidgets();

        MonitorRecorder recorder(sinkName(), rate, 2);
        QVERIFY(recorder.start());
        pressKey(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        // Two seconds of plain playback first: how the sound holds on this machine right now.
        QTRY_VERIFY_WITH_TIMEOUT((recorder.drain(), toneFrames(recorder.samples(), 440) >= 2 * rate), 30000);
        recorder.drain();
        const QVector<float> before = recorder.samples();
        QElapsedTimer saving;
        saving.start();
        {
            auto answer = answerFileDialog(work->path(), "long.peld");
            pressKey(*window, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        // The save runs on its own: the window is back while it writes, showing its bar.
        QVERIFY(window->isSaving());
        QVERIFY(window->saveProgressBar()->isVisible());
        if (changeMeanwhile)
            pressKey(*window, Qt::Key_T, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isSaving(), 60000);
        const qint64 saveMs = saving.elapsed();
        // Playback went on through the save: what the sink heard from the save to a second after it
        // has no hole longer than plain playback had just before, beyond a share of the write's
        // time. A write on the window thread leaves one of about the write's time less what the
        // ring and the device buffer hold (0.3 s of 0.8 s seen, unloaded).
        const qint64 playedAfter = p->timeline.play.position;
        QTRY_VERIFY_WITH_TIMEOUT(p->timeline.play.position > playedAfter + rate, 30000);
        QTRY_VERIFY_WITH_TIMEOUT((recorder.drain(), toneFrames(recorder.samples(), 440) >= rate * (saveMs / 1000 + 2)),
                                 30000);
        recorder.stop();
        const qint64 plainHole = longestHoleMs(before);
        const qint64 hole = longestHoleMs(recorder.samples().mid(before.size()));
        qInfo("the write took %lld ms; longest silence heard meanwhile %lld ms, before it %lld ms", saveMs, hole,
              plainHole);
        // A sanitizer build cannot keep up with real time at all: there only the save's outcome counts.
        if (!kInstrumentedBuild)
            QVERIFY2(hole < plainHole + std::max<qint64>(200, saveMs / 3), qPrintable(QString::number(hole)));
        QVERIFY(!window->saveProgressBar()->isVisible());
        QVERIFY(editortest::playing(window->audioEngine()));
        QCOMPARE(p->tainted, changeMeanwhile);
        pressKey(*window, Qt::Key_Space);

        const PeldProjectPtr saved = ProjectFile::load(file("long.peld"));
        QVERIFY(saved);
        QCOMPARE(saved->tracks.size(), 1);
        QVERIFY(saved->tracks.first()->channels == track->channels);
    }

    // Space pauses where it was heard and continues from there; Stop goes back to where playback
    // started.
    void pauseKeepsThePosition()
    {
        auto window = showWindow(false);
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        p->addTrack(QString(), 1)->channels[0] = tone(440, 20 * rate);
        window->rebuildTrackWidgets();
        p->timeline.cursor.position = rate / 2;

        pressKey(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        QTRY_VERIFY_WITH_TIMEOUT(p->timeline.play.position > 2 * rate, 30000);
        pressKey(*window, Qt::Key_Space);
        QVERIFY(!window->audioEngine()->isPlaying());
        // The cursor follows the sound until the device stopped.
        QTRY_VERIFY_WITH_TIMEOUT(!window->audioEngine()->isPauseSettling(), 20000);
        const qint64 paused = p->timeline.cursor.position;
        QVERIFY2(paused > rate / 2 && paused <= p->timeline.play.position, qPrintable(QString::number(paused)));
        QCOMPARE(window->form()->labelPosition->text(), p->timeline.formatTime(paused));

        // Where the second start began: read as it is told, since the mix moves on at once.
        qint64 startedAt = -1;
        connect(window->audioEngine(), &PeldEngine::playbackStarted, this,
                [&] { startedAt = p->timeline.play.position; });
        pressKey(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        QCOMPARE(startedAt, paused);
        QTRY_VERIFY_WITH_TIMEOUT(p->timeline.play.position > paused + rate, 30000);

        // Stop leaves the cursor where this playback started.
        QTest::mouseClick(window->form()->pushButtonStop, Qt::LeftButton);
        QVERIFY(!window->audioEngine()->isPlaying());
        QCOMPARE(p->timeline.cursor.position, paused);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        TestWindowSession test;
        rc = QTest::qExec(&test, argc, argv);
    }
    media::exitProcess(rc);
}

#include "tst_window_session_audio.moc"

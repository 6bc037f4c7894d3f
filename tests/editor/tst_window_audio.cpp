// The editor window playing and recording on the test audio server.

#include "EditorTestTools.h"
#include "GlyphContrast.h"
#include "WindowTestTools.h"

#include "common/AudioServer.h"
#include "common/PipeSource.h"
#include "media/SoundServer.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "editor/Peld.h"
#include "editor/PeldEngine.h"
#include "appkit/ShortcutHelpWidget.h"
#include "editor/PeldResources.h"
#include "editor/ProjectFile.h"
#include "editor/StereoSeparationWidget.h"
#include "editor/TrackHeaderWidget.h"
#include "editor/TrackWidget.h"
#include "editor/Ui_Peld.h"
#include "editor/WaveformView.h"

#include <QMediaDevices>
#include <QPushButton>

#include <cmath>

using namespace vantor::test;
using namespace windowtest;

namespace {

// Tests the editor window against an audio server of the test's own: projects are played into the
// default sink while a monitor recorder captures what the sink gave out, and tone detection on
// that capture shows what was heard; recordings come from pipe sources or fed input and are
// checked through tracks, rows, notices and transport buttons. A data-driven test also presses
// every shortcut the keyboard help lists. Each test gets a fresh temporary directory as the
// current directory and a fresh window, while the server is started once for all tests. A key
// case's before hook may arm pendingAnswer, which the same test checks and clears after the key
// press, before the case's check runs.
constexpr int rate = 44100;

// Builds a mono sine of the given number of frames at the shared rate; at 440 Hz one cycle spans
// about 100.2 frames, and the default amplitude of 0.5 peaks at half of full scale.
QList<float> tone(double frequency, qint64 frames, double amplitude = 0.5)
{
    QList<float> s(frames);
    for (qint64 i = 0; i < frames; ++i)
        s[i] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
    return s;
}

// Frames of the recording, in 1024-frame windows, that carry the tone clearly.
int toneFrames(const QVector<float> &rec, double frequency)
{
    const int window = 1024;
    // Recordings hold two interleaved channels, so the frame count is half the sample count.
    const int frames = int(rec.size() / 2);
    int total = 0;
    // Only whole windows are tested and a trailing partial one is dropped: 5000 frames give four
    // windows and leave 904 frames unexamined, so the result is always a multiple of 1024.
    for (int f = 0; f + window <= frames; f += window)
        if (toneAmplitude(rec, 2, 0, f, window, frequency, rate) > 0.1)
            total += window;
    return total;
}

QImage iconImage(const QIcon &icon)
{
    // Rendering both icons at one fixed size and format lets QCOMPARE compare two icons pixel for
    // pixel.
    return icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Pixels of a button's glyph that stand out 3:1 from the button.
int readableGlyphPixels(QWidget *button)
{
    // The button is grabbed as it is painted, and the size passed to the measurement is scaled by
    // the device pixel ratio, so a ratio of 2 passes 40 instead of 20.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return glyphcheck::measure(image, QPoint(image.width() / 2, image.height() / 2),
                               int(20 * button->devicePixelRatioF()))
        .readable;
}

// One row of the keyboard help: what to set up before its key, and what the key must have done.
struct KeyCase {
    // Matched against the ids of the window's shortcut table; it also names the data row.
    const char *id;
    // May be null; it runs after the two tracks are set up and before the key is pressed.
    std::function<void(Peld &)> before;
    // Runs after the key press and, if set, after the pending dialog has been answered.
    std::function<void(Peld &)> check;
};

} // namespace

// Every slot builds its own window; only the audio server, started in initTestCase, outlives a
// single test.
class TestWindowAudio : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    // The window plays into the default sink: a server of the test's own keeps every other
    // test's sound out of its recordings.
    ScopedAudioServer server;

    // The unique_ptr destroys the window when the test returns, so no state carries over into the
    // next test.
    std::unique_ptr<Peld> makeWindow() { return showWindow(false); }
    // A window whose project holds a 20 s "Song" track, recording from source (made the
    // server's default input); null when either fails.
    std::unique_ptr<Peld> songWindowRecordingFrom(const QString &source)
    {
        bool ok = false;
        // The default source is changed before the window is made; a failing pactl call makes the
        // helper return null instead of giving a window that records from another input.
        pactl({QStringLiteral("set-default-source"), source}, &ok);
        if (!ok)
            return nullptr;
        auto window = makeWindow();
        if (!window)
            return nullptr;
        // Twenty seconds at 0.3 amplitude keeps playback going for longer than any of the waits in
        // the take tests.
        window->currentProject()->addTrack(QStringLiteral("Song"), 1)->channels[0] = tone(440, 20 * rate, 0.3);
        // The track is added to the project directly, so the rows have to be rebuilt before they
        // show it.
        window->rebuildTrackWidgets();
        return window;
    }
    // A dialog the key under test opens, answered while the key's command waits for it.
    std::unique_ptr<Answerer> pendingAnswer;

    // Each call builds the list anew, so lambdas that capture this always see the current work
    // directory and pendingAnswer; the ids must match the shortcut table exactly, because
    // everyListedKeyActs compares the two sorted lists.
    QList<KeyCase> keyCases()
    {
        // Width of the visible range in frames.
        const auto span = [](Peld &w) {
            const TimelineState &t = w.currentProject()->timeline;
            return t.viewEnd - t.viewStart;
        };
        const auto project = [](Peld &w) { return w.currentProject(); };
        return {
            {"peld.help", nullptr, [](Peld &w) {
                 QVERIFY(w.keyboardHelp());
                 // The help may show asynchronously, hence the retrying verify; it is closed
                 // afterwards so it does not stay open on top of the window.
                 QTRY_VERIFY(w.keyboardHelp()->isVisible());
                 w.keyboardHelp()->close();
             }},
            {"peld.play_stop", nullptr, [this](Peld &w) {
                 QVERIFY(editortest::playing(w.audioEngine()));
                 QVERIFY(w.form()->pushButtonPlayStop->isChecked());
                 // The cursor starts at 5000, so a position past it shows that playback actually
                 // advanced and did not merely toggle the button.
                 QTRY_VERIFY(w.currentProject()->timeline.play.position > 5000);
                 // The pause glyph reads on its button too.
                 QVERIFY(readableGlyphPixels(w.form()->pushButtonPlayStop) >= 40);
                 // A second Space must stop playback straight away, with no waiting.
                 press(w, Qt::Key_Space);
                 QVERIFY(!w.audioEngine()->isPlaying());
             }},
            {"peld.stop",
             [this](Peld &w) {
                 // Play is started first and Record is added on top, so the stop key has to end
                 // both states.
                 press(w, Qt::Key_Space);
                 QTest::mouseClick(w.form()->pushButtonRecord, Qt::LeftButton);
                 QVERIFY(editortest::playing(w.audioEngine()));
                 QVERIFY(editortest::recording(w.audioEngine()));
             },
             [](Peld &w) {
                 QVERIFY(!w.audioEngine()->isPlaying());
                 QVERIFY(!w.audioEngine()->isRecording());
                 QVERIFY(!w.form()->pushButtonPlayStop->isChecked());
                 QVERIFY(!w.form()->pushButtonRecord->isChecked());
                 QVERIFY(!w.isRefreshing());
                 // Stopping returns the cursor to 5000, where playback started.
                 QCOMPARE(w.currentProject()->timeline.cursor.position, 5000);
             }},
            {"peld.record", nullptr, [this](Peld &w) {
                 QVERIFY(editortest::recording(w.audioEngine()));
                 QVERIFY(w.form()->pushButtonRecord->isChecked());
                 // The two set-up tracks plus the new take, which is appended last.
                 QCOMPARE(w.currentProject()->tracks.size(), 3);
                 QCOMPARE(w.currentProject()->tracks.last()->name, QStringLiteral("Recording"));
                 // R toggles, so pressing it again ends the recording and releases the button.
                 press(w, Qt::Key_R);
                 QVERIFY(!w.audioEngine()->isRecording());
                 QVERIFY(!w.form()->pushButtonRecord->isChecked());
             }},
            {"peld.go_start", nullptr,
             [](Peld &w) { QCOMPARE(w.currentProject()->timeline.cursor.position, 0); }},
            {"peld.go_end", nullptr,
             [](Peld &w) { QCOMPARE(w.currentProject()->timeline.cursor.position, 2 * rate); }},
            {"peld.open",
             [this](Peld &) {
                 const QString folder = work->path();
                 // A separate one-track project with a 100-frame tone is written to the work
                 // directory, and its file dialog is armed before the key opens it.
                 const PeldProjectPtr other = createProject(rate);
                 other->addTrack(QStringLiteral("Other"), 1)->channels[0] = tone(440, 100);
                 QVERIFY(ProjectFile::save(QDir(folder).filePath(QStringLiteral("other.peld")), other));
                 pendingAnswer = answerFileDialog(folder, QStringLiteral("other.peld"));
             },
             [project](Peld &w) {
                 // Loading runs in the background, so the check waits up to 30 s before looking at
                 // the replaced project.
                 QTRY_VERIFY_WITH_TIMEOUT(!w.isLoading(), 30000);
                 QCOMPARE(project(w)->tracks.size(), 1);
                 QCOMPARE(project(w)->tracks.first()->name, QStringLiteral("Other"));
             }},
            {"peld.save",
             [this](Peld &w) {
                 // A tainted project has unsaved changes, which gives the save key something to
                 // write.
                 w.currentProject()->markTainted(QStringLiteral("test"));
                 // The dialog receives "keys" with no suffix, and the check below expects the file
                 // keys.peld.
                 pendingAnswer = answerFileDialog(work->path(), QStringLiteral("keys"));
             },
             [this](Peld &w) {
                 // Saving is waited for before the file is read back, so the load never sees a
                 // partly written file.
                 w.waitForSave();
                 const PeldProjectPtr saved =
                     ProjectFile::load(QDir(work->path()).filePath(QStringLiteral("keys.peld")));
                 QVERIFY(saved);
                 // Both set-up tracks were written to the file, and the save cleared the taint.
                 QCOMPARE(saved->tracks.size(), 2);
                 QVERIFY(!w.currentProject()->tainted);
             }},
            {"peld.new", nullptr,
             [project](Peld &w) {
                 // The new project has no tracks and the window no rows.
                 QVERIFY(project(w)->tracks.isEmpty());
                 QVERIFY(w.rows().isEmpty());
             }},
            {"peld.fullscreen", nullptr, [](Peld &w) { QTRY_VERIFY(w.isFullScreen()); }},
            {"peld.zoom_in", nullptr,
             [span, project](Peld &w) {
                 // The fitted view spans 88200 frames; zooming in by 0.8 leaves 70560.
                 QCOMPARE(span(w), qint64(2 * rate * 0.8));
                 // Around the cursor.
                 QVERIFY(project(w)->timeline.viewStart <= 5000 && project(w)->timeline.viewEnd >= 5000);
             }},
            {"peld.zoom_out", [](Peld &w) { w.rows().first()->view->setViewRange(20000, 30000); },
             [span](Peld &w) { QCOMPARE(span(w), 12500); }},
            {"peld.zoom_fit", [](Peld &w) { w.rows().first()->view->setViewRange(100, 200); },
             [project](Peld &w) {
                 QCOMPARE(project(w)->timeline.viewStart, 0);
                 QCOMPARE(project(w)->timeline.viewEnd, 2 * rate);
             }},
            {"peld.zoom_sel",
             [project](Peld &w) {
                 // The selection is given reversed (start after end), so the zoom must use the
                 // lower and higher ends rather than start and end.
                 project(w)->timeline.selectionStart = 30000;
                 project(w)->timeline.selectionEnd = 10000;
             },
             [project](Peld &w) {
                 QCOMPARE(project(w)->timeline.viewStart, 10000);
                 QCOMPARE(project(w)->timeline.viewEnd, 30000);
             }},
            {"track.add", nullptr,
             [project](Peld &w) {
                 // One added track takes the set-up pair to three, each with its row.
                 QCOMPARE(project(w)->tracks.size(), 3);
                 QCOMPARE(w.rows().size(), 3);
             }},
            {"track.remove", nullptr,
             [project](Peld &w) {
                 // A was clicked and is current, so removing it leaves B; the project was
                 // untainted before the key, so the taint comes from the removal.
                 QCOMPARE(project(w)->tracks.size(), 1);
                 QCOMPARE(project(w)->tracks.first()->name, QStringLiteral("B"));
                 QVERIFY(project(w)->tainted);
             }},
            {"track.mute", nullptr,
             [project](Peld &w) {
                 // Only the current track A is muted, and its header button reflects that.
                 QVERIFY(project(w)->tracks[0]->muted);
                 QVERIFY(!project(w)->tracks[1]->muted);
                 QVERIFY(w.rows().first()->header->muteButton->isChecked());
             }},
            {"track.solo", nullptr,
             [project](Peld &w) {
                 // The solo, like the mute, goes to the current track alone.
                 QVERIFY(project(w)->tracks[0]->solo);
                 QVERIFY(!project(w)->tracks[1]->solo);
                 QVERIFY(w.rows().first()->header->soloButton->isChecked());
             }},
            {"track.rename", nullptr,
             [project](Peld &w) {
                 QLineEdit *edit = w.rows().first()->header->nameEdit;
                 QTRY_VERIFY(edit->isVisible());
                 // The edit must already hold the focus, because the typed keys go to it and not
                 // to the window.
                 QCOMPARE(QApplication::focusWidget(), edit);
                 QTest::keyClicks(edit, QStringLiteral("Lead"));
                 QTest::keyClick(edit, Qt::Key_Return);
                 // The expected name is exactly "Lead", so the typed text replaces "A" instead of
                 // being appended to it.
                 QCOMPARE(project(w)->tracks[0]->name, QStringLiteral("Lead"));
             }},
        };
    }

    void press(Peld &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Every key in this test goes through pressKey, so the shortcut cases and the playback
        // tests deliver keys in the same way.
        pressKey(window, key, modifiers);
    }

    // Starts the monitor recording of the default sink once it delivers.
    std::unique_ptr<MonitorRecorder> startRecorder()
    {
        // The recorder takes the monitor of the server's default sink in stereo at the shared
        // rate, which is where the window plays.
        auto recorder = std::make_unique<MonitorRecorder>(sinkName(), rate, 2);
        if (!recorder->start())
            return nullptr;
        // Polls for at most 500 × 20 ms = 10 s until the first samples arrive, so capture is
        // already running when playback starts and the start of the tone is not lost.
        for (int i = 0; i < 500 && recorder->samples().isEmpty(); ++i) {
            QTest::qWait(20);
            recorder->drain();
        }
        // Null when the monitor never delivered, which callers treat as a failure.
        return recorder->samples().isEmpty() ? nullptr : std::move(recorder);
    }

    // Plays with the key until the play button is released, then returns what the sink played.
    QVector<float> playUntilReleased(Peld &window, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Any failure returns an empty vector, which callers catch with their isEmpty checks.
        auto recorder = startRecorder();
        if (!recorder)
            return {};
        press(window, Qt::Key_Space, modifiers);
        // Space must have started playback right away; otherwise waiting for the button to release
        // would test nothing.
        if (!window.form()->pushButtonPlayStop->isChecked() || !editortest::playing(window.audioEngine()))
            return {};
        // The button releases by itself when playback reaches the project's end; a project that
        // does not end within 30 s is a failure.
        if (!QTest::qWaitFor([&] { return !window.form()->pushButtonPlayStop->isChecked(); }, 30000))
            return {};
        // After the button releases, the engine may still be draining into the sink; waiting for
        // that, then 200 ms more, lets the last output reach the monitor before capture stops.
        QTest::qWaitFor([&] { return !window.audioEngine()->isDraining(); }, 10000);
        QTest::qWait(200);
        recorder->stop();
        return recorder->samples();
    }

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        // One server serves every test; each test makes its own window.
        QVERIFY(server.start());
    }
    void init()
    {
        // A fresh temporary directory per test, made the current directory so relative paths land
        // inside it.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir::setCurrent(work->path()));
    }
    void cleanup()
    {
        // The current directory is moved away before the directory is deleted, so it never refers
        // to a removed folder.
        QDir::setCurrent(QDir::tempPath());
        work.reset();
    }

    void everyListedKeyActs_data()
    {
        QTest::addColumn<QString>("id");
        // One data row per key case, named by its id.
        for (const KeyCase &c : keyCases())
            QTest::newRow(c.id) << QString::fromLatin1(c.id);
    }
    // Every key the keyboard help lists does what its row says, on two tracks A and B with A
    // clicked last and the cursor at 5000.
    void everyListedKeyActs()
    {
        QFETCH(QString, id);
        auto window = makeWindow();
        QVERIFY(window);
        QStringList listed;
        for (const ShortcutEntry &e : window->shortcutTable())
            listed << e.id;
        QStringList tried;
        // Set only when a case with this row's id exists; the rows come from keyCases, so one
        // always matches.
        KeyCase chosen{nullptr, nullptr, nullptr};
        for (const KeyCase &c : keyCases()) {
            tried << QString::fromLatin1(c.id);
            if (id == QLatin1String(c.id))
                chosen = c;
        }
        listed.sort();
        tried.sort();
        // Every row fails if the help lists a key with no case here or if a case names a key that
        // is no longer listed.
        QCOMPARE(listed, tried);
        QKeySequence key;
        for (const ShortcutEntry &e : window->shortcutTable())
            if (e.id == id)
                key = e.key;
        // The key must be a single chord, because only key[0] is pressed.
        QCOMPARE(key.count(), 1);

        const PeldProjectPtr p = window->currentProject();
        p->addTrack(QStringLiteral("A"), 1)->channels[0] = tone(440, 2 * rate);
        p->addTrack(QStringLiteral("B"), 1)->channels[0] = tone(1000, 2 * rate);
        // The added tracks taint the project; clearing that lets checks such as track.remove see a
        // taint caused only by the key.
        p->unTaint(QStringLiteral("test"));
        window->rebuildTrackWidgets();
        p->timeline.cursor.position = 5000;
        // Clicking the first header at (120, 50) makes A the current track, which the track keys
        // act on.
        QTest::mouseClick(window->rows().first()->header, Qt::LeftButton, Qt::NoModifier, QPoint(120, 50));
        QVERIFY(window->rows().first()->header->isCurrent());
        if (chosen.before)
            chosen.before(*window);
        // A QVERIFY inside the before lambda returns only from the lambda, so the test has to stop
        // here itself.
        if (QTest::currentTestFailed())
            return;
        press(*window, key[0].key(), key[0].keyboardModifiers());
        // An armed answer must have been used during the press, which proves the key opened its
        // dialog.
        if (pendingAnswer) {
            QVERIFY(pendingAnswer->answered());
            pendingAnswer.reset();
        }
        chosen.check(*window);
    }

    // An imported 1 kHz WAV plays with Space; the button comes back at the end; a header mute
    // silences it.
    void importedTonePlays()
    {
        auto window = makeWindow();
        QVERIFY(window);
        QList<qint16> pcm;
        // One second of 1 kHz at 16000 (about half of 16-bit full scale), with the same value
        // written to the left and the right channel of each interleaved frame.
        for (int i = 0; i < rate; ++i) {
            const qint16 v = qint16(16000 * std::sin(2.0 * M_PI * 1000.0 * i / rate));
            pcm << v << v;
        }
        const QString wav = QDir(work->path()).filePath(QStringLiteral("beep.wav"));
        QVERIFY(writeWav(wav, pcm, 2, rate));
        {
            auto answer = answerFileDialog(work->path(), QStringLiteral("beep.wav"));
            press(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(answer->answered());
        }
        // Ctrl+O on a WAV gives a project with just the imported track.
        QCOMPARE(window->currentProject()->tracks.size(), 1);

        QVector<float> rec = playUntilReleased(*window);
        QVERIFY(!rec.isEmpty());
        // At least rate / 2 = 22050 frames of the 44100 played must carry the tone, which leaves
        // room for window edges and sink latency; the count is printed on failure.
        QVERIFY2(toneFrames(rec, 1000) >= rate / 2, qPrintable(QString::number(toneFrames(rec, 1000))));
        QCOMPARE(iconImage(window->form()->pushButtonPlayStop->icon()),
                 iconImage(window->transportIcon(":/icons/media/play.svg")));
        QVERIFY(!window->isRefreshing());
        QVERIFY(!window->currentProject()->timeline.playing);
        // The scope and the strip were fed.
        QVERIFY(window->stereoStrip()->nextColumn() > 0);

        // Muting through the header button and playing again from frame 0 must give a capture with
        // no tone window at all.
        QTest::mouseClick(window->rows().first()->header->muteButton, Qt::LeftButton);
        QVERIFY(window->currentProject()->tracks.first()->muted);
        window->currentProject()->timeline.cursor.position = 0;
        rec = playUntilReleased(*window);
        QVERIFY(!rec.isEmpty());
        QCOMPARE(toneFrames(rec, 1000), 0);
    }

    // A solo on the 440 Hz track leaves only 440 Hz.
    void soloLeavesOnlyItsTrack()
    {
        auto window = makeWindow();
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        // A mono 440 Hz track and a stereo 1 kHz track: soloing the first row must remove all of
        // the second track, including both of its channels.
        const AudioTrackPtr low = p->addTrack(QStringLiteral("A"), 1);
        low->channels[0] = tone(440, rate);
        const AudioTrackPtr high = p->addTrack(QStringLiteral("B"), 2);
        high->channels = {tone(1000, rate), tone(1000, rate)};
        window->rebuildTrackWidgets();
        QTest::mouseClick(window->rows().first()->header->soloButton, Qt::LeftButton);
        QVERIFY(low->solo);
        const QVector<float> rec = playUntilReleased(*window);
        QVERIFY(!rec.isEmpty());
        // Half a second of 440 Hz is the same margin as in the import test.
        QVERIFY(toneFrames(rec, 440) >= rate / 2);
        QCOMPARE(toneFrames(rec, 1000), 0);
    }

    // Shift+Space over a dragged selection repeats it until stopped.
    void shiftSpaceRepeatsSelection()
    {
        auto window = makeWindow();
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        const AudioTrackPtr track = p->addTrack(QString(), 1);
        // Silence with 440 Hz from 0.5 s to 1 s and silence after it.
        track->channels[0] = QList<float>(2 * rate, 0.0f);
        const QList<float> middle = tone(440, rate / 2);
        // The tone's 22050 frames are copied starting at frame 22050.
        std::copy(middle.begin(), middle.end(), track->channels[0].begin() + rate / 2);
        window->rebuildTrackWidgets();
        WaveformView *view = window->rows().first()->view;
        // The view must cover the whole two seconds before the drag, so pixel positions correspond
        // to that full range.
        QTRY_COMPARE(p->timeline.viewEnd, 2 * rate);
        // With the view spanning 0..2 * rate, a quarter and a half of its width lie near frames
        // 22050 and 44100, the bounds of the tone.
        const int from = view->width() / 4;
        const int to = view->width() / 2;
        // The drag runs from right to left, so the selection is made backwards and its ends are
        // read back as low and high.
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(to, 40));
        // A move in between makes the press, moves and release a drag rather than a click.
        QTest::mouseMove(view, QPoint((from + to) / 2, 40));
        QTest::mouseMove(view, QPoint(from, 40));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(from, 40));
        QVERIFY(p->timeline.hasSelection());
        const qint64 low = p->timeline.selectionLow();
        const qint64 high = p->timeline.selectionHigh();

        auto recorder = startRecorder();
        QVERIFY(recorder);
        press(*window, Qt::Key_Space, Qt::ShiftModifier);
        QVERIFY(editortest::playing(window->audioEngine()));
        QVERIFY(p->timeline.looping);
        // The loop takes the selection's ends in order, whichever way the selection was dragged.
        QCOMPARE(p->timeline.loopStart, low);
        QCOMPARE(p->timeline.loopEnd, high);
        QVERIFY(window->isRefreshing());
        // The sink plays the selection's tone again and again: wait until it was heard for more
        // than twice the selection's length, with the play position wrapping meanwhile.
        qint64 last = p->timeline.play.position;
        int wraps = 0;
        bool outside = false;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const qint64 now = p->timeline.play.position;
                         // A position that falls back shows that the loop wrapped.
                         if (now < last)
                             ++wraps;
                         last = now;
                         // Any position seen outside [low, high) means that playback left the
                         // loop.
                         outside = outside || now < low || now >= high;
                         recorder->drain();
                         // The predicate drains the recorder on each poll; with a selection of
                         // 22050 frames, it succeeds once more than 46148 frames carry the tone,
                         // the extra 2048 being two analysis windows of margin.
                         return toneFrames(recorder->samples(), 440) > 2 * (high - low) + 2048;
                     },
                     30000),
                 qPrintable(QString::number(toneFrames(recorder->samples(), 440))));
        // At least two wraps confirm that repetition, not one long pass, produced the tone.
        QVERIFY(wraps >= 2);
        QVERIFY(!outside);
        QVERIFY(editortest::playing(window->audioEngine()));
        press(*window, Qt::Key_Space);
        QVERIFY(!window->audioEngine()->isPlaying());
        QVERIFY(!window->form()->pushButtonPlayStop->isChecked());
        // As in playUntilReleased, the draining and the extra 200 ms let the tail of the output
        // reach the monitor.
        QTest::qWaitFor([&] { return !window->audioEngine()->isDraining(); }, 10000);
        QTest::qWait(200);
        recorder->stop();
        // More tone than the selection holds: it was heard again and again.
        // Nothing outside the loop was heard: the silence around the tone never played.
        const QVector<float> &rec = recorder->samples();
        const int first = firstLoudFrame(rec, 2, 0.05);
        QVERIFY(first >= 0);
        // From the first loud frame, twice the selection's length must hold the tone without gaps:
        // a 0.5-amplitude sine has an RMS of about 0.354, and any stretch of silence within that
        // length pulls the value under 0.3.
        QVERIFY(rms(rec, 2, 0, first, int(2 * (high - low))) > 0.3);
    }

    // Ctrl+N while playing stops it and releases the play button; Stop ends a recording too.
    void newProjectReleasesTransport()
    {
        // The take gets sound, so it stays as a track of its own.
        ScopedPipeSource singer(QStringLiteral("peld_singer"));
        // The pipe source is loaded and given a 330 Hz tone before the window exists, and is then
        // made the default input.
        QVERIFY(singer.load());
        singer.feed(330.0, 0.5);
        bool ok = false;
        pactl({QStringLiteral("set-default-source"), singer.name()}, &ok);
        QVERIFY(ok);
        auto window = makeWindow();
        QVERIFY(window);
        // Twenty seconds of tone keeps playback going throughout the test.
        window->currentProject()->addTrack(QString(), 1)->channels[0] = tone(440, 20 * rate);
        window->rebuildTrackWidgets();
        press(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        QVERIFY(window->isRefreshing());
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(editortest::recording(window->audioEngine()));
        // Sound captured after the project began to sound.
        QTRY_VERIFY_WITH_TIMEOUT(window->audioEngine()->heardPosition() > rate
                                     && window->audioEngine()->capturedFrames() > rate, 30000);
        QTest::mouseClick(window->form()->pushButtonStop, Qt::LeftButton);
        QVERIFY(!window->audioEngine()->isPlaying());
        QVERIFY(!window->form()->pushButtonPlayStop->isChecked());
        QVERIFY(!window->audioEngine()->isRecording());
        QVERIFY(!window->form()->pushButtonRecord->isChecked());
        QVERIFY(!window->isRefreshing());
        // The original track plus the take, which stays because it captured sound.
        QCOMPARE(window->currentProject()->tracks.size(), 2);
        // Recording starts again on its own, before play, for the Ctrl+N part.
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(editortest::recording(window->audioEngine()));

        press(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        BoxSeen box;
        // The answer for the unsaved-changes box, pressing Discard, is armed before Ctrl+N.
        auto answer = answerBox(QStringLiteral("&Discard"), &box);
        press(*window, Qt::Key_N, Qt::ControlModifier);
        // The box was shown and answered, and the new project has to stop both playback and
        // recording.
        QVERIFY(answer->answered());
        QVERIFY(!window->audioEngine()->isPlaying());
        QVERIFY(!window->audioEngine()->isRecording());
        QVERIFY(!window->form()->pushButtonPlayStop->isChecked());
        QVERIFY(!window->form()->pushButtonRecord->isChecked());
        QCOMPARE(iconImage(window->form()->pushButtonPlayStop->icon()),
                 iconImage(window->transportIcon(":/icons/media/play.svg")));
        QVERIFY(!window->isRefreshing());
        // The next press starts playing again instead of only resetting the button.
        window->currentProject()->addTrack(QString(), 1)->channels[0] = tone(440, 20 * rate);
        window->rebuildTrackWidgets();
        press(*window, Qt::Key_Space);
        QVERIFY(editortest::playing(window->audioEngine()));
        press(*window, Qt::Key_Space);
        QVERIFY(!window->audioEngine()->isPlaying());
    }

    // Rec with a 440 Hz input: the row shows at once, the view follows the take, stopping puts
    // the cursor back, the strip's side points stay on its centre row.
    void recordsTheInput()
    {
        auto window = makeWindow();
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        // An arbitrary cursor position that stopping the recording must restore.
        p->timeline.cursor.position = 1234;
        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(editortest::recording(window->audioEngine()));
        // Starting the recording creates the mono "Recording" row before any sound has arrived.
        QCOMPARE(window->rows().size(), 1);
        QCOMPARE(window->rows().first()->header->nameLabel->text(), QStringLiteral("Recording"));
        const AudioTrackPtr take = p->tracks.first();
        QCOMPARE(take->channelCount, 1);
        QVERIFY(window->isRefreshing());

        // A one-second view, so the take runs past it.
        window->rows().first()->view->setViewRange(0, rate);
        // Records the cursor at each view change, so each jump can be checked against the cursor
        // at that moment.
        struct Jump {
            qint64 cursor, start, end;
        };
        QList<Jump> jumps;
        connect(window->rows().first()->view, &WaveformView::viewRangeChanged, this,
                [&](qint64 start, qint64 end) { jumps.append({p->timeline.cursor.position, start, end}); });

        // Three seconds of stereo 440 Hz at 0.5 are fed into the default input; an empty returned
        // string means the feeding worked, otherwise it holds the reason.
        const QVector<float> input = sine(440, 0.5, rate, 3 * rate, 2);
        const QString fed = editortest::feedDefaultInput(input, rate);
        QVERIFY2(fed.isEmpty(), qPrintable(fed));
        // Two seconds taken in a one-second view ensures the take runs past the view at least
        // once.
        QTRY_VERIFY_WITH_TIMEOUT(take->length() >= 2 * rate, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!jumps.isEmpty(), 5000);
        for (const Jump &jump : jumps) {
            QCOMPARE(jump.end - jump.start, qint64(rate));
            // Each jump keeps the one-second width and starts rate / 10 = 4410 frames before the
            // cursor, but never before 0: a cursor at 50000 gives a view of 45590..89690.
            QCOMPARE(jump.start, std::max<qint64>(0, jump.cursor - rate / 10));
        }
        QVERIFY(p->timeline.cursor.position >= p->timeline.viewStart);
        QVERIFY(p->timeline.cursor.position <= p->timeline.viewEnd);

        // Recorded blocks arrive as (left, left): side points on the strip's centre row.
        StereoSeparationWidget *strip = window->stereoStrip();
        QVERIFY(strip->nextColumn() > 0);
        const QImage &image = strip->picture();
        // Every seventh drawn column is sampled on the centre row; masking off the alpha leaves
        // the RGB value, which must be the same in every sampled column.
        const int half = image.height() / 2;
        for (int x = 0; x < strip->nextColumn(); x += 7)
            QCOMPARE(image.pixel(x, half) & 0xFFFFFF, 0x00B4FFu);

        QTest::mouseClick(window->form()->pushButtonRecord, Qt::LeftButton);
        QVERIFY(!window->audioEngine()->isRecording());
        // Ending the take returns the cursor to 1234 and leaves the project tainted by the new
        // track.
        QCOMPARE(p->timeline.cursor.position, 1234);
        QVERIFY(!window->isRefreshing());
        QVERIFY(p->tainted);
        QCOMPARE(p->tracks.size(), 1);
        QVector<float> recorded(take->channels[0].begin(), take->channels[0].end());
        // The middle half of the mono take, starting at a quarter of its length, must carry the
        // tone; this avoids both its start and its end.
        QVERIFY(toneAmplitude(recorded, 1, 0, int(recorded.size() / 4), int(recorded.size() / 2), 440, rate) > 0.1);
    }

    // A take begun with Play at the project's start, while the sink still plays out what it
    // rendered before (the idle test sink renders up to 2 s ahead): what the input delivered
    // before the project's first frame sounded is left out and the window says how much; a take
    // ended before that keeps nothing, says so and leaves no track.
    void takeRecordedBeforeTheProjectSoundsIsReported_data()
    {
        QTest::addColumn<bool>("endsBeforeSound");
        QTest::newRow("part left out") << false;
        // Two rows: the take either keeps part of its frames or keeps none.
        QTest::newRow("nothing kept") << true;
    }
    void takeRecordedBeforeTheProjectSoundsIsReported()
    {
        QFETCH(bool, endsBeforeSound);
        ScopedPipeSource singer(QStringLiteral("peld_singer"));
        QVERIFY(singer.load());
        singer.feed(330.0, 0.5);
        auto window = songWindowRecordingFrom(singer.name());
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        PeldEngine *engine = window->audioEngine();
        QList<std::pair<qint64, qint64>> trims;
        // Each takeTrimmed emission is recorded as a (skipped, kept) pair.
        connect(engine, &PeldEngine::takeTrimmed, this, [&](qint64 skipped, qint64 kept) { trims << std::pair(skipped, kept); });

        // Idle, the sink renders far ahead: the project's first frame sounds that late.
        const QByteArray sink = sinkName().toUtf8();
        // Waits up to 30 s for the idle sink to render more than 1.5 s (1500000 µs) ahead, which
        // is the condition this test relies on.
        QVERIFY2(QTest::qWaitFor([&] { return media::devices::SoundServer::sinkLatencyUs(sink, 1000) > 1500000; }, 30000),
                 "the idle sink never rendered more than 1.5 s ahead");
        // Play starts and Record follows at once, so the take begins while the sink still plays
        // out what it rendered earlier.
        press(*window, Qt::Key_Space);
        press(*window, Qt::Key_R);
        QVERIFY(editortest::recording(engine));
        QVERIFY(editortest::playing(engine));
        const AudioTrackPtr take = engine->recordTarget();
        QVERIFY(take);
        if (endsBeforeSound)
            QTRY_VERIFY_WITH_TIMEOUT(engine->capturedFrames() > 0, 20000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(take->length() > rate, 30000);
        press(*window, Qt::Key_R);
        QVERIFY(!engine->isRecording());
        // Playback is stopped as well, so the trim is reported before the checks run.
        press(*window, Qt::Key_Space);

        // One take gives exactly one trim report, and some frames were always skipped.
        QCOMPARE(trims.size(), 1);
        const auto [skipped, kept] = trims.first();
        QVERIFY(window->deviceNoticeLabel()->isVisible());
        const QString notice = window->deviceNoticeLabel()->text();
        QVERIFY(skipped > 0);
        if (endsBeforeSound) {
            QCOMPARE(kept, 0);
            QCOMPARE(notice, QStringLiteral("The take was recorded before the project began to sound: nothing of it was kept."));
            // A take with nothing kept is removed, and its row with it, which leaves only "Song".
            QVERIFY(!p->tracks.contains(take));
            QCOMPARE(p->tracks.size(), 1);
            QTRY_COMPARE(window->rows().size(), 1);
            QCOMPARE(window->rows().first()->header->nameLabel->text(), QStringLiteral("Song"));
        } else {
            QVERIFY(kept > 0);
            // The kept take is cut to exactly the reported number of frames.
            QCOMPARE(take->length(), kept);
            QCOMPARE(notice, QStringLiteral("The first %1 s of the take were recorded before the project began to sound "
                                            "and were left out.").arg(double(skipped) / rate, 0, 'f', 2));
            QVERIFY(p->tracks.contains(take));
            QCOMPARE(window->rows().size(), 2);
        }
    }

    void takeThatGetsNothingLeavesNoTrack_data()
    {
        QTest::addColumn<bool>("withPlayback");
        QTest::newRow("stopped") << false;
        // The take must vanish whether or not the project is playing.
        QTest::newRow("while playing") << true;
    }
    // An input that delivers no sound at all (a pipe source nobody writes to): the take leaves no
    // empty "Recording" track behind, and the window says why.
    void takeThatGetsNothingLeavesNoTrack()
    {
        QFETCH(bool, withPlayback);
        ScopedPipeSource silent(QStringLiteral("peld_silent"));
        QVERIFY(silent.load());
        auto window = songWindowRecordingFrom(silent.name());
        QVERIFY(window);
        const PeldProjectPtr p = window->currentProject();
        PeldEngine *engine = window->audioEngine();
        QList<std::pair<qint64, qint64>> trims;
        connect(engine, &PeldEngine::takeTrimmed, this, [&](qint64 skipped, qint64 kept) { trims << std::pair(skipped, kept); });

        if (withPlayback) {
            press(*window, Qt::Key_Space);
            QVERIFY(editortest::playing(engine));
        }
        press(*window, Qt::Key_R);
        QVERIFY(editortest::recording(engine));
        const AudioTrackPtr take = engine->recordTarget();
        QVERIFY(take);
        QVERIFY(p->tracks.contains(take));
        // The take is in the project and has a row while it records, which is what the end of the
        // test must undo.
        QTRY_COMPARE(window->rows().size(), 2);
        // The server records from the source; while playing, the take is in its place meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(silent.captureCount() > 0, 20000);
        if (withPlayback)
            QTRY_VERIFY_WITH_TIMEOUT(engine->heardPosition() > rate, 20000);
        press(*window, Qt::Key_R);
        QVERIFY(!engine->isRecording());
        if (withPlayback)
            press(*window, Qt::Key_Space);

        // Nothing was captured, so nothing is trimmed and no trim signal is sent; the notice names
        // the input by its description instead.
        QCOMPARE(engine->capturedFrames(), 0);
        QVERIFY(trims.isEmpty());
        QVERIFY(!p->tracks.contains(take));
        QCOMPARE(p->tracks.size(), 1);
        QTRY_COMPARE(window->rows().size(), 1);
        QCOMPARE(window->rows().first()->header->nameLabel->text(), QStringLiteral("Song"));
        QVERIFY(window->deviceNoticeLabel()->isVisible());
        QCOMPARE(window->deviceNoticeLabel()->text(),
                 QStringLiteral("The take recorded nothing: the input \"%1\" delivered no sound, so no track was added.")
                     .arg(silent.description()));
    }
};

int main(int argc, char **argv)
{
    // Widgets need a QApplication, and the resources are registered before any window loads its
    // icons.
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        // The inner scope destroys the test object, and the audio server it holds, before the
        // process ends.
        TestWindowAudio test;
        rc = QTest::qExec(&test, argc, argv);
    }
    // The result of the run is passed on to media::exitProcess as the exit code.
    media::exitProcess(rc);
}

#include "tst_window_audio.moc"

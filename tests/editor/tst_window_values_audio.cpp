// Projects from another writer holding values the editor could not have made: each is refused
// with the reason, leaving the open project as it was, or opened with the values brought within
// the project and a warning; after such an open, Space and R work on the test audio server.

#include "WindowTestTools.h"

#include "common/AudioServer.h"
#include "editor/Peld.h"
#include "editor/PeldEngine.h"
#include "editor/PeldResources.h"
#include "editor/Ui_Peld.h"
#include "media/ProcessExit.h"

#include <QSettings>

#include <cmath>
#include <cstring>

using namespace windowtest;

namespace {

// Every written track holds this many frames in each channel: half a second at the default 44100
// Hz. It is also the end that the clamped rows expect positions to be pulled back to.
constexpr qint64 trackFrames = 22050;

// The project file written byte by byte: big-endian numbers, UTF-16 strings with their byte
// count, little-endian float samples, uncompressed.
class Bytes {
public:
    void raw(const char *text, int n) { data.append(text, n); }
    // Appends the low `width` bytes of value, most significant first; be(0x0102, 2) appends 0x01
    // then 0x02.
    void be(quint64 value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            data.append(char((value >> (8 * i)) & 0xff));
    }
    void i32(qint32 v) { be(quint32(v), 4); }
    void i64(qint64 v) { be(quint64(v), 8); }
    void u8(quint8 v) { data.append(char(v)); }
    void string(const QString &s)
    {
        // The count is in bytes, two per UTF-16 unit, so "cursor" is preceded by 12.
        i32(qint32(s.size() * 2));
        for (QChar c : s)
            be(c.unicode(), 2);
    }
    void f32(float x)
    {
        // Copying through memcpy gives the float's bit pattern; writing it least significant byte
        // first makes the samples little-endian on any host.
        quint32 bits;
        std::memcpy(&bits, &x, 4);
        for (int i = 0; i < 4; ++i)
            data.append(char((bits >> (8 * i)) & 0xff));
    }
    QByteArray data;
};

// Only the values a data row varies. The defaults open unchanged: 44100 Hz, mono, cursor and play
// at 0, selection -1..-1, loop 0..0.
struct Written {
    qint32 rate = 44100;
    qint32 channels = 1;
    qint32 trackRate = 44100;
    qint64 cursor = 0;
    qint64 play = 0;
    qint64 selectionStart = -1;
    qint64 selectionEnd = -1;
    qint64 loopStart = 0;
    qint64 loopEnd = 0;
};

// Order: magic, 1, a zero byte, the project rate, the named cursor and play positions, the
// selection and loop bounds, two counts of one, then one track "Theirs" with its channels, rate,
// two zero bytes, the channel count again, and per channel a frame count and the samples.
QByteArray projectBytes(const Written &w)
{
    Bytes b;
    b.raw("PELD", 4);
    b.i32(1);
    b.u8(0);
    b.i32(w.rate);
    b.string(QStringLiteral("cursor"));
    b.i64(w.cursor);
    b.string(QStringLiteral("play"));
    b.i64(w.play);
    b.i64(w.selectionStart);
    b.i64(w.selectionEnd);
    b.i64(w.loopStart);
    b.i64(w.loopEnd);
    b.i32(1); // track counter
    b.i32(1); // tracks
    b.string(QStringLiteral("Theirs"));
    b.i32(w.channels);
    b.i32(w.trackRate);
    b.u8(0);
    b.u8(0);
    // Both channel fields come from w.channels, so they always agree; with 0 channels no sample
    // arrays follow.
    b.i32(w.channels);
    for (qint32 c = 0; c < w.channels; ++c) {
        b.i64(trackFrames);
        // The same 0.3-peak sine is written to every channel, so no channel is silent.
        for (qint64 i = 0; i < trackFrames; ++i)
            b.f32(float(0.3 * std::sin(double(i) * 0.05)));
    }
    return b.data;
}

} // namespace

// Lets Written be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Written)

class TestWindowValues : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QByteArray previousHome;
    // Gives QSettings' user scope, in both native and INI format, a temporary home for the whole
    // run, so the editor's settings are kept apart from the host's.
    QTemporaryDir userSettings;

private slots:
    void initTestCase()
    {
        VANTOR_REQUIRE_AUDIO_SERVER();
        QVERIFY(userSettings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userSettings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userSettings.path());
    }
    void init()
    {
        // Each test function gets a fresh work directory with a "home" inside it. HOME and the
        // current directory point there until cleanup restores them.
        work = std::make_unique<QTemporaryDir>();
        QVERIFY(work->isValid());
        QVERIFY(QDir(work->path()).mkpath(QStringLiteral("home")));
        previousHome = qgetenv("HOME");
        qputenv("HOME", QDir(work->path()).filePath(QStringLiteral("home")).toLocal8Bit());
        QVERIFY(QDir::setCurrent(work->path()));
    }
    void cleanup()
    {
        // The current directory leaves the work directory before work.reset() removes it.
        QDir::setCurrent(QDir::tempPath());
        qputenv("HOME", previousHome);
        work.reset();
    }

    void valuesFromAnotherWriter_data()
    {
        QTest::addColumn<Written>("written");
        // "refused", "clamped" or "as written".
        QTest::addColumn<QString>("outcome");
        // The reason in the box of a refusal.
        QTest::addColumn<QString>("reason");
        // After a clamped open: cursor, play, selection and loop as the editor holds them.
        QTest::addColumn<QList<qint64>>("held");
        const qint64 end = trackFrames;
        // 1e11 frames, far past any track written here.
        const qint64 far = qint64(100000000000);
        auto row = [](const char *name, Written w, const char *outcome, const char *reason, QList<qint64> held) {
            QTest::newRow(name) << w << QString::fromLatin1(outcome) << QString::fromUtf8(reason) << held;
        };
        Written w;
        row("sound", w, "as written", "", {0, 0, -1, -1, 0, 0});
        w = {};
        w.cursor = far;
        row("cursor 1e11", w, "clamped", "", {end, 0, -1, -1, 0, 0});
        w = {};
        w.cursor = -5;
        w.play = far;
        row("cursor before the start, play far past the end", w, "clamped", "", {0, end, -1, -1, 0, 0});
        w = {};
        w.selectionStart = 1000;
        w.selectionEnd = far;
        row("selection end past the end", w, "clamped", "", {0, 0, 1000, end, 0, 0});
        w = {};
        w.selectionStart = far;
        w.selectionEnd = 2 * far;
        row("selection wholly past the end", w, "clamped", "", {0, 0, -1, -1, 0, 0});
        w = {};
        w.selectionStart = -7;
        w.selectionEnd = 500;
        // A selection that starts before 0 is dropped whole rather than clamped, unlike the cursor
        // at -5, which becomes 0.
        row("selection before the start", w, "clamped", "", {0, 0, -1, -1, 0, 0});
        w = {};
        w.loopStart = 100;
        w.loopEnd = far;
        row("loop end past the end", w, "clamped", "", {0, 0, -1, -1, 100, end});
        w = {};
        w.loopStart = 3000;
        w.loopEnd = 1000;
        // A loop whose end lies before its start becomes the empty loop 0..0.
        row("loop backwards", w, "clamped", "", {0, 0, -1, -1, 0, 0});
        w = {};
        w.trackRate = 2000000000;
        row("track rate 2,000,000,000 Hz", w, "clamped", "", {0, 0, -1, -1, 0, 0});
        w = {};
        w.rate = 2000000000;
        row("rate 2,000,000,000 Hz", w, "refused", "2000000000 Hz", {});
        w = {};
        w.rate = 7999;
        // The refused 7999 and 384001 and the accepted 8000 bracket the project rate's edges. The
        // reason names the number.
        row("rate 7,999 Hz", w, "refused", "7999 Hz", {});
        w = {};
        w.rate = 384001;
        row("rate 384,001 Hz", w, "refused", "384001 Hz", {});
        w = {};
        w.rate = 8000;
        w.trackRate = 8000;
        row("rate 8,000 Hz", w, "as written", "", {0, 0, -1, -1, 0, 0});
        w = {};
        w.channels = 0;
        row("no channels", w, "refused", "0 channels", {});
        w = {};
        w.channels = 33;
        // 0 and 33 channels are refused; 32 opens, and its row is clamped only because of the
        // cursor.
        row("33 channels", w, "refused", "33 channels", {});
        w = {};
        w.channels = 32;
        w.cursor = far;
        row("32 channels, cursor 1e11", w, "clamped", "", {end, 0, -1, -1, 0, 0});
    }
    void valuesFromAnotherWriter()
    {
        QFETCH(Written, written);
        QFETCH(QString, outcome);
        QFETCH(QString, reason);
        QFETCH(QList<qint64>, held);
        const QString path = QDir(work->path()).filePath(QStringLiteral("theirs.peld"));
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QByteArray bytes = projectBytes(written);
            QCOMPARE(out.write(bytes), bytes.size());
        }
        auto window = showWindow(true);
        QVERIFY(window);
        // A two-channel track makes the open project differ from an empty one. A refusal must
        // leave it, and its description, untouched, and the open must ask to discard it.
        window->currentProject()->addTrack(QStringLiteral("Mine"), 2)->channels = {QList<float>(100, 0.1f),
                                                                                    QList<float>(100, 0.1f)};
        window->rebuildTrackWidgets();
        const PeldProjectPtr before = window->currentProject();
        const QString described = describe(before);

        // The expected warning is registered before the open, so logging it does not fail the
        // test.
        if (outcome == QLatin1String("refused"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Damaged project file")));
        if (outcome == QLatin1String("clamped"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Peld: opened .* with changes")));
        // Filled in by the failure-box answerer; its title stays empty when no box appears.
        FailureSeen box;
        {
            // The answerers are set up before Ctrl+O, since the file dialog and the discard
            // question are answered within that key press.
            auto dialog = answerFileDialog(work->path(), QStringLiteral("theirs.peld"));
            auto question = answerBox(QStringLiteral("&Discard"));
            auto failure = answerFailureBox(&box);
            pressKey(*window, Qt::Key_O, Qt::ControlModifier);
            QVERIFY(dialog->answered());
            QVERIFY(question->answered());
            QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), 60000);
            if (outcome != QLatin1String("as written"))
                QTRY_VERIFY_WITH_TIMEOUT(failure->answered(), 30000);
        }

        if (outcome == QLatin1String("refused")) {
            QCOMPARE(box.title, QStringLiteral("Could Not Open"));
            QVERIFY2(box.text.contains(path) && box.text.contains(reason), qPrintable(box.text));
            // Refused: the same project object, the same description and still one track row.
            QCOMPARE(window->currentProject(), before);
            QCOMPARE(describe(before), described);
            QCOMPARE(window->rows().size(), 1);
            return;
        }
        const PeldProjectPtr p = window->currentProject();
        QVERIFY(p != before);
        QCOMPARE(p->tracks.size(), 1);
        QCOMPARE(p->tracks.first()->channelCount, written.channels);
        QCOMPARE(p->timeline.sampleRate, written.rate);
        const TimelineState &t = p->timeline;
        QCOMPARE(QList<qint64>({t.cursor.position, t.play.position, t.selectionStart, t.selectionEnd, t.loopStart,
                                t.loopEnd}),
                 held);
        // The one rate the editor replaces: 2,000,000,000 Hz becomes the project rate, here 44100.
        QCOMPARE(p->tracks.first()->sampleRate, written.trackRate == 2000000000 ? written.rate : written.trackRate);
        if (outcome == QLatin1String("clamped")) {
            QCOMPARE(box.title, QStringLiteral("Opened With Changes"));
            QVERIFY2(box.text.contains(path), qPrintable(box.text));
            // The project now differs from its file.
            QVERIFY(p->tainted);
        } else {
            QVERIFY(box.title.isEmpty());
            QVERIFY(!p->tainted);
        }
        // Only clamped rows go on to check that playback and recording work from the pulled-back
        // positions.
        if (outcome != QLatin1String("clamped"))
            return;

        // Space plays from where the cursor is and comes back at the project's end.
        PeldEngine *engine = window->audioEngine();
        // Playing from the cursor, which is at end in the cursor rows, runs into the project's end
        // and stops by itself. Play may end up to one engine block past the last frame.
        pressKey(*window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isPlaying() && !window->form()->pushButtonPlayStop->isChecked(), 30000);
        QVERIFY(t.play.position >= 0 && t.play.position <= trackFrames + PeldEngine::blockFrames);

        // R records a take that begins no later than the project's end; R again stops it.
        pressKey(*window, Qt::Key_R);
        // Recording adds a second track named "Recording"; the second R waits for the engine to
        // stop.
        QTRY_VERIFY_WITH_TIMEOUT(engine->isRecording(), 30000);
        QCOMPARE(p->tracks.size(), 2);
        const AudioTrackPtr take = p->tracks.last();
        QCOMPARE(take->name, QStringLiteral("Recording"));
        pressKey(*window, Qt::Key_R);
        QTRY_VERIFY_WITH_TIMEOUT(!engine->isRecording(), 30000);
        // Whatever arrived, the silence before it is at most the project's length.
        const QList<float> &samples = take->channels.first();
        // Counts the zero samples that lead the take.
        qint64 silent = 0;
        while (silent < samples.size() && samples[silent] == 0.0f)
            ++silent;
        // A take that is all zeros passes, since nothing may have arrived from the server.
        QVERIFY2(silent <= trackFrames || silent == samples.size(), qPrintable(QString::number(silent)));
        // The take must stay shorter than the project plus a minute at the project rate, e.g.
        // 22050 + 44100 × 60 = 2,668,050 samples.
        QVERIFY2(samples.size() < trackFrames + qint64(written.rate) * 60, qPrintable(QString::number(samples.size())));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    registerPeldResources();
    int rc = 0;
    {
        // The test object lives in its own scope, so it is destroyed before rc reaches
        // media::exitProcess.
        TestWindowValues test;
        rc = QTest::qExec(&test, argc, argv);
    }
    media::exitProcess(rc);
}

#include "tst_window_values_audio.moc"

/*
 * Checks the engine's mixing and span arithmetic, and checks that device starts fail harmlessly
 * and that device assignments signal. No audio server is reachable while these tests run. The
 * data-driven cases build projects of constant or index-coded tracks, set the timeline's loop and
 * selection fields, and compare each rendered frame with an expected model the test computes on
 * its own. mixBlock is checked one block at a time. playSpan, renderBlock and positionAfter are
 * driven together, with renderBlock advancing one shared position across 24 consecutive blocks.
 * The device cases rely on main setting PULSE_SERVER before the application exists.
 */
#include "common/TestMain.h"
#include "editor/AudioSystem.h"
#include "editor/PeldEngine.h"

#include <QApplication>

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

struct TrackSpec {
    QList<float> values; // one constant per channel
    // Every frame these rows compare lies inside the default 2048, so only rows that set a shorter
    // length test a track's end.
    qint64 length = 2048;
    bool muted = false;
    bool solo = false;
};

} // namespace

// Registers TrackSpec with the meta-type system so that QList<TrackSpec> can serve as a QTest data
// column.
Q_DECLARE_METATYPE(TrackSpec)

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void mixesBlocks_data()
    {
        QTest::addColumn<QList<TrackSpec>>("tracks");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<int>("frame");
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");

        using L = QList<TrackSpec>;
        // A single value is a mono track, heard equally on left and right; a track with more than
        // two channels contributes only its first two.
        QTest::newRow("mono on both sides") << L{{{0.25f}}} << qint64(0) << 0 << 0.25 << 0.25;
        QTest::newRow("stereo") << L{{{0.1f, 0.2f}}} << qint64(0) << 5 << 0.1 << 0.2;
        QTest::newRow("six channels play the first two")
            << L{{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}}} << qint64(0) << 0 << 0.1 << 0.2;
        QTest::newRow("muted track silent") << L{{{0.5f, 0.5f}, 2048, true}, {{0.25f}}} << qint64(0) << 0 << 0.25
                                            << 0.25;
        // Once any track is soloed, only soloed tracks sound, muted or not: 0.1 + 0.2 = 0.3, while
        // the unsoloed 0.4 is left out.
        QTest::newRow("solo wins over mute")
            << L{{{0.1f}, 2048, false, true}, {{0.2f}, 2048, true, true}, {{0.4f}}} << qint64(0) << 0 << 0.3 << 0.3;
        // Each side is clamped after summing: left 0.8 + 0.8 = 1.6 and right 0.8 + 0.3 = 1.1 both
        // become 1.0.
        QTest::newRow("clamped above") << L{{{0.8f, 0.8f}}, {{0.8f, 0.3f}}} << qint64(0) << 0 << 1.0 << 1.0;
        QTest::newRow("clamped below") << L{{{-0.8f}}, {{-0.8f}}} << qint64(0) << 0 << -1.0 << -1.0;
        // Position 50 plus frame 49 reads track frame 99, the last of 100; frame 50 in the next
        // row reads frame 100, past the end.
        QTest::newRow("inside before the end") << L{{{0.5f}, 100}} << qint64(50) << 49 << 0.5 << 0.5;
        QTest::newRow("silent after the end") << L{{{0.5f}, 100}} << qint64(50) << 50 << 0.0 << 0.0;
        QTest::newRow("block past every track") << L{{{0.5f}, 100}} << qint64(5000) << 0 << 0.0 << 0.0;
        // Frames before the project start are silent: -10 + 9 = -1 is silent, while -10 + 10 = 0
        // sounds.
        QTest::newRow("before frame zero") << L{{{0.5f}}} << qint64(-10) << 9 << 0.0 << 0.0;
        QTest::newRow("reaches frame zero") << L{{{0.5f}}} << qint64(-10) << 10 << 0.5 << 0.5;
        QTest::newRow("last frame of the block") << L{{{0.5f, -0.5f}}} << qint64(1024) << 1023 << 0.5 << -0.5;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // Non-finite samples are dropped while the other track still adds: left gets only 0.25,
        // right gets 0.2 + 0.25 = 0.45.
        QTest::newRow("not a number is silence") << L{{{nan, 0.2f}}, {{0.25f}}} << qint64(0) << 3 << 0.25 << 0.45;
        QTest::newRow("infinities are silence") << L{{{inf, -inf}}, {{0.1f}}} << qint64(0) << 7 << 0.1 << 0.1;
    }

    void mixesBlocks()
    {
        QFETCH(QList<TrackSpec>, tracks);
        QFETCH(qint64, position);
        QFETCH(int, frame);
        QFETCH(double, left);
        QFETCH(double, right);

        const PeldProjectPtr p = createProject(44100);
        for (const TrackSpec &wanted : tracks) {
            const AudioTrackPtr t = p->addTrack(QString(), int(wanted.values.size()));
            t->muted = wanted.muted;
            t->solo = wanted.solo;
            for (int c = 0; c < wanted.values.size(); ++c)
                t->channels[c] = QList<float>(wanted.length, wanted.values[c]);
        }
        // A track without channels is skipped.
        p->addTrack(QString(), 0);
        // Prefilled with 7.0 so any frame mixBlock leaves unwritten fails the range check below;
        // left fills the first blockFrames entries and right the next blockFrames.
        std::vector<double> block(2 * PeldEngine::blockFrames, 7.0);
        PeldEngine::mixBlock(*p, position, block.data());
        // Compared as float because the expected sums are written as doubles, which sums of float
        // samples need not match exactly.
        QCOMPARE(float(block[frame]), float(left));
        QCOMPARE(float(block[PeldEngine::blockFrames + frame]), float(right));
        for (double v : block)
            QVERIFY(v >= -1.0 && v <= 1.0);
    }

    // A track whose samples tell their frame index: blocks rendered one after another hold
    // exactly the frames of the loop or of the selection, in order, and nothing else.
    void playsExactlyTheSpan_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<bool>("looping");
        QTest::addColumn<qint64>("loopStart");
        QTest::addColumn<qint64>("loopEnd");
        QTest::addColumn<qint64>("selectionStart");
        QTest::addColumn<qint64>("selectionEnd");
        QTest::addColumn<qint64>("length");
        const qint64 none = -1;
        QTest::newRow("loop") << qint64(1000) << true << qint64(1000) << qint64(3000) << none << none << qint64(8000);
        QTest::newRow("inside the loop, wraps within a block")
            << qint64(2600) << true << qint64(1000) << qint64(3000) << none << none << qint64(8000);
        QTest::newRow("loop shorter than a block")
            << qint64(1400) << true << qint64(1000) << qint64(1500) << none << none << qint64(8000);
        QTest::newRow("loop of one frame") << qint64(7) << true << qint64(7) << qint64(8) << none << none << qint64(100);
        QTest::newRow("from before the loop")
            << qint64(0) << true << qint64(1000) << qint64(3000) << none << none << qint64(8000);
        QTest::newRow("from past the loop")
            << qint64(5000) << true << qint64(1000) << qint64(3000) << none << none << qint64(8000);
        QTest::newRow("loop past the project end")
            << qint64(3000) << true << qint64(3000) << qint64(4500) << none << none << qint64(4000);
        QTest::newRow("selection dragged back")
            << qint64(1000) << false << qint64(0) << qint64(0) << qint64(3000) << qint64(1000) << qint64(8000);
        QTest::newRow("selection past the project end")
            << qint64(1000) << false << qint64(0) << qint64(0) << qint64(1000) << qint64(9000) << qint64(4000);
        QTest::newRow("whole project") << qint64(0) << false << qint64(0) << qint64(0) << none << none << qint64(2500);
        QTest::newRow("empty loop range plays to the end")
            << qint64(2000) << true << qint64(3000) << qint64(3000) << none << none << qint64(2500);
    }

    void playsExactlyTheSpan()
    {
        QFETCH(qint64, start);
        QFETCH(bool, looping);
        QFETCH(qint64, loopStart);
        QFETCH(qint64, loopEnd);
        QFETCH(qint64, selectionStart);
        QFETCH(qint64, selectionEnd);
        QFETCH(qint64, length);

        // Frame k holds (k + 1) / 65536: exact in a float and never 0.
        const PeldProjectPtr p = createProject(44100);
        // Its length is also the project end that the expected model below uses.
        QList<float> &samples = p->addTrack(QString(), 1)->channels[0];
        samples.resize(length);
        for (qint64 k = 0; k < length; ++k)
            samples[k] = float(k + 1) / 65536.0f;
        TimelineState &t = p->timeline;
        t.looping = looping;
        t.loopStart = loopStart;
        t.loopEnd = loopEnd;
        t.selectionStart = selectionStart;
        t.selectionEnd = selectionEnd;
        // Taken once from the timeline and reused for every block and for every positionAfter
        // call.
        const PeldEngine::PlaySpan span = PeldEngine::playSpan(*p);

        // What a listener must hear, frame by frame: -1 for silence.
        const bool loops = looping && loopStart < loopEnd;
        // The selection bounds playback only when both ends are set (-1 is unset), they differ and
        // no loop is active. The larger end counts, so a selection dragged back from 3000 to 1000
        // still ends at 3000, and an end of 9000 is clamped to a length of 4000.
        const qint64 end = selectionStart >= 0 && selectionEnd >= 0 && selectionStart != selectionEnd && !loops
            ? std::min(std::max(selectionStart, selectionEnd), length)
            : length;
        const int blocks = 24;
        QList<qint64> wanted;
        QList<qint64> wantedPosition; // the position after each frame
        // Builds the expected stream frame by frame; past a non-looping end it appends silence
        // without advancing f.
        for (qint64 f = start; wanted.size() < blocks * PeldEngine::blockFrames;) {
            if (loops && f >= loopEnd)
                f = loopStart + (f - loopEnd) % (loopEnd - loopStart);
            if (loops || f < end) {
                // A loop running past the project end still steps through those frames, but they
                // are silent: loop 3000 to 4500 over length 4000 gives -1 for frames 4000 to 4499.
                wanted << (f < length ? f : -1);
                ++f;
            } else {
                wanted << -1;
            }
            // On reaching loopEnd the position already names loopStart, which is what renderBlock
            // must leave behind.
            wantedPosition << ((loops && f >= loopEnd) ? loopStart : f);
        }

        QList<qint64> heard;
        std::vector<double> block(2 * PeldEngine::blockFrames, 7.0);
        qint64 position = start;
        for (int b = 0; b < blocks; ++b) {
            // renderBlock advances position itself and returns how many frames of this block
            // belong to the span.
            const int played = PeldEngine::renderBlock(*p, span, position, block.data());
            int sounding = 0;
            for (int i = 0; i < PeldEngine::blockFrames; ++i) {
                const double v = block[i];
                // The track is mono, so both sides must carry the same value.
                QCOMPARE(block[PeldEngine::blockFrames + i], v);
                // Decodes the frame index; 0.0 can only be silence, because coded frames are never
                // zero.
                heard << (v == 0.0 ? -1 : qint64(std::lround(v * 65536.0)) - 1);
                sounding += v == 0.0 ? 0 : 1;
            }
            // Example: a 2500-frame project played from 0 must report min(2500, blockFrames) for
            // the first block, and 0 for any block starting at or past 2500.
            const qint64 after = qint64(b + 1) * PeldEngine::blockFrames;
            // Past the end of a span that does not loop, the block is silent and the position stays.
            QCOMPARE(played, loops ? PeldEngine::blockFrames
                                   : int(std::clamp<qint64>(end - (start + after - PeldEngine::blockFrames), 0,
                                                            PeldEngine::blockFrames)));
            // Looped frames past the project end count as played yet stay silent, so sounding may
            // fall short of played.
            QVERIFY(sounding <= played);
            QCOMPARE(position, wantedPosition[after - 1]);
            // positionAfter must predict, from start alone, the position that block-by-block
            // rendering reached.
            QCOMPARE(PeldEngine::positionAfter(span, start, after), position);
        }
        for (qsizetype i = 0; i < wanted.size(); ++i)
            QVERIFY2(heard[i] == wanted[i], qPrintable(QString("frame %1 of the playback: heard %2, wanted %3")
                                                           .arg(i)
                                                           .arg(heard[i])
                                                           .arg(wanted[i])));
        // The position after any count of frames, also within a block.
        for (qint64 n : {qint64(1), qint64(999), qint64(2000), qint64(5555)})
            QCOMPARE(PeldEngine::positionAfter(span, start, n), wantedPosition[n - 1]);
    }

    // This program talks to no audio server: every start fails and changes nothing.
    void startsNothingWithoutDevices()
    {
        PeldEngine engine;
        QSignalSpy structure(&engine, &PeldEngine::structureChanged);
        engine.startPlayback(); // no project: nothing, not even a warning

        const PeldProjectPtr p = createProject(44100);
        p->addTrack(QString(), 2)->channels = {QList<float>(4096, 0.1f), QList<float>(4096, 0.1f)};
        p->unTaint("test");
        // The cursor is moved off 0, so the play position still reading 0 below shows the failed
        // start did not take the cursor.
        p->timeline.cursor.position = 300;
        engine.setProject(p);

        QSignalSpy failed(&engine, &PeldEngine::startFailed);
        // Registered before the call so the warning is consumed; QTest also fails the test if the
        // warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: could not start the output device"));
        engine.startPlayback();
        // A start settles asynchronously, so the test waits for it to finish before checking its
        // effects.
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isStartPending(), 30000);
        QCOMPARE(failed.count(), 1);
        QVERIFY(!engine.deviceProblem().isEmpty());
        QVERIFY(!engine.isPlaying());
        QVERIFY(!p->timeline.playing);
        QCOMPARE(p->timeline.play.name, QString("play"));
        QCOMPARE(p->timeline.play.position, qint64(0));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: could not start the input device"));
        engine.startRecording();
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isStartPending(), 30000);
        QCOMPARE(failed.count(), 2);
        QVERIFY(!engine.isRecording());
        QCOMPARE(p->tracks.size(), 1);
        QVERIFY(!p->tainted);
        QCOMPARE(structure.count(), 0);
        QVERIFY(!engine.recordTarget());
    }

    void devicesAreRecordedOnce()
    {
        AudioCharacteristics c;
        QSignalSpy changed(&c, &AudioCharacteristics::assignmentChanged);
        QVERIFY(!c.hasAssignment(0));
        // An empty identifier and name leave slot 0 unassigned, yet the count of two below shows
        // that this call emitted as well.
        c.setAssignment({0, QString(), QString(), true});
        QVERIFY(!c.hasAssignment(0));
        c.setAssignment({1, "id", "Microphone", true});
        QVERIFY(c.hasAssignment(1));
        QCOMPARE(changed.count(), 2);
        // The last emission carries the slot number, as a quint8, in its first argument.
        QCOMPARE(changed.last().first().value<quint8>(), quint8(1));
    }
};

int main(int argc, char **argv)
{
    // Point the audio client at no server, so the host offers no devices.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-audio");
    // Created only after PULSE_SERVER is set, so any audio client started within it sees the
    // unreachable server.
    QApplication app(argc, argv);
    VANTOR_TEST_RUN(TestEngine, argc, argv);
}

#include "tst_engine.moc"

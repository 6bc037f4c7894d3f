#include "common/TestMain.h"
#include "editor/AudioSystem.h"
#include "editor/PeldEngine.h"

#include <QApplication>

#include <QSignalSpy>
#include <QtTest>

namespace {

struct TrackSpec {
    QList<float> values; // one constant per channel
    qint64 length = 2048;
    bool muted = false;
    bool solo = false;
};

} // namespace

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
        QTest::newRow("mono on both sides") << L{{{0.25f}}} << qint64(0) << 0 << 0.25 << 0.25;
        QTest::newRow("stereo") << L{{{0.1f, 0.2f}}} << qint64(0) << 5 << 0.1 << 0.2;
        QTest::newRow("six channels play the first two")
            << L{{{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}}} << qint64(0) << 0 << 0.1 << 0.2;
        QTest::newRow("muted track silent") << L{{{0.5f, 0.5f}, 2048, true}, {{0.25f}}} << qint64(0) << 0 << 0.25
                                            << 0.25;
        QTest::newRow("solo wins over mute")
            << L{{{0.1f}, 2048, false, true}, {{0.2f}, 2048, true, true}, {{0.4f}}} << qint64(0) << 0 << 0.3 << 0.3;
        QTest::newRow("clamped above") << L{{{0.8f, 0.8f}}, {{0.8f, 0.3f}}} << qint64(0) << 0 << 1.0 << 1.0;
        QTest::newRow("clamped below") << L{{{-0.8f}}, {{-0.8f}}} << qint64(0) << 0 << -1.0 << -1.0;
        QTest::newRow("inside before the end") << L{{{0.5f}, 100}} << qint64(50) << 49 << 0.5 << 0.5;
        QTest::newRow("silent after the end") << L{{{0.5f}, 100}} << qint64(50) << 50 << 0.0 << 0.0;
        QTest::newRow("block past every track") << L{{{0.5f}, 100}} << qint64(5000) << 0 << 0.0 << 0.0;
        QTest::newRow("before frame zero") << L{{{0.5f}}} << qint64(-10) << 9 << 0.0 << 0.0;
        QTest::newRow("reaches frame zero") << L{{{0.5f}}} << qint64(-10) << 10 << 0.5 << 0.5;
        QTest::newRow("last frame of the block") << L{{{0.5f, -0.5f}}} << qint64(1024) << 1023 << 0.5 << -0.5;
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
        std::vector<double> block(2 * PeldEngine::blockFrames, 7.0);
        PeldEngine::mixBlock(*p, position, block.data());
        QCOMPARE(float(block[frame]), float(left));
        QCOMPARE(float(block[PeldEngine::blockFrames + frame]), float(right));
        for (double v : block)
            QVERIFY(v >= -1.0 && v <= 1.0);
    }

    void advancesPosition_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<bool>("looping");
        QTest::addColumn<qint64>("loopStart");
        QTest::addColumn<qint64>("loopEnd");
        QTest::addColumn<qint64>("next");
        QTest::newRow("plain") << qint64(0) << false << qint64(0) << qint64(0) << qint64(1024);
        QTest::newRow("loop off ignores range") << qint64(2600) << false << qint64(1000) << qint64(3000) << qint64(3624);
        QTest::newRow("wraps into the loop") << qint64(2600) << true << qint64(1000) << qint64(3000) << qint64(1624);
        QTest::newRow("inside the loop") << qint64(1000) << true << qint64(1000) << qint64(3000) << qint64(2024);
        QTest::newRow("lands on the end") << qint64(1976) << true << qint64(1000) << qint64(3000) << qint64(1000);
        QTest::newRow("loop shorter than a block") << qint64(1400) << true << qint64(1000) << qint64(1500)
                                                   << qint64(1424);
        QTest::newRow("empty range") << qint64(2600) << true << qint64(3000) << qint64(3000) << qint64(3624);
    }

    void advancesPosition()
    {
        QFETCH(qint64, position);
        QFETCH(bool, looping);
        QFETCH(qint64, loopStart);
        QFETCH(qint64, loopEnd);
        QFETCH(qint64, next);
        QCOMPARE(PeldEngine::advance(position, looping, loopStart, loopEnd), next);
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
        p->timeline.cursor.position = 300;
        engine.setProject(p);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: no audio output device supports"));
        engine.startPlayback();
        QVERIFY(!engine.isPlaying());
        QVERIFY(!p->timeline.playing);
        QCOMPARE(p->timeline.play.name, QString("play"));
        QCOMPARE(p->timeline.play.position, qint64(0));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: no audio output device supports"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^PeldEngine: cannot record"));
        engine.startRecording();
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
        c.setAssignment({0, QString(), QString(), true});
        QVERIFY(!c.hasAssignment(0));
        c.setAssignment({1, "id", "Microphone", true});
        QVERIFY(c.hasAssignment(1));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.last().first().value<quint8>(), quint8(1));
    }
};

int main(int argc, char **argv)
{
    // Point the audio client at no server, so the host offers no devices.
    qputenv("PULSE_SERVER", "unix:/nonexistent/vantor-no-audio");
    QApplication app(argc, argv);
    VANTOR_TEST_RUN(TestEngine, argc, argv);
}

#include "tst_engine.moc"

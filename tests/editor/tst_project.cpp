/*
 * Checks the project model's basics: the time text made from a frame and a sample rate, the state
 * a new project starts in, how tracks are added, named and counted, and how interleaved frames are
 * split into per-channel lists that set the project's length.
 */
#include "common/TestMain.h"
#include "editor/PeldProject.h"

#include <QtTest>

class TestProject : public QObject {
    Q_OBJECT

private slots:
    void formatsTime_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 44100 << qint64(0) << "00:00:00.000";
        // 164184477 frames at 44100 Hz are 3723 s and 177 frames, that is 1 h 2 min 3 s and about
        // 4.01 ms, so the text ends in .004.
        QTest::newRow("h m s ms") << 44100 << qint64(164184477) << "01:02:03.004";
        QTest::newRow("hours not wrapped") << 44100 << qint64(15876000000) << "100:00:00.000";
        // 47 frames at 48000 Hz are about 0.98 ms, so milliseconds are cut rather than rounded up.
        QTest::newRow("truncates below a millisecond") << 48000 << qint64(47) << "00:00:00.000";
        QTest::newRow("last frame of a minute") << 48000 << qint64(60 * 48000 - 1) << "00:00:59.999";
        // A rate of zero or below yields the zero text, whatever the frame.
        QTest::newRow("no rate") << 0 << qint64(123456) << "00:00:00.000";
        QTest::newRow("negative rate") << -44100 << qint64(123456) << "00:00:00.000";
    }

    void formatsTime()
    {
        QFETCH(int, rate);
        QFETCH(qint64, frame);
        QFETCH(QString, text);
        TimelineState t;
        t.sampleRate = rate;
        QCOMPARE(t.formatTime(frame), text);
    }

    void newProjectState()
    {
        const PeldProjectPtr p = createProject(48000);
        QCOMPARE(p->timeline.sampleRate, 48000);
        QVERIFY(p->tracks.isEmpty());
        QCOMPARE(p->length(), qint64(0));
        QCOMPARE(p->trackCounter, 0);
        QVERIFY(!p->tainted);
        QCOMPARE(p->timeline.cursor.name, QString("cursor"));
        QCOMPARE(p->timeline.play.name, QString("play"));
        QCOMPARE(p->timeline.selectionStart, qint64(-1));
        QCOMPARE(p->timeline.selectionEnd, qint64(-1));
        QVERIFY(!p->timeline.hasSelection());
        QCOMPARE(p->timeline.samplesPerPixel, 256.0);
    }

    void addsAndCountsTracks()
    {
        const PeldProjectPtr p = createProject(22050);
        const AudioTrackPtr first = p->addTrack(QString(), 2);
        QCOMPARE(first->name, QString("Track 1"));
        QCOMPARE(first->channels.size(), 2);
        QCOMPARE(first->sampleRate, 22050);
        QVERIFY(p->tainted);
        QCOMPARE(p->taintReason, QString("addTrack"));
        // The expected reason after unTaint is still the one set by the last change.
        p->unTaint("test");
        QCOMPARE(p->taintReason, QString("addTrack"));

        const AudioTrackPtr named = p->addTrack("Recording", 1);
        QCOMPARE(named->name, QString("Recording"));

        auto imported = std::make_shared<AudioTrack>();
        imported->name = "take";
        p->insertTrack(imported);
        QCOMPARE(p->taintReason, QString("insertTrack"));
        // A null track is not inserted, so the count stays at three.
        p->insertTrack(nullptr);
        QCOMPARE(p->tracks.size(), 3);
        // The counter numbers the next default name, whichever way tracks were added.
        QCOMPARE(p->addTrack(QString(), 2)->name, QString("Track 4"));
    }

    void appendsInterleavedFrames()
    {
        AudioTrack t;
        t.channelCount = 3;
        // Five lists against a channel count of three: the first append, even one of no frames,
        // trims them to the count.
        t.channels.resize(5);
        t.appendInterleaved(nullptr, 0);
        QCOMPARE(t.channels.size(), 3);
        QCOMPARE(t.length(), qint64(0));

        const float data[] = {1, 2, 3, 4, 5, 6};
        // Frames are interleaved: 1,2,3 is the first frame and 4,5,6 the second, so each channel
        // takes every third value, and the one-frame append adds 1,2,3 again.
        t.appendInterleaved(data, 2);
        t.appendInterleaved(data, 1);
        QCOMPARE(t.channels[0], (QList<float>{1, 4, 1}));
        QCOMPARE(t.channels[1], (QList<float>{2, 5, 2}));
        QCOMPARE(t.channels[2], (QList<float>{3, 6, 3}));
        QCOMPARE(t.length(), qint64(3));

        const PeldProjectPtr p = createProject(44100);
        p->addTrack(QString(), 1)->appendInterleaved(data, 6);
        p->addTrack(QString(), 3)->appendInterleaved(data, 2);
        // The project's length is that of its longest track: six frames from the mono track beat
        // two from the three-channel one.
        QCOMPARE(p->length(), qint64(6));
    }
};

VANTOR_TEST_MAIN(TestProject)
#include "tst_project.moc"

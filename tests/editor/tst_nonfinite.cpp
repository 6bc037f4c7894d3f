// Samples that are not finite numbers (from a damaged file) are drawn as silence.

#include "common/TestMain.h"
#include "editor/PeldProject.h"
#include "editor/StereoSeparationWidget.h"
#include "editor/WaveformView.h"

#include <QApplication>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// A track of a tone with runs of NaN and infinities in it, and the same track with zeros there.
struct Tracks {
    AudioTrackPtr damaged = std::make_shared<AudioTrack>();
    AudioTrackPtr silent = std::make_shared<AudioTrack>();
};

Tracks makeTracks(qint64 length)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    Tracks t;
    for (AudioTrackPtr track : {t.damaged, t.silent}) {
        track->channelCount = 2;
        track->channels.resize(2);
    }
    for (int c = 0; c < 2; ++c) {
        QList<float> tone(length);
        for (qint64 i = 0; i < length; ++i)
            tone[i] = float(0.6 * std::sin(2.0 * M_PI * 3.0 * double(i) / double(length)));
        QList<float> damaged = tone;
        // Runs of each kind, and single samples spread over the track.
        for (qint64 i = 0; i < length; ++i) {
            const bool inRun = (i / 700) % 5 == 1 + c;
            if (inRun || i % 97 == 13) {
                damaged[i] = values[(i / 700 + i) % 3];
                tone[i] = 0.0f;
            }
        }
        t.damaged->channels[c] = damaged;
        t.silent->channels[c] = tone;
    }
    return t;
}

QImage picture(const AudioTrackPtr &track, qint64 start, qint64 end)
{
    PeldProjectPtr project = createProject(44100);
    project->timeline.cursor.position = -1000000000;
    WaveformView view;
    view.resize(300, 140);
    view.setTimelineState(&project->timeline);
    view.setTrack(track);
    view.setViewRange(start, end);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return {};
    view.update();
    if (!QTest::qWaitFor([&] { return view.isPictureCurrent(); }, 10000))
        return {};
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestNonFinite : public QObject {
    Q_OBJECT

private slots:
    // At every zoom (interpolated, sample by sample with the RMS band, and from the block
    // summaries) the damaged track looks exactly like the one with silence in its place.
    void waveformDrawsThemAsSilence_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("half a frame per pixel") << qint64(690) << qint64(840);
        QTest::newRow("100 frames per pixel") << qint64(0) << qint64(30000);
        QTest::newRow("block summaries") << qint64(0) << qint64(200000);
    }

    void waveformDrawsThemAsSilence()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        const Tracks tracks = makeTracks(200000);
        const QImage damaged = picture(tracks.damaged, start, end);
        const QImage silent = picture(tracks.silent, start, end);
        QVERIFY(!damaged.isNull() && !silent.isNull());
        QVERIFY(damaged == silent);
    }

    void stereoStripDrawsThemAsSilence()
    {
        const Tracks tracks = makeTracks(4000);
        QImage pictures[2];
        int i = 0;
        for (const AudioTrackPtr &track : {tracks.damaged, tracks.silent}) {
            StereoSeparationWidget strip;
            strip.resize(300, 50);
            strip.pushSamples(track->channels[0], track->channels[1]);
            pictures[i++] = strip.picture();
        }
        QVERIFY(!pictures[0].isNull());
        QVERIFY(pictures[0] == pictures[1]);
    }
};

VANTOR_TEST_MAIN(TestNonFinite)
#include "tst_nonfinite.moc"

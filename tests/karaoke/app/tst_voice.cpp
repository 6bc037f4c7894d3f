// Pitch and level detectors on synthetic voices made in code.

#include "SyntheticVoice.h"
#include "common/TestMain.h"
#include "karaoke/app/voice/LevelDetector.h"
#include "karaoke/app/voice/PitchDetector.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// Checks the pitch detector, which reports per hop from a frame of samples, and the level
// detector, against audio made in code. reportsPerHop drives the pitch detector hop by hop and
// records one report per hop, which syntheticVoices and silenceAndNoise score by where each frame
// lies relative to the voice. blockSizesDoNotMatter feeds the same samples in blocks of many sizes
// and needs an identical stream of reports. level checks the rms, peak and count that one block
// yields. voice::Kind is declared a metatype so it can be a data column.
Q_DECLARE_METATYPE(voice::Kind)

namespace {

// One hop's outcome; emitted holds the detector's presence flag, so a hop reported as absent
// counts as silent.
struct Report {
    bool emitted = false;
    double hz = 0.0;
};

// Feeds the samples hop by hop and returns, per hop, whether it reported and what.
QList<Report> reportsPerHop(PitchDetector &detector, const std::vector<float> &samples)
{
    QList<Report> reports;
    Report current;
    // The connection captures current by reference and stays for the detector's lifetime, so
    // current must outlive every feed below.
    QObject::connect(&detector, &PitchDetector::pitchChanged, &detector,
                     [&current](bool present, double hz, double) {
                         current.emitted = present;
                         current.hz = hz;
                     });
    // Integer division drops a trailing partial hop, so those samples yield no report.
    const int hops = int(samples.size()) / PitchDetector::hopSamples;
    for (int h = 0; h < hops; ++h) {
        // Reset before each hop, so a hop without any signal stays recorded as not emitted with 0
        // Hz.
        current = Report();
        detector.feed(samples.data() + qsizetype(h) * PitchDetector::hopSamples, PitchDetector::hopSamples);
        reports.append(current);
    }
    return reports;
}

} // namespace

class VoiceTest : public QObject {
    Q_OBJECT
private slots:
    void syntheticVoices_data();
    void syntheticVoices();
    void silenceAndNoise_data();
    void silenceAndNoise();
    void blockSizesDoNotMatter();
    void level_data();
    void level();
};

void VoiceTest::syntheticVoices_data()
{
    QTest::addColumn<voice::Kind>("kind");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("snrDb");
    const double pitches[] = {80.0, 110.0, 196.0, 261.63, 329.63, 466.16, 698.46, 880.0, 1000.0};
    const std::pair<voice::Kind, const char *> kinds[] = {
        {voice::Kind::Pure, "pure"}, {voice::Kind::Harmonic, "harmonic"}, {voice::Kind::Vibrato, "vibrato"}};
    for (const auto &[kind, name] : kinds)
        for (double hz : pitches)
            for (double snr : {0.0, 20.0})
                QTest::addRow("%s %g Hz%s", name, hz, snr > 0 ? " noise 20 dB" : "") << kind << hz << snr;
}

// Half a second of silence, then 1.5 s of voice starting between two hops, then silence.
// Voiced hops are those whose whole frame lies in the voice; each must report within
// ±50 cents of the pitch at its frame's centre (a missing report or an octave error is a miss).
void VoiceTest::syntheticVoices()
{
    QFETCH(voice::Kind, kind);
    QFETCH(double, hz);
    QFETCH(double, snrDb);
    const voice::VoiceShape shape{kind, hz, snrDb};
    // The remainder moves the onset off a hop boundary by an amount that changes with the pitch;
    // at 110 Hz it is 110 % hopSamples samples past the half second.
    const int onset = voice::sampleRate / 2 + int(hz) % PitchDetector::hopSamples;
    const int length = voice::sampleRate * 3 / 2;
    // The last argument changes with the pitch, e.g. 261.63 Hz gives 2616.
    const std::vector<float> samples = voice::render(shape, onset, length, voice::sampleRate / 2, unsigned(hz * 10));

    PitchDetector detector;
    const QList<Report> reports = reportsPerHop(detector, samples);
    const int hop = PitchDetector::hopSamples, frame = PitchDetector::frameSamples;

    int voiced = 0, right = 0, silentHops = 0, silentReports = 0;
    double firstRightMs = -1.0;
    for (int h = 0; h < reports.size(); ++h) {
        const int end = (h + 1) * hop; // sample after the hop's last
        // For the first hops begin is negative; those frames end before the onset and count as
        // silence.
        const int begin = end - frame;
        // Clamped below because a frame straddling the onset has a centre before the voice starts.
        const double centreSeconds = double(begin + frame / 2 - onset) / voice::sampleRate;
        // Frames straddling either edge satisfy neither test, so they are judged neither for
        // accuracy nor for false reports, only for the first right report.
        const bool inVoice = begin >= onset && end <= onset + length;
        const bool inSilence = end <= onset || begin >= onset + length;
        const Report &r = reports.at(h);
        // A report an octave off is 1200 cents away, far beyond the 50-cent limit.
        const bool isRight = r.emitted && std::abs(voice::cents(r.hz, voice::pitchAt(shape, std::max(0.0, centreSeconds)))) <= 50.0;
        if (inVoice) {
            ++voiced;
            right += isRight;
        }
        if (inSilence) {
            ++silentHops;
            silentReports += r.emitted;
        }
        if (firstRightMs < 0.0 && end > onset && isRight)
            firstRightMs = (end - onset) * 1000.0 / voice::sampleRate;
    }
    // Guards against a pass that holds only a handful of judged hops.
    QVERIFY(voiced > 60);
    const double accuracy = double(right) / voiced;
    QVERIFY2(accuracy >= 0.98, qPrintable(QStringLiteral("%1 of %2 voiced hops right").arg(right).arg(voiced)));
    QVERIFY2(silentReports <= silentHops * 0.05,
             qPrintable(QStringLiteral("%1 of %2 silent hops reported").arg(silentReports).arg(silentHops)));
    // Latency is counted from the onset to the end of the first hop that reports right, including
    // straddling hops.
    QVERIFY2(firstRightMs >= 0.0 && firstRightMs <= 60.0, qPrintable(QStringLiteral("first right report after %1 ms").arg(firstRightMs)));
}

void VoiceTest::silenceAndNoise_data()
{
    QTest::addColumn<double>("rms");
    QTest::addRow("silence") << 0.0;
    // 10^(-70/20) is about 0.000316 rms; -6 dBFS below is rounded to 0.5.
    QTest::addRow("noise -70 dBFS") << std::pow(10.0, -70.0 / 20.0);
    QTest::addRow("noise -40 dBFS") << 0.01;
    QTest::addRow("noise -20 dBFS") << 0.1;
    QTest::addRow("noise -6 dBFS") << 0.5;
}

void VoiceTest::silenceAndNoise()
{
    QFETCH(double, rms);
    const std::vector<float> samples = voice::noise(voice::sampleRate * 3, rms, 11);
    PitchDetector detector;
    const QList<Report> reports = reportsPerHop(detector, samples);
    int reported = 0;
    for (const Report &r : reports)
        reported += r.emitted;
    // Up to 5% of hops may report a pitch on noise.
    QVERIFY2(reported <= reports.size() * 0.05, qPrintable(QStringLiteral("%1 of %2 hops reported").arg(reported).arg(reports.size())));
}

// The drain hands over whatever accumulated: the reports must not depend on the block sizes.
void VoiceTest::blockSizesDoNotMatter()
{
    const std::vector<float> samples =
        voice::render({voice::Kind::Vibrato, 220.0, 20.0}, 5000, voice::sampleRate, 3000, 3);
    auto collect = [&samples](const QList<int> &sizes) {
        PitchDetector detector;
        QList<double> heard;
        QObject::connect(&detector, &PitchDetector::pitchChanged, &detector,
                         [&heard](bool, double hz, double) { heard.append(hz); });
        size_t at = 0;
        for (int i = 0; at < samples.size(); ++i) {
            // Sizes repeat in turn; the last block is cut to what remains.
            const size_t n = std::min(samples.size() - at, size_t(sizes.at(i % sizes.size())));
            QList<float> block(samples.begin() + qsizetype(at), samples.begin() + qsizetype(at + n));
            detector.processBuffer(block);
            at += n;
        }
        return heard;
    };
    // Hop-sized blocks give the reference stream, which includes the hz of absent reports as well.
    const QList<double> byHop = collect({PitchDetector::hopSamples});
    QVERIFY(byHop.size() > 30);
    // Tiny, odd and larger-than-hop sizes must give the same values in the same order.
    QCOMPARE(collect({1, 441, 1000, 7, 2900, 882}), byHop);
    QCOMPARE(collect({16383}), byHop);
}

void VoiceTest::level_data()
{
    QTest::addColumn<QList<float>>("block");
    QTest::addColumn<float>("rms");
    QTest::addColumn<float>("peak");
    // rms is sqrt((0.25 + 0.04) / 2) = 0.380789, while the peak stays 0 because only positive
    // samples raise it.
    QTest::addRow("negative only") << QList<float>{-0.5f, -0.2f} << 0.380789f << 0.0f;
    // Squares sum to 1.3125, divided by 4 and rooted give 0.572822; the peak is the largest
    // positive sample, 0.5, not the -1.0.
    QTest::addRow("mixed") << QList<float>{0.5f, -1.0f, 0.25f, 0.0f} << 0.572822f << 0.5f;
    // Both rms and peak are held at 1.0 when samples exceed full scale.
    QTest::addRow("over full scale") << QList<float>{2.0f, 2.0f} << 1.0f << 1.0f;
    QTest::addRow("empty") << QList<float>{} << 0.0f << 0.0f;
}

void VoiceTest::level()
{
    QFETCH(QList<float>, block);
    QFETCH(float, rms);
    QFETCH(float, peak);
    LevelDetector detector;
    QSignalSpy spy(&detector, &LevelDetector::levelChanged);
    detector.processBuffer(block);
    // Even an empty block yields exactly one signal.
    QCOMPARE(spy.size(), 1);
    QVERIFY(std::abs(spy.at(0).at(0).toFloat() - rms) < 1e-5f);
    QCOMPARE(spy.at(0).at(1).toFloat(), peak);
    // The third argument is the block's sample count.
    QCOMPARE(spy.at(0).at(2).toInt(), int(block.size()));
}

VANTOR_TEST_MAIN(VoiceTest)
#include "tst_voice.moc"

#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"

#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "WavFile.h"

#include <QPropertyAnimation>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <memory>

#include <cmath>

using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

const int kRate = 44100;

// A jingle file of a sine at the amplitude; `frames` frames.
bool writeJingle(const QString &path, double frequency, double amplitude, int frames)
{
    QByteArray bytes(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / kRate))),
                                bytes.data() + 2 * i);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString deviceKey(const ScopedNullSink &sink)
{
    return QString::fromLatin1(sink.name().toUtf8().toHex());
}

// Records the sink's monitor until it holds `frames` frames after the first `skip` frames.
QVector<float> record(const ScopedNullSink &sink, int frames, int skip = 0)
{
    MonitorRecorder recorder(sink.name(), kRate, 2);
    if (!recorder.start())
        return {};
    const bool enough = QTest::qWaitFor([&] {
        recorder.drain();
        return recorder.samples().size() >= qsizetype(frames + skip) * 2;
    }, 30000);
    recorder.stop();
    if (!enough)
        return {};
    return recorder.samples().mid(qsizetype(skip) * 2, qsizetype(frames) * 2);
}

struct Window {
    double amplitude = 0.0;  // of the fitted sine
    double residualDb = 0.0; // what the sine leaves, relative to the sine's RMS
};

// Fits a sine of the frequency to each window of 100 whole cycles of one channel and measures
// what is left: a dropped or repeated block, or a seam in the loop, leaves a step the sine
// cannot explain.
QVector<Window> fitSine(const QVector<float> &samples, int channels, double frequency)
{
    const int frames = int(samples.size() / channels);
    const int window = int(std::lround(kRate / frequency * 100));
    QVector<Window> fits;
    for (int start = 0; start + window <= frames; start += window) {
        double c = 0.0, s = 0.0;
        for (int i = 0; i < window; ++i) {
            const double phase = 2.0 * M_PI * frequency * i / kRate;
            c += samples[channels * (start + i)] * std::cos(phase);
            s += samples[channels * (start + i)] * std::sin(phase);
        }
        c *= 2.0 / window;
        s *= 2.0 / window;
        double residual = 0.0;
        for (int i = 0; i < window; ++i) {
            const double phase = 2.0 * M_PI * frequency * i / kRate;
            const double r = samples[channels * (start + i)] - (c * std::cos(phase) + s * std::sin(phase));
            residual += r * r;
        }
        const double amplitude = std::hypot(c, s);
        fits.append({amplitude, 10.0 * std::log10(residual / window / (amplitude * amplitude / 2.0 + 1e-30) + 1e-30)});
    }
    return fits;
}

double medianAmplitude(QVector<Window> fits)
{
    if (fits.isEmpty())
        return 0.0;
    std::sort(fits.begin(), fits.end(), [](const Window &a, const Window &b) { return a.amplitude < b.amplitude; });
    return fits.at(fits.size() / 2).amplitude;
}

int windowsAbove(const QVector<Window> &fits, double residualDb)
{
    return int(std::count_if(fits.cbegin(), fits.cend(), [residualDb](const Window &w) { return w.residualDb >= residualDb; }));
}

// Counts the times the device reported running dry: the only excuse for a gap on a loaded host.
// The node reports on its own thread, also while the count goes away: the counter it touches
// lives as long as the connection.
class DryCount {
public:
    explicit DryCount(media::audio::AudioOutputNode *node)
    {
        m_connection = QObject::connect(node, &media::audio::AudioOutputNode::deviceStateChanged,
                                        [dry = m_dry](QAudio::State state, QAudio::Error) {
                                            if (state == QAudio::IdleState)
                                                dry->fetch_add(1);
                                        });
    }
    ~DryCount() { QObject::disconnect(m_connection); }
    int count() const { return m_dry->load(); }

private:
    std::shared_ptr<std::atomic<int>> m_dry = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection m_connection;
};

int dryCount(const DryCount &states) { return states.count(); }

// The published blocks joined into one mono stream.
QVector<float> joined(const QSignalSpy &blocks)
{
    QVector<float> stream;
    for (const QList<QVariant> &block : blocks)
        stream += block.at(0).value<QList<float>>();
    return stream;
}

// Records the sink's monitor until a tone of the frequency reaches the level (its strongest
// 2048-frame window), for 30 s at most; that strongest amplitude.
double loudestTone(MonitorRecorder &recorder, double frequency, double level)
{
    double loudest = 0.0;
    int from = 0;
    const bool reached = QTest::qWaitFor([&] {
        recorder.drain();
        const QVector<float> &all = recorder.samples();
        for (; from + 2048 <= int(all.size() / 2); from += 512)
            loudest = std::max(loudest, toneAmplitude(all, 2, 0, from, 2048, frequency, kRate));
        return loudest >= level;
    }, 30000);
    if (!reached)
        return loudest;
    // A little more, in case the level was reached on the way up.
    const int until = from + kRate / 4;
    (void)QTest::qWaitFor([&] {
        recorder.drain();
        const QVector<float> &all = recorder.samples();
        for (; from + 2048 <= int(all.size() / 2); from += 512)
            loudest = std::max(loudest, toneAmplitude(all, 2, 0, from, 2048, frequency, kRate));
        return from >= until;
    }, 30000);
    return loudest;
}

enum class Wake { MenuMusic, AssistTone, Jingle };

// The assist tone as the sink played it: its amplitude and the breaks in it.
struct ToneTake {
    double amplitude = 0.0;
    int windows = 0;
    // Half-period windows whose level fell below three quarters of the tone's: a break of 25
    // samples or more in the stream.
    int breaks = 0;
    // Runs of broken windows: each one gap in the stream, however long.
    int gaps = 0;
    // Breaks a loaded host may cause: two for each time the device reported running dry or the
    // node ran short while the take was made.
    int excused = 0;
};

// Sounds the assist tone at 440 Hz and records it from the sink for a second once it is up
// (its ramp over), then silences it again. The tone's envelope over windows of half a period
// (where a steady sine's level does not depend on the phase) shows every break.
ToneTake assistToneTake(Jinglemaster &master, const ScopedNullSink &sink)
{
    ToneTake take;
    MonitorRecorder recorder(sink.name(), kRate, 2);
    if (!recorder.start())
        return take;
    media::audio::AudioOutputNode &node = *master.backend->outputNode;
    DryCount states(&node);
    const uint64_t underruns = node.underruns();
    emit master.assistNoteChanged(440.0f, 1.0f);
    int loud = -1;
    const bool heard = QTest::qWaitFor([&] {
        recorder.drain();
        loud = firstLoudFrame(recorder.samples(), 2, 0.1, 441);
        return loud >= 0 && recorder.samples().size() >= qsizetype(loud + kRate / 10 + kRate) * 2;
    }, 30000);
    recorder.stop();
    emit master.assistNoteChanged(440.0f, 0.0f);
    take.excused = 2 * (dryCount(states) + int(node.underruns() - underruns));
    if (!heard)
        return take;
    const QVector<float> &all = recorder.samples();
    const int window = 50; // 440 Hz: half a period is 50.1 frames
    QVector<double> levels;
    for (int f = loud + kRate / 10; f + window <= loud + kRate / 10 + kRate; f += window)
        levels << rms(all, 2, 0, f, window);
    QVector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double typical = sorted.at(sorted.size() / 2);
    take.amplitude = typical * std::sqrt(2.0);
    take.windows = int(levels.size());
    bool inGap = false;
    for (const double l : levels) {
        const bool broken = l < 0.75 * typical;
        take.breaks += broken ? 1 : 0;
        take.gaps += broken && !inGap ? 1 : 0;
        inGap = broken;
    }
    return take;
}

} // namespace

Q_DECLARE_METATYPE(Wake)

namespace {

} // namespace

class TestJinglesAudio : public QObject {
    Q_OBJECT
    // Qt's media player (GStreamer) can end or silence a playing media when sinks come and go on
    // its server, as other tests' sinks do on the shared one: a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void anthemPlaysAtHalfScaleWithoutDrops();
    void selectSoundsOverTheAnthem();
    void disabledStaysSilent();
    void idleParksAndWakes_data();
    void idleParksAndWakes();
    void assistToneStaysWholeOverRounds();
    void outputMovesToAnotherSink();
    void oddLengthAndMissingFiles();
    void bundledJingles();

private:
    // A master on the first sink with the menu tune faded in.
    std::unique_ptr<Jinglemaster> fadedIn();

    std::unique_ptr<ScopedNullSink> first;
    std::unique_ptr<ScopedNullSink> second;
    QTemporaryDir dir;
    QString anthem;
    QString select;
};

void TestJinglesAudio::initTestCase()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    if (audioServerAvailable())
        QVERIFY(server.start());
    DeviceManager::instance()->initializeAudio();
    first = std::make_unique<ScopedNullSink>(QStringLiteral("jingleA"));
    second = std::make_unique<ScopedNullSink>(QStringLiteral("jingleB"));
    QVERIFY(first->load());
    QVERIFY(second->load());
    QTRY_VERIFY_WITH_TIMEOUT(!DeviceManager::instance()->findAudioOutput(deviceKey(*first), 0).isNull()
                                 && !DeviceManager::instance()->findAudioOutput(deviceKey(*second), 0).isNull(),
                             15000);
    // The tune: ten whole cycles of 1 kHz, so it loops without a seam; the chime: 0.3 s of 2 kHz.
    anthem = dir.filePath(QStringLiteral("anthem.raw"));
    select = dir.filePath(QStringLiteral("select.raw"));
    QVERIFY(writeJingle(anthem, 1000.0, 0.5, 441));
    QVERIFY(writeJingle(select, 2000.0, 0.5, kRate * 3 / 10));
}

void TestJinglesAudio::cleanupTestCase()
{
    first.reset();
    second.reset();
}

std::unique_ptr<Jinglemaster> TestJinglesAudio::fadedIn()
{
    auto master = std::make_unique<Jinglemaster>(nullptr, true, anthem, select);
    master->onOutputChanged(deviceKey(*first));
    // The output moves and starts without the window waiting for it.
    if (!QTest::qWaitFor([&] { return master->backend->outputNode->device().id() == first->name().toUtf8(); }, 20000))
        return {};
    master->setMenuMusic(true);
    if (!QTest::qWaitFor([&] {
            return master->animation->state() == QAbstractAnimation::Stopped && master->backend->volume() == 50;
        }, 20000))
        return {};
    return master;
}

void TestJinglesAudio::anthemPlaysAtHalfScaleWithoutDrops()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    auto master = fadedIn();
    QVERIFY(master);
    QTRY_VERIFY_WITH_TIMEOUT(master->backend->isRunning(), 20000);
    media::audio::AudioOutputNode &node = *master->backend->outputNode;
    DryCount states(&node);
    QSignalSpy published(master.get(), &Jinglemaster::audioBuffer);
    const uint64_t dropped = node.droppedSamples();
    const uint64_t underruns = node.underruns();
    // Skip a quarter second so the gain ramp has settled.
    const QVector<float> take = record(*first, kRate * 2, kRate / 4);
    QVERIFY(!take.isEmpty());

    // The rendered stream (past the quarter second the gain needs to settle after the fade):
    // every block goes on from the last, the loop without a seam.
    QVERIFY(published.size() > 100);
    QCOMPARE(published.first().first().value<QList<float>>().size(), 512);
    const QVector<Window> rendered = fitSine(joined(published).mid(kRate / 4), 1, 1000.0);
    QCOMPARE(windowsAbove(rendered, -50.0), 0);
    QVERIFY2(std::abs(medianAmplitude(rendered) - 0.25) < 0.003, qPrintable(QString::number(medianAmplitude(rendered))));
    // Nothing was rendered that the ring could not take.
    QCOMPARE(node.droppedSamples(), dropped);

    // What the device played: half scale and clean. The host's sound server may lose a moment
    // on a heavily loaded machine, downstream of the node (the rendered stream above is exact),
    // so a step is allowed where the device said it ran dry or the node ran short, and in no
    // more than a fifth of the windows.
    const QVector<Window> played = fitSine(take, 2, 1000.0);
    QVERIFY2(std::abs(20.0 * std::log10(medianAmplitude(played) / 0.25)) < 0.5,
             qPrintable(QString::number(medianAmplitude(played))));
    const int steps = windowsAbove(played, -50.0);
    const int excused = 2 * (dryCount(states) + int(node.underruns() - underruns));
    QVERIFY2(steps <= std::max(excused, int(played.size()) / 5),
             qPrintable(QStringLiteral("%1 of %2 windows with steps, device dry %3 times, %4 underruns")
                            .arg(steps).arg(played.size()).arg(dryCount(states)).arg(node.underruns() - underruns)));
}

void TestJinglesAudio::selectSoundsOverTheAnthem()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    auto master = fadedIn();
    QVERIFY(master);
    DryCount states(master->backend->outputNode.get());
    QSignalSpy published(master.get(), &Jinglemaster::audioBuffer);
    MonitorRecorder recorder(first->name(), kRate, 2);
    QVERIFY(recorder.start());
    QVERIFY(QTest::qWaitFor([&] { recorder.drain(); return recorder.samples().size() >= kRate / 2 * 2; }, 20000));
    const qsizetype blocksBefore = published.size();
    master->playSelect();
    const qsizetype mark = recorder.samples().size();
    QVERIFY(QTest::qWaitFor([&] { recorder.drain(); return recorder.samples().size() >= mark + kRate * 2 * 2; }, 30000));
    recorder.stop();

    // Rendered: the chime (2 kHz, half scale) comes in over the tune, and the tune goes on
    // unchanged under it and after it.
    const QVector<float> stream = joined(published).mid(blocksBefore * 512);
    double chime = 0.0;
    for (int f = 0; f + 2048 <= int(stream.size()) && f < kRate; f += 512)
        chime = std::max(chime, toneAmplitude(stream, 1, 0, f, 2048, 2000.0, kRate));
    QVERIFY2(std::abs(chime - 0.25) < 0.03, qPrintable(QString::number(chime)));
    for (int f = 0; f + 2048 <= int(stream.size()); f += 4410) {
        const double tune = toneAmplitude(stream, 1, 0, f, 2048, 1000.0, kRate);
        QVERIFY2(std::abs(tune - 0.25) < 0.03, qPrintable(QStringLiteral("%1 at %2").arg(tune).arg(f)));
    }
    // Once the chime is over, the tune alone again, without seams.
    const QVector<Window> after = fitSine(stream.mid(kRate / 2), 1, 1000.0);
    QVERIFY(after.size() >= 5);
    QCOMPARE(windowsAbove(after, -50.0), 0);

    // Played: the chime reaches the device, and the tune is there throughout but for moments a
    // loaded host's sound server may lose (see above).
    const QVector<float> &all = recorder.samples();
    const int frames = int(all.size() / 2);
    double heard = 0.0;
    for (int f = int(mark / 2); f + 2048 <= int(mark / 2) + kRate && f + 2048 <= frames; f += 512)
        heard = std::max(heard, toneAmplitude(all, 2, 0, f, 2048, 2000.0, kRate));
    QVERIFY2(heard > 0.2, qPrintable(QString::number(heard)));
    int missing = 0;
    for (int f = int(mark / 2); f + 2048 <= frames; f += 4410)
        missing += std::abs(toneAmplitude(all, 2, 0, f, 2048, 1000.0, kRate) - 0.25) < 0.03 ? 0 : 1;
    const int windows = (frames - int(mark / 2)) / 4410;
    QVERIFY2(missing <= std::max(2 * dryCount(states), windows / 5),
             qPrintable(QStringLiteral("tune missing in %1 of %2 windows, device dry %3 times")
                            .arg(missing).arg(windows).arg(dryCount(states))));
}

void TestJinglesAudio::disabledStaysSilent()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    Jinglemaster master(nullptr, false, anthem, select);
    master.onOutputChanged(deviceKey(*first));
    master.setMenuMusic(true);
    master.playSelect();
    QCOMPARE(master.animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(master.backend->volume(), 0);
    const QVector<float> take = record(*first, kRate);
    QVERIFY(!take.isEmpty());
    float peak = 0.0f;
    for (float v : take)
        peak = std::max(peak, std::abs(v));
    QVERIFY2(peak < std::pow(10.0f, -90.0f / 20.0f), qPrintable(QString::number(peak)));

    // The assist tone (a round's notes, the lobby's Tone button) has a level of its own,
    // -12 dBFS, whether the menu music is on or not.
    emit master.assistNoteChanged(440.0f, 1.0f);
    QCOMPARE(master.backend->assistAmplitude, 1.0f);
    const QVector<float> tone = record(*first, kRate);
    double level = 0.0;
    for (int f = 0; f + 4096 <= int(tone.size() / 2); f += 2048)
        level = std::max(level, toneAmplitude(tone, 2, 0, f, 4096, 440.0, kRate));
    QVERIFY2(std::abs(level - 0.25) < 0.03, qPrintable(QString::number(level)));
}

void TestJinglesAudio::idleParksAndWakes_data()
{
    QTest::addColumn<Wake>("wake");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("amplitude");
    // The tune fades in to half scale; the assist tone has its own level; the chime is asked for
    // first and heard over the tune once the volume is up.
    QTest::newRow("menu music") << Wake::MenuMusic << 1000.0 << 0.25;
    QTest::newRow("assist tone") << Wake::AssistTone << 660.0 << 0.25;
    QTest::newRow("jingle") << Wake::Jingle << 2000.0 << 0.25;
}

// With nothing to hear (menu music and assist tone off) the jingles stop rendering and their
// device stops; whatever is asked for next starts them again and is heard.
void TestJinglesAudio::idleParksAndWakes()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(Wake, wake);
    QFETCH(double, frequency);
    QFETCH(double, amplitude);
    Jinglemaster master(nullptr, true, anthem, select);
    JingleAudioBackend &backend = *master.backend;
    master.onOutputChanged(deviceKey(*first));
    QTRY_COMPARE_WITH_TIMEOUT(backend.outputNode->device().id(), first->name().toUtf8(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(backend.isParked(), 20000);
    QVERIFY(backend.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!backend.outputNode->isStarted(), 20000);

    // Parked: not a block rendered while half a second of silence passes on the sink.
    QSignalSpy published(&master, &Jinglemaster::audioBuffer);
    const QVector<float> quiet = record(*first, kRate / 2);
    QVERIFY(!quiet.isEmpty());
    QCOMPARE(published.size(), 0);
    QVERIFY(backend.isParked());
    QVERIFY(rms(quiet, 2, 0, 0, int(quiet.size() / 2)) < 1e-4);

    MonitorRecorder recorder(first->name(), kRate, 2);
    QVERIFY(recorder.start());
    switch (wake) {
    case Wake::MenuMusic:
        master.setMenuMusic(true);
        break;
    case Wake::AssistTone:
        emit master.assistNoteChanged(660.0f, 1.0f);
        break;
    case Wake::Jingle:
        master.playSelect();
        QVERIFY(!backend.isParked());
        backend.setVolume(50);
        break;
    }
    QVERIFY(!backend.isParked());
    const double heard = loudestTone(recorder, frequency, amplitude - 0.03);
    recorder.stop();
    QVERIFY2(std::abs(heard - amplitude) < 0.03, qPrintable(QString::number(heard)));
    QVERIFY(!published.isEmpty());

    // Quiet again, it parks again.
    master.setMenuMusic(false);
    emit master.assistNoteChanged(660.0f, 0.0f);
    QTRY_VERIFY_WITH_TIMEOUT(backend.isParked(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!backend.outputNode->isStarted(), 20000);
}

// Round after round the song plays through the media player on the jingles' output and stops,
// the assist tone follows a note, and with nothing left to hear the jingle output parks until
// the next sound wakes it: the assist tone after many rounds is as whole and as loud as the
// first one.
void TestJinglesAudio::assistToneStaysWholeOverRounds()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    const QString song = dir.filePath(QStringLiteral("round.wav"));
    QVERIFY(wavfile::writeWave(song, 3.0, [](double t) { return 0.3 * std::sin(2.0 * M_PI * 300.0 * t); }));
    Jinglemaster master(nullptr, true, anthem, select);
    JingleAudioBackend &backend = *master.backend;
    master.onOutputChanged(deviceKey(*first));
    QTRY_COMPARE_WITH_TIMEOUT(backend.outputNode->device().id(), first->name().toUtf8(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(backend.isParked() && !backend.outputNode->isStarted(), 20000);

    const ToneTake before = assistToneTake(master, *first);
    QVERIFY2(before.windows > 0, "no assist tone recorded");
    QVERIFY2(std::abs(before.amplitude - JingleAudioBackend::assistLevel) < 0.03, qPrintable(QString::number(before.amplitude)));

    const int rounds = 16;
    for (int round = 0; round < rounds; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(backend.isParked() && !backend.outputNode->isStarted(), 20000);
        MediaPlayer player(false, true);
        player.onOutputChanged(deviceKey(*first));
        QSignalSpy started(&player, &MediaPlayer::started);
        QSignalSpy stopped(&player, &MediaPlayer::stopped);
        player.prepare(QUrl::fromLocalFile(song));
        player.play();
        QVERIFY(started.wait(30000) || !started.isEmpty());
        // A note of the song: the assist tone wakes the jingles, and the round ends.
        emit master.assistNoteChanged(523.25f, 1.0f);
        QVERIFY(!backend.isParked());
        QTRY_VERIFY_WITH_TIMEOUT(backend.outputNode->isStarted(), 20000);
        emit master.assistNoteChanged(0.0f, 0.0f);
        player.stop();
        QVERIFY(stopped.wait(30000) || !stopped.isEmpty());
    }
    QTRY_VERIFY_WITH_TIMEOUT(backend.isParked() && !backend.outputNode->isStarted(), 20000);

    const ToneTake after = assistToneTake(master, *first);
    QVERIFY2(after.windows > 0, "no assist tone recorded");
    const double change = 20.0 * std::log10(std::max(after.amplitude, 1e-9) / before.amplitude);
    QVERIFY2(std::abs(change) < 1.0, qPrintable(QStringLiteral("%1 dB after %2 rounds (%3 against %4)")
                                                   .arg(change).arg(rounds).arg(after.amplitude).arg(before.amplitude)));
    // No break, but where a loaded host's device reported running dry, or where the host held up
    // the server or the recording unseen by the device: that comes as a few gaps of any length.
    // A stream fed in fragments breaks every few milliseconds, a hundred gaps a second and more.
    const auto whole = [](const ToneTake &take) { return take.gaps <= take.excused + take.windows / 40; };
    QVERIFY2(whole(before) && whole(after),
             qPrintable(QStringLiteral("breaks: %1 in %2 gaps of %3 windows at first (%4 excused), %5 in %6 gaps "
                                       "after %7 rounds (%8 excused)")
                            .arg(before.breaks).arg(before.gaps).arg(before.windows).arg(before.excused)
                            .arg(after.breaks).arg(after.gaps).arg(rounds).arg(after.excused)));
}

void TestJinglesAudio::outputMovesToAnotherSink()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    auto master = fadedIn();
    QVERIFY(master);
    QVERIFY(medianAmplitude(fitSine(record(*first, kRate / 2, kRate / 4), 2, 1000.0)) > 0.2);

    master->onOutputChanged(deviceKey(*second));
    QTRY_COMPARE_WITH_TIMEOUT(master->backend->outputNode->device().id(), second->name().toUtf8(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(master->backend->isRunning(), 20000);
    const double moved = medianAmplitude(fitSine(record(*second, kRate, kRate / 10), 2, 1000.0));
    QVERIFY2(std::abs(moved - 0.25) < 0.03, qPrintable(QString::number(moved)));
    const QVector<float> left = record(*first, kRate / 2);
    QVERIFY(!left.isEmpty());
    QVERIFY(rms(left, 2, 0, 0, int(left.size() / 2)) < 1e-4);

    // A name that matches nothing plays on the system's default output, standing in.
    master->onOutputChanged(QStringLiteral("qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"));
    const QByteArray fallback = DeviceManager::instance()->defaultAudioOutput().id();
    QTRY_COMPARE_WITH_TIMEOUT(master->backend->outputNode->device().id(), fallback, 20000);
    QVERIFY(master->backend->outputNode->isStandIn());
    QTRY_VERIFY_WITH_TIMEOUT(master->backend->isRunning(), 20000);

    // While stopped, the node is moved but not started.
    master->backend->stop();
    master->onOutputChanged(deviceKey(*first));
    QTRY_COMPARE_WITH_TIMEOUT(master->backend->outputNode->device().id(), first->name().toUtf8(), 20000);
    QVERIFY(!master->backend->isRunning());
    QVERIFY(!master->backend->outputNode->isStarted());
}

void TestJinglesAudio::oddLengthAndMissingFiles()
{
    const QString odd = dir.filePath(QStringLiteral("odd.raw"));
    {
        QFile file(odd);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const char bytes[] = {0x00, 0x40, 0x00, char(0xC0), 0x7F};
        file.write(bytes, 5);
    }
    {
        LogCatcher log;
        JingleAudioBackend backend;
        backend.loadSample(QStringLiteral("odd"), odd);
        QVERIFY(log.contains(QStringLiteral("JingleAudioBackend: loaded odd (2 samples)")));
        backend.loadSample(QStringLiteral("gone"), dir.filePath(QStringLiteral("nothing.raw")));
        QVERIFY(log.contains(QStringLiteral("JingleAudioBackend: failed to load")));
        QCOMPARE(backend.play(QStringLiteral("gone"), false), -1);
        QCOMPARE(log.count(QStringLiteral("JingleAudioBackend: sample not found:")), 1);
        // Twenty voices, then none.
        for (int voice = 0; voice < 20; ++voice)
            QCOMPARE(backend.play(QStringLiteral("odd"), true), voice);
        QCOMPARE(backend.play(QStringLiteral("odd"), false), -1);
    }

    // The game's own jingles load from its resources.
    LogCatcher loads;
    Jinglemaster master;
    QCOMPARE(master.isEnabled(), false);
    QCOMPARE(loads.count(QStringLiteral("JingleAudioBackend: loaded anthem")), 1);
    QCOMPARE(loads.count(QStringLiteral("JingleAudioBackend: loaded select")), 1);
    QCOMPARE(loads.count(QStringLiteral("failed to load")), 0);
}

void TestJinglesAudio::bundledJingles()
{
    const auto load = [](const QString &path) {
        QFile file(path);
        QVector<float> samples;
        if (!file.open(QIODevice::ReadOnly))
            return samples;
        const QByteArray bytes = file.readAll();
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            samples << float(qFromLittleEndian<qint16>(bytes.constData() + i)) / 32768.0f;
        return samples;
    };
    const QVector<float> anthem = load(QStringLiteral(":/audio/anthem.raw"));
    const QVector<float> chime = load(QStringLiteral(":/audio/select.raw"));
    // A tune of a few seconds and a short chime, both clearly audible and unclipped.
    QVERIFY(anthem.size() > 2 * kRate && anthem.size() < 20 * kRate);
    QVERIFY(chime.size() > kRate / 10 && chime.size() < kRate);
    for (const QVector<float> *sound : {&anthem, &chime}) {
        float peak = 0.0f;
        for (float v : *sound)
            peak = std::max(peak, std::abs(v));
        QVERIFY2(peak > 0.3f && peak < 0.99f, qPrintable(QString::number(peak)));
    }
    // The tune loops without a seam: it ends where it starts, in silence, and no step between
    // neighbouring samples is larger at the join than inside the tune.
    float largestStep = 0.0f;
    for (qsizetype i = 1; i < anthem.size(); ++i)
        largestStep = std::max(largestStep, std::abs(anthem[i] - anthem[i - 1]));
    QVERIFY(std::abs(anthem.first()) < 0.001f && std::abs(anthem.last()) < 0.001f);
    QVERIFY(std::abs(anthem.first() - anthem.last()) <= largestStep);
    QVERIFY(std::abs(chime.last()) < 0.001f);
}

VANTOR_TEST_MAIN(TestJinglesAudio)
#include "tst_jingles_audio.moc"

#pragma once

// A loudspeaker and a microphone of the test's own on the test audio server (a null sink and a
// mono pipe source), a singer that feeds the microphone in real time, and a song made in code
// for whole rounds: an 8 s WAV, a background picture, no video, and after the gap a 3 s note of
// pitch 9 (A4, 440 Hz) then a 3 s note of pitch 0 (C4, 261.63 Hz).

#include "common/AudioServer.h"
#include "karaoke/app/round/RoundClock.h"
#include "WavFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QVector>

#include <cmath>
#include <functional>

namespace voicerig {

constexpr int kRate = 44100;

// Writes <dir>/song.txt with its audio and background; returns the song text's path, empty on failure.
inline QString writeRoundSong(const QString &dir, const QString &title, int gapMs = 0)
{
    QDir().mkpath(dir);
    QFile text(dir + QStringLiteral("/song.txt"));
    if (!text.open(QIODevice::WriteOnly))
        return {};
    // At 15 bpm a quarter beat lasts one second.
    text.write(QStringLiteral("#TITLE:%1\n#ARTIST:Tester\n#MP3:song.wav\n#BACKGROUND:bg.png\n#BPM:15\n#GAP:%2\n"
                              ": 0 3 9 la\n: 3 3 0 lo\nE\n")
                   .arg(title)
                   .arg(gapMs)
                   .toUtf8());
    text.close();
    QImage background(64, 36, QImage::Format_RGB32);
    background.fill(Qt::darkBlue);
    if (!background.save(dir + QStringLiteral("/bg.png"))
        || !wavfile::writeSine(dir + QStringLiteral("/song.wav"), 1000.0, 0.3, 8.0 + gapMs / 1000.0))
        return {};
    return dir + QStringLiteral("/song.txt");
}

// What is sung at a moment of the round clock (ms): the notes of the song above, sung right,
// `gapMs` after `startMs`.
inline std::function<double(qint64)> singTheSong(qint64 startMs, int gapMs = 0)
{
    return [startMs, gapMs](qint64 now) {
        const qint64 ms = now - startMs - gapMs;
        return ms >= 0 && ms < 3000 ? 440.0 : ms >= 3000 && ms < 6000 ? 261.63 : 0.0;
    };
}

// The null sink and the pipe source, both named after the process.
struct Devices {
    vantor::test::ScopedNullSink sink{QStringLiteral("round")};
    QString fifo;
    QString sourceName;
    int module = -1;

    ~Devices()
    {
        if (module >= 0)
            vantor::test::unloadModule(module);
    }

    bool load(const QString &fifoPath)
    {
        if (!sink.load() || sink.waitForDevice().isNull())
            return false;
        fifo = fifoPath;
        sourceName = QStringLiteral("vantor_round_%1").arg(QCoreApplication::applicationPid());
        module = vantor::test::loadModule(
            QStringLiteral("module-pipe-source"),
            QStringLiteral("source_name=%1 file=%2 format=float32le rate=44100 channels=1 "
                           "source_properties=device.description=Vantor_Round_%3")
                .arg(sourceName, fifo)
                .arg(QCoreApplication::applicationPid()));
        return module >= 0
               && QTest::qWaitFor([this] { return !vantor::test::inputDevice(sourceName).isNull(); }, 10000);
    }

    // The names as the settings store them (the devices' identifiers).
    QString outputSetting() const { return QString::fromLatin1(sink.name().toUtf8().toHex()); }
    QString inputSetting() const { return QString::fromLatin1(sourceName.toUtf8().toHex()); }
};

// Writes into the pipe, every 10 ms of the event loop, the samples due since start(): a sine of
// what `voice` says for that moment of the round clock, silence for 0 Hz. Kept running between
// rounds so that the microphone never stalls.
class PipeSinger : public QObject {
public:
    explicit PipeSinger(QString fifo) : m_fifo(std::move(fifo))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { feed(); });
    }

    std::function<double(qint64)> voice = [](qint64) { return 0.0; };

    void start()
    {
        m_startMs = roundNow();
        m_written = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    void silence()
    {
        voice = [](qint64) { return 0.0; };
    }

    void feed()
    {
        const qint64 due = (roundNow() - m_startMs) * kRate / 1000;
        m_block.clear();
        for (; m_written < due; ++m_written) {
            const double hz = voice(m_startMs + m_written * 1000 / kRate);
            m_phase = hz > 0.0 ? m_phase + 2.0 * M_PI * hz / kRate : 0.0;
            m_block.append(hz > 0.0 ? float(0.3 * std::sin(m_phase)) : 0.0f);
        }
        if (!m_block.isEmpty())
            vantor::test::writeToPipe(m_fifo, m_block, 2000);
    }

private:
    QString m_fifo;
    QTimer m_timer;
    qint64 m_startMs = 0;
    qint64 m_written = 0;
    double m_phase = 0.0;
    QVector<float> m_block;
};

} // namespace voicerig

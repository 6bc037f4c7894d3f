#pragma once

#include "media/DeviceManager.h"
#include "common/AudioServer.h"

#include <QList>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cmath>

namespace editortest {

inline bool haveProgram(const QString &name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// Runs a program to completion; false when it is missing, fails or runs too long.
inline bool run(const QString &program, const QStringList &args, QString *output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Frequency of a tone from its rising zero crossings, skipping the edges of the signal.
inline double toneFrequency(const QList<float> &samples, int sampleRate)
{
    const qsizetype skip = samples.size() / 10;
    const qsizetype end = samples.size() - skip;
    qsizetype first = -1;
    qsizetype last = -1;
    int crossings = 0;
    for (qsizetype i = skip + 1; i < end; ++i) {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }
    if (crossings < 1)
        return 0.0;
    return double(crossings) * sampleRate / double(last - first);
}

// RMS level of the middle of a signal (a sine of amplitude a gives a / sqrt(2)).
inline double rms(const QList<float> &samples)
{
    const qsizetype skip = samples.size() / 10;
    double sum = 0.0;
    qsizetype n = 0;
    for (qsizetype i = skip; i < samples.size() - skip; ++i, ++n)
        sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / n) : 0.0;
}

// Feeds interleaved stereo floats into the default input the engine takes: the pipe source in
// real time, in 100 ms pieces, or the sink when Qt reports the sink's monitor as the default.
// Returns what went wrong, empty on success.
inline QString feedDefaultInput(const QVector<float> &stereo, int rate)
{
    // The input the editor records from: the server's default source.
    const QString input = media::devices::DeviceManager::instance()->defaultAudioInput().description();
    if (input == QLatin1String("Vantor_Test_Pipe")) {
        const qsizetype piece = qsizetype(rate / 10) * 2;
        for (qsizetype at = 0; at < stereo.size(); at += piece) {
            if (!vantor::test::writeToPipe(vantor::test::pipePath(), stereo.mid(at, piece)))
                return QStringLiteral("the pipe source took no samples");
            QTest::qWait(100);
        }
        return QString();
    }
    if (input == QLatin1String("Vantor_Test_Monitor")) {
        QProcess player;
        player.start("pacat", {"--playback", "-d", vantor::test::sinkName(), "--format=float32le",
                               QStringLiteral("--rate=%1").arg(rate), "--channels=2", "--raw"});
        if (!player.waitForStarted())
            return QStringLiteral("pacat did not start");
        player.write(reinterpret_cast<const char *>(stereo.constData()), stereo.size() * qsizetype(sizeof(float)));
        player.closeWriteChannel();
        const int ms = int(qint64(stereo.size() / 2) * 1000 / rate) + 20000;
        if (!QTest::qWaitFor([&] { return player.state() == QProcess::NotRunning; }, ms))
            return QStringLiteral("pacat did not finish");
        return QString();
    }
    return QStringLiteral("unexpected default input ") + input;
}

// Starts are asked for and answered later: waits (generously) until the engine's pending starts
// are answered, then tells whether it plays or records. Works on an engine or a pointer to one.
template <typename Engine> Engine &engineOf(Engine &engine) { return engine; }
template <typename Engine> Engine &engineOf(Engine *engine) { return *engine; }
template <typename E> bool startsAnswered(E &&engine)
{
    return QTest::qWaitFor([&] { return !engineOf(engine).isStartPending(); }, 30000);
}
template <typename E> bool playing(E &&engine)
{
    startsAnswered(engine);
    return engineOf(engine).isPlaying();
}
template <typename E> bool recording(E &&engine)
{
    startsAnswered(engine);
    return engineOf(engine).isRecording();
}

} // namespace editortest

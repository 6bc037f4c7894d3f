#pragma once

#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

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

} // namespace editortest

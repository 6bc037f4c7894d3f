#pragma once

// Sound files made in code for the game's audio tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

namespace wavfile {

// A 16-bit mono WAV file at 44,100 Hz of the wave (-1..1 at a time in seconds).
template <typename Wave>
bool writeWave(const QString &path, double seconds, const Wave &wave)
{
    const int rate = 44100;
    const int frames = int(seconds * rate);
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(32767.0 * wave(double(i) / rate))), data.data() + 2 * i);
    QByteArray header;
    const auto u32 = [&header](quint32 v) { char b[4]; qToLittleEndian(v, b); header.append(b, 4); };
    const auto u16 = [&header](quint16 v) { char b[2]; qToLittleEndian(v, b); header.append(b, 2); };
    header.append("RIFF");
    u32(quint32(36 + data.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    header.append("data");
    u32(quint32(data.size()));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + data) == header.size() + data.size();
}

// A sine of the frequency.
inline bool writeSine(const QString &path, double frequency, double amplitude, double seconds)
{
    return writeWave(path, seconds, [=](double t) { return amplitude * std::sin(2.0 * M_PI * frequency * t); });
}

// A sine whose frequency rises from `from` by `slope` Hz a second: its frequency tells where in
// the file a moment of it lies.
inline bool writeChirp(const QString &path, double from, double slope, double amplitude, double seconds)
{
    return writeWave(path, seconds, [=](double t) {
        return amplitude * std::sin(2.0 * M_PI * (from * t + slope * t * t / 2.0));
    });
}

} // namespace wavfile

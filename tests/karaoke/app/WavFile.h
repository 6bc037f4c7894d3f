#pragma once

// Sound files made in code for the game's audio tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>

namespace wavfile {

// A 16-bit mono WAV file of a sine at 44,100 Hz.
inline bool writeSine(const QString &path, double frequency, double amplitude, double seconds)
{
    const int rate = 44100;
    const int frames = int(seconds * rate);
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(std::lround(amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * i / rate))),
                                data.data() + 2 * i);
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

} // namespace wavfile

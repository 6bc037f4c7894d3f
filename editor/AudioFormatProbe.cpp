#include "editor/AudioFormatProbe.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace {

using Probe = AudioFormatProbe;

const uchar *bytes(const QByteArray &data) { return reinterpret_cast<const uchar *>(data.constData()); }

Probe make(int rate, int channels)
{
    Probe p;
    p.sampleRate = rate;
    p.channelCount = channels;
    return p.isValid() ? p : Probe{};
}

// Size of a leading ID3v2 tag, 0 without one.
qint64 id3Size(const QByteArray &head)
{
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    const uchar *b = bytes(head);
    return 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
}

Probe probeWav(QFile &file, const QByteArray &head)
{
    if ((!head.startsWith("RIFF") && !head.startsWith("RF64")) || head.mid(8, 4) != "WAVE")
        return {};
    qint64 pos = 12;
    for (int chunks = 0; chunks < 64 && file.seek(pos); ++chunks) {
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return {};
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            if (header.size() < 16)
                return {};
            return make(int(qFromLittleEndian<quint32>(header.constData() + 12)),
                        qFromLittleEndian<quint16>(header.constData() + 10));
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    return {};
}

Probe probeFlac(QFile &file, qint64 start)
{
    if (!file.seek(start))
        return {};
    const QByteArray block = file.read(42);
    if (block.size() < 42 || !block.startsWith("fLaC") || (block[4] & 0x7f) != 0)
        return {};
    const uchar *info = bytes(block) + 8;
    return make((info[10] << 12) | (info[11] << 4) | (info[12] >> 4), ((info[12] >> 1) & 7) + 1);
}

// MPEG audio or ADTS AAC frame headers, found within the first few kilobytes after any tag.
Probe probeFrames(QFile &file, qint64 start)
{
    if (!file.seek(start))
        return {};
    const QByteArray data = file.read(4096);
    const uchar *b = bytes(data);
    static const int mpegRates[3] = {44100, 48000, 32000};
    static const int adtsRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    for (qsizetype i = 0; i + 4 <= data.size(); ++i) {
        if (b[i] != 0xff || (b[i + 1] & 0xe0) != 0xe0)
            continue;
        const int layer = (b[i + 1] >> 1) & 3;
        if (layer == 0 && (b[i + 1] & 0xf0) == 0xf0) {
            const int rateIndex = (b[i + 2] >> 2) & 0xf;
            const int channels = ((b[i + 2] & 1) << 2) | (b[i + 3] >> 6);
            if (rateIndex < 13 && channels > 0)
                return make(adtsRates[rateIndex], channels == 7 ? 8 : channels);
            continue;
        }
        const int version = (b[i + 1] >> 3) & 3;
        const int bitrate = b[i + 2] >> 4;
        const int rateIndex = (b[i + 2] >> 2) & 3;
        if (layer == 0 || version == 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3)
            continue;
        const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
        return make(mpegRates[rateIndex] / divisor, (b[i + 3] >> 6) == 3 ? 1 : 2);
    }
    return {};
}

Probe probeOgg(const QByteArray &head)
{
    if (!head.startsWith("OggS") || head.size() < 28)
        return {};
    const int segments = bytes(head)[26];
    const QByteArray packet = head.mid(27 + segments);
    const uchar *p = bytes(packet);
    if (packet.startsWith("\x01vorbis") && packet.size() >= 16)
        return make(int(qFromLittleEndian<quint32>(p + 12)), p[11]);
    if (packet.startsWith("OpusHead") && packet.size() >= 10)
        return make(48000, p[9]); // Opus always decodes at 48 kHz
    if (packet.startsWith("\x7f" "FLAC") && packet.size() >= 13 + 42) {
        const uchar *info = p + 13 + 8;
        return make((info[10] << 12) | (info[11] << 4) | (info[12] >> 4), ((info[12] >> 1) & 7) + 1);
    }
    return {};
}

// Walks MP4 boxes down to the first audio sample entry.
Probe probeMp4Boxes(QFile &file, qint64 begin, qint64 end, int depth)
{
    static const QByteArray containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    qint64 pos = begin;
    while (depth < 8 && pos + 8 <= end && file.seek(pos)) {
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return {};
        qint64 size = qFromBigEndian<quint32>(header.constData());
        qint64 body = pos + 8;
        if (size == 1 && header.size() >= 16) {
            size = qint64(qFromBigEndian<quint64>(header.constData() + 8));
            body = pos + 16;
        } else if (size == 0) {
            size = end - pos;
        }
        if (size < 8 || pos + size > end)
            return {};
        const QByteArray type = header.mid(4, 4);
        if (type == "stsd") {
            if (!file.seek(body + 8))
                return {};
            const QByteArray entry = file.read(36);
            if (entry.size() < 36)
                return {};
            const QByteArray format = entry.mid(4, 4);
            if (format != "mp4a" && format != "alac" && format != "Opus" && format != "fLaC"
                && format != ".mp3")
                return {};
            return make(qFromBigEndian<quint16>(entry.constData() + 32),
                        qFromBigEndian<quint16>(entry.constData() + 24));
        }
        for (const QByteArray &container : containers) {
            if (type == container) {
                const Probe found = probeMp4Boxes(file, body, pos + size, depth + 1);
                if (found.isValid())
                    return found;
                break;
            }
        }
        pos += size;
    }
    return {};
}

Probe probeAsf(QFile &file, const QByteArray &head)
{
    static const QByteArray headerGuid =
        QByteArray::fromHex("3026b2758e66cf11a6d900aa0062ce6c");
    static const QByteArray streamGuid = QByteArray::fromHex("9107dcb7b7a9cf118ee600c00c205365");
    static const QByteArray audioGuid = QByteArray::fromHex("409e69f84d5bcf11a8fd00805f5c442b");
    if (!head.startsWith(headerGuid) || !file.seek(0))
        return {};
    const QByteArray header = file.read(qMin<qint64>(file.size(), 1 << 20));
    if (header.size() < 30)
        return {};
    const qint64 headerSize = qMin<qint64>(qint64(qFromLittleEndian<quint64>(header.constData() + 16)), header.size());
    qint64 pos = 30;
    while (pos + 24 <= headerSize) {
        const qint64 size = qint64(qFromLittleEndian<quint64>(header.constData() + pos + 16));
        if (size < 24 || pos + size > headerSize)
            return {};
        if (header.mid(pos, 16) == streamGuid && size >= 78 + 8 && header.mid(pos + 24, 16) == audioGuid) {
            const char *wave = header.constData() + pos + 78;
            return make(int(qFromLittleEndian<quint32>(wave + 4)), qFromLittleEndian<quint16>(wave + 2));
        }
        pos += size;
    }
    return {};
}

} // namespace

AudioFormatProbe AudioFormatProbe::probe(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(512);
    if (head.size() < 12)
        return {};
    if (Probe p = probeWav(file, head); p.isValid())
        return p;
    if (Probe p = probeOgg(head); p.isValid())
        return p;
    if (Probe p = probeAsf(file, head); p.isValid())
        return p;
    if (head.mid(4, 4) == "ftyp")
        return probeMp4Boxes(file, 0, file.size(), 0);
    const qint64 start = id3Size(head);
    if (Probe p = probeFlac(file, start); p.isValid())
        return p;
    return probeFrames(file, start);
}

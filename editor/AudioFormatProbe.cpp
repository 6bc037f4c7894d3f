/*
 * Reads an audio file's sample rate, channel count and the sample format to request from its
 * container or stream headers, without decoding any audio. `probe` reads the first 512 bytes once
 * and offers them to the signature checks in a fixed order: WAV, AIFF, Ogg, ASF, then MP4 when
 * "ftyp" sits at offset 4. After those, any ID3v2 tag is skipped and FLAC, then MPEG or ADTS frame
 * scanning, are tried. Every parser returns a default-constructed probe when its signature is
 * absent or its header is short or malformed. `make` turns any out-of-range result into that same
 * empty probe, so callers see either a valid probe or an empty one. Chunk walks stop after 64
 * chunks and MP4 recursion stops at depth 8.
 */
#include "editor/AudioFormatProbe.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

namespace {

using Probe = AudioFormatProbe;

// An unsigned view, so shifts and masks on header bytes never sign-extend.
const uchar *bytes(const QByteArray &data) { return reinterpret_cast<const uchar *>(data.constData()); }

// Parsers pass raw header values here; anything outside the ranges of isValid becomes an empty
// probe rather than a wrong request.
Probe make(int rate, int channels, QAudioFormat::SampleFormat format = QAudioFormat::Float)
{
    Probe p;
    p.sampleRate = rate;
    p.channelCount = channels;
    p.sampleFormat = format;
    return p.isValid() ? p : Probe{};
}

// The decoder's output format for integer samples of this width: 16-bit samples pass through
// unconverted, wider ones are widened exactly. 8-bit ones come as float (asked for as unsigned
// 8-bit they come back dithered).
QAudioFormat::SampleFormat integerFormat(int bits)
{
    if (bits <= 8)
        return QAudioFormat::Float;
    return bits <= 16 ? QAudioFormat::Int16 : QAudioFormat::Int32;
}

// Size of a leading ID3v2 tag, 0 without one.
qint64 id3Size(const QByteArray &head)
{
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    const uchar *b = bytes(head);
    // The size is syncsafe: each of the four bytes gives seven bits, and the 10-byte tag header is
    // added. For example, bytes 00 00 02 01 give 2 << 7 | 1 = 257, so the audio starts at 267.
    return 10 + ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
}

Probe probeWav(QFile &file, const QByteArray &head)
{
    if ((!head.startsWith("RIFF") && !head.startsWith("RF64")) || head.mid(8, 4) != "WAVE")
        return {};
    qint64 pos = 12;
    // Walks chunks from offset 12; each chunk has a 4-byte id and a little-endian size. Forty
    // extra bytes are read so the fmt body arrives in the same read.
    for (int chunks = 0; chunks < 64 && file.seek(pos); ++chunks) {
        const QByteArray header = file.read(8 + 40);
        if (header.size() < 8)
            return {};
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            // 8 header bytes plus the 16 fmt fields that are read below.
            if (header.size() < 24)
                return {};
            const char *fmt = header.constData() + 8;
            quint16 tag = qFromLittleEndian<quint16>(fmt);
            // In the extensible form the real format tag is the first two bytes of the sub-format,
            // 24 bytes into the body, so 26 body bytes are needed.
            if (tag == 0xfffe && header.size() >= 8 + 26)
                tag = qFromLittleEndian<quint16>(fmt + 24); // the extensible form's sub-format
            const int bits = qFromLittleEndian<quint16>(fmt + 14);
            // The body holds channels at +2, rate at +4 and bits per sample at +14. Only tag 1
            // counts as integer PCM; every other tag is requested as float.
            return make(int(qFromLittleEndian<quint32>(fmt + 4)), qFromLittleEndian<quint16>(fmt + 2),
                        tag == 1 ? integerFormat(bits) : QAudioFormat::Float);
        }
        // Chunks are padded to an even length: a chunk of size 5 at pos puts the next one at pos +
        // 14.
        pos += 8 + qint64(size) + (size & 1);
    }
    return {};
}

// Indexed by the 4-bit sampling frequency index; indexes 13 and 14 map to no rate, and 15 means an
// explicit 24-bit rate follows.
const int aacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Reads the bits of an AAC AudioSpecificConfig, most significant first; 0 past the end.
class BitReader {
public:
    BitReader(const uchar *data, qsizetype size) : data(data), size(size) {}
    // Bits are taken most significant first. For example, over the bytes 0x12 0x10, read(5) yields
    // 00010, which is 2. pos advances even past the end, so overrun can report it.
    quint32 read(int bits)
    {
        quint32 value = 0;
        for (int i = 0; i < bits; ++i, ++pos) {
            const qsizetype byte = pos / 8;
            const int bit = byte < size ? (data[byte] >> (7 - pos % 8)) & 1 : 0;
            value = value << 1 | quint32(bit);
        }
        return value;
    }
    // Reading exactly up to the last bit is not an overrun; only consuming more bits than the data
    // holds is.
    bool overrun() const { return pos > size * 8; }

private:
    const uchar *data;
    qsizetype size;
    qsizetype pos = 0;
};

int aacRate(BitReader &bits)
{
    const quint32 index = bits.read(4);
    if (index == 15)
        return int(bits.read(24));
    return index < 13 ? aacRates[index] : 0;
}

// The decoded format of an AudioSpecificConfig: an explicit SBR extension doubles the rate it
// decodes at, parametric stereo makes a mono core stereo.
Probe probeAudioSpecificConfig(const uchar *config, qsizetype size)
{
    BitReader bits(config, size);
    auto objectType = [&] {
        const quint32 type = bits.read(5);
        // Object type 31 escapes to 32 plus the next six bits.
        return type == 31 ? 32 + bits.read(6) : type;
    };
    const quint32 type = objectType();
    int rate = aacRate(bits);
    int channels = int(bits.read(4));
    // Types 5 and 29 carry an extension sampling rate, which replaces the core rate read above.
    if (type == 5 || type == 29) {
        rate = aacRate(bits);
        if (type == 29 && channels == 1)
            channels = 2;
    }
    // A channel configuration of 0 leaves the count to data this parser does not read, so it is
    // rejected.
    if (bits.overrun() || channels == 0)
        return {};
    // Configuration 7 means eight channels.
    return make(rate, channels == 7 ? 8 : channels);
}

// Length of an MPEG-4 descriptor: up to four bytes of seven bits each.
qsizetype descriptorLength(const uchar *&p, const uchar *end)
{
    qsizetype length = 0;
    // Stops at the first byte with a clear top bit, after four bytes, or at end. For example, 0x81
    // 0x10 gives 1 << 7 | 0x10 = 144. p is left just past the length bytes.
    for (int i = 0; i < 4 && p < end; ++i) {
        const uchar b = *p++;
        length = length << 7 | (b & 0x7f);
        if (!(b & 0x80))
            break;
    }
    return length;
}

// Finds the decoder-specific info (the AudioSpecificConfig) in an esds box's descriptors.
Probe probeEsds(const QByteArray &esds)
{
    // Tag 0x03 is the ES descriptor, which follows the box's 4-byte version and flags.
    const uchar *p = bytes(esds) + 4; // version and flags
    const uchar *end = bytes(esds) + esds.size();
    if (p >= end || *p++ != 0x03)
        return {};
    descriptorLength(p, end);
    if (end - p < 3)
        return {};
    // The descriptor begins with a 2-byte ES id, then the flags byte.
    const uchar flags = p[2];
    p += 3;
    // Optional fields in order: the stream it depends on, a URL, the clock reference stream.
    qsizetype skip = flags & 0x80 ? 2 : 0;
    if (flags & 0x40)
        skip += end - p > skip ? 1 + p[skip] : end - p;
    skip += flags & 0x20 ? 2 : 0;
    // At least one byte must remain after the optional fields for the next tag.
    if (end - p <= skip)
        return {};
    p += skip;
    // 0x04 is the decoder config descriptor. Its 13 fixed bytes are skipped to reach tag 0x05, the
    // decoder-specific info.
    if (*p++ != 0x04)
        return {};
    descriptorLength(p, end);
    if (end - p <= 13)
        return {};
    p += 13;
    if (*p++ != 0x05)
        return {};
    const qsizetype length = descriptorLength(p, end);
    // The object type, rate index and channel configuration need at least two bytes.
    if (length < 2 || length > end - p)
        return {};
    return probeAudioSpecificConfig(p, length);
}

// 80-bit IEEE 754 extended value (the AIFF sample rate) as a whole number; 0 when out of range.
int extendedToInt(const uchar *b)
{
    // The exponent has a bias of 16383, and the mantissa keeps its integer bit on top. For 44100
    // the exponent is 15 and the mantissa is 0xAC44 << 48, so shifting by 63 - 15 yields 0xAC44 =
    // 44100. Negative values and values needing more than 31 bits give 0.
    const int exponent = ((b[0] & 0x7f) << 8 | b[1]) - 16383;
    const quint64 mantissa = qFromBigEndian<quint64>(b + 2);
    if ((b[0] & 0x80) || exponent < 0 || exponent > 30)
        return 0;
    return int(mantissa >> (63 - exponent));
}

Probe probeAiff(QFile &file, const QByteArray &head)
{
    if (!head.startsWith("FORM") || (head.mid(8, 4) != "AIFF" && head.mid(8, 4) != "AIFC"))
        return {};
    qint64 pos = 12;
    for (int chunks = 0; chunks < 64 && file.seek(pos); ++chunks) {
        // 8 header bytes, 18 COMM fields and the 4-byte AIFF-C compression type.
        const QByteArray header = file.read(30);
        if (header.size() < 8)
            return {};
        const quint32 size = qFromBigEndian<quint32>(header.constData() + 4);
        if (header.startsWith("COMM")) {
            if (header.size() < 26)
                return {};
            const uchar *b = bytes(header);
            // AIFF-C names its encoding; plain integers are "NONE", "twos" or "sowt".
            const QByteArray encoding = head.mid(8, 4) == "AIFC" ? header.mid(26, 4) : QByteArray("NONE");
            const bool integer = encoding == "NONE" || encoding == "twos" || encoding == "sowt";
            // The COMM body holds channels at +0, bits at +6 and the extended rate at +8; the
            // header adds 8 to each offset.
            return make(extendedToInt(b + 16), qFromBigEndian<quint16>(b + 8),
                        integer ? integerFormat(qFromBigEndian<quint16>(b + 14)) : QAudioFormat::Float);
        }
        // Sizes are big-endian, and chunks are padded to an even length as in WAV.
        pos += 8 + qint64(size) + (size & 1);
    }
    return {};
}

// A FLAC STREAMINFO block: rate, channels and bits per sample.
Probe fromStreamInfo(const uchar *info)
{
    // Bytes 10 to 13 pack a 20-bit rate, 3 bits of channels minus one and 5 bits of depth minus
    // one. For example, 0A C4 42 F0 gives rate 0xAC44 = 44100, channels 1 + 1 = 2 and bits 15 + 1
    // = 16.
    const int bits = ((info[12] & 1) << 4 | info[13] >> 4) + 1;
    return make((info[10] << 12) | (info[11] << 4) | (info[12] >> 4), ((info[12] >> 1) & 7) + 1, integerFormat(bits));
}

Probe probeFlac(QFile &file, qint64 start)
{
    if (!file.seek(start))
        return {};
    const QByteArray block = file.read(42);
    // 42 bytes are the magic, a 4-byte block header and the 34-byte STREAMINFO. The first block's
    // type, its low seven bits, must be 0.
    if (block.size() < 42 || !block.startsWith("fLaC") || (block[4] & 0x7f) != 0)
        return {};
    const uchar *info = bytes(block) + 8;
    return fromStreamInfo(info);
}

// MPEG audio or ADTS AAC frame headers, found within the first few kilobytes after any tag.
Probe probeFrames(QFile &file, qint64 start)
{
    if (!file.seek(start))
        return {};
    const QByteArray data = file.read(4096);
    const uchar *b = bytes(data);
    static const int mpegRates[3] = {44100, 48000, 32000};
    // Every offset is tried for an 11-bit sync, and the first header that passes the checks
    // decides.
    for (qsizetype i = 0; i + 4 <= data.size(); ++i) {
        if (b[i] != 0xff || (b[i + 1] & 0xe0) != 0xe0)
            continue;
        const int layer = (b[i + 1] >> 1) & 3;
        // With a 12-bit sync and layer bits 0, the header is ADTS. Its channel configuration spans
        // bytes 2 and 3.
        if (layer == 0 && (b[i + 1] & 0xf0) == 0xf0) {
            const int rateIndex = (b[i + 2] >> 2) & 0xf;
            const int channels = ((b[i + 2] & 1) << 2) | (b[i + 3] >> 6);
            if (rateIndex < 13 && channels > 0)
                return make(aacRates[rateIndex], channels == 7 ? 8 : channels);
            continue;
        }
        const int version = (b[i + 1] >> 3) & 3;
        const int bitrate = b[i + 2] >> 4;
        const int rateIndex = (b[i + 2] >> 2) & 3;
        // Skips reserved versions and layers, free or invalid bitrate indexes and the reserved
        // rate index, so random 0xff bytes rarely match.
        if (layer == 0 || version == 1 || bitrate == 0 || bitrate == 15 || rateIndex == 3)
            continue;
        // Version 3 keeps the MPEG-1 rate, 2 halves it and 0 quarters it. For example, rate index
        // 1 with version 0 gives 48000 / 4 = 12000.
        const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
        // Channel mode 3 is a single channel; every other mode decodes to two.
        return make(mpegRates[rateIndex] / divisor, (b[i + 3] >> 6) == 3 ? 1 : 2);
    }
    return {};
}

Probe probeOgg(const QByteArray &head)
{
    if (!head.startsWith("OggS") || head.size() < 28)
        return {};
    // Byte 26 of a page is its segment count. The segment table follows, and the first packet
    // starts after it.
    const int segments = bytes(head)[26];
    const QByteArray packet = head.mid(27 + segments);
    const uchar *p = bytes(packet);
    // The Vorbis identification header holds channels at byte 11 and a little-endian rate at byte
    // 12.
    if (packet.startsWith("\x01vorbis") && packet.size() >= 16)
        return make(int(qFromLittleEndian<quint32>(p + 12)), p[11]);
    if (packet.startsWith("OpusHead") && packet.size() >= 10)
        return make(48000, p[9]); // Opus always decodes at 48 kHz
    if (packet.startsWith("\x7f" "FLAC") && packet.size() >= 13 + 42) {
        const uchar *info = p + 13 + 8;
        return fromStreamInfo(info);
    }
    return {};
}

// Walks MP4 boxes down to the first audio sample entry.
Probe probeMp4Boxes(QFile &file, qint64 begin, qint64 end, int depth)
{
    // Only these boxes are descended into; every other box is stepped over by its size.
    static const QByteArray containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    qint64 pos = begin;
    while (depth < 8 && pos + 8 <= end && file.seek(pos)) {
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            return {};
        // A size of 1 means a 64-bit size follows the type; 0 means the box runs to the end of its
        // parent.
        qint64 size = qFromBigEndian<quint32>(header.constData());
        qint64 body = pos + 8;
        if (size == 1 && header.size() >= 16) {
            size = qint64(qFromBigEndian<quint64>(header.constData() + 8));
            body = pos + 16;
        } else if (size == 0) {
            size = end - pos;
        }
        // A box smaller than its header, or one reaching past its parent, ends this level's walk
        // with no result.
        if (size < 8 || pos + size > end)
            return {};
        const QByteArray type = header.mid(4, 4);
        if (type == "stsd") {
            // Skips the version, flags and entry count of the stsd box; only the first sample
            // entry, up to 512 bytes, is read.
            if (!file.seek(body + 8))
                return {};
            const QByteArray entry = file.read(qMin<qint64>(pos + size - body - 8, 512));
            // 36 bytes cover the 8-byte entry header and the audio entry's fields: channels at 24,
            // depth at 26 and a 16.16 rate at 32.
            if (entry.size() < 36)
                return {};
            const QByteArray format = entry.mid(4, 4);
            const uchar *e = bytes(entry);
            // Lossless entries carry the stream's true values in a box of their own; the entry's
            // 16.16 rate field cannot hold rates above 65535 Hz.
            if (format == "alac" && entry.size() >= 36 + 36 && entry.mid(40, 4) == "alac")
                return make(int(qFromBigEndian<quint32>(e + 48 + 20)), e[48 + 9], integerFormat(e[48 + 5]));
            if (format == "fLaC" && entry.size() >= 36 + 12 + 4 + 34 && entry.mid(40, 4) == "dfLa") {
                // Past the dfLa box header, its version and flags, and a 4-byte metadata block
                // header.
                const uchar *info = e + 36 + 12 + 4;
                return fromStreamInfo(info);
            }
            // AAC's sample entry holds template values (two channels, a 16-bit rate): the stream's
            // own configuration lies in its esds box, directly in the entry or further down.
            if (format == "mp4a") {
                const qsizetype at = entry.indexOf("esds", 36);
                if (at >= 4) {
                    const qint64 boxSize = qFromBigEndian<quint32>(e + at - 4);
                    // The box size sits just before its type. The body handed on excludes the
                    // 8-byte header, and mid stops at the end of what was read.
                    return probeEsds(entry.mid(at + 4, qMax<qint64>(0, boxSize - 8)));
                }
            }
            if (format == "Opus" || format == ".mp3")
                return make(qFromBigEndian<quint16>(e + 32), qFromBigEndian<quint16>(e + 24));
            return {};
        }
        for (const QByteArray &container : containers) {
            if (type == container) {
                const Probe found = probeMp4Boxes(file, body, pos + size, depth + 1);
                if (found.isValid())
                    return found;
                // A container without a result moves the walk on to its next sibling.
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
    // The header object's size is clamped to the bytes read. Its child objects start at 30, after
    // the GUID, size, count and two reserved bytes.
    const qint64 headerSize = qMin<qint64>(qint64(qFromLittleEndian<quint64>(header.constData() + 16)), header.size());
    qint64 pos = 30;
    while (pos + 24 <= headerSize) {
        const qint64 size = qint64(qFromLittleEndian<quint64>(header.constData() + pos + 16));
        if (size < 24 || pos + size > headerSize)
            return {};
        // In a stream properties object of the audio type, the type-specific data starts 78 bytes
        // in and holds channels at +2 and a 32-bit rate at +4; size 86 covers both.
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
    // Every signature checked above needs at least 12 bytes.
    if (head.size() < 12)
        return {};
    if (Probe p = probeWav(file, head); p.isValid())
        return p;
    if (Probe p = probeAiff(file, head); p.isValid())
        return p;
    if (Probe p = probeOgg(head); p.isValid())
        return p;
    if (Probe p = probeAsf(file, head); p.isValid())
        return p;
    // An MP4 file gives the walk's result, even an empty one, without falling through to the frame
    // scanners.
    if (head.mid(4, 4) == "ftyp")
        return probeMp4Boxes(file, 0, file.size(), 0);
    // FLAC and bare MPEG or ADTS streams may begin after an ID3v2 tag.
    const qint64 start = id3Size(head);
    if (Probe p = probeFlac(file, start); p.isValid())
        return p;
    return probeFrames(file, start);
}

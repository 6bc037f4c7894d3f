#include "editor/ProjectFile.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace {

// Smallest encodings, used to bound counts by the bytes that remain.
constexpr qint64 minTrackBytes = 4 + 4 + 4 + 1 + 1 + 4;
constexpr qint64 minChannelBytes = 8;
// Deflate cannot expand data by more than about 1032:1.
constexpr qint64 maxDeflateRatio = 1032;

qint64 remaining(const QDataStream &in)
{
    QIODevice *device = in.device();
    return device ? device->bytesAvailable() : 0;
}

bool writeSamples(QDataStream &out, const QList<float> &samples)
{
    const qint64 bytes = samples.size() * qint64(sizeof(float));
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        return out.writeRawData(reinterpret_cast<const char *>(samples.constData()), int(bytes)) == bytes;
    } else {
        QByteArray le(bytes, Qt::Uninitialized);
        qToLittleEndian<float>(samples.constData(), samples.size(), le.data());
        return out.writeRawData(le.constData(), int(bytes)) == bytes;
    }
}

bool readSamples(QDataStream &in, QList<float> &samples, qint64 count)
{
    samples.resize(count);
    const qint64 bytes = count * qint64(sizeof(float));
    if (bytes == 0)
        return true;
    char *raw = reinterpret_cast<char *>(samples.data());
    if (in.readRawData(raw, int(bytes)) != bytes)
        return false;
    if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        qFromLittleEndian<float>(raw, count, samples.data());
    return true;
}

bool corrupt(const QString &source, const char *why)
{
    qWarning().noquote() << QStringLiteral("Damaged project file %1 (%2), skipping...")
                                .arg(source, QLatin1String(why));
    return false;
}

// Inflates a body written by qCompress: a 4-byte big-endian size, then a zlib stream that must
// produce exactly that many bytes.
bool inflateBody(const QByteArray &body, QByteArray &payload)
{
    if (body.size() < 4)
        return false;
    const quint32 claimed = qFromBigEndian<quint32>(body.constData());
    const qint64 packed = body.size() - 4;
    if (claimed > maxDeflateRatio * packed + 64 || qint64(claimed) > ProjectFile::maxPayloadBytes)
        return false;
    payload = QByteArray(qsizetype(claimed), Qt::Uninitialized);
    char dummy = 0;

    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit(&zs) != Z_OK)
        return false;
    // Both sizes fit zlib's 32-bit counters: the body's length is a 32-bit number.
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData() + 4));
    zs.avail_in = uInt(packed);
    zs.next_out = reinterpret_cast<Bytef *>(claimed ? payload.data() : &dummy);
    zs.avail_out = claimed ? uInt(claimed) : 1;
    const int rc = inflate(&zs, Z_FINISH);
    const bool ok = rc == Z_STREAM_END && zs.total_out == uLong(claimed);
    inflateEnd(&zs);
    if (!ok)
        payload.clear();
    return ok;
}

} // namespace

bool writeProjectPayload(QDataStream &out, const PeldProjectPtr &project)
{
    if (!project)
        return true;
    for (const AudioTrackPtr &track : project->tracks) {
        if (!track)
            continue;
        for (const QList<float> &samples : track->channels) {
            if (samples.size() > ProjectFile::maxChannelSamples) {
                qWarning().noquote()
                    << QStringLiteral("Track \"%1\" has a channel of %2 samples, more than a project file "
                                      "holds, skipping...")
                           .arg(track->name)
                           .arg(samples.size());
                return false;
            }
        }
    }

    const TimelineState &t = project->timeline;
    out << qint32(t.sampleRate) << t.cursor.name << qint64(t.cursor.position) << t.play.name
        << qint64(t.play.position) << qint64(t.selectionStart) << qint64(t.selectionEnd)
        << qint64(t.loopStart) << qint64(t.loopEnd) << qint32(project->trackCounter);

    qint32 count = 0;
    for (const AudioTrackPtr &track : project->tracks)
        count += track ? 1 : 0;
    out << count;
    for (const AudioTrackPtr &track : project->tracks) {
        if (!track)
            continue;
        out << track->name << qint32(track->channelCount) << qint32(track->sampleRate)
            << quint8(track->muted ? 1 : 0) << quint8(track->solo ? 1 : 0)
            << qint32(track->channels.size());
        for (const QList<float> &samples : track->channels) {
            out << qint64(samples.size());
            if (!writeSamples(out, samples))
                return false;
        }
    }
    return out.status() == QDataStream::Ok;
}

bool readProjectPayload(QDataStream &in, const PeldProjectPtr &project)
{
    if (!project)
        return true;
    TimelineState t = project->timeline;
    qint32 rate = 0;
    qint32 counter = 0;
    qint32 count = 0;
    in >> rate >> t.cursor.name >> t.cursor.position >> t.play.name >> t.play.position
        >> t.selectionStart >> t.selectionEnd >> t.loopStart >> t.loopEnd >> counter >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    if (rate <= 0 || count < 0 || counter < 0 || count > remaining(in) / minTrackBytes)
        return false;
    t.sampleRate = rate;

    QList<AudioTrackPtr> tracks;
    tracks.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        auto track = std::make_shared<AudioTrack>();
        track->name = QStringLiteral("Track 1");
        track->channelCount = 2;
        quint8 muted = 0;
        quint8 solo = 0;
        qint32 lists = 0;
        in >> track->name >> track->channelCount >> track->sampleRate >> muted >> solo >> lists;
        if (in.status() != QDataStream::Ok)
            return false;
        if (track->sampleRate <= 0 || lists < 0 || lists != track->channelCount
            || lists > remaining(in) / minChannelBytes)
            return false;
        track->muted = muted != 0;
        track->solo = solo != 0;
        track->channels.resize(lists);
        for (qint32 c = 0; c < lists; ++c) {
            qint64 samples = -1;
            in >> samples;
            if (in.status() != QDataStream::Ok || samples < 0 || samples > ProjectFile::maxChannelSamples
                || samples > remaining(in) / qint64(sizeof(float)))
                return false;
            if (c > 0 && samples != track->channels.first().size())
                return false;
            if (!readSamples(in, track->channels[c], samples))
                return false;
        }
        tracks.append(track);
    }
    if (in.status() != QDataStream::Ok)
        return false;

    // Commit only what was read completely; playback and view state stay as they were.
    TimelineState &target = project->timeline;
    target.sampleRate = t.sampleRate;
    target.cursor = t.cursor;
    target.play = t.play;
    target.selectionStart = t.selectionStart;
    target.selectionEnd = t.selectionEnd;
    target.loopStart = t.loopStart;
    target.loopEnd = t.loopEnd;
    project->trackCounter = counter;
    project->tracks = tracks;
    return true;
}

bool ProjectFile::write(QIODevice &device, const PeldProjectPtr &project)
{
    if (!project)
        return false;
    QByteArray payload;
    qint64 estimate = 4096;
    for (const AudioTrackPtr &track : project->tracks)
        if (track)
            for (const QList<float> &samples : track->channels)
                estimate += 8 + samples.size() * qint64(sizeof(float));
    if (estimate <= maxPayloadBytes + 4096)
        payload.reserve(qsizetype(estimate));
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        if (!writeProjectPayload(out, project))
            return false;
    }
    if (payload.size() > maxPayloadBytes) {
        qWarning() << "Project of" << payload.size() << "bytes is too large for a project file, skipping...";
        return false;
    }
    const QByteArray body = qCompress(payload);
    payload.clear();
    if (body.isEmpty()) {
        qWarning() << "Could not compress the project, skipping...";
        return false;
    }
    if (device.write(MAGIC.constData(), 4) != 4)
        return false;
    QDataStream out(&device);
    out << qint32(version) << quint8(1) << body;
    return out.status() == QDataStream::Ok;
}

PeldProjectPtr ProjectFile::read(QIODevice &device, const QString &source)
{
    char magic[5] = {0, 0, 0, 0, 0};
    device.read(magic, 4);
    if (std::strcmp(magic, MAGIC.constData()) != 0) {
        qWarning() << "Wrong MAGIC found in file while loading, skipping..." << source;
        return nullptr;
    }
    QDataStream in(&device);
    qint32 fileVersion = 0;
    in >> fileVersion;
    if (in.status() != QDataStream::Ok || fileVersion != version) {
        qWarning() << "Wrong VERSION found in file while loading, skipping..." << source;
        return nullptr;
    }
    quint8 compressed = 0;
    in >> compressed;
    if (in.status() != QDataStream::Ok) {
        corrupt(source, "no compression flag");
        return nullptr;
    }

    PeldProjectPtr project = createProject(44100);
    if (compressed) {
        quint32 size = 0;
        in >> size;
        if (in.status() != QDataStream::Ok || size == 0xFFFFFFFFu || qint64(size) > remaining(in)) {
            corrupt(source, "truncated body");
            return nullptr;
        }
        QByteArray body(qsizetype(size), Qt::Uninitialized);
        if (in.readRawData(body.data(), int(size)) != qint64(size)) {
            corrupt(source, "truncated body");
            return nullptr;
        }
        QByteArray payload;
        if (!inflateBody(body, payload)) {
            corrupt(source, "bad compressed body");
            return nullptr;
        }
        body.clear();
        QDataStream payloadIn(&payload, QIODevice::ReadOnly);
        if (!readProjectPayload(payloadIn, project)) {
            corrupt(source, "bad payload");
            return nullptr;
        }
    } else if (!readProjectPayload(in, project)) {
        corrupt(source, "bad payload");
        return nullptr;
    }
    project->unTaint(QStringLiteral("loadPeldProject"));
    return project;
}

bool ProjectFile::save(const QString &path, const PeldProjectPtr &project)
{
    qDebug() << "Saving" << path;
    if (!project) {
        qWarning() << "No project to save, skipping...";
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Could not open file for saving, skipping..." << path << file.errorString();
        return false;
    }
    if (!write(file, project)) {
        file.cancelWriting();
        qWarning() << "Could not write project file, skipping..." << path << file.errorString();
        return false;
    }
    if (!file.commit()) {
        qWarning() << "Could not write project file, skipping..." << path << file.errorString();
        return false;
    }
    project->unTaint(QStringLiteral("savePeldProject"));
    return true;
}

PeldProjectPtr ProjectFile::load(const QString &path)
{
    qDebug() << "Loading" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open file for loading, skipping..." << path << file.errorString();
        return nullptr;
    }
    return read(file, QFileInfo(path).fileName());
}

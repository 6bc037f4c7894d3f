#include "editor/ProjectFile.h"

#include "appkit/CheckedSaveFile.h"
#include "appkit/InflateDevice.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace {

// Smallest encodings, used to bound counts by the bytes that remain.
constexpr qint64 minTrackBytes = 4 + 4 + 4 + 1 + 1 + 4;
constexpr qint64 minChannelBytes = 8;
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

// Reads a channel's samples. A file's size bounds what it holds, so its samples are read in one
// go; an inflating stream only announces its size, so there the list grows with what arrives.
bool readSamples(QDataStream &in, QList<float> &samples, qint64 count)
{
    constexpr qint64 firstStep = 1 << 20;
    QIODevice *device = in.device();
    const bool trusted = device && !device->isSequential();
    qint64 done = 0;
    while (done < count) {
        const qint64 n = trusted ? count : qMin(count - done, qMax(firstStep, done));
        samples.resize(done + n);
        char *raw = reinterpret_cast<char *>(samples.data() + done);
        if (in.readRawData(raw, int(n * qint64(sizeof(float)))) != n * qint64(sizeof(float)))
            return false;
        if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            qFromLittleEndian<float>(raw, n, samples.data() + done);
        done += n;
    }
    return true;
}

bool corrupt(const QString &source, const char *why)
{
    qWarning().noquote() << QStringLiteral("Damaged project file %1 (%2), skipping...")
                                .arg(source, QLatin1String(why));
    return false;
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
    // Each field is checked as soon as it is read, so a damaged stream is not read any further.
    in >> rate;
    if (in.status() != QDataStream::Ok || rate <= 0)
        return false;
    in >> t.cursor.name >> t.cursor.position >> t.play.name >> t.play.position >> t.selectionStart
        >> t.selectionEnd >> t.loopStart >> t.loopEnd >> counter >> count;
    if (in.status() != QDataStream::Ok)
        return false;
    if (count < 0 || counter < 0 || count > remaining(in) / minTrackBytes)
        return false;
    t.sampleRate = rate;

    // Lists grow with what is read, never ahead of it by a count the file merely states.
    QList<AudioTrackPtr> tracks;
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
        for (qint32 c = 0; c < lists; ++c) {
            qint64 samples = -1;
            in >> samples;
            if (in.status() != QDataStream::Ok || samples < 0 || samples > ProjectFile::maxChannelSamples
                || samples > remaining(in) / qint64(sizeof(float)))
                return false;
            if (c > 0 && samples != track->channels.first().size())
                return false;
            QList<float> channel;
            if (!readSamples(in, channel, samples))
                return false;
            track->channels.append(std::move(channel));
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
    // The payload follows uncompressed, streamed from the sample lists: float audio barely
    // compresses, and deflating it would cost more time than writing it.
    if (device.write(MAGIC.constData(), 4) != 4)
        return false;
    QDataStream out(&device);
    out << qint32(version) << quint8(0);
    return out.status() == QDataStream::Ok && writeProjectPayload(out, project);
}

PeldProjectPtr ProjectFile::read(QIODevice &device, const QString &source, QString *error)
{
    auto refused = [error](const QString &why) -> PeldProjectPtr {
        if (error)
            *error = why;
        return nullptr;
    };
    const qint64 start = device.pos();
    auto damaged = [&](qint64 at, const char *what) {
        corrupt(source, what);
        return refused(QStringLiteral("damaged at byte %1").arg(at - start));
    };
    char magic[5] = {0, 0, 0, 0, 0};
    device.read(magic, 4);
    if (std::strcmp(magic, MAGIC.constData()) != 0) {
        qWarning() << "Wrong MAGIC found in file while loading, skipping..." << source;
        return refused(QStringLiteral("not a project file"));
    }
    QDataStream in(&device);
    qint32 fileVersion = 0;
    in >> fileVersion;
    if (in.status() != QDataStream::Ok) {
        qWarning() << "Wrong VERSION found in file while loading, skipping..." << source;
        return refused(QStringLiteral("damaged at byte %1").arg(device.pos() - start));
    }
    if (fileVersion != version) {
        qWarning() << "Wrong VERSION found in file while loading, skipping..." << source;
        return refused(QStringLiteral("a project file of version %1, which this program cannot read").arg(fileVersion));
    }
    quint8 compressed = 0;
    in >> compressed;
    if (in.status() != QDataStream::Ok)
        return damaged(device.pos(), "no compression flag");

    // Read into a new project: nothing reaches the caller unless all of the file checked out.
    PeldProjectPtr project = createProject(44100);
    if (compressed) {
        // A byte array: its size, then a 4-byte big-endian payload size and a zlib stream,
        // inflated only as far as the payload is read.
        quint32 size = 0;
        quint32 claimed = 0;
        const qint64 sizeAt = device.pos();
        in >> size >> claimed;
        if (in.status() != QDataStream::Ok || size == 0xFFFFFFFFu || size < 4
            || qint64(size) - 4 > remaining(in))
            return damaged(in.status() != QDataStream::Ok ? device.pos() : sizeAt, "truncated body");
        const qint64 bodyStart = device.pos();
        InflateDevice payload(&device, qint64(size) - 4, claimed);
        payload.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QDataStream payloadIn(&payload);
        if (!readProjectPayload(payloadIn, project) || !payload.finish())
            return damaged(bodyStart + payload.consumed(), "bad payload");
    } else if (!readProjectPayload(in, project)) {
        return damaged(device.pos(), "bad payload");
    }
    project->unTaint(QStringLiteral("loadPeldProject"));
    return project;
}

bool ProjectFile::writeFile(const QString &path, const PeldProjectPtr &project, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!project) {
        qWarning() << "No project to save, skipping...";
        return failed(QStringLiteral("no project"));
    }
    CheckedSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Could not open file for saving, skipping..." << path << file.reason();
        return failed(file.reason());
    }
    const bool written = write(file, project);
    if (!file.commit(written)) {
        qWarning() << "Could not write project file, skipping..." << path << file.reason();
        return failed(file.reason());
    }
    return true;
}

bool ProjectFile::save(const QString &path, const PeldProjectPtr &project, QString *error)
{
    qDebug() << "Saving" << path;
    if (!writeFile(path, project, error))
        return false;
    project->unTaint(QStringLiteral("savePeldProject"));
    return true;
}

PeldProjectPtr ProjectFile::load(const QString &path, QString *error)
{
    qDebug() << "Loading" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open file for loading, skipping..." << path << file.errorString();
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    return read(file, QFileInfo(path).fileName(), error);
}

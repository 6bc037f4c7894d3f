/*
 * Reads and writes project files: four magic bytes, a qint32 version and a compression flag, then
 * a QDataStream payload of timeline state and tracks whose samples go as raw little-endian floats.
 * Writing streams the payload uncompressed into a CheckedSaveFile, which is committed with the
 * write's result. Reading checks each field as soon as it arrives and bounds every count by the
 * bytes that remain. It fills a fresh project that is handed back only when all of it was read.
 * Failures become readable refusals with byte offsets, and a keepGoing callback polled between
 * sample chunks carries progress and cancellation.
 */
#include "editor/ProjectFile.h"

#include "appkit/CheckedSaveFile.h"
#include "appkit/InflateDevice.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Smallest encodings, used to bound counts by the bytes that remain.
constexpr qint64 minTrackBytes = 4 + 4 + 4 + 1 + 1 + 4;
// A channel's smallest encoding is its 8-byte sample count with no samples. A track's is 18 bytes:
// a 4-byte string length, three qint32 fields and two flag bytes.
constexpr qint64 minChannelBytes = 8;
// Without a device this gives 0, so any positive count counts as more than the stream holds.
qint64 remaining(const QDataStream &in)
{
    QIODevice *device = in.device();
    return device ? device->bytesAvailable() : 0;
}

// On little-endian hosts the list's memory is written directly; otherwise the samples are first
// converted into a temporary array. The result tells whether every byte went, e.g. 12 bytes for 3
// samples.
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

// Reads a channel's samples. A file's size bounds what it holds, so its samples are read in
// chunks of a fixed size; an inflating stream only announces its size, so there the list grows
// with what arrives. Between chunks the reader may be told to stop.
bool readSamples(QDataStream &in, QList<float> &samples, qint64 count, const std::function<bool()> &keepGoing)
{
    // Steps are counted in samples: firstStep is 1M samples (4 MiB) and chunk is 4M samples (16
    // MiB).
    constexpr qint64 firstStep = 1 << 20;
    constexpr qint64 chunk = 4 << 20;
    QIODevice *device = in.device();
    const bool trusted = device && !device->isSequential();
    if (trusted)
        samples.reserve(count);
    qint64 done = 0;
    while (done < count) {
        // On a random-access device the whole count is reserved and read 4M samples at a time. On
        // a sequential one each step is at least 1M and at most what was already read, so the list
        // at most doubles. For 5M samples the steps are 1M, 1M, 2M and then the last 1M.
        const qint64 n = trusted ? qMin(count - done, chunk) : qMin(count - done, qMax(firstStep, done));
        // The list is grown before each read so that the raw bytes land straight in its storage.
        samples.resize(done + n);
        char *raw = reinterpret_cast<char *>(samples.data() + done);
        // A short read ends with false, and the partly filled list is left to the caller to
        // discard.
        if (in.readRawData(raw, int(n * qint64(sizeof(float)))) != n * qint64(sizeof(float)))
            return false;
        if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
            qFromLittleEndian<float>(raw, n, samples.data() + done);
        done += n;
        // The callback runs after every step. A false answer ends the read, and read() reports it
        // as cancelled when the progress says so.
        if (keepGoing && !keepGoing())
            return false;
    }
    return true;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("ProjectFile", text);
}

// The bytes of a count of samples in decimal: four times the largest count does not fit 64 bits.
QString byteCount(qint64 samples)
{
    // The digits are made least significant first and prepended, and the do-while gives "0" for a
    // zero count.
    unsigned __int128 bytes = static_cast<unsigned __int128>(samples) * sizeof(float);
    QString digits;
    do {
        digits.prepend(QChar(char('0' + int(bytes % 10))));
        bytes /= 10;
    } while (bytes != 0);
    return digits;
}

// Why a payload was refused: it ended before what it announced, or it holds a value the editor
// cannot work with (told to the user as it is).
struct PayloadRead {
    // It may be empty, and readSamples skips it then.
    std::function<bool()> keepGoing;
    // Set by a read past the end and by every over-claim; read() then places the damage at the
    // file's end when it can.
    bool endedEarly = false;
    // When non-empty, read() reports this text as the reason and gives no offset.
    QString refusal;
    // A count larger than what follows it: what claims it, what it claims, the count's size and
    // how many bytes followed it (so where it lies in the payload's stream).
    QString claimant;
    QString claimed;
    // It is 4 for a qint32 track or channel count and 8 for a qint64 sample count. It lets the
    // caller step back from the bytes left to where the count itself began.
    int claimBytes = 0;
    qint64 bytesLeft = 0;
};

// It logs the damage and always returns false.
bool corrupt(const QString &source, const char *why)
{
    qWarning().noquote() << QStringLiteral("Damaged project file %1 (%2), skipping...")
                                .arg(source, QLatin1String(why));
    return false;
}

} // namespace

// A null project writes nothing and counts as success.
bool writeProjectPayload(QDataStream &out, const PeldProjectPtr &project)
{
    if (!project)
        return true;
    for (const AudioTrackPtr &track : project->tracks) {
        if (!track)
            continue;
        for (const QList<float> &samples : track->channels) {
            // All channels are checked before the first byte goes out, so an oversized project
            // leaves the stream untouched.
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
    // This field order is the one readPayload reads back, field for field.
    out << qint32(t.sampleRate) << t.cursor.name << qint64(t.cursor.position) << t.play.name
        << qint64(t.play.position) << qint64(t.selectionStart) << qint64(t.selectionEnd)
        << qint64(t.loopStart) << qint64(t.loopEnd) << qint32(project->trackCounter);

    // Only non-null tracks are counted, so the count matches the tracks written after it.
    qint32 count = 0;
    for (const AudioTrackPtr &track : project->tracks)
        count += track ? 1 : 0;
    out << count;
    for (const AudioTrackPtr &track : project->tracks) {
        if (!track)
            continue;
        // The written list count is channels.size(), and the reader refuses a track where it
        // differs from channelCount.
        out << track->name << qint32(track->channelCount) << qint32(track->sampleRate)
            << quint8(track->muted ? 1 : 0) << quint8(track->solo ? 1 : 0)
            << qint32(track->channels.size());
        for (const QList<float> &samples : track->channels) {
            // Each channel's sample count comes before its samples.
            out << qint64(samples.size());
            if (!writeSamples(out, samples))
                return false;
        }
    }
    // A stream error at any earlier write shows up here as false.
    return out.status() == QDataStream::Ok;
}

namespace {

// Fields go into a local timeline and a local track list, and the project is changed only once
// everything was read.
bool readPayload(QDataStream &in, const PeldProjectPtr &project, PayloadRead &read)
{
    if (!project)
        return true;
    // Starting from a copy keeps fields the file does not hold, such as the view range and
    // samplesPerPixel, at the project's values.
    TimelineState t = project->timeline;
    qint32 rate = 0;
    qint32 counter = 0;
    qint32 count = 0;
    // A stream that ran dry ended before what it announced.
    auto failed = [&in, &read] {
        if (in.status() == QDataStream::ReadPastEnd)
            read.endedEarly = true;
        return false;
    };
    // A count read just now (its field `fieldBytes` long) that the bytes after it cannot hold.
    auto overClaim = [&in, &read](int fieldBytes, const QString &claimant, const QString &claimed) {
        read.endedEarly = true;
        read.claimant = claimant;
        read.claimed = claimed;
        read.claimBytes = fieldBytes;
        read.bytesLeft = remaining(in);
        return false;
    };
    // Each field is checked as soon as it is read, so a damaged stream is not read any further.
    in >> rate;
    // Without a readable rate the payload stops here.
    if (in.status() != QDataStream::Ok)
        return failed();
    // A rate outside the editor's range is refused by name, with the rate and the allowed range in
    // the text.
    if (rate < ProjectFile::minSampleRate || rate > ProjectFile::maxSampleRate) {
        read.refusal = translated("its sample rate is %1 Hz; the editor works at %2 to %3 Hz")
                           .arg(rate)
                           .arg(ProjectFile::minSampleRate)
                           .arg(ProjectFile::maxSampleRate);
        return false;
    }
    in >> t.cursor.name >> t.cursor.position >> t.play.name >> t.play.position >> t.selectionStart
        >> t.selectionEnd >> t.loopStart >> t.loopEnd >> counter >> count;
    if (in.status() != QDataStream::Ok)
        return failed();
    // Negative counts give false with no refusal text, so the caller reports them as damage at the
    // current position.
    if (count < 0 || counter < 0)
        return false;
    // Example: with 100 bytes left, at most 100 / 18 = 5 tracks fit, so a count of 6 is an
    // over-claim.
    if (count > remaining(in) / minTrackBytes)
        return overClaim(4, translated("the project"), translated("%1 tracks").arg(count));
    t.sampleRate = rate;

    // Lists grow with what is read, never ahead of it by a count the file merely states.
    QList<AudioTrackPtr> tracks;
    for (qint32 i = 0; i < count; ++i) {
        auto track = std::make_shared<AudioTrack>();
        // These values are overwritten by the read below; if that read fails, the track is dropped
        // with the rest.
        track->name = QStringLiteral("Track 1");
        track->channelCount = 2;
        quint8 muted = 0;
        quint8 solo = 0;
        qint32 lists = 0;
        in >> track->name >> track->channelCount >> track->sampleRate >> muted >> solo >> lists;
        if (in.status() != QDataStream::Ok)
            return failed();
        // The stored list count must equal channelCount. That keeps each channel index backed by a
        // list.
        if (lists != track->channelCount || lists < 0)
            return false;
        if (track->channelCount < 1 || track->channelCount > ProjectFile::maxChannels) {
            read.refusal = translated("its track \"%1\" has %2 channels; a track has 1 to %3")
                               .arg(track->name)
                               .arg(track->channelCount)
                               .arg(ProjectFile::maxChannels);
            return false;
        }
        // A non-positive rate counts as damage. A positive rate outside the editor's range passes
        // here and is left to adjustToProject.
        if (track->sampleRate <= 0)
            return false;
        // Each listed channel needs at least its 8-byte sample count in the bytes that remain.
        if (lists > remaining(in) / minChannelBytes)
            return overClaim(4, translated("track %1 (\"%2\")").arg(i + 1).arg(track->name),
                             translated("%1 channels").arg(lists));
        track->muted = muted != 0;
        track->solo = solo != 0;
        for (qint32 c = 0; c < lists; ++c) {
            qint64 samples = -1;
            in >> samples;
            if (in.status() != QDataStream::Ok)
                return failed();
            if (samples < 0)
                return false;
            const QString channelName =
                translated("channel %1 of track %2 (\"%3\")").arg(c + 1).arg(i + 1).arg(track->name);
            // The bound by the bytes left comes before the size limit, so a count larger than the
            // file is reported as an over-claim and not as a refusal.
            if (samples > remaining(in) / qint64(sizeof(float)))
                return overClaim(8, channelName,
                                 translated("%1 samples (%2 bytes)").arg(samples).arg(byteCount(samples)));
            if (samples > ProjectFile::maxChannelSamples) {
                read.refusal = translated("its %1 holds %2 samples; a project file holds at most %3 per channel")
                                   .arg(channelName, QString::number(samples),
                                        QString::number(ProjectFile::maxChannelSamples));
                return false;
            }
            // Every channel must be as long as the first, which is what AudioTrack::length relies
            // on.
            if (c > 0 && samples != track->channels.first().size())
                return false;
            QList<float> channel;
            // A read past the end marks the payload as ending early. A stop asked through
            // keepGoing leaves the stream status Ok, so it does not.
            if (!readSamples(in, channel, samples, read.keepGoing))
                return failed();
            track->channels.append(std::move(channel));
        }
        tracks.append(track);
    }
    if (in.status() != QDataStream::Ok)
        return failed();

    // Commit only what was read completely; playback and view state stay as they were.
    TimelineState &target = project->timeline;
    // The commit copies only the fields stored in the file, so playing, looping, recording and the
    // view keep their values.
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

} // namespace

// It gives the same answer as read() but drops the reason and offset details of a failure.
bool readProjectPayload(QDataStream &in, const PeldProjectPtr &project, const std::function<bool()> &keepGoing)
{
    PayloadRead read;
    read.keepGoing = keepGoing;
    return readPayload(in, project, read);
}

// Clamps loaded positions into 0..length, both ends included, and returns one translated sentence
// per change. Example with 1000 frames: a cursor at 1500 moves to 1000.
QStringList ProjectFile::adjustToProject(PeldProject &project)
{
    QStringList changes;
    TimelineState &t = project.timeline;
    const qint64 length = project.length();
    auto inside = [length](qint64 frame) { return frame >= 0 && frame <= length; };
    auto within = [length](qint64 frame) { return std::clamp<qint64>(frame, 0, length); };
    auto marker = [&](TimeMarker &m, const char *text) {
        if (inside(m.position))
            return;
        changes << translated(text).arg(m.position).arg(length).arg(within(m.position));
        m.position = within(m.position);
    };
    marker(t.cursor, "The cursor lay at frame %1, outside the project's %2 frames; it is now at frame %3.");
    marker(t.play, "The play position lay at frame %1, outside the project's %2 frames; it is now at frame %3.");

    // -1 on both ends means no selection, which is left as it is.
    const bool noSelection = t.selectionStart == -1 && t.selectionEnd == -1;
    if (!noSelection && !(inside(t.selectionStart) && inside(t.selectionEnd))) {
        const qint64 from = t.selectionStart;
        const qint64 to = t.selectionEnd;
        // The selection is cleared when either end is negative or both ends clamp to the same
        // frame. Example with 1000 frames: 1200..1500 clamps to 1000..1000 and is cleared, while
        // 800..1500 becomes 800..1000.
        if (from < 0 || to < 0 || within(from) == within(to)) {
            t.selectionStart = t.selectionEnd = -1;
            changes << translated("The selection from frame %1 to %2 lay outside the project's %3 frames; "
                                  "nothing is selected now.")
                           .arg(from)
                           .arg(to)
                           .arg(length);
        } else {
            t.selectionStart = within(from);
            t.selectionEnd = within(to);
            changes << translated("The selection from frame %1 to %2 reached outside the project's %3 frames; "
                                  "it now ends at frame %4.")
                           .arg(from)
                           .arg(to)
                           .arg(length)
                           .arg(std::max(t.selectionStart, t.selectionEnd));
        }
    }

    // The loop is also handled when its ends are reversed. Example with 1000 frames: 900..1200
    // becomes 900..1000, while 600..400 stays 600..400 after clamping and so is cleared to 0..0.
    if (!inside(t.loopStart) || !inside(t.loopEnd) || t.loopStart > t.loopEnd) {
        const qint64 from = t.loopStart;
        const qint64 to = t.loopEnd;
        t.loopStart = within(from);
        t.loopEnd = within(to);
        if (t.loopStart >= t.loopEnd) {
            t.loopStart = t.loopEnd = 0;
            changes << translated("The loop from frame %1 to %2 lay outside the project's %3 frames; it is "
                                  "cleared.")
                           .arg(from)
                           .arg(to)
                           .arg(length);
        } else {
            changes << translated("The loop from frame %1 to %2 reached outside the project's %3 frames; it "
                                  "now runs from frame %4 to %5.")
                           .arg(from)
                           .arg(to)
                           .arg(length)
                           .arg(t.loopStart)
                           .arg(t.loopEnd);
        }
    }

    // Only the stated rate changes to the project's rate; the samples stay as they are.
    for (const AudioTrackPtr &track : std::as_const(project.tracks)) {
        if (!track || (track->sampleRate >= minSampleRate && track->sampleRate <= maxSampleRate))
            continue;
        changes << translated("The track \"%1\" gave its rate as %2 Hz; it now has the project's %3 Hz.")
                       .arg(track->name)
                       .arg(track->sampleRate)
                       .arg(t.sampleRate);
        track->sampleRate = t.sampleRate;
    }

    // Tainting makes an adjusted project count as changed.
    if (!changes.isEmpty())
        project.markTainted(QStringLiteral("adjustLoadedValues"));
    return changes;
}

// The magic goes out as raw bytes, and the version and flag follow through the stream in
// QDataStream's default byte order. The flag is always 0, so files written here are never
// compressed.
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

PeldProjectPtr ProjectFile::read(QIODevice &device, const QString &source, QString *error, Progress *progress)
{
    auto refused = [error](const QString &why) -> PeldProjectPtr {
        if (error)
            *error = why;
        return nullptr;
    };
    // Offsets in messages count from this position, so a device that already moved past some bytes
    // still gives offsets within the project data.
    const qint64 start = device.pos();
    // Where reading failed: the end of the file for one that ends before what it announces.
    auto damaged = [&](qint64 at, const char *what) {
        corrupt(source, what);
        return refused(QStringLiteral("damaged at byte %1").arg(at - start));
    };
    // If the data ended early on a random-access device, the damage is placed at the end of the
    // device; otherwise it is placed where reading stopped.
    auto endOrHere = [&](bool endedEarly) { return endedEarly && !device.isSequential() ? device.size() : device.pos(); };
    // A count that claims more than the file holds: where the count is, what it claims and how
    // much was left. `inPayload` counts from the start of the unpacked payload.
    auto overClaimed = [&](qint64 at, bool inPayload, const QString &claimant, const QString &claimed, qint64 left) {
        corrupt(source, "a count larger than the file");
        return refused((inPayload ? translated("damaged at byte %1 of the unpacked payload: %2 claims %3, but only %4 "
                                               "bytes follow")
                                  : translated("damaged at byte %1: %2 claims %3, but only %4 bytes follow"))
                           .arg(QString::number(at), claimant, claimed, QString::number(left)));
    };
    // The fifth byte stays zero, so the four bytes read form a C string. A short read leaves zeros
    // behind and fails the comparison.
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
    // Only the exact version is accepted, and any other is refused with its number.
    if (fileVersion != version) {
        qWarning() << "Wrong VERSION found in file while loading, skipping..." << source;
        return refused(QStringLiteral("a project file of version %1, which this program cannot read").arg(fileVersion));
    }
    quint8 compressed = 0;
    in >> compressed;
    if (in.status() != QDataStream::Ok)
        return damaged(device.pos(), "no compression flag");

    PayloadRead payloadRead;
    // Progress is stored relative to start with relaxed ordering, and the cancel flag is read the
    // same way.
    if (progress) {
        payloadRead.keepGoing = [progress, &device, start] {
            progress->bytesRead.store(device.pos() - start, std::memory_order_relaxed);
            return !progress->cancel.load(std::memory_order_relaxed);
        };
    }
    // This is reached only after checking that progress exists.
    auto stopped = [&]() -> PeldProjectPtr {
        qDebug() << "Loading of" << source << "cancelled";
        progress->cancelled = true;
        return refused(QStringLiteral("cancelled"));
    };
    auto refusedValue = [&]() -> PeldProjectPtr {
        qWarning().noquote() << QStringLiteral("Damaged project file %1 (%2), skipping...").arg(source, payloadRead.refusal);
        return refused(payloadRead.refusal);
    };

    // Read into a new project: nothing reaches the caller unless all of the file checked out.
    PeldProjectPtr project = createProject(44100);
    if (compressed) {
        // A byte array: its size, then a 4-byte big-endian payload size and a zlib stream,
        // inflated only as far as the payload is read.
        quint32 size = 0;
        quint32 claimed = 0;
        in >> size >> claimed;
        // In QDataStream's byte-array encoding a size of 0xFFFFFFFF marks a null array. The size
        // includes the 4-byte payload size, so 1004 means 1000 zlib bytes. If only 600 bytes
        // remain, the message points at the size field and says 604 bytes follow it.
        if (in.status() == QDataStream::Ok && size != 0xFFFFFFFFu && size >= 4 && qint64(size) - 4 > remaining(in))
            return overClaimed(device.pos() - 8 - start, false, translated("the packed payload"),
                               translated("%1 bytes").arg(size), remaining(in) + 4);
        if (in.status() != QDataStream::Ok || size == 0xFFFFFFFFu || size < 4)
            return damaged(endOrHere(in.status() == QDataStream::ReadPastEnd), "truncated body");
        const qint64 bodyStart = device.pos();
        // The inflater gets the zlib length and the payload size the file states.
        InflateDevice payload(&device, qint64(size) - 4, claimed);
        payload.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QDataStream payloadIn(&payload);
        const bool ok = readPayload(payloadIn, project, payloadRead);
        // Cancellation is checked first, so a stopped load is never reported as damage.
        if (progress && progress->cancel)
            return stopped();
        if (!ok && !payloadRead.refusal.isEmpty())
            return refusedValue();
        // The count's place in the unpacked payload is the stated payload size less the bytes that
        // followed the count and the count's own size.
        if (!ok && !payloadRead.claimant.isEmpty())
            return overClaimed(qint64(claimed) - payloadRead.bytesLeft - payloadRead.claimBytes, true,
                               payloadRead.claimant, payloadRead.claimed, payloadRead.bytesLeft);
        // Even a payload that read without error must still pass finish(). A failure is placed at
        // the compressed bytes consumed so far.
        if (!ok || !payload.finish())
            return damaged(bodyStart + payload.consumed(), "bad payload");
    } else if (!readPayload(in, project, payloadRead)) {
        if (progress && progress->cancel)
            return stopped();
        if (!payloadRead.refusal.isEmpty())
            return refusedValue();
        if (!payloadRead.claimant.isEmpty())
            return overClaimed(device.size() - payloadRead.bytesLeft - payloadRead.claimBytes - start, false,
                               payloadRead.claimant, payloadRead.claimed, payloadRead.bytesLeft);
        return damaged(endOrHere(payloadRead.endedEarly), "bad payload");
    }
    if (progress)
        progress->bytesRead.store(device.pos() - start, std::memory_order_relaxed);
    // A freshly read project starts untainted.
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
    // The write's result goes to commit. Its refusal is reported with the file's own reason text.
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
    // The taint clears only after the whole save succeeded, and revision is left as it was.
    project->unTaint(QStringLiteral("savePeldProject"));
    return true;
}

PeldProjectPtr ProjectFile::load(const QString &path, QString *error, Progress *progress)
{
    qDebug() << "Loading" << path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not open file for loading, skipping..." << path << file.errorString();
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    // Messages name the file without its directory.
    return read(file, QFileInfo(path).fileName(), error, progress);
}

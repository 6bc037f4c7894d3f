/*
 * Groups the project's data helpers: time formatting for the timeline, interleaved appends into a
 * track's per-channel lists, track creation and insertion, the project length as its longest
 * track, and the taint bookkeeping. Each tainting change raises revision, while unTaint only
 * clears the flag. snapshot gives a copy whose track objects are separate from this project's.
 */
#include "editor/PeldProject.h"

#include <QDebug>

#include <algorithm>

const QByteArray MAGIC = QByteArrayLiteral("PELD");
const QString PROJECT_EXTENSION = QStringLiteral(".peld");
const QString projectFileFilter = QStringLiteral("PELD Projects (*") + PROJECT_EXTENSION + QStringLiteral(")");
const QString openFileFilter =
    QStringLiteral("All Audio Files (*.wav *.mp3 *.ogg *.flac *.aac *.m4a *.wma *.opus);;WAV (*.wav);;"
                   "MP3 (*.mp3);;OGG Vorbis (*.ogg);;FLAC (*.flac);;AAC (*.aac *.m4a);;WMA (*.wma);;"
                   "Opus (*.opus);;")
    + projectFileFilter + QStringLiteral(";;All Files (*.*)");

QString TimelineState::formatTime(qint64 frame) const
{
    if (sampleRate <= 0)
        return QStringLiteral("00:00:00.000");
    // Example at 44100 Hz: frame 4000000 gives ms 90702, s 90, m 1 and h 0, which prints as
    // "00:01:30.702".
    const qint64 ms = frame * 1000 / sampleRate;
    const qint64 s = ms / 1000;
    const qint64 m = s / 60;
    const qint64 h = m / 60;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m - 60 * h, 2, 10, QLatin1Char('0'))
        .arg(s - 60 * m, 2, 10, QLatin1Char('0'))
        .arg(ms - 1000 * s, 3, 10, QLatin1Char('0'));
}

void AudioTrack::appendInterleaved(const float *data, qint64 frames)
{
    // The list count follows channelCount even when nothing gets appended. A negative count leaves
    // no lists.
    const int width = qMax(0, channelCount);
    if (channels.size() != width)
        channels.resize(width);
    if (frames < 1 || width == 0 || !data)
        return;
    for (int c = 0; c < width; ++c) {
        QList<float> &list = channels[c];
        // Grow geometrically: recording appends small blocks for a long time.
        if (list.capacity() < list.size() + frames)
            list.reserve(std::max<qsizetype>(list.size() + frames, 2 * list.capacity()));
        // Channel c's samples lie every width floats from data + c. For two channels, L0 R0 L1 R1
        // puts L0 L1 into list 0.
        const float *src = data + c;
        for (qint64 f = 0; f < frames; ++f, src += width)
            list.append(*src);
    }
}

PeldProjectPtr createProject(int sampleRate)
{
    PeldProjectPtr project(new PeldProject);
    project->timeline.sampleRate = sampleRate;
    return project;
}

AudioTrackPtr PeldProject::addTrack(const QString &name, int channelCount)
{
    // The counter rises before the name is made, so the first unnamed track is "Track 1".
    ++trackCounter;
    auto track = std::make_shared<AudioTrack>();
    track->name = name.isEmpty() ? QStringLiteral("Track %1").arg(trackCounter) : name;
    track->channelCount = qMax(0, channelCount);
    track->sampleRate = timeline.sampleRate;
    track->channels.resize(track->channelCount);
    tracks.append(track);
    markTainted(QStringLiteral("addTrack"));
    return track;
}

void PeldProject::insertTrack(const AudioTrackPtr &track)
{
    if (!track)
        return;
    // Inserted tracks are counted too, so later default names are numbered past them.
    ++trackCounter;
    tracks.append(track);
    markTainted(QStringLiteral("insertTrack"));
}

qint64 PeldProject::length() const
{
    qint64 longest = 0;
    for (const AudioTrackPtr &track : tracks)
        if (track)
            longest = qMax(longest, track->length());
    return longest;
}

void PeldProject::markTainted(const QString &reason)
{
    taintReason = reason;
    tainted = true;
    ++revision;
}

PeldProjectPtr PeldProject::snapshot() const
{
    PeldProjectPtr copy(new PeldProject(*this));
    // Each copied pointer is replaced by a new AudioTrack, so later changes to this project's
    // track fields do not reach the copy.
    for (AudioTrackPtr &track : copy->tracks)
        if (track)
            track = std::make_shared<AudioTrack>(*track);
    return copy;
}

void PeldProject::unTaint(const QString &reason)
{
    qDebug() << "PeldProject un-tainted by" << reason;
    // Only the flag clears; revision and taintReason keep their values.
    tainted = false;
}

/*
 * Turns the labels and notes of a parsed song text into a checked Track and converts tracks to and
 * from database rows. validate is the gate: it checks the required labels, resolves media names
 * against the song file's directory and tests them on disk, then copies the other labels and
 * derives note statistics, marking the track valid only if every step passes. The statistics come
 * from a NoteTally filled during a parse or, without one, from the kept notes. parseTrack runs the
 * parser only on tracks not yet parsed.
 */
#include "karaoke/library/Track.h"

#include "karaoke/library/TrackParser.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accepts a comma as decimal mark, so "12,5" reads as 12.5; unparsable or empty text gives 0.0.
double labelNumber(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

// Drops commas and dots first, so "1.999" reads as 1999; unparsable or empty text gives 0,
// replacing the field's 1900 default.
int labelYear(QString text)
{
    text.remove(QLatin1Char(','));
    text.remove(QLatin1Char('.'));
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString mediaPath(const QString &directory, const QString &name)
{
    return QDir::toNativeSeparators(directory + QDir::separator() + name);
}

// The media checks of a parse, with one or two plain system calls each.
bool readable(const QByteArray &localPath)
{
    // Checks read permission only, which a directory also passes; video and background use
    // readableFile instead.
    return ::access(localPath.constData(), R_OK) == 0;
}

// Needs both a regular file and read permission, tested on the name in the local file encoding.
bool readableFile(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat info {};
    return ::stat(local.constData(), &info) == 0 && S_ISREG(info.st_mode) && readable(local);
}

} // namespace

const QStringList &requiredTrackLabels()
{
    static const QStringList keys{QStringLiteral("title"), QStringLiteral("mp3")};
    return keys;
}

Track::Track()
{
    setError(QStringLiteral("Not initialized"));
}

bool Track::setError(const QString &text)
{
    // Whitespace-only text counts as no error, so setError(QString()) marks the track valid and
    // returns true.
    error = text.trimmed();
    valid = error.isEmpty();
    return valid;
}

QString Track::tag(const QString &key) const
{
    // An absent label reads as an empty string, like a label given with no value.
    return labels.value(key);
}

void Track::readLabelFields()
{
    title = tag(QStringLiteral("title"));
    artist = tag(QStringLiteral("artist"));
    genre = tag(QStringLiteral("genre"));
    edition = tag(QStringLiteral("edition"));
    cover = tag(QStringLiteral("cover"));
    creator = tag(QStringLiteral("creator"));
    language = tag(QStringLiteral("language"));
    gap = labelNumber(tag(QStringLiteral("gap")));
    bpm = labelNumber(tag(QStringLiteral("bpm")));
    year = labelYear(tag(QStringLiteral("year")));
    // Only "yes", in any case and with surrounding spaces ignored, sets relative.
    relative = tag(QStringLiteral("relative")).trimmed().toLower() == QLatin1String("yes");
}

bool Track::validate(const NoteTally *tally, bool pathCanonical)
{
    // Every check fails through setError, which leaves valid false and returns false, so the first
    // failure ends validation.
    if (!parsed)
        return setError(QStringLiteral("Track was not parsed"));
    for (const QString &key : requiredTrackLabels()) {
        if (!labels.contains(key))
            return setError(QStringLiteral("Track missing required label '%2'").arg(key));
    }
    title = tag(QStringLiteral("title"));
    artist = tag(QStringLiteral("artist"));
    audio = tag(QStringLiteral("mp3"));
    if (audio.trimmed().isEmpty())
        return setError(QStringLiteral("There was no audio specified for the track"));
    video = tag(QStringLiteral("video"));
    background = tag(QStringLiteral("background"));
    if (video.trimmed().isEmpty() && background.trimmed().isEmpty())
        return setError(QStringLiteral("There was no video or background specified for the track"));

    path = tag(QStringLiteral("trackbase_path"));
    // The parent of the file's canonical path (cached by the parse) is canonical already.
    if (!path.isEmpty() && (pathCanonical || path == fileInfo.canonicalFilePath()))
        directory = QFileInfo(path).absolutePath();
    else
        directory = QFileInfo(path).absoluteDir().canonicalPath();
    audio_path = mediaPath(directory, audio);
    if (!readable(QFile::encodeName(audio_path)))
        return setError(QStringLiteral("The audio for the track was unreadable"));
    video_path = mediaPath(directory, video);
    background_path = mediaPath(directory, background);
    // An empty name resolves to the directory itself, which is no regular file.
    videoReadable = !video.trimmed().isEmpty() && readableFile(video_path);
    backgroundReadable = !background.trimmed().isEmpty() && readableFile(background_path);
    if (!videoReadable && !backgroundReadable)
        return setError(QStringLiteral("Both video and background for the track were unreadable"));
    videoUrl = QUrl::fromLocalFile(video_path);
    audioUrl = QUrl::fromLocalFile(audio_path);

    // Labels are read before the statistics because updateStatistics divides by the bpm set here.
    readLabelFields();
    updateStatistics(tally);
    // Widened to 64 bits so the difference cannot itself overflow, e.g. low -2147483648 with high
    // 10.
    if (qint64(high) - low > std::numeric_limits<int>::max())
        return setError(QStringLiteral("The note pitches of the track lie too far apart (%1 to %2)").arg(low).arg(high));
    // The lowest pitch's octave in steps of 12 when below zero: low -13 gives floor(-1.08) = -2,
    // low -12 gives -1; otherwise 0.
    octaveBase = low < 0 ? int(std::floor(double(low) / 12.0)) : 0;
    is_inflated = true;
    is_partial = false;
    return setError(QString());
}

void Track::NoteTally::count(QChar kind, int start, int length, int pitch)
{
    ++total;
    // The end of the last line counted, not the furthest end; summed in 64 bits so it cannot
    // overflow.
    beats = qint64(start) + length;
    // A line break has no pitch: the range is the notes' own.
    if (kind != QLatin1Char('-')) {
        // The first pitched note sets both bounds outright, replacing the 9999 and -9999 starting
        // values.
        low = pitched ? std::min(low, pitch) : pitch;
        high = pitched ? std::max(high, pitch) : pitch;
        pitched = true;
    }
    if (kind == QLatin1Char('*'))
        ++golden;
    else if (kind == QLatin1Char('F'))
        ++freestyle;
}

void Track::updateStatistics(const NoteTally *tally)
{
    NoteTally counted;
    // Without a tally the kept notes are counted into a local one, which tally then points at.
    if (!tally) {
        for (const QSharedPointer<Note> &note : std::as_const(notes))
            counted.count(note->kind, note->start, note->length, note->pitch);
        tally = &counted;
    }
    notesTotal = tally->total;
    notesGolden = tally->golden;
    notesFreestyle = tally->freestyle;
    beats = tally->total ? tally->beats : 0;
    low = tally->low;
    // With no pitched note low and high stay 9999 and -9999, so range comes out negative.
    high = tally->high;
    // Pitches are any integers of the song text; their span may not fit an int.
    range = int(std::min<qint64>(qint64(high) - low, std::numeric_limits<int>::max()));
    // A bpm of zero or below counts as 1; e.g. 600 beats at bpm 300 give speed 2 and duration 2 ×
    // 1000 × 60 = 120000.
    speed = double(beats) / (bpm > 0.0 ? bpm : 1.0);
    duration = speed * 1000.0 * 60.0;
}

QSharedPointer<Note> Track::noteAt(int beat) const
{
    QSharedPointer<Note> found;
    // Every note is checked, so among overlapping notes the latest in the list wins; the end is
    // compared in 64 bits.
    for (const QSharedPointer<Note> &note : notes) {
        if (note->isLineBreak())
            continue;
        if (note->start <= beat && qint64(beat) < qint64(note->start) + note->length)
            found = note;
    }
    return found;
}

QVariantMap Track::toMap() const
{
    // Keys match those fromMap reads; notes, labels and duration are not stored, and booleans go
    // in as 1 or 0.
    QVariantMap row;
    row.insert(QStringLiteral("audio_path"), audio_path);
    row.insert(QStringLiteral("background_path"), background_path);
    row.insert(QStringLiteral("video_path"), video_path);
    row.insert(QStringLiteral("background"), background);
    row.insert(QStringLiteral("audio"), audio);
    row.insert(QStringLiteral("video"), video);
    row.insert(QStringLiteral("cover"), cover);
    row.insert(QStringLiteral("artist"), artist);
    row.insert(QStringLiteral("artist_id"), artist_id);
    row.insert(QStringLiteral("genre"), genre);
    row.insert(QStringLiteral("genre_id"), genre_id);
    row.insert(QStringLiteral("path"), path);
    row.insert(QStringLiteral("title"), title);
    row.insert(QStringLiteral("year"), year);
    row.insert(QStringLiteral("creator"), creator);
    row.insert(QStringLiteral("language"), language);
    row.insert(QStringLiteral("bpm"), bpm);
    row.insert(QStringLiteral("edition"), edition);
    row.insert(QStringLiteral("gap"), gap);
    row.insert(QStringLiteral("high"), high);
    row.insert(QStringLiteral("low"), low);
    row.insert(QStringLiteral("range"), range);
    row.insert(QStringLiteral("rating"), rating);
    row.insert(QStringLiteral("relative"), relative);
    row.insert(QStringLiteral("speed"), speed);
    row.insert(QStringLiteral("ctime"), ctime);
    row.insert(QStringLiteral("mtime"), mtime);
    row.insert(QStringLiteral("fsize"), fsize);
    row.insert(QStringLiteral("is_partial"), is_partial ? 1 : 0);
    row.insert(QStringLiteral("is_inflated"), is_inflated ? 1 : 0);
    return row;
}

QSharedPointer<Track> Track::fromMap(const QVariantMap &row)
{
    // A missing key gives an empty or zero value; neither parsed nor valid is restored, so the
    // track keeps its "Not initialized" error.
    auto track = QSharedPointer<Track>::create();
    const auto text = [&row](const char *key) { return row.value(QLatin1String(key)).toString(); };
    const auto number = [&row](const char *key) { return row.value(QLatin1String(key)).toInt(); };
    const auto real = [&row](const char *key) { return row.value(QLatin1String(key)).toDouble(); };
    track->audio_path = text("audio_path");
    track->background_path = text("background_path");
    track->video_path = text("video_path");
    track->background = text("background");
    track->audio = text("audio");
    track->video = text("video");
    track->cover = text("cover");
    track->artist = text("artist");
    track->artist_id = number("artist_id");
    track->genre = text("genre");
    track->genre_id = number("genre_id");
    track->path = text("path");
    track->title = text("title");
    track->year = number("year");
    track->creator = text("creator");
    track->language = text("language");
    track->bpm = real("bpm");
    track->edition = text("edition");
    track->gap = real("gap");
    track->high = number("high");
    track->low = number("low");
    track->range = number("range");
    track->rating = number("rating");
    track->relative = row.value(QStringLiteral("relative")).toBool();
    track->speed = real("speed");
    track->ctime = row.value(QStringLiteral("ctime")).toDateTime();
    track->mtime = row.value(QStringLiteral("mtime")).toDateTime();
    track->fsize = row.value(QStringLiteral("fsize")).toLongLong();
    track->is_partial = row.value(QStringLiteral("is_partial")).toBool();
    track->is_inflated = row.value(QStringLiteral("is_inflated")).toBool();
    return track;
}

QSharedPointer<Track> parseTrack(QSharedPointer<Track> track)
{
    if (!track)
        track = QSharedPointer<Track>::create();
    // The parser fills the track in place from the file at its path; a track already parsed is
    // returned untouched.
    if (!track->parsed) {
        TrackParser parser;
        parser.parse(QFileInfo(track->path), track, false);
    }
    return track;
}

#include "karaoke/library/TrackParser.h"

#include <QDebug>
#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QChar noteOperators[] = {u':', u'*', u'F', u'-'};

bool isNoteOperator(QChar c)
{
    for (QChar op : noteOperators) {
        if (c == op)
            return true;
    }
    return false;
}

// Decodes `bytes` into `text`, reusing its storage.
void decodeText(QByteArrayView bytes, QString &text)
{
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    text.resize(decoder.requiredSpace(bytes.size()));
    const QChar *end = decoder.appendToBuffer(text.data(), bytes);
    text.resize(end - text.constData());
}

// Reads the open file to its end into `bytes`, reusing its storage; `expected` is its size as
// last seen. False on a read error, with what was read before it kept.
bool readWhole(int fd, qint64 expected, QByteArray &bytes)
{
    // One byte more than expected, so that the call that finds the end needs no larger buffer.
    qsizetype room = qsizetype(expected) + 1;
    bytes.resize(room);
    qsizetype got = 0;
    for (;;) {
        if (got == room) {
            // The file grew since its size was taken: it is read to its end.
            room = room * 2;
            bytes.resize(room);
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(room - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            bytes.resize(got);
            return n == 0;
        }
        got += n;
    }
}

qint64 msecs(const struct statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

// Closes a file descriptor when it goes out of scope.
struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Next blank-separated piece of `text` from `pos`, skipping runs of blanks.
QStringView nextPiece(QStringView text, qsizetype &pos)
{
    const qsizetype size = text.size();
    while (pos < size && text[pos] == u' ')
        ++pos;
    const qsizetype begin = pos;
    while (pos < size && text[pos] != u' ')
        ++pos;
    return text.mid(begin, pos - begin);
}

// Decimal integer of a piece, 0 when it is none; the common plain form is read directly.
int pieceNumber(QStringView piece)
{
    piece = piece.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'-' || piece[i] == u'+')) {
        negative = piece[i] == u'-';
        ++i;
    }
    if (i < piece.size() && piece.size() - i <= 9) {
        int value = 0;
        for (; i < piece.size(); ++i) {
            const char16_t c = piece[i].unicode();
            if (c < u'0' || c > u'9')
                break;
            value = value * 10 + (c - u'0');
        }
        if (i == piece.size())
            return negative ? -value : value;
    }
    bool ok = false;
    const int value = piece.toInt(&ok);
    return ok ? value : 0;
}

// Pieces from `pos` on, joined with one blank each.
QString joinedRest(QStringView text, qsizetype pos)
{
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    const QStringView rest = text.mid(pos);
    if (!rest.contains(QLatin1String("  ")))
        return rest.toString();
    QString joined;
    joined.reserve(rest.size());
    qsizetype at = 0;
    for (QStringView piece = nextPiece(rest, at); !piece.isEmpty(); piece = nextPiece(rest, at)) {
        if (!joined.isEmpty())
            joined += QLatin1Char(' ');
        joined += piece;
    }
    return joined;
}

// Word of a plain ASCII syllable: without '~', trimmed, lower case with a capital first letter.
bool asciiWord(const QString &text, QString &word)
{
    const QChar *in = text.constData();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i].unicode() >= 0x80)
            return false;
    }
    qsizetype begin = 0;
    qsizetype end = size;
    const auto skipped = [in](qsizetype i) { return in[i] == u'~' || in[i].isSpace(); };
    while (begin < end && skipped(begin))
        ++begin;
    while (end > begin && skipped(end - 1))
        --end;
    word = QString(end - begin, Qt::Uninitialized);
    QChar *out = word.data();
    qsizetype n = 0;
    for (qsizetype i = begin; i < end; ++i) {
        char16_t c = in[i].unicode();
        if (c == u'~')
            continue;
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + (u'a' - u'A'));
        out[n++] = QChar(c);
    }
    if (n > 0 && out[0] >= u'a' && out[0] <= u'z')
        out[0] = QChar(char16_t(out[0].unicode() - (u'a' - u'A')));
    word.truncate(n);
    return true;
}

QString displayWord(const QString &text)
{
    QString word;
    if (asciiWord(text, word))
        return word;
    word = text;
    if (word.contains(QLatin1Char('~')))
        word.remove(QLatin1Char('~'));
    word = std::move(word).trimmed();
    if (word.isEmpty())
        return word;
    word = std::move(word).toLower();
    const QChar first = word.at(0);
    const QChar upper = first.toUpper();
    if (upper != first)
        word[0] = upper;
    return word;
}

void readLabel(Track &track, QStringView rest)
{
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0)
        return;
    const QStringView key = rest.left(colon).trimmed();
    const QStringView value = rest.mid(colon + 1).trimmed();
    if (key.isEmpty() || value.isEmpty())
        return;
    track.labels.insert(key.toString().toLower(), value.toString());
}

// Beat, length and pitch of a note line; where its text begins (-1 for none).
struct NoteFields {
    int start = 0;
    int length = 0;
    int pitch = 0;
    qsizetype textPos = -1;
};

NoteFields noteFields(QChar op, QStringView rest)
{
    NoteFields fields;
    qsizetype pos = 0;
    const QStringView first = nextPiece(rest, pos);
    if (op == u'-') {
        if (!first.isEmpty()) {
            fields.start = pieceNumber(first);
            const QStringView second = nextPiece(rest, pos);
            fields.length = second.isEmpty() ? 10 : pieceNumber(second);
        }
    } else {
        const QStringView second = nextPiece(rest, pos);
        const QStringView third = nextPiece(rest, pos);
        qsizetype textPos = pos;
        const QStringView fourth = nextPiece(rest, textPos);
        if (!fourth.isEmpty()) {
            fields.start = pieceNumber(first);
            fields.length = pieceNumber(second);
            fields.pitch = pieceNumber(third);
            fields.textPos = pos;
        }
    }
    return fields;
}

void readNote(Track &track, QChar op, QStringView rest)
{
    const NoteFields fields = noteFields(op, rest);
    auto note = QSharedPointer<Note>::create();
    note->kind = op;
    note->start = fields.start;
    note->length = fields.length;
    note->pitch = fields.pitch;
    if (fields.textPos >= 0) {
        note->text = joinedRest(rest, fields.textPos);
        note->word = displayWord(note->text);
    }
    note->index = int(track.notes.size());
    track.notes.append(std::move(note));
}

} // namespace

QSharedPointer<Track> TrackParser::parse(const QFileInfo &file, QSharedPointer<Track> track, bool partial)
{
    if (!file.isFile() || file.suffix() != QLatin1String("txt"))
        return track;

    // The file is read with plain system calls: one status call on the open file gives its size
    // and times, and the times are taken in UTC directly, without a time zone lookup.
    const int fd = ::open(QFile::encodeName(file.filePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("Could not process file: %1").arg(qt_error_string(errno));
        return {};
    }
    const FileCloser closer{fd};
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0) {
        error = QStringLiteral("Could not process file: %1").arg(qt_error_string(errno));
        return {};
    }
    const qint64 fileSize = qint64(status.stx_size);
    if (fileSize > maxFileSize) {
        error = QStringLiteral("Song text file too large: %1 (%2 bytes)").arg(file.filePath()).arg(fileSize);
        qWarning().noquote() << error << ", skipping...";
        return {};
    }
    if (!track)
        track = QSharedPointer<Track>::create();

    // Each parsing thread keeps its buffers, so a parse allocates no file-sized blocks.
    thread_local QByteArray bytes;
    thread_local QString content;
    // A read error leaves what was read before it, as a shortened text.
    readWhole(fd, fileSize, bytes);
    decodeText(bytes, content);

    // Buffers grown by an unusually large file are not kept.
    constexpr qsizetype keptBuffer = 1 << 20;
    const auto releaseLarge = qScopeGuard([] {
        if (bytes.capacity() > keptBuffer)
            bytes = QByteArray();
        if (content.capacity() > keptBuffer)
            content = QString();
    });
    const QStringView all(content);
    const qsizetype size = all.size();
    if (!partial && keepNotes)
        track->notes.reserve(track->notes.size() + all.count(u'\n') + 1);
    Track::NoteTally tally;
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype end = all.indexOf(u'\n', pos);
        if (end < 0)
            end = size;
        if (partial) {
            // The partial mode reads labels only: a line whose first non-blank is no '#' is
            // passed over without further work.
            qsizetype first = pos;
            while (first < end && all[first].isSpace())
                ++first;
            if (first == end || all[first] != u'#') {
                pos = end + 1;
                continue;
            }
        }
        const QStringView line = all.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty())
            continue;
        const QChar op = line.front();
        const QStringView rest = line.mid(1).trimmed();
        if (op == u'#')
            readLabel(*track, rest);
        else if (!partial && isNoteOperator(op)) {
            if (keepNotes) {
                readNote(*track, op, rest);
            } else {
                const NoteFields fields = noteFields(op, rest);
                tally.count(op, fields.start, fields.length, fields.pitch);
            }
        }
    }

    const bool knownCanonical = !canonicalPath.isEmpty();
    track->labels.insert(QStringLiteral("trackbase_path"), knownCanonical ? canonicalPath : file.canonicalFilePath());
    track->fileInfo = file;
    // Times in UTC, so that they compare alike under any time zone; no birth time is an invalid
    // time.
    const qint64 born = (status.stx_mask & STATX_BTIME) ? msecs(status.stx_btime) : 0;
    track->ctime = born != 0 ? QDateTime::fromMSecsSinceEpoch(born, Qt::UTC) : QDateTime();
    track->fsize = file.size();
    track->mtime = QDateTime::fromMSecsSinceEpoch(msecs(status.stx_mtime), Qt::UTC);
    track->setError(QString());
    track->parsed = true;

    bool ok = true;
    if (!partial) {
        // The path was just set to the file's canonical path.
        ok = track->validate(keepNotes ? nullptr : &tally, true);
    } else {
        for (const QString &key : requiredTrackLabels()) {
            if (!track->labels.contains(key)) {
                ok = track->setError(QStringLiteral("Track missing required label '%2'").arg(key));
                break;
            }
        }
        if (ok) {
            track->path = track->tag(QStringLiteral("trackbase_path"));
            track->readLabelFields();
            track->is_partial = true;
            track->setError(QString());
        }
    }
    if (!ok) {
        error = track->error;
        return {};
    }
    error.clear();
    return track;
}

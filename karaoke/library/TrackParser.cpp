#include "karaoke/library/TrackParser.h"

#include <QDebug>
#include <QFile>
#include <QScopeGuard>
#include <QStringDecoder>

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

// Reads the whole file into `bytes`, reusing its storage.
bool readWhole(QFile &input, QByteArray &bytes)
{
    const qint64 expected = input.size();
    bytes.resize(expected);
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = input.read(bytes.data() + got, expected - got);
        if (n <= 0)
            break;
        got += n;
    }
    bytes.resize(got);
    // A file that grew since its size was taken is read to its end.
    if (got == expected && !input.atEnd())
        bytes += input.readAll();
    return true;
}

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

    QFile input(file.filePath());
    if (!input.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Could not process file: %1").arg(input.errorString());
        return {};
    }
    if (input.size() > maxFileSize) {
        error = QStringLiteral("Song text file too large: %1 (%2 bytes)").arg(file.filePath()).arg(input.size());
        qWarning().noquote() << error << ", skipping...";
        return {};
    }
    if (!track)
        track = QSharedPointer<Track>::create();

    // Each parsing thread keeps its buffers, so a parse allocates no file-sized blocks.
    thread_local QByteArray bytes;
    thread_local QString content;
    readWhole(input, bytes);
    input.close();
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

    track->labels.insert(QStringLiteral("trackbase_path"), file.canonicalFilePath());
    track->fileInfo = file;
    // Times in UTC, so that they compare alike under any time zone.
    track->ctime = file.birthTime().toUTC();
    track->fsize = file.size();
    track->mtime = file.lastModified().toUTC();
    track->setError(QString());
    track->parsed = true;

    bool ok = true;
    if (!partial) {
        ok = track->validate(keepNotes ? nullptr : &tally);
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

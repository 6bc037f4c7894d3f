/*
 * Tests the song-file parser by writing small song texts into a temporary directory and parsing
 * them in full mode (labels, notes and validation) or partial mode (labels only, no given track).
 * Two helpers render a parsed track's notes and labels as text, so each data row can state the
 * expected result as one string. Other test functions check the typed label fields, required-label
 * errors, text encodings, files that are not song text, file timestamps and links, repeated
 * parses, the size limit, and that counting notes without keeping them yields the same statistics.
 */
#include "common/TestMain.h"
#include "karaoke/library/TrackParser.h"

#include "SongFixtures.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Renders one line per note as index, kind, start, length and pitch, then the raw text and the
// derived word in brackets. For example, the note parsed from ": 10 4 7 hel~lo world" becomes "0 :
// 10 4 7 [hel~lo world|Hello world]". No notes gives an empty string.
QString describeNotes(const Track &track)
{
    QStringList lines;
    for (const QSharedPointer<Note> &n : track.notes) {
        lines << QStringLiteral("%1 %2 %3 %4 %5 [%6|%7]")
                     .arg(n->index)
                     .arg(n->kind)
                     .arg(n->start)
                     .arg(n->length)
                     .arg(n->pitch)
                     .arg(n->text, n->word);
    }
    return lines.join(QLatin1Char('\n'));
}

// Renders every label as "key=value" in the container's iteration order, which the expected
// strings list alphabetically. It skips "trackbase_path" because that value is the temporary
// file's canonical path, which no data row can know; lines() checks it separately.
QString describeLabels(const Track &track)
{
    QStringList lines;
    for (auto it = track.labels.cbegin(); it != track.labels.cend(); ++it) {
        if (it.key() != QLatin1String("trackbase_path"))
            lines << it.key() + QLatin1Char('=') + it.value();
    }
    return lines.join(QLatin1Char('\n'));
}

// Minimal title and audio labels, prepended to bodies that only test note lines or other labels.
const QByteArray head = "#TITLE:T\n#MP3:a.mp3\n";

} // namespace

class TestParser : public QObject {
    Q_OBJECT
private slots:
    // The temporary directory is a member, so all test functions and data rows share it; files
    // written under the same name overwrite earlier ones.
    void init() { QVERIFY(dir.isValid()); }
    void lines_data();
    void lines();
    void labelFields_data();
    void labelFields();
    void requiredLabels_data();
    void requiredLabels();
    void encodings_data();
    void encodings();
    void notSongText();
    void fileIdentity_data();
    void fileIdentity();
    void parsingTwiceAppends();
    void successiveFilesKeptApart();
    void oversizedFileRefused();
    void countingKeepsTheStatistics_data();
    void countingKeepsTheStatistics();

private:
    // Returns an empty path if writing fails, and the parse that follows then fails its checks.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        return songs::writeFile(path, bytes) ? path : QString();
    }
    QTemporaryDir dir;
};

// Each row gives a file body, the expected labels without "trackbase_path", and the expected
// notes; an empty notes string means no notes are kept.
void TestParser::lines_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("notes");

    // The labels that head alone produces.
    const QString base = QStringLiteral("mp3=a.mp3\ntitle=T");
    QTest::newRow("mixed-case key with blanks") << QByteArray("#TITLE:T\n#Artist : My Song  \n#MP3:a.mp3\n")
                                                << QStringLiteral("artist=My Song\n") + base << QString();
    QTest::newRow("later label replaces earlier") << QByteArray("#TITLE:First\n#title:Second\n#MP3:a.mp3\n")
                                                  << QStringLiteral("mp3=a.mp3\ntitle=Second") << QString();
    QTest::newRow("value with colons kept whole")
        << QByteArray("#TITLE:Mission: Impossible\n#MP3:a.mp3\n#VIDEO:C:\\clip.mp4\n")
        << QStringLiteral("mp3=a.mp3\ntitle=Mission: Impossible\nvideo=C:\\clip.mp4") << QString();
    // "#GENRE:" and "#GENRE :  " have empty values after trimming, "#:orphan" has an empty key and
    // "#LANGUAGE" has no colon, so none of them is kept.
    QTest::newRow("empty value or key dropped") << head + "#GENRE:\n#GENRE :  \n#:orphan\n#LANGUAGE\n" << base << QString();
    QTest::newRow("unknown keys kept") << head + "#P1:Alice\n#MEDLEYSTART:12\n"
                                       << QStringLiteral("medleystart=12\nmp3=a.mp3\np1=Alice\ntitle=T")
                                       << QString();
    QTest::newRow("normal golden freestyle")
        << head + ": 10 4 7 hel~lo world\n* 20 2 -3 GOLD\nF 30 1 0 free\n" << base
        << QStringLiteral("0 : 10 4 7 [hel~lo world|Hello world]\n1 * 20 2 -3 [GOLD|Gold]\n2 F 30 1 0 [free|Free]");
    // Runs of blanks between fields and inside the text collapse to single spaces, and the word
    // drops the tildes and capitalises its first letter.
    QTest::newRow("multi-word syllable, blank runs collapse")
        << head + ":  5   2  1   ~  and    then ~\n" << base << QStringLiteral("0 : 5 2 1 [~ and then ~|And then]");
    QTest::newRow("syllable of tildes has no word") << head + ": 1 1 1 ~\n" << base << QStringLiteral("0 : 1 1 1 [~|]");
    // A third number on a line break is not kept as pitch, and a bare "-" gives all zeros.
    QTest::newRow("line breaks") << head + "- 120\n- 120 124\n- 120 124 200\n-\n" << base
                                 << QStringLiteral("0 - 120 10 0 [|]\n1 - 120 124 0 [|]\n2 - 120 124 0 [|]\n3 - 0 0 0 [|]");
    // A note line with no text, or one separated by tabs, yields a note with every number zero; "*
    // x 4 7 hi" zeroes only the unreadable start.
    QTest::newRow("malformed note lines become zero notes")
        << head + ": 10 4 7\n:\t10\t4\t7\thi\n* x 4 7 hi\n" << base
        << QStringLiteral("0 : 0 0 0 [|]\n1 : 0 0 0 [|]\n2 * 0 4 7 [hi|Hi]");
    // "1e2" and "4.5" are not read as integers and become 0, while "+3" reads as 3.
    QTest::newRow("bad numbers count as zero") << head + ": 1e2 4.5 +3 yo\n- abc 7\n" << base
                                               << QStringLiteral("0 : 0 0 3 [yo|Yo]\n1 - 0 7 0 [|]");
    // "E", "P1", "e" and "END" are skipped as unknown lines, and note lines after them are still
    // read.
    QTest::newRow("end marker, unknown lines, notes after end")
        << head + ": 1 1 1 a\nE\nP1\ne\nEND\n: 2 1 1 b\n" << base << QStringLiteral("0 : 1 1 1 [a|A]\n1 : 2 1 1 [b|B]");
    QTest::newRow("CRLF and indentation") << QByteArray("  #TITLE:T\r\n\t#MP3:a.mp3\r\n   : 1 2 3 x\r\n\r\n") << base
                                          << QStringLiteral("0 : 1 2 3 [x|X]");
    QTest::newRow("missing end line and no final newline") << head + ": 1 2 3 last" << base
                                                           << QStringLiteral("0 : 1 2 3 [last|Last]");
    QTest::newRow("lower-case operators are not notes") << head + "f 1 2 3 x\n" << base << QString();
    // Labels may follow note lines, and leading spaces, tabs and vertical tabs are ignored before
    // a "#".
    QTest::newRow("labels after the notes, indented")
        << QByteArray(": 1 2 3 x\n \t#TITLE:T\n: 2 2 3 y\n\v#MP3:a.mp3") << base
        << QStringLiteral("0 : 1 2 3 [x|X]\n1 : 2 2 3 [y|Y]");
}

// Parses each body twice, in full mode into a given track and then in partial mode with no track,
// and expects both to agree on the labels.
void TestParser::lines()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, labels);
    QFETCH(QString, notes);
    const QString path = write(QStringLiteral("case.txt"), body);
    TrackParser parser;
    // The full mode reads the notes; validation fails for want of media files, which the given
    // track does not undo.
    auto track = QSharedPointer<Track>::create();
    parser.parse(QFileInfo(path), track, false);
    QVERIFY(track->parsed);
    QCOMPARE(describeLabels(*track), labels);
    QCOMPARE(describeNotes(*track), notes);
    // The full pass records the file's canonical path as the "trackbase_path" label.
    QCOMPARE(track->labels.value(QStringLiteral("trackbase_path")), QFileInfo(path).canonicalFilePath());

    // The partial mode reads the same labels and no notes.
    const QSharedPointer<Track> partial = parser.parse(QFileInfo(path), {}, true);
    // Partial mode with a null given track returns a new track, and a successful parse leaves the
    // error empty.
    QVERIFY2(partial, qPrintable(parser.error));
    QCOMPARE(parser.error, QString());
    QCOMPARE(describeLabels(*partial), labels);
    QVERIFY(partial->notes.isEmpty());
}

// Rows pair raw label text with the typed values that a partial parse must derive from it.
void TestParser::labelFields_data()
{
    QTest::addColumn<QByteArray>("labels");
    QTest::addColumn<double>("gap");
    QTest::addColumn<double>("bpm");
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("relative");

    // A comma counts as the decimal point for gap and bpm, a dot inside the year is dropped so
    // "1.984" gives 1984, and " YES " with blanks counts as true.
    QTest::newRow("decimal comma, dotted year") << QByteArray("#GAP:1234,5\n#BPM:280,25\n#YEAR:1.984\n#RELATIVE: YES \n")
                                                << 1234.5 << 280.25 << 1984 << true;
    QTest::newRow("not numbers") << QByteArray("#GAP:soon\n#BPM:abc\n#YEAR:nineteen\n#RELATIVE:no\n") << 0.0 << 0.0 << 0
                                 << false;
    QTest::newRow("absent labels") << QByteArray() << 0.0 << 0.0 << 0 << false;
    // "2,001" gives year 2001, and a negative bpm is kept as it is.
    QTest::newRow("thousands separators in year") << QByteArray("#YEAR:2,001\n#BPM:-120\n") << 0.0 << -120.0 << 2001
                                                  << false;
}

// Every row shares the same fixed string labels, followed by the row's labels, and the test checks
// both the fixed and the row's fields.
void TestParser::labelFields()
{
    QFETCH(QByteArray, labels);
    const QString path = write(QStringLiteral("fields.txt"),
                               "#TITLE:Song\n#ARTIST:Band\n#GENRE:Pop\n#EDITION:E1\n#COVER:c.jpg\n#CREATOR:me\n"
                               "#LANGUAGE:German\n#MP3:a.mp3\n" + labels);
    TrackParser parser;
    const QSharedPointer<Track> track = parser.parse(QFileInfo(path), {}, true);
    QVERIFY(track);
    QFETCH(double, gap);
    QFETCH(double, bpm);
    QFETCH(int, year);
    QFETCH(bool, relative);
    QCOMPARE(track->gap, gap);
    QCOMPARE(track->bpm, bpm);
    QCOMPARE(track->year, year);
    QCOMPARE(track->relative, relative);
    QCOMPARE(track->title, QStringLiteral("Song"));
    QCOMPARE(track->artist, QStringLiteral("Band"));
    QCOMPARE(track->genre, QStringLiteral("Pop"));
    QCOMPARE(track->edition, QStringLiteral("E1"));
    QCOMPARE(track->cover, QStringLiteral("c.jpg"));
    QCOMPARE(track->creator, QStringLiteral("me"));
    QCOMPARE(track->language, QStringLiteral("German"));
    QCOMPARE(track->path, QFileInfo(path).canonicalFilePath());
    QVERIFY(track->is_partial);
    QVERIFY(!track->is_inflated);
    // A partial parse is valid without any media files, which only the full pass checks.
    QVERIFY(track->valid);
    // The partial pass leaves media fields alone.
    QCOMPARE(track->audio, QString());
    QCOMPARE(track->directory, QString());
}

// Rows give a body that fails, the mode, and the exact error expected.
void TestParser::requiredLabels_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("error");

    const QString missing = QStringLiteral("Track missing required label '%1'");
    QTest::newRow("no title, partial") << QByteArray("#MP3:a.mp3\n") << true << missing.arg("title");
    QTest::newRow("empty title dropped") << QByteArray("#TITLE:\n#MP3:a.mp3\n") << true << missing.arg("title");
    // With no title, the full mode reports the title first, even though the audio label is missing
    // as well.
    QTest::newRow("title checked first") << QByteArray(": 1 1 1 x\n") << false << missing.arg("title");
    QTest::newRow("no audio, full") << QByteArray("#TITLE:T\n") << false << missing.arg("mp3");
    // The value ":" is not empty, so the audio label exists, yet no audio is read from it.
    QTest::newRow("blank audio before colon")
        << QByteArray("#TITLE:T\n#MP3: :\n#BACKGROUND:bg.jpg\n") << false
        << QStringLiteral("The audio for the track was unreadable");
    QTest::newRow("no video or background") << head << false
                                            << QStringLiteral("There was no video or background specified for the track");
}

// A failed parse returns null, yet the given track still receives the error, is marked parsed and
// not valid.
void TestParser::requiredLabels()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, partial);
    QFETCH(QString, error);
    const QString path = write(QStringLiteral("required.txt"), body);
    TrackParser parser;
    auto given = QSharedPointer<Track>::create();
    QVERIFY(!parser.parse(QFileInfo(path), given, partial));
    QCOMPARE(parser.error, error);
    QCOMPARE(given->error, error);
    QVERIFY(!given->valid);
    QVERIFY(given->parsed);
}

// The same text as UTF-8 with and without a byte order mark, and as UTF-16 LE, UTF-16 BE and
// UTF-32 LE, each written with a byte order mark.
void TestParser::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("#TITLE:Grüße ☃\n#MP3:a.mp3\n: 1 2 3 Ärger\n");
    QTest::newRow("utf-8") << text.toUtf8();
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    for (auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE, QStringConverter::Utf32LE}) {
        QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
        QTest::newRow(QStringConverter::nameForEncoding(encoding)) << QByteArray(encoder(text));
    }
}

// The full parse fails validation for want of media files, so the title is filled from the labels
// with readLabelFields before the comparison.
void TestParser::encodings()
{
    QFETCH(QByteArray, bytes);
    const QString path = write(QStringLiteral("enc.txt"), bytes);
    TrackParser parser;
    auto track = QSharedPointer<Track>::create();
    parser.parse(QFileInfo(path), track, false);
    track->readLabelFields();
    QCOMPARE(track->title, QStringLiteral("Grüße ☃"));
    QCOMPARE(track->notes.size(), 1);
    QCOMPARE(track->notes.first()->word, QStringLiteral("Ärger"));
}

// An upper-case ".TXT" name, another extension, a directory and a missing file are all refused
// without touching the given track or the parser's earlier error text.
void TestParser::notSongText()
{
    const QString upper = write(QStringLiteral("Song.TXT"), head);
    const QString other = write(QStringLiteral("song.md"), head);
    TrackParser parser;
    parser.error = QStringLiteral("earlier");
    auto given = QSharedPointer<Track>::create();
    for (const QString &path : {upper, other, dir.path(), dir.filePath(QStringLiteral("missing.txt"))}) {
        // Refusal returns the given track unchanged rather than null.
        QCOMPARE(parser.parse(QFileInfo(path), given, true), given);
        QCOMPARE(parser.error, QStringLiteral("earlier"));
        QVERIFY(!given->parsed);
        QVERIFY(given->labels.isEmpty());
    }
    // With no given track, refusal returns null.
    QVERIFY(!parser.parse(QFileInfo(upper), {}, true));
}

// Parses a real file or a link to it, in either mode, optionally with its canonical path set on
// the parser beforehand.
void TestParser::fileIdentity_data()
{
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<bool>("hinted");

    QTest::newRow("file, partial") << false << true << false;
    QTest::newRow("file, full") << false << false << false;
    QTest::newRow("file, canonical path given") << false << false << true;
    QTest::newRow("link, partial") << true << true << false;
    QTest::newRow("link, full") << true << false << false;
}

// The media files exist next to the song, so the full mode passes validation and also fills the
// directory.
void TestParser::fileIdentity()
{
    QFETCH(bool, link);
    QFETCH(bool, partial);
    QFETCH(bool, hinted);
    const QString path = write(QStringLiteral("media/id.txt"), head + "#BACKGROUND:bg.jpg\n: 1 1 1 a\n");
    QVERIFY(songs::writeFile(dir.filePath(QStringLiteral("media/a.mp3")), "ID3"));
    QVERIFY(songs::writeFile(dir.filePath(QStringLiteral("media/bg.jpg")), "JPG"));
    // Sets the song file's modification time by an offset before parsing, so mtime is compared
    // against a value the test has set.
    QVERIFY(songs::touch(path, -3600));
    QString parsed = path;
    if (link) {
        parsed = dir.filePath(QStringLiteral("elsewhere/link.txt"));
        QVERIFY(QDir().mkpath(QFileInfo(parsed).absolutePath()));
        // The directory outlives each data row, so a link left by an earlier row is removed before
        // it is made again.
        QFile::remove(parsed);
        QVERIFY(QFile::link(path, parsed));
    }
    const QFileInfo info(parsed);
    TrackParser parser;
    if (hinted)
        parser.canonicalPath = info.canonicalFilePath();
    const QSharedPointer<Track> track = parser.parse(info, {}, partial);
    QVERIFY2(track, qPrintable(parser.error));
    QVERIFY(track->parsed);
    // Size and times must match those that QFileInfo reports for the parsed path.
    QCOMPARE(track->fsize, info.size());
    // Times are those of the file the path leads to, in UTC, to the millisecond.
    QCOMPARE(track->mtime, info.lastModified());
    QCOMPARE(track->mtime.timeSpec(), Qt::UTC);
    QCOMPARE(track->ctime.isValid(), info.birthTime().isValid());
    QCOMPARE(track->ctime, info.birthTime());
    // fileInfo keeps the path as given, which may be the link, while path is the canonical path of
    // the file it leads to.
    QCOMPARE(track->fileInfo.filePath(), info.filePath());
    QCOMPARE(track->path, QFileInfo(path).canonicalFilePath());
    if (!partial)
        QCOMPARE(track->directory, QFileInfo(path).canonicalPath());
    QCOMPARE(track->error, QString());
}

// Each parse of this file adds two notes; the second parse appends to the same track, so there are
// four notes indexed 0 to 3.
void TestParser::parsingTwiceAppends()
{
    const QString path = write(QStringLiteral("twice.txt"), head + ": 1 1 1 a\n- 3\n");
    TrackParser parser;
    auto track = QSharedPointer<Track>::create();
    parser.parse(QFileInfo(path), track, false);
    parser.parse(QFileInfo(path), track, false);
    QCOMPARE(track->notes.size(), 4);
    QCOMPARE(track->notes.at(3)->index, 3);
}

void TestParser::successiveFilesKeptApart()
{
    // A long UTF-16 file, then a short UTF-8 one, then a long UTF-8 one on the same thread:
    // each parse sees its own file only.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QString longText = QStringLiteral("#TITLE:Long\n#ARTIST:Someone\n#MP3:a.mp3\n")
        + QStringLiteral(": 1 2 3 lalala\n").repeated(500);
    const QString longPath = write(QStringLiteral("long.txt"), QByteArray(utf16(longText)));
    const QString shortPath = write(QStringLiteral("short.txt"), head + ": 1 1 1 a\n");
    const QString longUtf8 = write(QStringLiteral("long8.txt"), longText.toUtf8());
    TrackParser parser;
    const QList<std::pair<QString, QString>> expected{
        {longPath, QStringLiteral("artist=Someone\nmp3=a.mp3\ntitle=Long")},
        {shortPath, QStringLiteral("mp3=a.mp3\ntitle=T")},
        {longUtf8, QStringLiteral("artist=Someone\nmp3=a.mp3\ntitle=Long")},
        {shortPath, QStringLiteral("mp3=a.mp3\ntitle=T")},
    };
    for (const auto &[path, labels] : expected) {
        auto track = QSharedPointer<Track>::create();
        parser.parse(QFileInfo(path), track, false);
        QCOMPARE(describeLabels(*track), labels);
        // Each long file holds 500 note lines and the short file holds one.
        QCOMPARE(track->notes.size(), path == shortPath ? 1 : 500);
        QCOMPARE(track->notes.last()->word, path == shortPath ? QStringLiteral("A") : QStringLiteral("Lalala"));
    }
}

void TestParser::oversizedFileRefused()
{
    QByteArray body = head;
    const QByteArray line = ": 1 2 3 la\n";
    while (body.size() <= TrackParser::maxFileSize)
        body += line.repeated(4096);
    const QString path = write(QStringLiteral("huge.txt"), body);
    TrackParser parser;
    // The refusal also logs a warning containing "too large", which the test expects so it does
    // not count as a failure.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("too large")));
    QVERIFY(!parser.parse(QFileInfo(path), {}, true));
    QVERIFY(parser.error.contains(QStringLiteral("too large")));
}

// A full parse that only counts the notes gives the statistics of one that keeps them.
void TestParser::countingKeepsTheStatistics_data()
{
    QTest::addColumn<QByteArray>("notes");
    // Takes the note part of a generated 40-note song, located by the length of the same song
    // generated with no notes.
    QTest::newRow("plain song") << songs::songText("S", "A", 40).mid(songs::songText("S", "A", 0).size() - 2);
    QTest::newRow("golden, freestyle, rap")
        << QByteArray(": 0 2 5 la\n* 3 4 -7 gold\nF 8 1 30 free\nR 9 2 3 rap\n- 12\n: 14 6 12 end\nE\n");
    QTest::newRow("line break last") << QByteArray(": 0 4 2 a\n: 5 4 9 b\n- 20 4\n");
    QTest::newRow("short and odd lines")
        << QByteArray(": 1 2\n:\n* x y z w\n-\n: 100 2 -40   spaced   text \n: +5 3 1 plus\n");
    QTest::newRow("no notes") << QByteArray("E\n");
}

// Both parsers read the same file with its media present; one keeps the notes and the other only
// counts them, and every statistic must match.
void TestParser::countingKeepsTheStatistics()
{
    QFETCH(QByteArray, notes);
    // A fresh local directory per row, shadowing the member, so each row's files start from
    // nothing.
    QTemporaryDir dir;
    QVERIFY(songs::writeFile(dir.filePath("song.mp3"), "x") && songs::writeFile(dir.filePath("bg.jpg"), "x"));
    const QString path = dir.filePath("song.txt");
    QVERIFY(songs::writeFile(path, "#TITLE:T\n#ARTIST:A\n#MP3:song.mp3\n#BACKGROUND:bg.jpg\n#BPM:200\n" + notes));

    TrackParser keeping;
    const QSharedPointer<Track> kept = keeping.parse(QFileInfo(path), {}, false);
    TrackParser counting;
    counting.keepNotes = false;
    const QSharedPointer<Track> counted = counting.parse(QFileInfo(path), {}, false);
    QVERIFY(kept && counted);
    QVERIFY(counted->notes.isEmpty());
    QCOMPARE(counted->valid, kept->valid);
    QCOMPARE(counted->is_inflated, kept->is_inflated);
    QCOMPARE((QList<qint64>{counted->notesTotal, counted->notesGolden, counted->notesFreestyle, counted->beats}),
             (QList<qint64>{kept->notesTotal, kept->notesGolden, kept->notesFreestyle, kept->beats}));
    QCOMPARE((QList<int>{counted->low, counted->high, counted->range, counted->octaveBase}),
             (QList<int>{kept->low, kept->high, kept->range, kept->octaveBase}));
    QCOMPARE(counted->duration, kept->duration);
    // When notes are kept, notesTotal equals the number of kept notes, unless it is zero.
    QVERIFY(kept->notesTotal == 0 || kept->notesTotal == kept->notes.size());
}

VANTOR_TEST_GUILESS_MAIN(TestParser)
#include "tst_parser.moc"

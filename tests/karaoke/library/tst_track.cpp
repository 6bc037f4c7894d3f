/*
 * Tests Track and the parsing that fills it. Song texts are written into per-test folders under
 * the class's temporary directory. They are read either through parseTrack, which fills the Track
 * it is given and returns it, or through a TrackParser whose parse returns a track, or null with
 * parser.error set. Statistics, pitch span, media resolution and error state are then compared
 * field by field. noteAt is checked on tracks built in memory by trackWithNotes, and toMap/fromMap
 * on tracks filled by hand.
 */
#include "common/TestMain.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackParser.h"

#include "SongFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <limits>

// start, length, and -1 in the last field for a line break
using NoteSpecs = QList<std::array<int, 3>>;

namespace {

// Builds a track straight from note specs, with no parsing: each note's index is its list
// position. A negative third field makes the note a line break of kind '-'; any other value gives
// it the passed kind. No pitch is set.
QSharedPointer<Track> trackWithNotes(const NoteSpecs &notes, QChar kind = u':')
{
    auto track = QSharedPointer<Track>::create();
    for (const auto &n : notes) {
        auto note = QSharedPointer<Note>::create();
        // The index is read before append, so it equals the note's position in the list.
        note->index = int(track->notes.size());
        note->kind = n[2] < 0 ? QChar(u'-') : kind;
        note->start = n[0];
        note->length = n[1];
        track->notes.append(note);
    }
    return track;
}

} // namespace

class TestTrack : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void media_data();
    void media();
    void statistics_data();
    void statistics();
    void pitchSpan_data();
    void pitchSpan();
    void noteAt_data();
    void noteAt();
    void rowForm();
    void fromSparseRow();
    void parseTrackStates();

private:
    // Parent of every test's song folders. It lives as long as the test object, and the XXXXXX
    // templates keep each row's subfolder distinct.
    QTemporaryDir dir;
};

void TestTrack::defaults()
{
    Track track;
    QCOMPARE(track.error, QStringLiteral("Not initialized"));
    QVERIFY(!track.valid);
    QCOMPARE(track.year, 1900);
    QVERIFY(!track.parsed);
    // setError on whitespace-only text returns true and marks the track valid, so a blank error
    // counts as none. A message with content is trimmed, returns false and leaves the track
    // invalid.
    QVERIFY(track.setError(QStringLiteral("   ")));
    QVERIFY(track.valid);
    QVERIFY(!track.setError(QStringLiteral(" broken ")));
    QCOMPARE(track.error, QStringLiteral("broken"));
    // A tag that is not present reads as a null QString.
    QCOMPARE(track.tag(QStringLiteral("absent")), QString());
}

void TestTrack::media_data()
{
    QTest::addColumn<QByteArray>("labels");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("videoReadable");
    QTest::addColumn<bool>("backgroundReadable");

    // Columns: extra header lines, files created beside the song (each holding "data"), the
    // expected error (empty for success) and the two expected readable flags.
    QTest::newRow("audio and background") << QByteArray("#BACKGROUND:bg.jpg\n") << QStringList{"a.mp3", "bg.jpg"}
                                          << QString() << false << true;
    // A VIDEO label whose file is absent is no error as long as the background file exists.
    QTest::newRow("video missing, background readable")
        << QByteArray("#VIDEO:v.mp4\n#BACKGROUND:bg.jpg\n") << QStringList{"a.mp3", "bg.jpg"} << QString() << false
        << true;
    QTest::newRow("video only") << QByteArray("#VIDEO:sub/v.mp4\n") << QStringList{"a.mp3", "sub/v.mp4"} << QString()
                                << true << false;
    QTest::newRow("audio missing") << QByteArray("#BACKGROUND:bg.jpg\n") << QStringList{"bg.jpg"}
                                   << QStringLiteral("The audio for the track was unreadable") << false << false;
    QTest::newRow("neither video nor background on disk")
        << QByteArray("#VIDEO:v.mp4\n#BACKGROUND:bg.jpg\n") << QStringList{"a.mp3"}
        << QStringLiteral("Both video and background for the track were unreadable") << false << false;
    // Only a file inside bg.jpg is written, so bg.jpg exists as a directory and does not count as
    // a readable background.
    QTest::newRow("background is a directory") << QByteArray("#BACKGROUND:bg.jpg\n") << QStringList{"a.mp3", "bg.jpg/x"}
                                               << QStringLiteral("Both video and background for the track were unreadable")
                                               << false << false;
}

void TestTrack::media()
{
    QFETCH(QByteArray, labels);
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    QFETCH(bool, videoReadable);
    QFETCH(bool, backgroundReadable);

    // Each row gets its own folder, so files from earlier rows cannot make this row's media
    // readable.
    QTemporaryDir songDir(dir.filePath(QStringLiteral("song-XXXXXX")));
    for (const QString &f : files)
        QVERIFY(songs::writeFile(songDir.filePath(f), "data"));
    const QString path = songDir.filePath(QStringLiteral("song.txt"));
    // The fixed header is followed by the row's labels and a single note ": 0 4 5 la".
    QVERIFY(songs::writeFile(path, "#TITLE:Song\n#ARTIST:Band\n#MP3:a.mp3\n#YEAR:1999\n" + labels + ": 0 4 5 la\n"));

    auto restored = QSharedPointer<Track>::create();
    restored->path = path;
    // parseTrack fills and returns the very object it was given, as the pointer comparison below
    // checks.
    const QSharedPointer<Track> track = parseTrack(restored);
    QCOMPARE(track, restored);
    QVERIFY(track->parsed);
    QCOMPARE(track->error, error);
    QCOMPARE(track->valid, error.isEmpty());
    // is_inflated follows validity: it is set only when parsing ends with no error.
    QCOMPARE(track->is_inflated, error.isEmpty());
    if (!error.isEmpty())
        return;
    // The track stores the canonical directory, so the expected value resolves any symlinks in the
    // temporary path as well.
    const QString canonicalDir = QFileInfo(songDir.path()).canonicalFilePath();
    QCOMPARE(track->directory, canonicalDir);
    // audio_path is compared with native separators, while directory is compared as a canonical
    // path.
    QCOMPARE(track->audio_path, QDir::toNativeSeparators(canonicalDir + QStringLiteral("/a.mp3")));
    QCOMPARE(track->audioUrl, QUrl::fromLocalFile(track->audio_path));
    QCOMPARE(track->videoReadable, videoReadable);
    QCOMPARE(track->backgroundReadable, backgroundReadable);
    QCOMPARE(track->videoUrl, QUrl::fromLocalFile(track->video_path));
    QCOMPARE(track->year, 1999);
    QCOMPARE(track->artist, QStringLiteral("Band"));
    QVERIFY(!track->is_partial);
}

void TestTrack::statistics_data()
{
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QByteArray>("bpm");
    QTest::addColumn<QList<qint64>>("counts"); // total, golden, freestyle, beats
    QTest::addColumn<QList<int>>("pitches");    // low, high, range, octaveBase
    QTest::addColumn<double>("speed");

    // With no notes, low and high keep their starting values 9999 and -9999, and range is high
    // minus low, -19998.
    QTest::newRow("no notes") << QByteArray() << QByteArray("120") << QList<qint64>{0, 0, 0, 0}
                              << QList<int>{9999, -9999, -19998, 0} << 0.0;
    // The line break counts toward the total of 4. Beats are 10 + 5 = 15 from the last entry. At
    // 60 bpm, speed is 15 / 60 = 0.25.
    QTest::newRow("line breaks carry no pitch")
        << QByteArray(": 0 2 5 a\n- 4\n* 6 2 12 b\nF 10 5 7 c\n") << QByteArray("60") << QList<qint64>{4, 1, 1, 15}
        << QList<int>{5, 12, 7, 0} << 0.25;
    QTest::newRow("negative notes between line breaks")
        << QByteArray("- 0\n: 1 2 -20 a\n- 4\n: 5 2 -3 b\n- 8\n") << QByteArray("60") << QList<qint64>{5, 0, 0, 18}
        << QList<int>{-20, -3, 17, -2} << 0.3;
    // A tempo of 0 is treated as 1, so 10 beats give a speed of 10.
    QTest::newRow("no tempo counts as 1") << QByteArray(": 0 4 5 a\n: 4 6 5 b\n") << QByteArray("0")
                                          << QList<qint64>{2, 0, 0, 10} << QList<int>{5, 5, 0, 0} << 10.0;
    QTest::newRow("negative tempo counts as 1") << QByteArray(": 0 8 5 a\n") << QByteArray("-30")
                                                << QList<qint64>{1, 0, 0, 8} << QList<int>{5, 5, 0, 0} << 8.0;
    // octaveBase is low divided by 12 and rounded down: -1 gives -1, -12 gives -1 and -13 gives
    // -2.
    QTest::newRow("low -1") << QByteArray(": 0 1 -1 a\n") << QByteArray("1") << QList<qint64>{1, 0, 0, 1}
                            << QList<int>{-1, -1, 0, -1} << 1.0;
    QTest::newRow("low -12") << QByteArray(": 0 1 -12 a\n: 1 1 3 b\n") << QByteArray("2")
                             << QList<qint64>{2, 0, 0, 2} << QList<int>{-12, 3, 15, -1} << 1.0;
    QTest::newRow("low -13") << QByteArray("* 0 1 -13 a\n") << QByteArray("4") << QList<qint64>{1, 1, 0, 1}
                             << QList<int>{-13, -13, 0, -2} << 0.25;
    // Beats come from the last entry's start plus length, 10 + 2 = 12, even though the first note
    // runs to beat 100.
    QTest::newRow("beats from the last entry") << QByteArray(": 0 100 5 a\n: 10 2 5 b\n") << QByteArray("1")
                                               << QList<qint64>{2, 0, 0, 12} << QList<int>{5, 5, 0, 0} << 12.0;
}

void TestTrack::statistics()
{
    QFETCH(QByteArray, notes);
    QFETCH(QByteArray, bpm);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<int>, pitches);
    QFETCH(double, speed);

    QTemporaryDir songDir(dir.filePath(QStringLiteral("stat-XXXXXX")));
    QVERIFY(songs::writeFile(songDir.filePath(QStringLiteral("a.mp3")), "x"));
    QVERIFY(songs::writeFile(songDir.filePath(QStringLiteral("bg.png")), "x"));
    const QString path = songDir.filePath(QStringLiteral("s.txt"));
    QVERIFY(songs::writeFile(path, "#TITLE:S\n#MP3:a.mp3\n#BACKGROUND:bg.png\n#BPM:" + bpm + "\n" + notes));
    TrackParser parser;
    // With no track passed, parse returns a new track, or null with the reason in parser.error.
    const QSharedPointer<Track> track = parser.parse(QFileInfo(path), {}, false);
    QVERIFY2(track, qPrintable(parser.error));
    QCOMPARE((QList<qint64>{track->notesTotal, track->notesGolden, track->notesFreestyle, track->beats}), counts);
    QCOMPARE((QList<int>{track->low, track->high, track->range, track->octaveBase}), pitches);
    QCOMPARE(track->speed, speed);
    // Duration is checked as speed times 60000, so speed 0.25 gives 15000.
    QCOMPARE(track->duration, speed * 60000.0);
}

void TestTrack::pitchSpan_data()
{
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<bool>("keepNotes"); // false: the library scan's counting parse
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("octaveBase");

    // int max: the range reported when a span does not fit, and the widest one that does.
    const int widest = std::numeric_limits<int>::max();
    // 2147483647 - (-1) does not fit in an int, so the span is rejected.
    const QByteArray tooFar(": 0 1 2147483647 a\n: 1 1 -1 b\n");
    // 2147483646 - (-1) is exactly int max, the widest span accepted; low -1 gives an octaveBase
    // of -1.
    const QByteArray fits(": 0 1 2147483646 a\n: 1 1 -1 b\n");
    // Line breaks carry no pitch: notes all far below 0 span only their own range.
    const QByteArray lowest("- 0\n: 1 1 -2147483648 b\n- 2\n: 3 1 -2147483640 c\n");
    const int lowestBase = -178956971; // floor(-2147483648 / 12)
    QTest::newRow("too far apart") << tooFar << true << false << widest << 0;
    QTest::newRow("too far apart, scan") << tooFar << false << false << widest << 0;
    // The two notes between the line breaks span -2147483640 - (-2147483648) = 8.
    QTest::newRow("lowest pitches between line breaks") << lowest << true << true << 8 << lowestBase;
    QTest::newRow("lowest pitches between line breaks, scan") << lowest << false << true << 8 << lowestBase;
    QTest::newRow("widest span that fits") << fits << true << true << widest << -1;
    QTest::newRow("widest span that fits, scan") << fits << false << true << widest << -1;
}

void TestTrack::pitchSpan()
{
    QFETCH(QByteArray, notes);
    QFETCH(bool, keepNotes);
    QFETCH(bool, valid);
    QFETCH(int, range);

    QTemporaryDir songDir(dir.filePath(QStringLiteral("span-XXXXXX")));
    QVERIFY(songs::writeFile(songDir.filePath(QStringLiteral("a.mp3")), "x"));
    QVERIFY(songs::writeFile(songDir.filePath(QStringLiteral("bg.png")), "x"));
    const QString path = songDir.filePath(QStringLiteral("s.txt"));
    // "E" closes the note list after the row's notes.
    QVERIFY(songs::writeFile(path, "#TITLE:S\n#MP3:a.mp3\n#BACKGROUND:bg.png\n#BPM:100\n" + notes + "E\n"));
    TrackParser parser;
    // Each row runs once with the notes kept and once without, and both runs must reach the same
    // range and validity.
    parser.keepNotes = keepNotes;
    const auto track = QSharedPointer<Track>::create();
    // The parse fills the track passed in, so the checks read that object rather than the return
    // value.
    parser.parse(QFileInfo(path), track, false);
    QCOMPARE(track->valid, valid);
    QCOMPARE(track->range, range);
    if (valid) {
        QCOMPARE(track->error, QString());
        QTEST(track->octaveBase, "octaveBase");
    } else {
        // The reason names the two pitches.
        QVERIFY2(track->error.contains(QString::number(track->low)) && track->error.contains(QString::number(track->high)),
                 qPrintable(track->error));
        // A rejected span also leaves the track not inflated.
        QVERIFY(!track->is_inflated);
    }

    // Recounting the kept notes gives the same bounded figures.
    if (keepNotes) {
        track->updateStatistics();
        QCOMPARE(track->range, range);
    }
}

void TestTrack::noteAt_data()
{
    QTest::addColumn<NoteSpecs>("notes");
    QTest::addColumn<int>("beat");
    QTest::addColumn<int>("expected");                    // note index, -1 for none

    const NoteSpecs single{{10, 4, 0}};
    QTest::newRow("before the note") << single << 9 << -1;
    QTest::newRow("first beat") << single << 10 << 0;
    // The last covered beat is start + length - 1, which is 10 + 4 - 1 = 13, so beat 14 is
    // outside.
    QTest::newRow("last beat") << single << 13 << 0;
    QTest::newRow("just after") << single << 14 << -1;
    QTest::newRow("one-beat note") << NoteSpecs{{5, 1, 0}} << 5 << 0;
    // A zero-length note covers no beat at all.
    QTest::newRow("zero-length note") << NoteSpecs{{5, 0, 0}} << 5 << -1;
    // Where notes overlap, the later one in the list wins: beat 5 lies in both 0..9 and 4..5, so
    // the result is index 1.
    QTest::newRow("overlap takes the later") << NoteSpecs{{0, 10, 0}, {4, 2, 0}} << 5 << 1;
    // The line break covers beat 5 but is never returned, and the first note ends at beat 1.
    QTest::newRow("line break is no note") << NoteSpecs{{0, 2, 0}, {2, 10, -1}} << 5 << -1;
    QTest::newRow("note under a line break") << NoteSpecs{{0, 10, 0}, {2, 10, -1}} << 5 << 0;
    QTest::newRow("no notes") << NoteSpecs{} << 0 << -1;
}

void TestTrack::noteAt()
{
    QFETCH(NoteSpecs, notes);
    QFETCH(int, beat);
    QFETCH(int, expected);
    const QSharedPointer<Track> track = trackWithNotes(notes);
    const QSharedPointer<Note> found = track->noteAt(beat);
    // A null result is compared as -1.
    QCOMPARE(found ? found->index : -1, expected);
}

void TestTrack::rowForm()
{
    Track track;
    track.title = QStringLiteral("T");
    track.artist = QStringLiteral("A");
    track.path = QStringLiteral("/songs/a/song.txt");
    track.audio = QStringLiteral("a.mp3");
    track.audio_path = QStringLiteral("/songs/a/a.mp3");
    track.year = 1984;
    track.bpm = 312.5;
    track.gap = 1200.25;
    track.low = -3;
    track.high = 9;
    track.range = 12;
    track.relative = true;
    track.speed = 0.5;
    // 5000000000 does not fit in 32 bits, so the LongLong type check below matters.
    track.fsize = 5000000000LL;
    track.mtime = QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9, 123));
    track.ctime = track.mtime.addDays(-1);
    track.is_inflated = true;
    track.setError(QString());

    const QVariantMap row = track.toMap();
    // toMap always gives exactly 30 keys; the flags is_inflated and is_partial are stored as ints,
    // while relative stays a bool.
    QCOMPARE(row.size(), 30);
    QCOMPARE(row.value("is_inflated").typeId(), QMetaType::Int);
    QCOMPARE(row.value("is_inflated").toInt(), 1);
    QCOMPARE(row.value("is_partial").toInt(), 0);
    QCOMPARE(row.value("fsize").typeId(), QMetaType::LongLong);
    QCOMPARE(row.value("mtime").typeId(), QMetaType::QDateTime);
    QCOMPARE(row.value("bpm").typeId(), QMetaType::Double);
    QCOMPARE(row.value("relative").typeId(), QMetaType::Bool);
    QCOMPARE(row.value("year").typeId(), QMetaType::Int);

    const QSharedPointer<Track> back = Track::fromMap(row);
    // A round trip through fromMap gives back an identical map.
    QCOMPARE(back->toMap(), row);
    // Validity, the error text, labels, the parsed flag and mediaDuration are not carried in the
    // row, so they keep their defaults.
    QVERIFY(!back->valid);
    QCOMPARE(back->error, QStringLiteral("Not initialized"));
    QVERIFY(back->labels.isEmpty());
    QVERIFY(!back->parsed);
    QCOMPARE(back->mediaDuration, 0);
}

void TestTrack::fromSparseRow()
{
    // Keys absent from the map read as empty values rather than Track's defaults: year is 0 here,
    // while a default Track has 1900.
    const QSharedPointer<Track> track = Track::fromMap({{QStringLiteral("title"), QStringLiteral("Only")}});
    QCOMPARE(track->title, QStringLiteral("Only"));
    QCOMPARE(track->year, 0);
    QVERIFY(!track->mtime.isValid());
    QCOMPARE(track->path, QString());
}

void TestTrack::parseTrackStates()
{
    // Null and path-less tracks stay unparsed.
    const QSharedPointer<Track> fresh = parseTrack({});
    // A null input still yields a non-null track, left in its unparsed state.
    QVERIFY(fresh);
    QVERIFY(!fresh->parsed);
    QCOMPARE(fresh->error, QStringLiteral("Not initialized"));

    // An already parsed track is not read again.
    const QString path = songs::writeSong(dir.path(), QStringLiteral("once"), QStringLiteral("Once"));
    QVERIFY(!path.isEmpty());
    auto track = QSharedPointer<Track>::create();
    track->path = path;
    parseTrack(track);
    QVERIFY(track->valid);
    const qsizetype notes = track->notes.size();
    QVERIFY(notes > 0);
    // The second call returns early because the track is already parsed, so no notes are appended
    // twice.
    parseTrack(track);
    QCOMPARE(track->notes.size(), notes);
}

VANTOR_TEST_GUILESS_MAIN(TestTrack)
#include "tst_track.moc"

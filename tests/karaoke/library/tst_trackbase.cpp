/*
 * Tests TrackBase, the SQLite-backed song library, against a real database file inside the song
 * directory. init gives each test a fresh temporary directory and Settings file. open points the
 * tracks_dir setting at a directory and builds a new TrackBase, and scan calls synchronize and
 * spins the event loop until syncProgress reports the expected totals. Results are checked through
 * TrackBase's own queries and through inspect, a separate connection to the same file that also
 * plants old schemas, audit triggers and rewritten rows. Some tests emit the traverser's signals
 * directly to drive TrackBase. Modal message boxes are closed by a zero-delay timer that records
 * their text.
 */
#include "common/TestMain.h"
#include "appkit/Settings.h"
#include "karaoke/library/SqlStatements.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackParser.h"
#include "karaoke/library/TrackTraverser.h"

#include "SongFixtures.h"

#include <QApplication>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTimer>
#include <QSqlRecord>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// Runs statements on the database file through a connection of its own.
QVariantList inspect(const QString &file, const QStringList &statements)
{
    QVariantList rows;
    {
        // A named connection keeps these statements apart from the default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        if (db.open()) {
            for (const QString &sql : statements) {
                QSqlQuery query(db);
                // A failing statement is logged and skipped; the statements after it still run.
                if (!query.exec(sql))
                    qWarning() << "inspect:" << sql << query.lastError().text();
                // Each result row is added as a QVariantList; statements with no result set add
                // nothing.
                while (query.next()) {
                    QVariantList row;
                    for (int c = 0; c < query.record().count(); ++c)
                        row << query.value(c);
                    rows << QVariant(row);
                }
            }
            db.close();
        }
    }
    // The inner block has already destroyed db and every query, as removeDatabase needs before it
    // drops the connection.
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return rows;
}

QVariant inspectValue(const QString &file, const QString &sql)
{
    const QVariantList rows = inspect(file, {sql});
    // Gives the first column of the first row, or an invalid QVariant when there are no rows.
    return rows.isEmpty() ? QVariant() : rows.first().toList().value(0);
}

// Closes the next modal message box, keeping its title and text.
void closeNextMessageBox(QStringList *seen)
{
    // A zero-delay timer fires only once the modal box's own event loop is running, so the box can
    // be found and closed.
    QTimer::singleShot(0, [seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // If no box is up yet, the check is armed again for the next event-loop pass. It keeps
            // polling until a box appears.
            closeNextMessageBox(seen);
            return;
        }
        *seen = {box->windowTitle(), box->text()};
        // done(Ok) ends the box's exec, so the code that opened it continues.
        box->done(QMessageBox::Ok);
    });
}

// Builds the schema from sqlStatements, using the keys of sqlCreateStatements, so tests can create
// tables without going through TrackBase.
QStringList schemaStatements()
{
    QStringList sql;
    for (const QString &key : sqlCreateStatements().keys())
        sql << sqlStatements().value(key);
    return sql;
}

} // namespace

class TestTrackBase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void openings_data();
    void openings();
    void scanKeepsLibraryInStep();
    void scanMatchesPlainParse();
    void sameTitleBothStored();
    void writeDecisionSeesOtherWrites_data();
    void writeDecisionSeesOtherWrites();
    void reopenOnAnotherDirectory();
    void synchronizeTwiceConnectsOnce();
    void queryCache();
    void searchIdsInListOrder();
    void schemaErrorsReported();
    void missingDirectoryResets();
    void rowsOfGoneFilesRemoved();
    void timesCompareAcrossTimeZones_data();
    void timesCompareAcrossTimeZones();
    void rowsWithLocalTimesStillRead();
    void progressNeverStepsBack();

private:
    TrackBase &open(const QString &dir);
    bool scan(int expectedTotal);
    // Records every insert and update of the tracks table in a table "audit".
    void auditWrites(const QString &dir);
    QString dbFile(const QString &dir) const { return dir + QStringLiteral("/Lumora.sqlite"); }

    // cleanup resets base first and tmp last, so TrackBase is gone before the directory holding
    // its database is removed.
    std::unique_ptr<QTemporaryDir> tmp;
    QSharedPointer<Settings> settings;
    std::unique_ptr<TrackBase> base;
};

void TestTrackBase::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
}

void TestTrackBase::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // The settings live in an ini file inside the temporary directory, so tests do not share them.
    settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), tmp->filePath(QStringLiteral("Lumora.ini")));
}

void TestTrackBase::cleanup()
{
    base.reset();
    settings.reset();
    tmp.reset();
}

TrackBase &TestTrackBase::open(const QString &dir)
{
    // The directory must exist; a missing tracks_dir makes TrackBase reset the setting and show a
    // box, as missingDirectoryResets checks.
    QDir().mkpath(dir);
    // The padding is deliberate: openings expects tracksDirectory() without the spaces, so the
    // setting is trimmed.
    settings->setCustomSetting(QStringLiteral("tracks_dir"), QStringLiteral("  %1 ").arg(dir));
    // The old instance is destroyed before the new one is built, so two instances never hold the
    // same file at once.
    base.reset();
    base = std::make_unique<TrackBase>();
    base->setSettings(settings);
    return *base;
}

// Runs a scan of the song directory to its end.
bool TestTrackBase::scan(int expectedTotal)
{
    // The spy is attached before synchronize, so no progress signal is missed.
    QSignalSpy progress(base.get(), &TrackBase::syncProgress);
    base->synchronize();
    // The scan counts as complete when the last progress has its first value equal to the total
    // and its next two at least that: scan(14) waits for (14, ≥14, ≥14, …).
    const auto complete = [&progress, expectedTotal] {
        if (progress.isEmpty())
            return false;
        const QList<QVariant> last = progress.last();
        return last.at(0).toInt() == expectedTotal && last.at(1).toInt() >= expectedTotal
            && last.at(2).toInt() >= expectedTotal;
    };
    // Polls every 5 ms for up to 30 seconds; qWait processes events, so queued signals are
    // delivered.
    QDeadlineTimer deadline(30000);
    while (!complete() && !deadline.hasExpired())
        QTest::qWait(5);
    return complete();
}

void TestTrackBase::auditWrites(const QString &dir)
{
    // "if not exists" and the delete let this run again on a database that already has the audit
    // table and triggers, starting from an empty log.
    inspect(dbFile(dir), {QStringLiteral("create table if not exists audit(path)"), QStringLiteral("delete from audit"),
                          QStringLiteral("create trigger if not exists audit_update after update on tracks begin "
                                         "insert into audit values(new.path); end"),
                          QStringLiteral("create trigger if not exists audit_insert after insert on tracks begin "
                                         "insert into audit values(new.path); end")});
}

namespace {

// Sets the process's time zone (POSIX TZ form) until the guard ends.
class TimeZoneGuard {
public:
    // Records whether TZ was set, and to what, so the destructor can restore it or unset it.
    explicit TimeZoneGuard(const QByteArray &zone) : previous(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone);
    }
    ~TimeZoneGuard()
    {
        if (had)
            set(previous);
        else {
            qunsetenv("TZ");
            // tzset makes the C library re-read TZ after each change, so local-time conversions
            // follow it.
            tzset();
        }
    }
    static void set(const QByteArray &zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QByteArray previous;
    bool had;
};

} // namespace

void TestTrackBase::openings_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("tracks");

    // States: no database file, a zero-byte file, version 1, a schema with no version row, and
    // version 2.
    QTest::newRow("no file") << "none" << 0;
    QTest::newRow("empty file") << "empty" << 0;
    QTest::newRow("version 1 is dropped") << "1" << 0;
    QTest::newRow("no version is dropped") << "unversioned" << 0;
    QTest::newRow("version 2 is kept") << "2" << 1;
}

void TestTrackBase::openings()
{
    QFETCH(QString, state);
    QFETCH(int, tracks);
    const QString dir = tmp->filePath(QStringLiteral("songs"));
    QDir().mkpath(dir);
    if (state == QLatin1String("empty")) {
        QVERIFY(songs::writeFile(dbFile(dir), QByteArray()));
    } else if (state != QLatin1String("none")) {
        // The old database gets the full schema, one track and an extra table.
        QStringList setup = schemaStatements();
        setup << QStringLiteral("insert into tracks(path, title) values('/x.txt', 'X')")
              << QStringLiteral("create table leftover(a)");
        if (state != QLatin1String("unversioned"))
            setup << QStringLiteral("insert into app_data(key, value) values('version', %1)").arg(state);
        inspect(dbFile(dir), setup);
    }

    TrackBase &db = open(dir);
    QCOMPARE(db.databasePath(), dbFile(dir));
    QCOMPARE(db.tracksDirectory(), dir);
    // Whatever the starting state, the opened database is at version 2; only a file already at
    // version 2 keeps its track.
    QCOMPARE(db.dbVersion(), 2);
    QCOMPARE(db.countTracks(), tracks);
    // TrackBase is released before the file is inspected through another connection.
    base.reset();

    // leftover is left out of the list, so its survival is not part of the check.
    const QVariantList tables = inspect(dbFile(dir), {QStringLiteral("select name from sqlite_master where type = 'table' "
                                                                     "and name != 'leftover' order by name")});
    QStringList names;
    for (const QVariant &row : tables)
        names << row.toList().value(0).toString();
    QCOMPARE(names, (QStringList{"app_data", "artists", "genres", "highscores", "tracks", "words"}));
    QCOMPARE(inspectValue(dbFile(dir), QStringLiteral("select value from app_data where key = 'version'")).toInt(), 2);
    QCOMPARE(inspectValue(dbFile(dir), QStringLiteral("select count(*) from tracks")).toInt(), tracks);
}

void TestTrackBase::scanKeepsLibraryInStep()
{
    const QString dir = tmp->filePath(QStringLiteral("library"));
    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << songs::writeSong(dir, QStringLiteral("band/album %1").arg(i), QStringLiteral("Song %1").arg(i),
                                  QStringLiteral("Band"), 6 + i);
    QVERIFY(!paths.contains(QString()));
    // A song with no title is counted by the scan but gets no row: 14 files counted, 13 rows
    // stored.
    QVERIFY(songs::writeFile(dir + QStringLiteral("/broken/song.txt"), "#MP3:a.mp3\n: 1 1 1 a\n"));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/silent/song.txt"), "#TITLE:Silent\n#MP3:none.mp3\n#VIDEO:v.mp4\n"));
    // Only lowercase ".txt" is picked up, so this file is not among the 14.
    QVERIFY(songs::writeFile(dir + QStringLiteral("/ignored/song.TXT"), songs::songText("Loud", "X")));

    TrackBase &db = open(dir);
    QVERIFY(scan(14));
    const QString file = dbFile(dir);
    QCOMPARE(db.countTracks(), 13);
    QCOMPARE(inspectValue(file, QStringLiteral("select count(*) from tracks where is_inflated = 1 and is_partial = 0")).toInt(), 12);
    // Both flags are packed into one number: 1 means partial and not inflated, since the audio and
    // video are missing.
    QCOMPARE(inspectValue(file, QStringLiteral("select is_partial + 2 * is_inflated from tracks where title = 'Silent'")).toInt(), 1);

    // Rows read back into tracks keyed by their files, with the file's time to the millisecond.
    const QVariantList rows = db.selectTrackByTitle(QStringLiteral("Song 3"));
    QCOMPARE(rows.size(), 1);
    const QSharedPointer<Track> restored = Track::fromMap(rows.first().toMap());
    QCOMPARE(restored->path, paths.at(3));
    // The stored time reads back equal to the file's modification time.
    QCOMPARE(restored->mtime, QFileInfo(paths.at(3)).lastModified());
    QCOMPARE(restored->artist, QStringLiteral("Band"));
    QCOMPARE(db.searchTracks(QString(), 5, 0).size(), 5);
    // The search ignores case: "song 1" matches "Song 1", "Song 10" and "Song 11".
    QCOMPARE(db.searchTracks(QStringLiteral("song 1"), 50, 0).size(), 3); // 1, 10, 11

    // A rescan of unchanged files writes nothing.
    inspect(file, {QStringLiteral("create table audit(path)"),
                   QStringLiteral("create trigger audit_update after update on tracks begin "
                                  "insert into audit values(new.path); end"),
                   QStringLiteral("create trigger audit_insert after insert on tracks begin "
                                  "insert into audit values(new.path); end")});
    QVERIFY(scan(14));
    // Neither trigger fired, so no row was inserted or updated.
    QCOMPARE(inspectValue(file, QStringLiteral("select count(*) from audit")).toInt(), 0);

    // A changed file is written again and ends fully parsed.
    QVERIFY(songs::writeFile(paths.at(5), songs::songText(QStringLiteral("Renamed"), QStringLiteral("Band"))));
    // Moves the file's time, so the rescan sees the file as changed.
    QVERIFY(songs::touch(paths.at(5), 10));
    QVERIFY(scan(14));
    // Only one path was written, though possibly more than once.
    QCOMPARE(inspectValue(file, QStringLiteral("select count(distinct path) from audit")).toInt(), 1);
    QCOMPARE(inspectValue(file, QStringLiteral("select path from audit")).toString(), paths.at(5));
    const QVariantList renamed = db.selectTrackByTitle(QStringLiteral("Renamed"));
    QCOMPARE(renamed.size(), 1);
    QCOMPARE(renamed.first().toMap().value("is_inflated").toInt(), 1);
    // Rows are keyed by path, so the renamed song replaces the old title rather than adding a row.
    QVERIFY(db.selectTrackByTitle(QStringLiteral("Song 5")).isEmpty());
    QCOMPARE(db.countTracks(), 13);
}

// The scan's rows and failures are those that parsing every song text on its own, the plain
// way, gives: a row per canonical path at the level its parses reach.
void TestTrackBase::scanMatchesPlainParse()
{
    const QString dir = tmp->filePath(QStringLiteral("mixed"));
    const QString outside = tmp->filePath(QStringLiteral("outside"));
    // 40 songs are spread over three band folders and five artists.
    for (int i = 0; i < 40; ++i)
        QVERIFY(!songs::writeSong(dir, QStringLiteral("band %1/album %2").arg(i % 3).arg(i), QStringLiteral("Song %1").arg(i),
                                  QStringLiteral("Band %1").arg(i % 5), 4 + i % 9)
                     .isEmpty());
    QVERIFY(!songs::writeSong(dir, QStringLiteral("Ünïcode ♪/ä"), QStringLiteral("Ünïcode ♪")).isEmpty());
    const QString real = songs::writeSong(outside, QStringLiteral("real"), QStringLiteral("Linked from outside"));
    QVERIFY(!real.isEmpty());
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/links")));
    // The links cover a file outside the root, a second path to a song inside it, and a linked
    // folder.
    QVERIFY(QFile::link(real, dir + QStringLiteral("/links/outside.txt")));
    QVERIFY(QFile::link(dir + QStringLiteral("/band 0/album 3/song.txt"), dir + QStringLiteral("/links/inside.txt")));
    QVERIFY(QFile::link(outside, dir + QStringLiteral("/linked folder")));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/bad/notitle.txt"), "#MP3:a.mp3\n: 1 1 1 a\n"));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/bad/nomedia.txt"), "#TITLE:No media\n#MP3:gone.mp3\n#VIDEO:v.mp4\n"));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/bad/empty.txt"), QByteArray()));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/late/song.txt"),
                             ": 1 2 3 a\r\n\t#TITLE:Late labels\r\n: 4 2 3 b\r\n #MP3:song.mp3\r\n#VIDEO:song.mp3\r\n"));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/late/song.mp3"), "ID3"));

    // The plain way: each file parsed with a parser of its own that resolves everything itself.
    QSqlDatabase expected = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("expected"));
    expected.setDatabaseName(QStringLiteral(":memory:"));
    QVERIFY(expected.open());
    QSqlQuery create(expected);
    QVERIFY(create.exec(sqlStatements().value(QStringLiteral("createTableTracks"))));
    QSqlQuery upsert(expected);
    QVERIFY(upsert.prepare(sqlStatements().value(QStringLiteral("upsertTrack"))));
    QMap<QString, QString> expectedFailures;
    // The walk starts from the canonical root, so its paths have the same form as the scan's.
    const QString root = QFileInfo(dir).canonicalFilePath();
    QDirIterator it(root, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    int total = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++total;
        TrackParser parser;
        // Each file is parsed twice: the first parse's row is upserted, then the full parse is
        // upserted over it. A failure at either step records the parser's error under the path,
        // and a later failure replaces an earlier one.
        const QSharedPointer<Track> partial = parser.parse(QFileInfo(path), {}, true);
        if (!partial) {
            expectedFailures.insert(path, parser.error);
            continue;
        }
        runQuery(upsert, partial->toMap());
        const QSharedPointer<Track> full = parser.parse(QFileInfo(path), {}, false);
        if (full)
            runQuery(upsert, full->toMap());
        else
            expectedFailures.insert(path, parser.error);
    }
    QCOMPARE(total, 47);
    QCOMPARE(expectedFailures.size(), 3);
    const QString everyRow = QStringLiteral("select * from tracks order by path");
    QVariantList expectedRows;
    QSqlQuery rows(expected);
    QVERIFY(rows.exec(everyRow));
    while (rows.next()) {
        QVariantList row;
        for (int c = 0; c < rows.record().count(); ++c)
            row << rows.value(c);
        expectedRows << QVariant(row);
    }
    // Every query and the handle are dropped before removeDatabase, which expects the connection
    // to be unused.
    rows = QSqlQuery();
    upsert = QSqlQuery();
    create = QSqlQuery();
    expected.close();
    expected = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("expected"));
    QCOMPARE(expectedRows.size(), 44);

    TrackBase &db = open(dir);
    QVERIFY(scan(total));
    // Pending writes are flushed before the file is read through another connection.
    db.commitPending();
    QMap<QString, QString> failures;
    for (const ScanFailure &failure : db.scanFailures())
        failures.insert(failure.path, failure.reason);
    QCOMPARE(failures, expectedFailures);
    const QVariantList scanned = inspect(dbFile(dir), {everyRow});
    QCOMPARE(scanned.size(), expectedRows.size());
    // Both sides are ordered by path, so rows are compared column by column in position.
    for (int i = 0; i < scanned.size(); ++i)
        QCOMPARE(scanned.at(i).toList(), expectedRows.at(i).toList());
}

void TestTrackBase::sameTitleBothStored()
{
    const QString dir = tmp->filePath(QStringLiteral("covers"));
    const QString original = songs::writeSong(dir, QStringLiteral("original"), QStringLiteral("Hello"), QStringLiteral("A"));
    const QString cover = songs::writeSong(dir, QStringLiteral("cover"), QStringLiteral("Hello"), QStringLiteral("B"));
    // The cover is the older file, so a title-based decision would skip it.
    QVERIFY(songs::touch(cover, -3600));
    TrackBase &db = open(dir);
    QVERIFY(scan(2));
    const QVariantList rows = db.selectTrackByTitle(QStringLiteral("Hello"));
    // Both rows are kept and fully parsed, because rows are told apart by path, not by title.
    QCOMPARE(rows.size(), 2);
    QStringList paths;
    for (const QVariant &row : rows) {
        paths << row.toMap().value("path").toString();
        QCOMPARE(row.toMap().value("is_inflated").toInt(), 1);
    }
    paths.sort();
    QStringList expected{original, cover};
    expected.sort();
    QCOMPARE(paths, expected);
}

void TestTrackBase::writeDecisionSeesOtherWrites_data()
{
    QTest::addColumn<int>("rowAgeSeconds");
    QTest::addColumn<bool>("rowFull");
    QTest::addColumn<QString>("expectedTitle");
    // The scanned file is newer than, or more complete than, the rewritten row: written again.
    QTest::newRow("older partial row") << 3600 << false << QStringLiteral("Fresh");
    QTest::newRow("same time, partial row") << 0 << false << QStringLiteral("Fresh");
    // The rewritten row is newer and complete: left alone.
    QTest::newRow("newer full row") << -3600 << true << QStringLiteral("Rewritten");
}

void TestTrackBase::writeDecisionSeesOtherWrites()
{
    QFETCH(int, rowAgeSeconds);
    QFETCH(bool, rowFull);
    QFETCH(QString, expectedTitle);
    const QString dir = tmp->filePath(QStringLiteral("rewritten"));
    const QString path = songs::writeSong(dir, QStringLiteral("one"), QStringLiteral("Fresh"));
    TrackBase &db = open(dir);
    QVERIFY(scan(1));

    // After the scan, another statement rewrites the file's row behind the scan's back.
    TrackParser parser;
    const QSharedPointer<Track> parsed = parser.parse(QFileInfo(path), {}, false);
    QVERIFY(parsed && parsed->valid);
    Track row = *parsed;
    row.title = QStringLiteral("Rewritten");
    // A positive age makes the row older than the file, and a negative one newer.
    row.mtime = parsed->mtime.addSecs(-rowAgeSeconds);
    row.is_partial = !rowFull;
    row.is_inflated = rowFull;
    // The rewrite goes through TrackBase's own statement, so the later decision must read the row
    // back rather than rely on what the scan last wrote.
    db.query(QStringLiteral("upsertTrack"), row.toMap());
    QCOMPARE(db.selectTrackByTitle(QStringLiteral("Rewritten")).size(), 1);

    // The same file parsed again is weighed against the row as it now stands.
    emit db.trackTraverser()->trackParsed(parsed, 1, 1, 1, 0);
    // QTRY keeps processing events until the handler's result is visible.
    QTRY_COMPARE(db.selectTrackByTitle(expectedTitle).size(), 1);
    db.commitPending();
    QCOMPARE(inspectValue(dbFile(dir), QStringLiteral("select title from tracks")).toString(), expectedTitle);
}

void TestTrackBase::reopenOnAnotherDirectory()
{
    const QString first = tmp->filePath(QStringLiteral("first"));
    const QString second = tmp->filePath(QStringLiteral("second"));
    for (int i = 0; i < 3; ++i)
        songs::writeSong(first, QStringLiteral("f%1").arg(i), QStringLiteral("First %1").arg(i));
    for (int i = 0; i < 2; ++i)
        songs::writeSong(second, QStringLiteral("s%1").arg(i), QStringLiteral("Second %1").arg(i));

    // Each directory keeps its own database file; the second is scanned first so it already has
    // rows when reopened later.
    open(second);
    QVERIFY(scan(2));
    TrackBase &db = open(first);
    QVERIFY(scan(3));
    QCOMPARE(db.selectTrackByTitle(QStringLiteral("First 1")).size(), 1);

    settings->setCustomSetting(QStringLiteral("tracks_dir"), second);
    // reopenDb follows the changed setting onto the other file without building a new TrackBase.
    db.reopenDb();
    QCOMPARE(db.tracksDirectory(), second);
    QCOMPARE(db.dbVersion(), 2);
    QCOMPARE(db.countTracks(), 2);
    QCOMPARE(db.selectTrackByTitle(QStringLiteral("Second 1")).size(), 1);
    QVERIFY(db.selectTrackByTitle(QStringLiteral("First 1")).isEmpty());

    songs::writeSong(second, QStringLiteral("s2"), QStringLiteral("Second 2"));
    QVERIFY(scan(3));
    QCOMPARE(db.countTracks(), 3);
    base.reset();
    QCOMPARE(inspectValue(dbFile(first), QStringLiteral("select count(*) from tracks")).toInt(), 3);
    // The first directory's file keeps its 3 rows, and the second gains the new song.
    QCOMPARE(inspectValue(dbFile(second), QStringLiteral("select count(*) from tracks")).toInt(), 3);
}

void TestTrackBase::synchronizeTwiceConnectsOnce()
{
    TrackBase &db = open(tmp->filePath(QStringLiteral("nothing")));
    QVERIFY(db.trackTraverser());
    db.synchronize();
    // A second synchronize must not connect the traverser's signals a second time.
    db.synchronize();
    QSignalSpy progress(&db, &TrackBase::syncProgress);
    // A null track only produces this warning.
    QTest::ignoreMessage(QtWarningMsg, "Track parsed got null track");
    emit db.trackTraverser()->trackParsed({}, 1, 1, 0, 0);
    emit db.trackTraverser()->syncProgress(1, 1, 0, 0);
    // Each emitted signal gives one syncProgress, two in total; a doubled connection would give
    // four.
    QTRY_COMPARE(progress.size(), 2);
    // Extra events are processed, so late duplicate deliveries would still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(progress.size(), 2);
}

void TestTrackBase::searchIdsInListOrder()
{
    const QString dir = tmp->filePath(QStringLiteral("ids"));
    TrackBase &db = open(dir);
    const QStringList titles{"Delta", "alpha two", "Beta", "Alpha"};
    for (const QString &title : titles) {
        Track track;
        track.path = dir + QLatin1Char('/') + title + QStringLiteral(".txt");
        track.title = title;
        // The rows are written with only path and title set.
        db.query(QStringLiteral("upsertTrack"), track.toMap());
    }
    db.commitPending();
    // Ids of the matches in the list's order, and the rows they stand for.
    const QList<qint64> ids = db.queryIds(QStringLiteral("searchTrackIds"), {{QStringLiteral(":query"), QStringLiteral("a")}});
    QCOMPARE(ids.size(), 4);
    QStringList byId;
    for (qint64 id : ids) {
        // The ids parameter is bound as text holding a bracketed list with one id.
        const QVariantList rows = db.query(QStringLiteral("selectTracksByIds"), {{QStringLiteral(":ids"), QStringLiteral("[%1]").arg(id)}});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("id")).toLongLong(), id);
        byId << rows.first().toMap().value(QStringLiteral("title")).toString();
    }
    QCOMPARE(byId, QStringList({"Alpha", "Beta", "Delta", "alpha two"}));
    QCOMPARE(db.queryIds(QStringLiteral("searchTrackIds"), {{QStringLiteral(":query"), QStringLiteral("two")}}).size(), 1);
    // Every track once, in a random order.
    QList<qint64> all = db.queryIds(QStringLiteral("selectTrackIdsRandomly"));
    std::sort(all.begin(), all.end());
    QList<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(all, sorted);
    QTest::ignoreMessage(QtWarningMsg, "Unknown query key: \"noSuchStatement\"");
    // An unknown key gives an empty list after the warning.
    QVERIFY(db.queryIds(QStringLiteral("noSuchStatement")).isEmpty());
}

void TestTrackBase::queryCache()
{
    const QString dir = tmp->filePath(QStringLiteral("cache"));
    TrackBase &db = open(dir);
    QTest::ignoreMessage(QtWarningMsg, "Unknown query key: \"noSuchStatement\"");
    QVERIFY(db.query(QStringLiteral("noSuchStatement")).isEmpty());

    // A statement whose table is missing fails to prepare and is prepared again later.
    inspect(dbFile(dir), {QStringLiteral("drop table tracks")});
    // Whatever warning the failed prepare logs is accepted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    // A statement that cannot prepare makes the count 0.
    QCOMPARE(db.countTracks(), 0);
    inspect(dbFile(dir), {sqlStatements().value(QStringLiteral("createTableTracks")),
                          QStringLiteral("insert into tracks(path, title) values('/a.txt', 'A')")});
    // Once the table exists again, the same call prepares afresh and sees the row, so the failed
    // statement was not kept.
    QCOMPARE(db.countTracks(), 1);
}

void TestTrackBase::schemaErrorsReported()
{
    const QString dir = tmp->filePath(QStringLiteral("schema"));
    TrackBase &db = open(dir);
    QCOMPARE(db.createTables().type(), QSqlError::NoError);
    // An index named "tracks" takes the name, so creating the tracks table fails with an error
    // that mentions it.
    inspect(dbFile(dir), {QStringLiteral("drop table tracks"), QStringLiteral("create index tracks on words(word)")});
    const QSqlError created = db.createTables();
    QVERIFY(created.type() != QSqlError::NoError);
    QVERIFY2(created.text().contains(QStringLiteral("tracks")), qPrintable(created.text()));

    inspect(dbFile(dir), {QStringLiteral("drop index tracks"), QStringLiteral("drop table artists"),
                          QStringLiteral("create view artists as select 1")});
    QVERIFY(db.dropTables().type() != QSqlError::NoError);

    // An old database that cannot be dropped is reported, not opened.
    base.reset();
    // Version 1 marks the database as old, so opening it tries to drop the tables and runs into
    // the view.
    inspect(dbFile(dir), {QStringLiteral("update app_data set value = 1")});
    QStringList box;
    // The closer is armed before open, because the box is shown during open.
    closeNextMessageBox(&box);
    open(dir);
    QCOMPARE(box.value(0), QStringLiteral("Database error occured"));
    QVERIFY2(box.value(1).contains(QStringLiteral("artists")), qPrintable(box.value(1)));
}

void TestTrackBase::missingDirectoryResets()
{
    const QString missing = tmp->filePath(QStringLiteral("gone"));
    // Set directly rather than through open, which would create the directory.
    settings->setCustomSetting(QStringLiteral("tracks_dir"), missing);
    QStringList box;
    closeNextMessageBox(&box);
    base = std::make_unique<TrackBase>();
    base->setSettings(settings);
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    QCOMPARE(box.value(0), QStringLiteral("Database error occured"));
    // The message ends with a space.
    QCOMPARE(box.value(1), QStringLiteral("Track directory '%1' did not exist, resetting to '%2' ").arg(missing, music));
    // The setting is rewritten to the music location.
    QCOMPARE(settings->getCustomSetting(QStringLiteral("tracks_dir")), music);
    QVERIFY(!QFileInfo::exists(missing + QStringLiteral("/Lumora.sqlite")));

    // No directory at all is the first start's normal state: no box, nothing opened.
    settings->setCustomSetting(QStringLiteral("tracks_dir"), QString());
    box.clear();
    // A single check rather than closeNextMessageBox, which would keep polling for ever when no
    // box comes.
    QTimer::singleShot(0, [&box] {
        if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box = QStringList{shown->windowTitle(), shown->text()};
            shown->done(QMessageBox::Ok);
        }
    });
    base->reopenDb();
    QVERIFY2(box.isEmpty(), qPrintable(box.join(QLatin1Char(' '))));
    // Nothing is created in the music location either.
    QVERIFY(!QFileInfo::exists(music + QStringLiteral("/Lumora.sqlite")));
    auto fresh = std::make_unique<TrackBase>();
    fresh->setSettings(settings);
    QVERIFY2(box.isEmpty(), qPrintable(box.join(QLatin1Char(' '))));
    QCOMPARE(fresh->countTracks(), 0);
}

// Deleted song files leave the library after a complete scan; highscores stay.
void TestTrackBase::rowsOfGoneFilesRemoved()
{
    const QString dir = tmp->filePath(QStringLiteral("shrinking"));
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths << songs::writeSong(dir, QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i));
    QVERIFY(!paths.contains(QString()));
    TrackBase &db = open(dir);
    QVERIFY(scan(10));
    QTRY_COMPARE(db.countTracks(), 10);
    // A highscore row is added, so the check after the removals can show it survives.
    db.query(QStringLiteral("insertHighscore"), {{QStringLiteral(":name"), QStringLiteral("Ann")},
                                                 {QStringLiteral(":score"), 9000}});

    // One text file alone, one whole song folder, one file renamed away from ".txt".
    QVERIFY(QFile::remove(paths.at(2)));
    QVERIFY(QDir(QFileInfo(paths.at(5)).absolutePath()).removeRecursively());
    // A renamed file no longer ends in ".txt", so the scan treats it as gone.
    QVERIFY(QFile::rename(paths.at(7), paths.at(7) + QStringLiteral(".old")));
    // Three of the ten files are gone, so the scan's total is 7.
    QVERIFY(scan(7));
    QTRY_COMPARE(db.countTracks(), 7);
    for (int i : {2, 5, 7})
        QVERIFY(db.selectTrackByTitle(QStringLiteral("Song %1").arg(i)).isEmpty());
    QCOMPARE(db.selectTrackByTitle(QStringLiteral("Song 3")).size(), 1);
    // Removing the track rows leaves the highscore in place.
    QCOMPARE(inspectValue(dbFile(dir), QStringLiteral("select count(*) from highscores")).toInt(), 1);

    // A song that comes back is found again.
    QVERIFY(QFile::rename(paths.at(7) + QStringLiteral(".old"), paths.at(7)));
    QVERIFY(scan(8));
    QTRY_COMPARE(db.countTracks(), 8);
}

// A file edited between two scans under different time zones is the only row written again.
void TestTrackBase::timesCompareAcrossTimeZones_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    // POSIX zones: "X-5" is five hours ahead of UTC, "X5" five hours behind.
    QTest::newRow("east to west") << QByteArray("AAA-5") << QByteArray("BBB5");
    QTest::newRow("west to east") << QByteArray("BBB5") << QByteArray("AAA-5");
    QTest::newRow("utc to half-hour zone") << QByteArray("UTC0") << QByteArray("CCC-9:30");
}

void TestTrackBase::timesCompareAcrossTimeZones()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const QString dir = tmp->filePath(QStringLiteral("zones"));
    QStringList paths;
    for (int i = 0; i < 4; ++i)
        paths << songs::writeSong(dir, QStringLiteral("z%1").arg(i), QStringLiteral("Zone %1").arg(i));
    QVERIFY(!paths.contains(QString()));
    {
        // The guard ends with this block, so the audit triggers and the edit happen under the
        // process's own zone.
        TimeZoneGuard zone(first);
        TrackBase &db = open(dir);
        QVERIFY(scan(4));
        // Writes are committed while the first zone still holds.
        db.commitPending();
    }
    // The audit table is installed only after the first scan, so only the second scan's writes are
    // logged.
    auditWrites(dir);
    // Edited a minute later: well inside the zones' offset.
    QVERIFY(songs::writeFile(paths.at(1), songs::songText(QStringLiteral("Edited"), QStringLiteral("Artist"))));
    QVERIFY(songs::touch(paths.at(1), 60));
    {
        TimeZoneGuard zone(second);
        TrackBase &db = open(dir);
        QVERIFY(scan(4));
        db.commitPending();
        QCOMPARE(db.selectTrackByTitle(QStringLiteral("Edited")).size(), 1);
        const QSharedPointer<Track> row = Track::fromMap(db.selectTrackByTitle(QStringLiteral("Zone 2")).first().toMap());
        // An unchanged file's stored time still equals its file time under the second zone.
        QCOMPARE(row->mtime, QFileInfo(paths.at(2)).lastModified());
    }
    // Only the edited file was written, even though the zone offset is much larger than the
    // one-minute edit.
    QCOMPARE(inspect(dbFile(dir), {QStringLiteral("select distinct path from audit")}),
             (QVariantList{QVariant(QVariantList{paths.at(1)})}));
}

// Rows written with local times and no zone still read as the same instants, and are not
// written again when their files did not change.
void TestTrackBase::rowsWithLocalTimesStillRead()
{
    const QString dir = tmp->filePath(QStringLiteral("legacy"));
    QStringList paths;
    for (int i = 0; i < 3; ++i)
        paths << songs::writeSong(dir, QStringLiteral("l%1").arg(i), QStringLiteral("Old %1").arg(i));
    // The zone is held for the whole test, so the times written without an offset are read back
    // under the same zone.
    TimeZoneGuard zone("DDD-3");
    {
        TrackBase &db = open(dir);
        QVERIFY(scan(3));
        db.commitPending();
    }
    // TrackBase is closed before the rows are rewritten through another connection.
    base.reset();
    QStringList rewrite;
    for (const QString &path : paths) {
        // The local time text carries no zone suffix, which the next check confirms.
        const QString local = QFileInfo(path).lastModified().toLocalTime().toString(Qt::ISODateWithMs);
        QVERIFY(!local.endsWith(QLatin1Char('Z')) && !local.contains(QLatin1Char('+')));
        rewrite << QStringLiteral("update tracks set mtime = '%1' where path = '%2'").arg(local, path);
    }
    inspect(dbFile(dir), rewrite);
    auditWrites(dir);

    TrackBase &db = open(dir);
    const QSharedPointer<Track> row = Track::fromMap(db.selectTrackByTitle(QStringLiteral("Old 1")).first().toMap());
    // A time stored without a zone reads back as the file's instant.
    QCOMPARE(row->mtime, QFileInfo(paths.at(1)).lastModified());
    QVERIFY(scan(3));
    db.commitPending();
    // No writes happened, so the rescan treated the rewritten times as unchanged.
    QCOMPARE(inspectValue(dbFile(dir), QStringLiteral("select count(*) from audit")).toInt(), 0);
}

void TestTrackBase::progressNeverStepsBack()
{
    const QString dir = tmp->filePath(QStringLiteral("progress"));
    for (int i = 0; i < 150; ++i)
        songs::writeSong(dir, QStringLiteral("p%1").arg(i), QStringLiteral("P %1").arg(i));
    // This song has no title; it counts toward the 151 files but fails to parse.
    QVERIFY(songs::writeFile(dir + QStringLiteral("/bad/song.txt"), "#MP3:a.mp3\n"));
    TrackBase &db = open(dir);
    QSignalSpy progress(&db, &TrackBase::syncProgress);
    QVERIFY(scan(151));
    QVERIFY(progress.size() > 2);
    // Starts the check from zero for the counts at positions 1 to 3; the total at position 0 is
    // not compared.
    QList<QVariant> previous{151, 0, 0, 0};
    for (const QList<QVariant> &counts : std::as_const(progress)) {
        // Each of the three counts must never drop from one signal to the next.
        for (int i = 1; i < 4; ++i)
            QVERIFY2(counts.at(i).toInt() >= previous.at(i).toInt(),
                     qPrintable(QStringLiteral("%1 after %2").arg(counts.at(i).toInt()).arg(previous.at(i).toInt())));
        previous = counts;
    }

    // Counts that arrive behind later ones are not shown.
    progress.clear();
    emit db.trackTraverser()->syncProgress(151, 151, 151, 2);
    // After the first of these four, each later one lowers one count: the third value, then the
    // second, then the fourth.
    emit db.trackTraverser()->syncProgress(151, 151, 140, 2);
    emit db.trackTraverser()->syncProgress(151, 120, 151, 2);
    emit db.trackTraverser()->syncProgress(151, 151, 151, 1);
    QCoreApplication::processEvents();
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(1), (QList<QVariant>{151, 151, 151, 2}));

    // A scan booked while another runs: the running one goes on to its end, then the new one
    // shows its own counts from zero, not held back behind the complete counts before it.
    progress.clear();
    // The spy is attached before pausing, so the scanPaused signal is caught.
    QSignalSpy paused(db.trackTraverser().data(), &TrackTraverser::scanPaused);
    // The pause is requested first, so the scan started next stops early and the following
    // synchronize arrives while that scan is still running.
    emit db.trackTraverser()->pauseRequested();
    db.synchronize();
    QTRY_VERIFY_WITH_TIMEOUT(!paused.isEmpty(), 30000);
    // This synchronize is booked while the paused scan runs.
    db.synchronize();
    emit db.trackTraverser()->resumeRequested();
    // The running scan may send its complete count more than once.
    const auto complete = [](const QList<QVariant> &counts) { return counts.at(2).toInt() == 151; };
    // Finds the first complete count, then a later one below 151 where the new scan starts over,
    // then a complete count after that.
    const auto secondScanShown = [&progress, &complete] {
        const auto first = std::find_if(progress.cbegin(), progress.cend(), complete);
        const auto restart = std::find_if_not(first, progress.cend(), complete);
        return std::find_if(restart, progress.cend(), complete) != progress.cend();
    };
    QTRY_VERIFY_WITH_TIMEOUT(secondScanShown(), 30000);
}

VANTOR_TEST_MAIN(TestTrackBase)
#include "tst_trackbase.moc"

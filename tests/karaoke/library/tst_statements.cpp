/*
 * Tests the SQL statement tables and the prepareQuery and runQuery helpers against a fresh SQLite
 * file for each test function. init creates every table from the create statements, then installs
 * a handler that collects warnings, so each test can check exactly what the helpers logged;
 * cleanup restores the handler and drops the connection. The tests cover the schema, parameter
 * binding, upserts, date and size round trips through Track::toMap and Track::fromMap, search
 * matching with pattern characters, and the warnings logged for failed statements.
 */
#include "common/TestMain.h"
#include "karaoke/library/SqlStatements.h"
#include "karaoke/library/Track.h"

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Warnings collected by captureWarnings since init last cleared them.
QStringList warnings;
QtMessageHandler previousHandler = nullptr;

// Keeps warning text for the tests and passes every other message type to the handler that was
// installed before.
void captureWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        warnings << message;
    else if (previousHandler)
        previousHandler(type, context, message);
}

const QString connectionName = QStringLiteral("statements");

} // namespace

class TestStatements : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tables();
    void parameterNames_data();
    void parameterNames();
    void upsertTrackReplaces();
    void dateTimesRoundTrip();
    void upsertAppDataKeepsCreation();
    void search_data();
    void search();
    void failures();

private:
    QVariantList run(const QString &key, const QVariantMap &parameters = {});
    void addTrack(const QString &path, const QString &title, const QString &artist, int year,
                  const QString &creator = QString());

    QTemporaryDir dir;
    QSqlDatabase db;
};

void TestStatements::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QSqlDatabase::drivers().contains(QStringLiteral("QSQLITE")));
}

void TestStatements::init()
{
    // Each test function gets a new numbered database file, so its tables start empty.
    static int counter = 0;
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(dir.filePath(QStringLiteral("db%1.sqlite").arg(++counter)));
    QVERIFY(db.open());
    // The keys of the create statements also look up their SQL in sqlStatements, so both tables
    // must share those keys.
    for (const QString &key : sqlCreateStatements().keys()) {
        QSqlQuery q(db);
        QVERIFY(q.exec(sqlStatements().value(key)));
    }
    warnings.clear();
    // Installed after the schema is built, so only warnings from the test body are collected.
    previousHandler = qInstallMessageHandler(captureWarnings);
}

void TestStatements::cleanup()
{
    qInstallMessageHandler(previousHandler);
    db.close();
    // The handle is released before removeDatabase, so no open copy of the connection remains
    // under that name.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

// prepareQuery returns an error text that is empty on success; a failed prepare yields an empty
// row list here.
QVariantList TestStatements::run(const QString &key, const QVariantMap &parameters)
{
    QSqlQuery query(db);
    if (!prepareQuery(query, sqlStatements().value(key)).isEmpty())
        return {};
    return runQuery(query, parameters);
}

// Every track added here has genre "Rock", which the search test relies on.
void TestStatements::addTrack(const QString &path, const QString &title, const QString &artist, int year,
                              const QString &creator)
{
    Track track;
    track.path = path;
    track.title = title;
    track.artist = artist;
    track.year = year;
    track.creator = creator;
    track.genre = QStringLiteral("Rock");
    run(QStringLiteral("upsertTrack"), track.toMap());
}

void TestStatements::tables()
{
    const QStringList create = sqlCreateStatements().keys();
    QCOMPARE(create, (QStringList{"createTableAppData", "createTableArtists", "createTableGenres",
                                  "createTableHighscores", "createTableTracks", "createTableWords"}));
    QCOMPARE(sqlDropStatements().keys(), (QStringList{"dropTableAppData", "dropTableArtists", "dropTableGenres",
                                                       "dropTableHighscores", "dropTableTracks", "dropTableWords"}));
    // The schema has six tables, and the tracks table has 17 columns, the same count as a selected
    // track row.
    QCOMPARE(db.tables(QSql::Tables).size(), 6);
    QSqlRecord tracks = db.record(QStringLiteral("tracks"));
    QCOMPARE(tracks.count(), 17);
    // Every statement prepares against the schema.
    for (auto it = sqlStatements().cbegin(); it != sqlStatements().cend(); ++it) {
        QSqlQuery q(db);
        QVERIFY2(prepareQuery(q, it.value()).isEmpty(), qPrintable(it.key()));
    }
    QVERIFY(warnings.isEmpty());
}

void TestStatements::parameterNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("bare name") << QStringLiteral("title");
    QTest::newRow("with colon") << QStringLiteral(":title");
}

// A parameter name binds with or without its leading colon, and an extra parameter the statement
// does not use is ignored.
void TestStatements::parameterNames()
{
    QFETCH(QString, key);
    addTrack(QStringLiteral("/a.txt"), QStringLiteral("Alpha"), QStringLiteral("X"), 2000);
    addTrack(QStringLiteral("/b.txt"), QStringLiteral("Beta"), QStringLiteral("Y"), 2001);
    const QVariantList rows = run(QStringLiteral("selectTrackByTitle"), {{key, QStringLiteral("Beta")}, {"unused", 1}});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().toMap().value("path").toString(), QStringLiteral("/b.txt"));
    QCOMPARE(rows.first().toMap().size(), 17);
}

// A second upsert with the same path replaces the row instead of adding one.
void TestStatements::upsertTrackReplaces()
{
    addTrack(QStringLiteral("/same.txt"), QStringLiteral("Old"), QStringLiteral("X"), 1990);
    addTrack(QStringLiteral("/same.txt"), QStringLiteral("New"), QStringLiteral("Y"), 1991);
    const QVariantList rows = run(QStringLiteral("countTracks"));
    QCOMPARE(rows.first().toMap().value("count").toInt(), 1);
    const QVariantMap row = run(QStringLiteral("selectTrackByTitle"), {{"title", "New"}}).first().toMap();
    QCOMPARE(row.value("artist").toString(), QStringLiteral("Y"));
    QCOMPARE(row.value("year").toInt(), 1991);
}

// mtime and ctime must survive with milliseconds, and a size above the 32-bit range must come back
// unchanged.
void TestStatements::dateTimesRoundTrip()
{
    Track track;
    track.path = QStringLiteral("/t.txt");
    track.title = QStringLiteral("Time");
    track.mtime = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 891));
    track.ctime = QDateTime(QDate(2019, 1, 2), QTime(3, 4, 5, 6));
    track.fsize = 6000000000LL;
    track.is_inflated = true;
    run(QStringLiteral("upsertTrack"), track.toMap());
    const QSharedPointer<Track> back = Track::fromMap(run(QStringLiteral("selectTrackByTitle"), {{"title", "Time"}}).first().toMap());
    QCOMPARE(back->mtime, track.mtime);
    QCOMPARE(back->ctime, track.ctime);
    QCOMPARE(back->fsize, track.fsize);
    QVERIFY(back->is_inflated);
    QVERIFY(!back->is_partial);
}

// The timestamps are set to 100 by hand, so the second upsert can be seen to keep created_at,
// raise updated_at and replace the value without adding a row.
void TestStatements::upsertAppDataKeepsCreation()
{
    run(QStringLiteral("upsertAppData"), {{"key", "version"}, {"value", 1}});
    QSqlQuery age(db);
    QVERIFY(age.exec(QStringLiteral("update app_data set created_at = 100, updated_at = 100")));
    run(QStringLiteral("upsertAppData"), {{"key", "version"}, {"value", 2}});
    QSqlQuery check(db);
    QVERIFY(check.exec(QStringLiteral("select value, created_at, updated_at, count(*) from app_data")));
    QVERIFY(check.next());
    QCOMPARE(check.value(0).toInt(), 2);
    QCOMPARE(check.value(1).toInt(), 100);
    QVERIFY(check.value(2).toLongLong() > 100);
    QCOMPARE(check.value(3).toInt(), 1);
    QCOMPARE(run(QStringLiteral("selectAppDataByKey"), {{"key", "version"}}).first().toMap().value("value").toInt(), 2);
}

// The expected titles are in title order, and the comparison is ordered, so results must come back
// in that order.
void TestStatements::search_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("title, any case") << QStringLiteral("ALPHA") << QStringList{"Alpha"};
    QTest::newRow("artist") << QStringLiteral("queen") << QStringList{"Beta"};
    // "19" matches the years 1979 and 2019, so years are searched as text.
    QTest::newRow("year digits as text") << QStringLiteral("19") << QStringList{"Alpha", "Gamma"};
    QTest::newRow("genre matches all")
        << QStringLiteral("rock") << QStringList{"100% Pure_Love", "Alpha", "Back\\slash", "Beta", "Gamma"};
    QTest::newRow("creator is not searched") << QStringLiteral("zed") << QStringList{};
    // "%", "_" and the backslash are searched as text, not as patterns.
    QTest::newRow("underscore is text") << QStringLiteral("Al_ha") << QStringList{};
    QTest::newRow("percent sign alone") << QStringLiteral("%") << QStringList{"100% Pure_Love"};
    QTest::newRow("underscore alone") << QStringLiteral("_") << QStringList{"100% Pure_Love"};
    QTest::newRow("percent within") << QStringLiteral("0% p") << QStringList{"100% Pure_Love"};
    QTest::newRow("underscore within") << QStringLiteral("e_l") << QStringList{"100% Pure_Love"};
    QTest::newRow("backslash") << QStringLiteral("\\") << QStringList{"Back\\slash"};
    // A backslash does not escape the percent sign, so "\%" is looked for literally and matches no
    // title.
    QTest::newRow("backslash before a percent sign") << QStringLiteral("\\%") << QStringList{};
}

// Five tracks are added before each row, one with a creator, one with "%" and "_" in its title and
// one with a backslash.
void TestStatements::search()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    addTrack(QStringLiteral("/g.txt"), QStringLiteral("Gamma"), QStringLiteral("Abba"), 2019);
    addTrack(QStringLiteral("/a.txt"), QStringLiteral("Alpha"), QStringLiteral("Abba"), 1979, QStringLiteral("zed"));
    addTrack(QStringLiteral("/b.txt"), QStringLiteral("Beta"), QStringLiteral("Queen"), 2001);
    addTrack(QStringLiteral("/p.txt"), QStringLiteral("100% Pure_Love"), QStringLiteral("Crystal"), 2005);
    addTrack(QStringLiteral("/s.txt"), QStringLiteral("Back\\slash"), QStringLiteral("Crystal"), 2005);

    // One prepared query used twice: the second run must not see the first run's bindings.
    QSqlQuery prepared(db);
    QVERIFY(prepareQuery(prepared, sqlStatements().value(QStringLiteral("searchTracks"))).isEmpty());
    runQuery(prepared, {{"query", "zzz"}, {"creator", "zed"}, {"limit", 10}, {"offset", 0}});
    QStringList found;
    for (const QVariant &row : runQuery(prepared, {{"query", query}, {"limit", 10}, {"offset", 0}}))
        found << row.toMap().value("title").toString();
    QCOMPARE(found, titles);

    // The count statement must agree with the number of rows the search returned.
    const QVariantList counted = run(QStringLiteral("countSearchTracks"), {{"query", query}});
    QCOMPARE(counted.first().toMap().value("count").toInt(), titles.size());
}

// A statement that fails to prepare returns an error and logs the statement and the database
// error; a duplicate insert returns an empty list and logs five warnings.
void TestStatements::failures()
{
    QSqlQuery bad(db);
    const QString error = prepareQuery(bad, QStringLiteral("select *\nfrom nowhere"));
    QVERIFY(!error.isEmpty());
    QVERIFY(warnings.contains(QStringLiteral("Error preparing statement select *\nfrom nowhere")));
    QVERIFY(warnings.contains(QStringLiteral("DB error:")));

    warnings.clear();
    QSqlQuery duplicate(db);
    QVERIFY(prepareQuery(duplicate, QStringLiteral("insert into\n\tgenres(id, name)\nvalues(:id, :name)")).isEmpty());
    // The first insert succeeds and returns no rows.
    QCOMPARE(runQuery(duplicate, {{"id", 1}, {"name", "a"}}), QVariantList());
    QVERIFY(runQuery(duplicate, {{"id", 1}, {"name", "b"}}).isEmpty());
    // The logged statement shows each newline as a backslash and "n", while the tab is kept as it
    // is.
    QCOMPARE(warnings.first(), QStringLiteral("Could not perform query: insert into\\n\tgenres(id, name)\\nvalues(:id, :name)"));
    QCOMPARE(warnings.size(), 5);
    QVERIFY(warnings.at(2).startsWith(QStringLiteral(" + failed with")));
    QVERIFY(warnings.at(3).startsWith(QStringLiteral(" + driver said")));
    QVERIFY(warnings.at(4).startsWith(QStringLiteral(" + database said")));
}

VANTOR_TEST_GUILESS_MAIN(TestStatements)
#include "tst_statements.moc"

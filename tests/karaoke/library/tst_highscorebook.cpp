// The highscores of the karaoke database on a real SQLite file in the song folder: a round's
// named scores stored and read back best first, kept across a reopen, the names that have sung
// with their search, and files made before the song and mode columns existed.

#include "common/TestMain.h"
#include "appkit/Settings.h"
#include "karaoke/library/HighscoreBook.h"
#include "karaoke/library/TrackBase.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs one statement on the file through a connection of its own; the rows' values.
QList<QVariantList> inspect(const QString &file, const QString &sql)
{
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                qWarning() << "inspect:" << sql << query.lastError().text();
            while (query.next()) {
                QVariantList row;
                for (int c = 0; c < query.record().count(); ++c)
                    row << query.value(c);
                rows << row;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return rows;
}

QStringList names(const QList<HighscoreBook::Score> &scores)
{
    QStringList result;
    for (const HighscoreBook::Score &score : scores)
        result << QStringLiteral("%1 %2").arg(score.name).arg(score.score);
    return result;
}

} // namespace

class TestHighscoreBook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void storedBestFirst();
    void keptAcrossReopen();
    void singersSearch_data();
    void singersSearch();
    void olderFileGainsColumns();
    void nothingToStore();

private:
    QSharedPointer<TrackBase> open();
    QString dbFile() const { return songs + QStringLiteral("/Lumora.sqlite"); }

    std::unique_ptr<QTemporaryDir> tmp;
    QString songs;
    QSharedPointer<Settings> settings;
    QSharedPointer<TrackBase> base;
};

void TestHighscoreBook::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
}

void TestHighscoreBook::init()
{
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    songs = tmp->filePath(QStringLiteral("songs"));
    QVERIFY(QDir().mkpath(songs));
    settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), tmp->filePath(QStringLiteral("Lumora.ini")));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songs);
}

void TestHighscoreBook::cleanup()
{
    base.reset();
    settings.reset();
    tmp.reset();
}

QSharedPointer<TrackBase> TestHighscoreBook::open()
{
    base.reset();
    base = QSharedPointer<TrackBase>::create();
    base->setSettings(settings);
    return base;
}

// Each named score is a row of its own with the song, the mode and the date; a song's list holds
// its own scores, best first, and the list of every song all of them.
void TestHighscoreBook::storedBestFirst()
{
    HighscoreBook book(open());
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    QVERIFY(book.submit(QStringLiteral("/songs/a.txt"), QStringLiteral("Tester - Song A"), QStringLiteral("Song Bars"),
                        {{QStringLiteral("Bob"), 575}, {QStringLiteral("Ann"), 577}}));
    QVERIFY(book.submit(QStringLiteral("/songs/b.txt"), QStringLiteral("Song B"), QStringLiteral("Karaoke"),
                        {{QStringLiteral("Ann"), 300}, {QStringLiteral("Cy"), 900}}));
    QVERIFY(book.submit(QStringLiteral("/songs/a.txt"), QStringLiteral("Tester - Song A"), QStringLiteral("Karaoke"),
                        {{QStringLiteral("Dee"), 575}}));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const QList<HighscoreBook::Score> songA = book.best(QStringLiteral("/songs/a.txt"));
    // Equal scores: the earlier first.
    QCOMPARE(names(songA), (QStringList{"Ann 577", "Bob 575", "Dee 575"}));
    QCOMPARE(songA.first().title, QStringLiteral("Tester - Song A"));
    QCOMPARE(songA.first().mode, QStringLiteral("Song Bars"));
    QCOMPARE(songA.last().mode, QStringLiteral("Karaoke"));
    QVERIFY(songA.first().submitted.toSecsSinceEpoch() >= before && songA.first().submitted.toSecsSinceEpoch() <= after);
    QCOMPARE(names(book.best()), (QStringList{"Cy 900", "Ann 577", "Bob 575", "Dee 575", "Ann 300"}));
    QCOMPARE(names(book.best({}, 2)), (QStringList{"Cy 900", "Ann 577"}));
    QVERIFY(book.best(QStringLiteral("/songs/none.txt")).isEmpty());

    // In the file, one row per name.
    base->commitPending();
    const auto rows = inspect(dbFile(), QStringLiteral("select name, score, track, title, mode from highscores "
                                                       "where track = '/songs/b.txt' order by score"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0), (QVariantList{"Ann", 300, "/songs/b.txt", "Song B", "Karaoke"}));
    QCOMPARE(rows.at(1), (QVariantList{"Cy", 900, "/songs/b.txt", "Song B", "Karaoke"}));
}

void TestHighscoreBook::keptAcrossReopen()
{
    {
        HighscoreBook book(open());
        QVERIFY(book.submit(QStringLiteral("/songs/a.txt"), QStringLiteral("Song A"), QStringLiteral("Song Bars"),
                            {{QStringLiteral("Ann"), 200}, {QStringLiteral("Bob"), 400}}));
    }
    // A new database object on the same file, as at the game's next start.
    HighscoreBook again(open());
    QCOMPARE(names(again.best(QStringLiteral("/songs/a.txt"))), (QStringList{"Bob 400", "Ann 200"}));
}

void TestHighscoreBook::singersSearch_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("everyone") << "" << QStringList{"Cy_2 900", "Ann 577", "Bob 575"};
    QTest::newRow("part of a name") << "bo" << QStringList{"Bob 575"};
    QTest::newRow("any case") << "AN" << QStringList{"Ann 577"};
    QTest::newRow("blank around") << "  ann " << QStringList{"Ann 577"};
    QTest::newRow("percent is a letter") << "%" << QStringList{};
    QTest::newRow("underscore is a letter") << "_" << QStringList{"Cy_2 900"};
    QTest::newRow("nobody") << "zed" << QStringList{};
}

// The names that have sung, each once with its best score and song, searched by part of the name.
void TestHighscoreBook::singersSearch()
{
    QFETCH(QString, search);
    QFETCH(QStringList, found);
    HighscoreBook book(open());
    QVERIFY(book.submit(QStringLiteral("/a.txt"), QStringLiteral("Song A"), QStringLiteral("Song Bars"),
                        {{QStringLiteral("Ann"), 577}, {QStringLiteral("Bob"), 575}}));
    QVERIFY(book.submit(QStringLiteral("/b.txt"), QStringLiteral("Song B"), QStringLiteral("Karaoke"),
                        {{QStringLiteral("Ann"), 120}, {QStringLiteral("Cy_2"), 900}}));
    const QList<HighscoreBook::Singer> singers = book.singers(search);
    if (search.isEmpty())
        QCOMPARE(book.singers().size(), singers.size());
    QStringList listed;
    for (const HighscoreBook::Singer &singer : singers)
        listed << QStringLiteral("%1 %2").arg(singer.name).arg(singer.best);
    QCOMPARE(listed, found);
    for (const HighscoreBook::Singer &singer : singers) {
        if (singer.name != QStringLiteral("Ann"))
            continue;
        QCOMPARE(singer.rounds, 2);
        QCOMPARE(singer.bestTitle, QStringLiteral("Song A"));
        QVERIFY(singer.last.isValid());
    }
}

// A file whose highscores table has only the first columns (and a row in it) gets the song and
// mode columns; the old row is kept and listed.
void TestHighscoreBook::olderFileGainsColumns()
{
    open();
    {
        QSqlQuery query(QSqlDatabase::database());
        QVERIFY(query.exec(QStringLiteral("insert into highscores(name, score, created_at) values('Old', 50, 0)")));
    }
    base->commitPending();
    QStringList columns;
    for (const QVariantList &row : inspect(dbFile(), QStringLiteral("pragma table_info(highscores)")))
        columns << row.value(1).toString();
    QCOMPARE(columns, (QStringList{"id", "name", "score", "created_at"}));

    HighscoreBook book(open());
    QVERIFY(book.submit(QStringLiteral("/a.txt"), QStringLiteral("Song A"), QStringLiteral("Karaoke"),
                        {{QStringLiteral("New"), 150}}));
    QCOMPARE(names(book.best()), (QStringList{"New 150", "Old 50"}));
    base->commitPending();
    columns.clear();
    for (const QVariantList &row : inspect(dbFile(), QStringLiteral("pragma table_info(highscores)")))
        columns << row.value(1).toString();
    QCOMPARE(columns, (QStringList{"id", "name", "score", "created_at", "track", "title", "mode"}));
}

void TestHighscoreBook::nothingToStore()
{
    HighscoreBook book(open());
    QVERIFY(!book.submit(QStringLiteral("/a.txt"), QStringLiteral("Song A"), QStringLiteral("Karaoke"), {}));
    QVERIFY(book.best().isEmpty());
    QVERIFY(book.singers().isEmpty());
    // Without a database nothing is stored and nothing is claimed.
    HighscoreBook none(nullptr);
    QVERIFY(!none.submit(QStringLiteral("/a.txt"), QStringLiteral("Song A"), QStringLiteral("Karaoke"),
                         {{QStringLiteral("Ann"), 150}}));
    QVERIFY(none.best().isEmpty());
}

VANTOR_TEST_MAIN(TestHighscoreBook)
#include "tst_highscorebook.moc"

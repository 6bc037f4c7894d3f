/*
 * Tests the song list's models and delegates against a SQLite track database of 100 generated
 * songs. initTestCase fills the database once and only then attaches StatementLog to the default
 * connection, so the inserts are not recorded. Each track test can then clear the log and count
 * how many statements on tracks a TrackModel issues while paging. The delegate tests instead paint
 * through the one-row OneItem model and paintItem, or grab a shown QListView, and read pixels at
 * fixed coordinates. The category tests rely on CategoryModel reading its own category files and
 * warning about each bad one.
 */
#include "appkit/Settings.h"
#include "karaoke/app/models/CategoryListDelegate.h"
#include "karaoke/app/models/CategoryModel.h"
#include "karaoke/app/models/TrackListDelegate.h"
#include "karaoke/app/models/TrackModel.h"
#include "karaoke/library/TrackBase.h"
#include "style/AppStyle.h"
#include "style/ColorMath.h"

#include "common/LogCatcher.h"
#include "common/TestMain.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QApplication>
#include <QPainter>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <memory>

namespace {

// Every statement the database connection starts, as SQLite reports it.
struct StatementLog {
    // Grows for the whole run; tests clear it before the step they measure.
    QStringList statements;
    // Called by SQLite as each statement starts; records the statement's prepared SQL text,
    // without bound values, and returns 0.
    static int trace(unsigned, void *context, void *statement, void *)
    {
        auto *log = static_cast<StatementLog *>(context);
        log->statements << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement)));
        return 0;
    }
    // Hooks trace onto the connection QSqlDatabase hands out by default, with this log as the
    // context pointer. A failing QVERIFY returns early from attach and leaves tracing off.
    void attach()
    {
        const QVariant handle = QSqlDatabase::database().driver()->handle();
        QVERIFY(handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0);
        // The variant holds a sqlite3 pointer and data() points at that pointer, hence the extra
        // dereference.
        sqlite3 *db = *static_cast<sqlite3 *const *>(handle.data());
        QVERIFY(db);
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::trace, this);
    }
    // Statements that read the tracks table.
    int trackQueries() const
    {
        int n = 0;
        // A plain substring match, so any statement naming tracks counts, sqlCount's own count
        // query included; callers clear the log before the step they measure.
        for (const QString &s : statements)
            n += s.contains(QLatin1String("tracks")) ? 1 : 0;
        return n;
    }
};

// Gives the title of the Track held in a model value, or an empty string when the value holds no
// Track pointer or a null one.
QString trackTitle(const QVariant &value)
{
    const auto track = value.value<QSharedPointer<Track>>();
    return track ? track->title : QString();
}

} // namespace

class TestModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void counts_data();
    void counts();
    void rowLoadsItsPageOnce_data();
    void rowLoadsItsPageOnce();
    void sameTextLoadsNothing();
    void emptySearchListsEveryTrackOnce();
    void laterPageAnnouncesItsRows();
    void modelTester();
    void withoutBase();
    void categories();
    void trackDelegate();
    void trackDelegateCover();
    void previewedRowReadable_data();
    void previewedRowReadable();
    void categoryDelegate();

private:
    int sqlCount(const QString &where);

    // Held by pointer so the directory, its settings file and its database last from initTestCase
    // until the fixture is destroyed.
    std::unique_ptr<QTemporaryDir> tmp;
    QSharedPointer<Settings> settings;
    QSharedPointer<TrackBase> base;
    // Records statements on the default connection from the end of initTestCase on.
    StatementLog log;
};

void TestModels::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(tmp->isValid());
    // Settings are written to an ini file inside the temporary directory.
    settings = QSharedPointer<Settings>::create(QString(), QString(), QString(), tmp->filePath(QStringLiteral("Lumora.ini")));
    const QString songs = tmp->filePath(QStringLiteral("songs"));
    QVERIFY(QDir().mkpath(songs));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songs);
    base = QSharedPointer<TrackBase>::create();
    base->setSettings(settings);
    QVERIFY(base->ensureDatabase(true));
    // Track i gets title Song i padded to three digits, and artist Seven Band when i ends in 7 (10
    // tracks), otherwise Artist i%10. Its year is 1970 + i%45 (1970 to 2014, 1999 for i = 29 and
    // 74) and its genre is Pop for odd i, Rock for even. For example, i = 57 gives Song 057, Seven
    // Band, 1982, Pop.
    for (int i = 0; i < 100; ++i) {
        Track track;
        track.path = QStringLiteral("%1/song%2/song.txt").arg(songs).arg(i, 3, 10, QLatin1Char('0'));
        track.title = QStringLiteral("Song %1").arg(i, 3, 10, QLatin1Char('0'));
        track.artist = i % 10 == 7 ? QStringLiteral("Seven Band") : QStringLiteral("Artist %1").arg(i % 10);
        track.year = 1970 + i % 45;
        track.genre = i % 2 ? QStringLiteral("Pop") : QStringLiteral("Rock");
        base->query(QStringLiteral("upsertTrack"), track.toMap());
    }
    // Commits any pending upserts before the count checks them.
    base->commitPending();
    QCOMPARE(base->countTracks(), 100);
    // Attached after the inserts so they stay out of the log.
    log.attach();
}

void TestModels::cleanupTestCase()
{
    base.reset();
    settings.reset();
}

// Counts matching rows straight in SQL, as the reference for the model's row count. Returns -1
// when the query fails or yields no row, which counts() rejects.
int TestModels::sqlCount(const QString &where)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("select count(*) from tracks ") + where) || !query.next())
        return -1;
    return query.value(0).toInt();
}

void TestModels::counts_data()
{
    // Each row pairs search text with the filter it should match. For example, Song 05 matches
    // Song 050 to 059 (10 rows), 1999 matches two tracks and Pop matches 50.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");
    QTest::newRow("everything") << "" << "";
    QTest::newRow("all titles") << "Song" << "where title like '%Song%'";
    QTest::newRow("ten titles") << "Song 05" << "where title like '%Song 05%'";
    QTest::newRow("artist") << "Seven" << "where artist like '%Seven%'";
    QTest::newRow("year") << "1999" << "where year like '%1999%'";
    QTest::newRow("genre") << "Pop" << "where genre like '%Pop%'";
    QTest::newRow("no match") << "zzz" << "where title like '%zzz%'";
}

void TestModels::counts()
{
    QFETCH(QString, text);
    QFETCH(QString, where);
    TrackModel model(base);
    // rowCount covers every match right after setQuery, so no rowsInserted is expected; later
    // pages fill rows already counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setQuery(text);
    const int expected = sqlCount(where);
    QVERIFY(expected >= 0);
    QCOMPARE(model.rowCount(), expected);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(inserted.size(), 0);
    // The first page is loaded at the reset.
    for (int row = 0; row < std::min(expected, TrackModel::pageSize); ++row) {
        log.statements.clear();
        QVERIFY(!trackTitle(model.index(row, 0).data()).isEmpty());
        QCOMPARE(log.trackQueries(), 0);
    }
    // More can be fetched only when the matches exceed one page.
    QCOMPARE(model.canFetchMore(QModelIndex()), expected > TrackModel::pageSize);
}

void TestModels::rowLoadsItsPageOnce_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("search") << "Song";
    QTest::newRow("empty search") << "";
}

void TestModels::rowLoadsItsPageOnce()
{
    QFETCH(QString, text);
    TrackModel model(base);
    model.setQuery(text);
    // Both searches match all 100 tracks.
    QCOMPARE(model.rowCount(), 100);

    log.statements.clear();
    const QString title = trackTitle(model.index(50, 0).data());
    QVERIFY(!title.isEmpty());
    // Reaching row 50, past the first page, costs exactly one query for the page holding it.
    QCOMPARE(log.trackQueries(), 1);
    // Only the title search has a fixed order, with row 50 as Song 050; the empty search's order
    // is drawn anew each time.
    if (!text.isEmpty())
        QCOMPARE(title, QStringLiteral("Song 050"));

    log.statements.clear();
    QCOMPARE(trackTitle(model.index(50, 0).data()), title);
    // The rest of the row's page came with it.
    QVERIFY(!trackTitle(model.index(59, 0).data()).isEmpty());
    // Rows 31 and 59 coming with row 50 matches the 30-row page from 30 to 59.
    QVERIFY(!trackTitle(model.index(31, 0).data()).isEmpty());
    QCOMPARE(log.trackQueries(), 0);
    QCOMPARE(model.index(50, 0).data(Qt::DecorationRole).toString(), QString()); // no cover label

    // Past the end and negative rows load nothing.
    vantor::test::LogCatcher warnings;
    // Row 100 is one past the last row and column 1 holds no data; the catcher takes in whatever
    // warnings these reads log.
    QVERIFY(!model.data(model.index(100, 0)).isValid());
    QVERIFY(!model.data(model.index(50, 1)).isValid());
    QCOMPARE(log.trackQueries(), 0);
}

void TestModels::sameTextLoadsNothing()
{
    TrackModel model(base);
    // Artist 3 matches the ten tracks whose number ends in 3, Song 003 to Song 093.
    model.setQuery(QStringLiteral("Artist 3"));
    QCOMPARE(model.rowCount(), 10);
    const QString first = trackTitle(model.index(0, 0).data());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    log.statements.clear();
    // Same text again: no SQL at all, no reset, and the loaded rows stay.
    model.setQuery(QStringLiteral("Artist 3"));
    QCOMPARE(log.statements.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(trackTitle(model.index(0, 0).data()), first);

    // New text resets once; Artist 4's first row is Song 004.
    model.setQuery(QStringLiteral("Artist 4"));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(trackTitle(model.index(0, 0).data()), QStringLiteral("Song 004"));
}

void TestModels::emptySearchListsEveryTrackOnce()
{
    TrackModel model(base);
    // Two runs of the same empty search, each reading every row in order.
    QStringList orders[2];
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    for (QStringList &order : orders) {
        model.setQuery(QString());
        QCOMPARE(model.rowCount(), 100);
        log.statements.clear();
        for (int row = 0; row < model.rowCount(); ++row)
            order << trackTitle(model.index(row, 0).data());
        // One query per page of rows not loaded at the reset.
        QCOMPARE(log.trackQueries(), 3);
        // With 30-row pages, 100 rows leave pages 30–59, 60–89 and 90–99 to load, which gives the
        // three queries. Sorting and dropping duplicates then leaving 100 titles from Song 000 to
        // Song 099 shows each track appears once.
        QStringList sorted = order;
        sorted.sort();
        sorted.removeDuplicates();
        QCOMPARE(sorted.size(), 100);
        QCOMPARE(sorted.first(), QStringLiteral("Song 000"));
        QCOMPARE(sorted.last(), QStringLiteral("Song 099"));
    }
    // Each empty search draws again (two equal orders of 100 tracks: 1 in 100!).
    QCOMPARE(reset.size(), 2);
    // Unlike repeated search text, a repeated empty search resets and draws a new order.
    QVERIFY(orders[0] != orders[1]);
}

void TestModels::laterPageAnnouncesItsRows()
{
    TrackModel model(base);
    model.setQuery(QStringLiteral("Song"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Song matches 100 rows, more than the first page.
    QVERIFY(model.canFetchMore(QModelIndex()));
    // loadMoreData fills the next page at once. The rows already exist, so it reports dataChanged
    // for rows 30 to 59 instead of inserting.
    model.loadMoreData();
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 30);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 59);

    // fetchMore with the view's root index loads nothing; with a valid one, a page later.
    model.fetchMore(QModelIndex());
    QCOMPARE(changed.size(), 1);
    model.fetchMore(model.index(0, 0));
    // The fetch with a valid index lands later, hence the wait; its page starts at row 60.
    QVERIFY(changed.wait(10000));
    QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 60);
    // The first call brings the last, partial page ending at row 99. The second finds nothing left
    // and emits nothing, so there are three signals in all.
    model.loadMoreData();
    model.loadMoreData();
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(2).at(1).toModelIndex().row(), 99);
    QVERIFY(!model.canFetchMore(QModelIndex()));
}

void TestModels::modelTester()
{
    TrackModel model(base);
    // The tester checks the model's invariants as its signals fire and reports failures through
    // QtTest.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Covers empty, matching, non-matching and repeated empty searches; touching every seventh row
    // pulls pages in one by one before loadMoreData.
    for (const QString &text : {QString(), QStringLiteral("Song"), QStringLiteral("zzz"), QString(),
                                QStringLiteral("Seven")}) {
        model.setQuery(text);
        for (int row = 0; row < model.rowCount(); row += 7)
            model.index(row, 0).data();
        model.loadMoreData();
    }
    CategoryModel categories;
    // Built only to check the category model as it loads.
    QAbstractItemModelTester categoryTester(&categories, QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestModels::withoutBase()
{
    // Without a TrackBase, reads come back empty and the model logs warnings instead of querying.
    TrackModel model;
    vantor::test::LogCatcher warnings;
    model.setQuery(QStringLiteral("Song"));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    QVERIFY(!model.canFetchMore(QModelIndex()));
    model.loadMoreData();
    QCOMPARE(warnings.count(QStringLiteral("canFetchMore no search")), 1);
    QCOMPARE(warnings.count(QStringLiteral("loadMoreData missing base")), 1);

    TrackModel searched(base);
    searched.setQuery(QStringLiteral("Song"));
    // Headers answer even for sections past the two data columns; vertical headers count from 1,
    // so section 4 reads 5.
    QCOMPARE(searched.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Cover"));
    QCOMPARE(searched.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Title"));
    QCOMPARE(searched.headerData(4, Qt::Vertical).toString(), QStringLiteral("5"));
    QVERIFY(!searched.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QVERIFY(searched.flags(searched.index(0, 0)) & Qt::ItemIsEditable);
    QVERIFY(!searched.data(searched.index(-1, 0)).isValid());
}

void TestModels::categories()
{
    // Catches the warnings CategoryModel logs while skipping bad category files.
    vantor::test::LogCatcher warnings;
    CategoryModel model;
    QStringList names;
    // Each loaded category has a 128 by 128 icon, a query starting with select and an icon path
    // under the categories resource prefix.
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto category = model.index(row, 0).data().value<QSharedPointer<Category>>();
        QVERIFY(category);
        names << category->name;
        QCOMPARE(category->icon.size(), QSize(128, 128));
        QCOMPARE(model.index(row, 0).data(Qt::DecorationRole).value<QPixmap>().size(), QSize(128, 128));
        QVERIFY(category->query.startsWith(QLatin1String("select")));
        QVERIFY(category->iconPath.startsWith(QLatin1String(":/vector/categories/")));
    }
    // Only the eight good files load, in this order.
    QCOMPARE(names, QStringList({"1970s", "1980s", "1990s", "2000s", "2010s", "Long", "Medium", "Short"}));
    const auto seventies = model.index(0, 0).data().value<QSharedPointer<Category>>();
    QCOMPARE(seventies->description, QStringLiteral("Tracks from 1970s"));
    QCOMPARE(seventies->query, QStringLiteral("select\n\t*\nfrom\n\ttracks\nwhere\n\tyear >=1970\nand\n\tyear <1980;"));

    const QStringList expected = {
        "No description spcified for description_error.cat, skipping...",
        "Incorrect section count for \"empty.cat\" (0 should be 4), skipping...",
        "Icon path 'icon.png' invalid for good.cat, skipping...",
        "Incorrect section count for \"icon_error.cat\" (3 should be 4), skipping...",
        "Icon path 'inexistant.png' invalid for icon_file_error.cat, skipping...",
        "No name spcified for name_error.cat, skipping...",
        "No query spcified for query_error.cat, skipping...",
        "Incorrect section count for \"too_few.cat\" (2 should be 4), skipping...",
        "Incorrect section count for \"too_many.cat\" (6 should be 4), skipping...",
    };
    // Each bad file is reported exactly once; on failure the message lists every warning caught.
    for (const QString &message : expected)
        QVERIFY2(warnings.count(message) == 1, qPrintable(message + " | " + warnings.messages().join(" | ")));
    QVERIFY(!model.index(0, 1).data(Qt::ToolTipRole).isValid());
}

namespace {

// A one-row model holding the given value in its display role.
class OneItem : public QAbstractListModel {
public:
    explicit OneItem(QVariant value) : value(std::move(value)) {}
    // One row under the invisible root and none under any valid parent.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only the display role carries the value.
        return index.isValid() && role == Qt::DisplayRole ? value : QVariant();
    }
    QVariant value;
};

// Paints one delegate cell for the model's first index onto a white image of the given size, with
// the application palette, so tests can read pixels at fixed points.
QImage paintItem(QStyledItemDelegate &delegate, QAbstractItemModel &model, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setBackground(Qt::white);
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), size);
    option.palette = QApplication::palette();
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

// A track with a fixed title; trackDelegate passes year 0 for its picture without a year.
QSharedPointer<Track> makeTrack(const QString &artist, int year)
{
    auto track = QSharedPointer<Track>::create();
    track->title = QStringLiteral("A title");
    track->artist = artist;
    track->year = year;
    return track;
}

} // namespace

void TestModels::trackDelegate()
{
    TrackListDelegate delegate;
    QStyleOptionViewItem option;
    OneItem withTrack(QVariant::fromValue(makeTrack(QStringLiteral("Band"), 1999)));
    OneItem withNull(QVariant::fromValue(QSharedPointer<Track>()));
    OneItem withText(QStringLiteral("plain"));
    // Any Track value, even a null pointer, gets the fixed 200 by 50 hint; other values go to the
    // base class.
    QCOMPARE(delegate.sizeHint(option, withTrack.index(0, 0)), QSize(200, 50));
    QCOMPARE(delegate.sizeHint(option, withNull.index(0, 0)), QSize(200, 50));
    QVERIFY(delegate.sizeHint(option, withText.index(0, 0)) != QSize(200, 50));

    // Whether the year is drawn: the picture with the year differs from the one without.
    const auto yearShown = [&delegate](const QString &artist) {
        OneItem withYear(QVariant::fromValue(makeTrack(artist, 1999)));
        OneItem noYear(QVariant::fromValue(makeTrack(artist, 0)));
        return paintItem(delegate, withYear, QSize(300, 50)) != paintItem(delegate, noYear, QSize(300, 50));
    };
    QVERIFY(yearShown(QStringLiteral("Band")));
    // An artist of 200 W characters fills the line, and the year is then not drawn at all.
    QVERIFY(!yearShown(QString(200, QLatin1Char('W'))));

    // The title line holds text; a null track is left to the base class.
    OneItem item(QVariant::fromValue(makeTrack(QStringLiteral("Band"), 1999)));
    const QImage image = paintItem(delegate, item, QSize(300, 50));
    bool titleInk = false;
    // Title area: right of the 50-pixel cover square plus padding (x from 53), in the upper part
    // of the 50-pixel row (y 3 to 21).
    for (int y = 3; y < 22 && !titleInk; ++y)
        for (int x = 53; x < 297 && !titleInk; ++x)
            titleInk = image.pixelColor(x, y) != QColor(Qt::white);
    QVERIFY(titleInk);
    // Painting a null track must still give a full-size image.
    QCOMPARE(paintItem(delegate, withNull, QSize(300, 50)).size(), QSize(300, 50));
}

void TestModels::trackDelegateCover()
{
    QTemporaryDir dir;
    const QString songFile = dir.filePath(QStringLiteral("song.txt"));
    QFile(songFile).open(QIODevice::WriteOnly);
    auto track = makeTrack(QStringLiteral("Band"), 1999);
    track->path = songFile;
    // The cover name is relative; the file is later saved beside song.txt, where the second paint
    // finds it.
    track->cover = QStringLiteral("cover.png");
    OneItem item(QVariant::fromValue(track));
    TrackListDelegate delegate;

    // Missing cover file: nothing drawn, tried again at the next paint.
    QImage first = paintItem(delegate, item, QSize(300, 50));
    // No pixmap is kept after the failed load, so the next paint tries again.
    QVERIFY(track->coverPixmap.isNull());
    QCOMPARE(first.pixelColor(25, 25), QColor(Qt::white));

    QImage cover(40, 40, QImage::Format_ARGB32);
    cover.fill(QColor(0, 200, 0));
    QVERIFY(cover.save(dir.filePath(QStringLiteral("cover.png"))));
    const QImage second = paintItem(delegate, item, QSize(300, 50));
    QVERIFY(!track->coverPixmap.isNull());
    // Drawn into the left square, inset by the padding.
    QCOMPARE(second.pixelColor(25, 25), QColor(0, 200, 0));
    // x = 1 lies in the padding left of the cover, so it stays white while the centre point (25,
    // 25) is green.
    QCOMPARE(second.pixelColor(1, 25), QColor(Qt::white));
}

void TestModels::previewedRowReadable_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("dark") << 0;
    QTest::newRow("light") << 1;
}

// The previewed (current) row of the song list in the game's palette: its title is drawn at a
// contrast of at least 4.5:1 against the row's background, and the row stands out from the
// others.
void TestModels::previewedRowReadable()
{
    QFETCH(int, mode);
    QListView view;
    // Mode 0 builds the dark palette and 1 the light one, both around the same accent colour.
    view.setPalette(AppStyle::buildPalette(mode, QColor(48, 140, 198)));
    TrackListDelegate delegate;
    view.setItemDelegate(&delegate);
    OneItem item(QVariant::fromValue(makeTrack(QStringLiteral("Band"), 1999)));
    view.setModel(&item);
    view.resize(300, 120);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRect row = view.visualRect(item.index(0, 0));
    const QImage before = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    view.setCurrentIndex(item.index(0, 0));
    QVERIFY(view.selectionModel()->isSelected(item.index(0, 0)));
    const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grab may have a device pixel ratio above 1, so row coordinates are scaled into image
    // pixels.
    const qreal scale = image.devicePixelRatio();
    // The title line: right of the cover, the upper half of the row.
    const QRect title(QPointF((row.left() + row.height() + 4) * scale, (row.top() + 3) * scale).toPoint(),
                      QPointF((row.right() - 4) * scale, (row.top() + row.height() / 2 - 2) * scale).toPoint());
    // A colour histogram of the title area: most of it is background, so the most frequent colour
    // is taken as the row's background.
    QMap<QRgb, int> counts;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    // The text's strongest pixel, the core of a glyph, against that background.
    float strongest = 1.0f;
    // Contrast ratios are never below 1, hence the starting value. The highest ratio comes from
    // solid glyph pixels, since antialiased edges score lower; 4.5:1 is the WCAG minimum for
    // normal text.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, contrastRatio(QColor(it.key()), QColor(background)));
    QVERIFY2(strongest >= 4.5f,
             qPrintable(QStringLiteral("%1:1 on %2").arg(strongest).arg(QColor(background).name())));
    // The previewed row looks different from the same row unselected.
    QVERIFY(before.pixel(title.right(), title.bottom()) != image.pixel(title.right(), title.bottom()));
}

void TestModels::categoryDelegate()
{
    CategoryListDelegate delegate;
    CategoryModel model;
    QStyleOptionViewItem option;
    // A Category value gets the fixed 70 by 70 hint, and the real model's first row holds one.
    QCOMPARE(delegate.sizeHint(option, model.index(0, 0)), QSize(70, 70));
    OneItem text(QStringLiteral("plain"));
    QVERIFY(delegate.sizeHint(option, text.index(0, 0)) != QSize(70, 70));

    auto category = QSharedPointer<Category>::create();
    category->name = QStringLiteral("Red");
    QImage red(128, 128, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    category->icon = QPixmap::fromImage(red);
    OneItem item(QVariant::fromValue(category));
    // In the 140 by 100 cell, (20, 20) falls inside the red icon and (120, 20) lies right of it.
    // (120, 90) lies in the name band at the bottom, which must be neither the white background
    // nor the icon's red.
    const QImage image = paintItem(delegate, item, QSize(140, 100));
    // The icon fills the left square above the name band; the band is translucent window colour.
    QCOMPARE(image.pixelColor(20, 20), QColor(255, 0, 0));
    QVERIFY(image.pixelColor(120, 20) != QColor(255, 0, 0));
    const QColor band = image.pixelColor(120, 90);
    QVERIFY(band != QColor(Qt::white));
    QVERIFY(band != QColor(255, 0, 0));
}

VANTOR_TEST_MAIN(TestModels)
#include "tst_models.moc"

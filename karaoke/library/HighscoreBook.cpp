/*
 * Keeps singers' scores in the highscores table, on the default database connection. Every public
 * call first runs ensureTable. It creates the table from the shared schema and adds the track,
 * title and mode columns that older files lack. submit writes a round's rows through one prepared
 * insert inside a transaction. best and singers build a parameter map and read rows through run,
 * which returns each result row as a map keyed by column name.
 */
#include "karaoke/library/HighscoreBook.h"

#include "karaoke/library/SqlStatements.h"
#include "karaoke/library/TrackBase.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantMap>

namespace {

// Columns added to the schema's highscores table: the song's file, its shown title, the mode.
const QStringList addedColumns{QStringLiteral("track"), QStringLiteral("title"), QStringLiteral("mode")};

// SQLite fills created_at with the current Unix time in seconds; the caller never supplies it.
const QString insertScore = QStringLiteral(
    "insert into highscores(name, score, created_at, track, title, mode)\n"
    "values(:name, :score, strftime('%s','now'), :track, :title, :mode)");
const QString selectColumns = QStringLiteral("select name, score, created_at, track, title, mode from highscores\n");
// Ties on score go to the earlier row, then to the lower id, so equal scores keep the order in
// which they were sung.
const QString bestOrder = QStringLiteral("order by score desc, created_at, id\nlimit :limit");
// For each name this gives the best score, the number of rows, the latest time, and the title of
// that name's best row, chosen with the same tie order as bestOrder. The pattern wraps the escaped
// search in %, so an empty search matches every non-null name.
const QString selectSingers = QStringLiteral(
    "select name, max(score) as best, count(*) as rounds, max(created_at) as last,\n"
    "  (select title from highscores as other where other.name = highscores.name\n"
    "   order by other.score desc, other.created_at, other.id limit 1) as best_title\n"
    "from highscores\n"
    "where name is not null and name like '%' || :search || '%' escape '\\'\n"
    "group by name\n"
    "order by best desc, name");

// Returns an empty list both when the statement fails to prepare and when it finds no rows;
// prepareQuery has already logged any error.
QVariantList run(const QString &sql, const QVariantMap &parameters)
{
    QSqlQuery query(QSqlDatabase::database());
    if (!prepareQuery(query, sql).isEmpty())
        return {};
    return runQuery(query, parameters);
}

// The search text as a LIKE pattern piece: its own % and _ match only themselves.
QString likeLiteral(QString text)
{
    // Backslashes are doubled first, so the backslashes added for % and _ are not doubled again:
    // 5%_a\b becomes 5\%\_a\\b, which the escape '\' clause of selectSingers reads back literally.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    text.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return text;
}

} // namespace

HighscoreBook::HighscoreBook(QSharedPointer<TrackBase> trackBase)
    : base(std::move(trackBase))
{
}

bool HighscoreBook::ensureTable()
{
    if (!base || !base->ensureDatabase(true))
        return false;
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery query(db);
    if (!query.exec(sqlStatements().value(QStringLiteral("createTableHighscores")))) {
        logSqlError(query.lastError());
        return false;
    }
    // The record lists the table's current columns, and only the missing ones are added. Running
    // this again therefore changes nothing, and a failed add leaves the earlier columns in place
    // for the next call to skip.
    const QSqlRecord columns = db.record(QStringLiteral("highscores"));
    for (const QString &column : addedColumns) {
        if (columns.contains(column))
            continue;
        if (!query.exec(QStringLiteral("alter table highscores add column %1 varchar").arg(column))) {
            logSqlError(query.lastError());
            return false;
        }
    }
    return true;
}

bool HighscoreBook::submit(const QString &track, const QString &title, const QString &mode,
                           const QList<QPair<QString, int>> &entries)
{
    if (entries.isEmpty() || !ensureTable())
        return false;
    // The scan's open group of writes is committed first: the round's rows go in a group of
    // their own, all or none.
    base->commitPending();
    QSqlDatabase db = QSqlDatabase::database();
    // grouped is false when no transaction could be begun; then no rollback is tried and each
    // insert is written on its own.
    const bool grouped = db.transaction();
    QSqlQuery query(db);
    // One prepared insert serves every entry; execQuery rebinds all five parameters for each row.
    if (!prepareQuery(query, insertScore).isEmpty()) {
        if (grouped)
            db.rollback();
        return false;
    }
    for (const auto &[name, score] : entries) {
        // Names are stored trimmed, so " Ann" and "Ann" group as one singer in singers().
        const QVariantMap row{{QStringLiteral("name"), name.trimmed()},
                              {QStringLiteral("score"), score},
                              {QStringLiteral("track"), track},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("mode"), mode}};
        if (!execQuery(query, row)) {
            if (grouped)
                db.rollback();
            return false;
        }
    }
    if (grouped && !db.commit()) {
        logSqlError(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

QList<HighscoreBook::Score> HighscoreBook::best(const QString &track, int limit)
{
    QList<Score> scores;
    if (!ensureTable())
        return scores;
    QVariantMap parameters{{QStringLiteral("limit"), limit}};
    QString sql = selectColumns;
    // The track filter goes between the column list and the ordering; without it, the limit
    // applies across every song.
    if (!track.isEmpty()) {
        sql += QStringLiteral("where track = :track\n");
        parameters.insert(QStringLiteral("track"), track);
    }
    for (const QVariant &value : run(sql + bestOrder, parameters)) {
        const QVariantMap row = value.toMap();
        Score score;
        score.name = row.value(QStringLiteral("name")).toString();
        score.score = row.value(QStringLiteral("score")).toInt();
        score.track = row.value(QStringLiteral("track")).toString();
        score.title = row.value(QStringLiteral("title")).toString();
        score.mode = row.value(QStringLiteral("mode")).toString();
        // A NULL created_at reads as 0 seconds since the epoch.
        score.submitted = QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("created_at")).toLongLong());
        scores.append(score);
    }
    return scores;
}

QList<HighscoreBook::Singer> HighscoreBook::singers(const QString &search)
{
    QList<Singer> found;
    if (!ensureTable())
        return found;
    QString pattern = likeLiteral(search.trimmed());
    // A null text would bind NULL, which matches nothing.
    if (pattern.isNull())
        pattern = QStringLiteral("");
    const QVariantMap parameters{{QStringLiteral("search"), pattern}};
    for (const QVariant &value : run(selectSingers, parameters)) {
        const QVariantMap row = value.toMap();
        Singer singer;
        singer.name = row.value(QStringLiteral("name")).toString();
        singer.best = row.value(QStringLiteral("best")).toInt();
        singer.bestTitle = row.value(QStringLiteral("best_title")).toString();
        singer.rounds = row.value(QStringLiteral("rounds")).toInt();
        singer.last = QDateTime::fromSecsSinceEpoch(row.value(QStringLiteral("last")).toLongLong());
        found.append(singer);
    }
    return found;
}

/*
 * Holds the program's SQL text under names, with the helpers that prepare, bind and run it through
 * Qt's SQL module. buildStatements fills one map on the first call to sqlStatements;
 * sqlCreateStatements and sqlDropStatements each copy their prefixed entries once. Callers prepare
 * a statement with prepareQuery; execQuery then binds a parameter map by placeholder name and runs
 * it, and runQuery also collects select rows as maps. Errors are logged here and reported as
 * non-empty text, false or an empty list.
 */
#include "karaoke/library/SqlStatements.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlRecord>

namespace {

// A column containing the bound text as it is: its "%", "_" and backslash match only themselves.
QString containsText(const char *column, const char *parameter)
{
    // The escaping happens inside SQLite on the bound value. Backslash is doubled before % and _
    // are prefixed, so the added backslashes stay single, and the result sits between two %
    // wildcards. The integer year column is compared by its text form.
    return QStringLiteral("\t\t%1\n\tlike\n\t\t'%' || replace(replace(replace(%2, '\\', '\\\\'), '%', '\\%'), '_', '\\_')"
                          " || '%' escape '\\'")
        .arg(QLatin1String(column), QLatin1String(parameter));
}

const QString &searchCondition()
{
    // Built once on first use. Title, artist, year and genre share :query, while creator and
    // language take their own parameters. If a caller leaves one of these out, execQuery binds it
    // as NULL and its test matches no row.
    static const QString condition = QStringLiteral("\twhere\n") + containsText("title", ":query")
                                     + QStringLiteral("\n\tor\n") + containsText("artist", ":query")
                                     + QStringLiteral("\n\tor\n") + containsText("year", ":query")
                                     + QStringLiteral("\n\tor\n") + containsText("genre", ":query")
                                     + QStringLiteral("\n\tor\n") + containsText("creator", ":creator")
                                     + QStringLiteral("\n\tor\n") + containsText("language", ":language")
                                     + QStringLiteral("\n");
    return condition;
}

QMap<QString, QString> buildStatements()
{
    // A second add under the same key would replace the first. QMap keeps its keys sorted, which
    // sets the order in which subset copies them.
    QMap<QString, QString> s;
    const auto add = [&s](const char *key, const QString &sql) { s.insert(QLatin1String(key), sql); };

    add("createTableTracks",
        QStringLiteral("\ncreate table if not exists tracks(\n\tpath varchar not null\n  , cover varchar\n"
                       "  , background varchar\n  , video varchar\n  , audio varchar\n  , ctime integer\n"
                       "  , mtime integer\n  , fsize integer\n  , title varchar\n  , artist varchar\n"
                       "  , genre varchar\n  , year integer\n  , rating integer\n  , creator varchar\n"
                       "  , language varchar\n  , is_partial integer default 0\n  , is_inflated integer default 0\n"
                       "\n, constraint path_pk primary key (path)\n)\n\t\t;\n"));
    add("createTableWords",
        QStringLiteral("\ncreate table if not exists words(\n\tword varchar primary key\n  , weight integer\n"
                       "  , track_title varchar\n);\n"));
    add("createTableGenres",
        QStringLiteral("create table if not exists genres(\n  id integer primary key\n ,  name varchar)\n\t\t;\n"));
    add("createTableArtists",
        QStringLiteral("create table if not exists artists(\n  id integer primary key\n ,  name varchar)\n\t\t;\n"));
    // These are only the base columns; HighscoreBook adds track, title and mode to this table when
    // they are missing.
    add("createTableHighscores",
        QStringLiteral("create table if not exists highscores(\n  id integer primary key\n ,  name varchar\n"
                       ", score int\n, created_at int\n)\n\t\t;\n"));
    add("createTableAppData",
        QStringLiteral("create table if not exists app_data(\n\tkey varchar primary key\n ,  value varchar\n"
                       ", updated_at int\n, created_at int\n)\n\t\t;\n"));

    add("dropTableTracks", QStringLiteral("\ndrop table if exists tracks;\n"));
    add("dropTableWords", QStringLiteral("\ndrop table if exists words;\n"));
    add("dropTableGenres", QStringLiteral("\ndrop table if exists genres;\n"));
    add("dropTableArtists", QStringLiteral("\ndrop table if exists artists;\n"));
    add("dropTableHighscores", QStringLiteral("\ndrop table if exists highscores;\n"));
    add("dropTableAppData", QStringLiteral("\ndrop table if exists app_data;\n"));

    add("selectAppDataByKey",
        QStringLiteral("\n\tselect\n\t\tvalue\n\tfrom\n\t\tapp_data\n\twhere\n\t\tkey = :key\n\t;\n"));
    // On a repeated key only value and updated_at change, so created_at keeps the time of the
    // first insert; :value appears twice but is bound once by name.
    add("upsertAppData",
        QStringLiteral("\ninsert into\n\tapp_data\n(\n  key\n, value\n, updated_at\n, created_at\n\n) values(\n\n"
                       "  :key\n, :value\n, strftime('%s','now')\n, strftime('%s','now')\n)\n"
                       " on conflict(key) do update set value=:value, updated_at=strftime('%s','now')\n;\n"));
    // Keyed on path: a rescanned file overwrites every other column of its row.
    add("upsertTrack",
        QStringLiteral("\ninsert into\n\ttracks(\n\t\t  path\n\t\t, cover\n\t\t, background\n\t\t, video\n\t\t, audio\n"
                       "\t\t, ctime\n\t\t, mtime\n\t\t, fsize\n\t\t, title\n\t\t, artist\n\t\t, genre\n\t\t, year\n"
                       "\t\t, rating\n\t\t, creator\n\t\t, language\n\t\t, is_partial\n\t\t, is_inflated\n\t) values(\n"
                       "\t\t  :path\n\t\t, :cover\n\t\t, :background\n\t\t, :video\n\t\t, :audio\n\t\t, :ctime\n"
                       "\t\t, :mtime\n\t\t, :fsize\n\t\t, :title\n\t\t, :artist\n\t\t, :genre\n\t\t, :year\n"
                       "\t\t, :rating\n\t\t, :creator\n\t\t, :language\n\t\t, :is_partial\n\t\t, :is_inflated\n\t)\n"
                       "\ton conflict(path) do update set\n\t\t  cover = :cover\n\t\t, background = :background\n"
                       "\t\t, video = :video\n\t\t, audio = :audio\n\t\t, ctime = :ctime\n\t\t, mtime = :mtime\n"
                       "\t\t, fsize = :fsize\n\t\t, title = :title\n\t\t, artist = :artist\n\t\t, genre = :genre\n"
                       "\t\t, year = :year\n\t\t, rating = :rating\n\t\t, creator = :creator\n"
                       "\t\t, language = :language\n\t\t, is_partial = :is_partial\n"
                       "\t\t, is_inflated = :is_inflated\n;\n"));
    // Returns a page of matches in list order; countSearchTracks applies the same condition
    // without ordering or paging.
    add("searchTracks",
        QStringLiteral("\n\tselect\n\t\t*\n\tfrom\n\t\ttracks\n\n") + searchCondition()
            + QStringLiteral("\torder by\n\t\ttitle, artist, year, genre, creator, language\n\tlimit\n\t\t:limit\n"
                             "\toffset\n\t\t:offset\n"));
    add("countSearchTracks",
        QStringLiteral("\n\tselect\n\t\tcount(*) as count\n\tfrom\n\t\ttracks\n\n") + searchCondition());
    add("countTracks", QStringLiteral("\n\tselect\n\t\tcount(*) as count\n\tfrom\n\t\ttracks\n"));
    add("selectTracksRandomly",
        QStringLiteral("\n\tselect\n\t\t*\n\tfrom\n\t\ttracks\n\torder by\n\t\trandom()\n\tlimit\n\t\t:limit\n"
                       "\toffset\n\t\t:offset\n;\n"));
    // The tracks of a search in list order, drawn once per search; rows are then loaded by id.
    add("searchTrackIds",
        QStringLiteral("\n\tselect\n\t\trowid as id\n\tfrom\n\t\ttracks\n\n") + searchCondition()
            + QStringLiteral("\torder by\n\t\ttitle, artist, year, genre, creator, language\n"));
    // One random order of every track, drawn once per empty search, and the rows of a page of it.
    add("selectTrackIdsRandomly",
        QStringLiteral("\n\tselect\n\t\trowid as id\n\tfrom\n\t\ttracks\n\torder by\n\t\trandom()\n;\n"));
    // :ids is a JSON array of row ids as text, expanded by json_each; with no order by, the rows
    // need not follow the array's order.
    add("selectTracksByIds",
        QStringLiteral("\n\tselect\n\t\trowid as id, *\n\tfrom\n\t\ttracks\n\twhere\n\t\trowid in (select value from json_each(:ids))\n;\n"));
    add("selectTrackIdByPath",
        QStringLiteral("\n\tselect\n\t\trowid as id\n\tfrom\n\t\ttracks\n\twhere\n\t\tpath = :path\n;\n"));
    add("selectTrackByTitle",
        QStringLiteral("\n\tselect\n\t\t*\n\tfrom\n\t\ttracks\n\twhere\n\t\ttitle = :title\n\t;\n"));
    // The scan decides per file whether a row needs writing.
    add("selectTrackByPath",
        QStringLiteral("\n\tselect\n\t\tpath\n\t\t, mtime\n\t\t, is_partial\n\t\t, is_inflated\n\tfrom\n\t\ttracks\n"
                       "\twhere\n\t\tpath = :path\n\t;\n"));

    add("selectTrackStates",
        QStringLiteral("\n\tselect\n\t\tpath\n\t\t, mtime\n\t\t, is_partial\n\t\t, is_inflated\n\tfrom\n\t\ttracks\n\t;\n"));

    add("deleteTrackByPath", QStringLiteral("\ndelete from\n\ttracks\nwhere\n\tpath = :path\n;\n"));

    add("insertHighscore",
        QStringLiteral("\ninsert into\n\thighscores(\n\t\tname\n\t\t, score\n\t\t, created_at\n\t) values(\n"
                       "\t\t:name\n\t\t, :score\n\t\t, strftime('%s','now')\n\t)\n;\n"));
    add("upsertGenre", QStringLiteral("\ninsert or ignore into\n\tgenres(name)\nvalues(\n\t:name\n)\n;\n"));
    add("upsertArtist", QStringLiteral("\ninsert or ignore into\n\tartists(name)\nvalues(\n\t?\n)\n;\n"));
    add("selectIncompleteTracks",
        QStringLiteral("\n\tselect\n\t\t*\n\tfrom\n\t\ttracks\n\twhere\n\t\tpath is not null\n\tand\n"
                       "\t\t(title is null or title = '')\n\t;\n"));
    add("selectCompleteTracks",
        QStringLiteral("\n\tselect\n\t\t*\n\tfrom\n\t\ttracks\n\twhere\n\t\tpath is not null\n\tand\n"
                       "\t\t(title is null or title = '')\n\t;\n"));
    add("selectTrackCountByTitle",
        QStringLiteral("\n\tselect\n\t\tcount(*) as count\n\tfrom\n\t\ttracks\n\twhere\n\t\ttitle = :title\n\t;\n"));
    add("deleteFromWords",
        QStringLiteral("\ndelete from\n\twords\nwhere\n\ttrack_title = :track_title\n;\n"));
    add("insertWords",
        QStringLiteral("\ninsert into\n\twords(\n\t\tword\n\t\t, weight\n\t\t, track_title\n\t) values(\n"
                       "\t\t:word\n\t\t, :weight\n\t\t, :track_title\n\t)\n;\n"));
    return s;
}

// Copies the entries whose key starts with prefix from the full map; the static locals below call
// it once per prefix.
QMap<QString, QString> subset(const QString &prefix)
{
    QMap<QString, QString> keys;
    const QMap<QString, QString> &all = sqlStatements();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.key().startsWith(prefix))
            keys.insert(it.key(), it.value());
    }
    return keys;
}

// Named placeholders of a statement, cached per statement text.
QStringList placeholderNames(const QString &sql)
{
    // The mutex guards the cache, which keeps one entry per distinct statement text for the life
    // of the program.
    static QMutex lock;
    static QHash<QString, QStringList> cache;
    QMutexLocker locker(&lock);
    const auto cached = cache.constFind(sql);
    if (cached != cache.cend())
        return cached.value();
    // Names keep their colon. A name used twice, like :value in upsertAppData, is listed once, and
    // positional ? marks are not matched.
    static const QRegularExpression placeholder(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
    QStringList names;
    for (const QRegularExpressionMatch &match : placeholder.globalMatch(sql)) {
        if (!names.contains(match.captured()))
            names << match.captured();
    }
    cache.insert(sql, names);
    return names;
}

} // namespace

const QMap<QString, QString> &sqlStatements()
{
    // A function-local static is initialised once, on the first call, even when several threads
    // call at the same time.
    static const QMap<QString, QString> statements = buildStatements();
    return statements;
}

const QMap<QString, QString> &sqlCreateStatements()
{
    static const QMap<QString, QString> statements = subset(QStringLiteral("createTable"));
    return statements;
}

const QMap<QString, QString> &sqlDropStatements()
{
    static const QMap<QString, QString> statements = subset(QStringLiteral("dropTable"));
    return statements;
}

void logSqlError(const QSqlError &error)
{
    qWarning() << "DB error:";
    qWarning().noquote() << " + failed with" << error.text() << ("(" + error.nativeErrorCode() + ")");
    qWarning().noquote() << " + driver said" << error.driverText();
    qWarning().noquote() << " + database said" << error.databaseText();
}

// Success is an empty string, so callers test isEmpty. A failure returns the driver's text, or a
// fixed message when the driver gives none.
QString prepareQuery(QSqlQuery &query, const QString &sql)
{
    if (query.prepare(sql))
        return {};
    qWarning().noquote() << "Error preparing statement" << sql;
    const QSqlError error = query.lastError();
    logSqlError(error);
    return error.text().isEmpty() ? QStringLiteral("Error preparing statement") : error.text();
}

bool execQuery(QSqlQuery &query, const QVariantMap &parameters)
{
    // A reused query keeps its earlier bindings; placeholders that no parameter names are NULL.
    for (const QString &name : placeholderNames(query.lastQuery())) {
        // A parameter may be keyed with or without its colon. A map for upsertTrack without rating
        // binds NULL to :rating instead of keeping the previous row's value.
        if (!parameters.contains(name) && !parameters.contains(name.mid(1)))
            query.bindValue(name, QVariant());
    }
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        // Keys without a leading colon get one, so "name" and ":name" bind the same placeholder.
        const QString name = it.key().startsWith(QLatin1Char(':')) ? it.key() : QLatin1Char(':') + it.key();
        query.bindValue(name, it.value());
    }
    if (!query.exec()) {
        QString sql = query.lastQuery();
        // Newlines are written as \n so the whole statement fits on one log line.
        sql.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        qWarning().noquote() << "Could not perform query: " + sql;
        logSqlError(query.lastError());
        return false;
    }
    return true;
}

QVariantList runQuery(QSqlQuery &query, const QVariantMap &parameters)
{
    if (!execQuery(query, parameters))
        return {};
    QVariantList rows;
    // Statements that return no rows give an empty list, as does a failure, so the caller cannot
    // tell the two apart.
    if (query.isSelect()) {
        const QSqlRecord record = query.record();
        const int columns = record.count();
        while (query.next()) {
            QVariantMap row;
            for (int c = 0; c < columns; ++c)
                row.insert(record.fieldName(c), query.value(c));
            rows.append(row);
        }
    }
    // finish releases the result set and its locks while keeping the prepared statement, so the
    // query can be run again.
    query.finish();
    return rows;
}

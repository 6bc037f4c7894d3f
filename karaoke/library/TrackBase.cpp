/*
 * Keeps an SQLite library of tracks in step with a song directory and answers queries on it.
 * openDb places the database file in the configured directory, recreating the tables when the
 * stored schema version is older, and statements are prepared by key and cached for the open
 * connection. synchronize hands the traverser the stored rows' file times and levels, then
 * receives parsed tracks, progress and vanished files as signals; a track is written when it has
 * no row, its file is newer or it is more complete, inside transactions committed by row count,
 * elapsed time or a timer. Writes and failures that could leave the cached row states stale
 * discard them.
 */
#include "karaoke/library/TrackBase.h"

#include "appkit/Settings.h"
#include "karaoke/library/SqlStatements.h"
#include "karaoke/library/TrackTraverser.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include <cstdlib>
#include <limits>

namespace {

const QString tracksDirKey = QStringLiteral("tracks_dir");
const QString sqliteDriver = QStringLiteral("QSQLITE");

int rowLevel(const QVariantMap &row)
{
    // Levels rank how complete a row is: partial adds 1 and inflated adds 2, so an inflated row (2
    // or 3) outranks one that is only partial (1).
    return int(row.value(QStringLiteral("is_partial")).toBool())
        + 2 * int(row.value(QStringLiteral("is_inflated")).toBool());
}

int trackLevel(const Track &track)
{
    return (track.is_partial ? 1 : 0) + (track.is_inflated ? 2 : 0);
}

// A row's time as the scan compares it: a row without a time is known (so a vanished file is
// noticed) but older than any file.
qint64 knownTime(const QDateTime &mtime)
{
    return mtime.isValid() ? mtime.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

} // namespace

TrackBase::TrackBase()
    : statements(sqlStatements())
    , hasSqlite(QSqlDatabase::drivers().contains(sqliteDriver))
{
    // Single-shot: each transaction arms it once, so a batch left open is committed after
    // commitEveryMs even if no further track arrives.
    commitTimer.setSingleShot(true);
    connect(&commitTimer, &QTimer::timeout, this, &TrackBase::commitPending);
    // Without SQLite support ensureDatabase has already asked the application to quit, and the
    // traverser stays null, which synchronize checks.
    if (!ensureDatabase(false))
        return;
    std::srand(unsigned(QDateTime::currentMSecsSinceEpoch()));
    traverser = QSharedPointer<TrackTraverser>::create();
}

TrackBase::~TrackBase()
{
    traverser.reset();
    closeDb();
    if (db.isValid()) {
        const QString name = db.connectionName();
        // Every handle to the connection must be released before removeDatabase, so the member is
        // reset to an empty handle first.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

bool TrackBase::ensureDatabase(bool requireOpen)
{
    if (!hasSqlite) {
        QMessageBox::critical(nullptr, QStringLiteral("Missing sqlite support"),
                              QStringLiteral("The SQL driver for sqlite is missing"), QMessageBox::Ok);
        QCoreApplication::quit();
        return false;
    }
    // requireOpen adds the open check for callers that run statements; construction passes false
    // because nothing is open yet.
    if (requireOpen && !db.isOpen()) {
        qWarning() << "Database was not open.";
        return false;
    }
    return true;
}

void TrackBase::setSettings(QSharedPointer<Settings> store)
{
    settings = std::move(store);
    // A new settings object may name another song directory, so the database is opened again
    // there.
    reopenDb();
}

void TrackBase::reopenDb()
{
    const QSqlError error = openDb();
    // openDb reports a missing SQLite driver as NoError, so that case returns here; the driver
    // check has already asked the application to quit.
    if (error.type() == QSqlError::NoError)
        return;
    // No song directory yet is the normal first state: the settings page asks for one.
    if (settings && settings->getCustomSetting(tracksDirKey, QString()).trimmed().isEmpty()) {
        qDebug() << "Track directory not set";
        return;
    }
    // Other failures, such as a song directory that did not exist, end the application after the
    // message.
    QMessageBox::critical(nullptr, QStringLiteral("Database error occured"), error.text(), QMessageBox::Ok);
    QCoreApplication::quit();
}

QString TrackBase::databasePath() const
{
    return QStringLiteral("%1/%2.sqlite").arg(tracksDir, QCoreApplication::applicationName());
}

void TrackBase::forgetRowStates()
{
    rowStatesValid = false;
    rowStates.clear();
}

void TrackBase::closeDb()
{
    // Pending rows are committed before the connection closes, so a batch in progress is kept
    // rather than lost.
    commitPending();
    forgetRowStates();
    // Prepared queries belong to the connection being closed.
    preparedQueries.clear();
    if (db.isOpen())
        db.close();
}

QSqlError TrackBase::openDb()
{
    if (!ensureDatabase(false))
        return QSqlError(QString(), QStringLiteral("No SQLite support"), QSqlError::NoError);
    if (!settings)
        return QSqlError(QString(), QStringLiteral("Settings not available"), QSqlError::UnknownError);
    const QString dir = settings->getCustomSetting(tracksDirKey, QString()).trimmed();
    if (dir.isEmpty())
        return QSqlError(QString(), QStringLiteral("Track directory not set"), QSqlError::UnknownError);
    // The directory is adopted only once it exists; a missing one resets the setting to the user's
    // music folder and fails this open, so the next open uses that folder.
    if (tracksDir.isEmpty() || tracksDir != dir) {
        if (!QFileInfo(dir).isDir()) {
            const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
            settings->setCustomSetting(tracksDirKey, music);
            return QSqlError(QString(),
                             QStringLiteral("Track directory '%1' did not exist, resetting to '%2' ").arg(dir, music),
                             QSqlError::UnknownError);
        }
        tracksDir = dir;
    }

    if (db.isOpen()) {
        qDebug() << "Database was open, closing";
        closeDb();
    } else if (!db.isValid()) {
        db = QSqlDatabase::addDatabase(sqliteDriver, QLatin1String(QSqlDatabase::defaultConnection));
    }
    preparedQueries.clear();

    const QString path = databasePath();
    const QFileInfo file(path);
    // Checked before open, which may create the file: a readable file with at least one byte
    // counts as an existing database.
    bool exists = file.isReadable() && file.size() >= 1;

    db.setDatabaseName(path);
    if (!db.open()) {
        qDebug() << "Could not open Databas:" << path;
        return db.lastError();
    }

    // A database without the version row, such as a fresh file, reads as version 0.
    const int version = dbVersion();
    if (version < schemaVersion) {
        qDebug() << "DB version was old (" << version << " vs. " << schemaVersion << "), dropping old";
        const QSqlError dropped = dropTables();
        if (dropped.type() != QSqlError::NoError)
            return dropped;
        // After the drop the tables are created anew as for a brand-new file.
        exists = false;
    }
    if (exists) {
        qDebug() << "Existing database attached: " << path << "with" << countTracks() << "tracks";
    } else {
        qDebug() << "Brand new database will be created: " << path;
        const QSqlError created = createTables();
        if (created.type() != QSqlError::NoError)
            return created;
        qDebug() << "Setting db version to " << schemaVersion;
        // The version is written right after the tables so the next open does not drop them again.
        setDbVersion();
        commitPending();
    }
    qDebug() << "DB should be ok";
    return {};
}

QSharedPointer<QSqlQuery> TrackBase::prepared(const QString &key, QSqlError *error)
{
    // Prepared statements are cached by key for the current connection; closeDb, openDb and
    // dropTables empty the cache.
    QSharedPointer<QSqlQuery> query = preparedQueries.value(key);
    if (query)
        return query;
    const auto statement = statements.constFind(key);
    if (statement == statements.cend()) {
        if (warnings)
            qWarning() << "Unknown query key:" << key;
        if (error)
            *error = QSqlError(QString(), QStringLiteral("Unknown query key: %1").arg(key), QSqlError::UnknownError);
        return {};
    }
    query = QSharedPointer<QSqlQuery>::create(db);
    query->setForwardOnly(true);
    const QString failure = prepareQuery(*query, statement.value());
    if (!failure.isEmpty()) {
        // Not cached: the next call prepares again, e.g. once the table exists.
        if (error) {
            const QSqlError last = query->lastError();
            *error = last.type() != QSqlError::NoError ? last : QSqlError(QString(), failure, QSqlError::StatementError);
        }
        return {};
    }
    preparedQueries.insert(key, query);
    return query;
}

QVariantList TrackBase::execute(const QString &key, const QVariantMap &parameters, QSqlError *error)
{
    const QSharedPointer<QSqlQuery> query = prepared(key, error);
    if (!query)
        return {};
    QVariantList rows = runQuery(*query, parameters);
    // The error is replaced by the query's last error even on success, where it has type NoError,
    // so callers test its type.
    if (error)
        *error = query->lastError();
    return rows;
}

// Statements are named by key; the key's prefix decides whether the cached row states survive,
// e.g. "selectTrackByPath" keeps them and "upsertAppData" discards them.
QVariantList TrackBase::query(const QString &key, const QVariantMap &parameters)
{
    // Any other statement may change the tracks table behind the known row states.
    if (!key.startsWith(QLatin1String("select")) && !key.startsWith(QLatin1String("count"))
        && !key.startsWith(QLatin1String("search")))
        forgetRowStates();
    return execute(key, parameters, nullptr);
}

QList<qint64> TrackBase::queryIds(const QString &key, const QVariantMap &parameters)
{
    QList<qint64> ids;
    const QSharedPointer<QSqlQuery> query = prepared(key, nullptr);
    if (!query || !execQuery(*query, parameters))
        return ids;
    // Reads only the first column of each row as a 64-bit id; finish then frees the result while
    // the statement stays cached.
    while (query->next())
        ids.append(query->value(0).toLongLong());
    query->finish();
    return ids;
}

QSqlError TrackBase::runSchema(const QMap<QString, QString> &keys)
{
    if (!ensureDatabase(true)) {
        return QSqlError(QString(), hasSqlite ? QStringLiteral("Database was not open") : QStringLiteral("No SQLite support"),
                         QSqlError::ConnectionError);
    }
    QSqlError first;
    // Runs each key in map order and goes on after a failure; only the first error is returned.
    // Each key is looked up in statements, so the schema maps' own values are not used here.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        QSqlError error;
        execute(it.key(), {}, &error);
        if (error.type() != QSqlError::NoError && first.type() == QSqlError::NoError)
            first = error;
    }
    return first;
}

QSqlError TrackBase::createTables()
{
    return runSchema(sqlCreateStatements());
}

QSqlError TrackBase::dropTables()
{
    // A dropped table invalidates statements prepared on it.
    preparedQueries.clear();
    forgetRowStates();
    const QSqlError error = runSchema(sqlDropStatements());
    // Cleared again because statements prepared during the drop itself were cached on the old
    // tables.
    preparedQueries.clear();
    return error;
}

int TrackBase::dbVersion()
{
    if (!ensureDatabase(true))
        return 0;
    const QVariantList rows = query(QStringLiteral("selectAppDataByKey"), {{QStringLiteral(":key"), QStringLiteral("version")}});
    if (rows.isEmpty()) {
        if (warnings)
            qWarning() << "No result for version query";
        return 0;
    }
    return rows.first().toMap().value(QStringLiteral("value")).toInt();
}

void TrackBase::setDbVersion()
{
    if (!ensureDatabase(true))
        return;
    query(QStringLiteral("upsertAppData"),
          {{QStringLiteral(":key"), QStringLiteral("version")}, {QStringLiteral(":value"), schemaVersion}});
}

int TrackBase::countTracks()
{
    if (!ensureDatabase(true))
        return 0;
    const QVariantList rows = query(QStringLiteral("countTracks"));
    if (rows.isEmpty()) {
        if (warnings)
            qWarning() << "No result for countTracks query";
        return 0;
    }
    return rows.first().toMap().value(QStringLiteral("count")).toInt();
}

QVariantList TrackBase::searchTracks(const QString &text, int limit, int offset)
{
    if (!ensureDatabase(true))
        return {};
    const QVariantMap parameters{{QStringLiteral(":query"), text},
                                 {QStringLiteral(":limit"), limit},
                                 {QStringLiteral(":offset"), offset}};
    // An empty search text switches to a random selection, with the same limit and offset bound.
    return query(text.isEmpty() ? QStringLiteral("selectTracksRandomly") : QStringLiteral("searchTracks"), parameters);
}

QVariantList TrackBase::selectTrackByTitle(const QString &title)
{
    if (!ensureDatabase(true))
        return {};
    if (title.isEmpty()) {
        qWarning() << "Empty title while looking up track by title";
        return {};
    }
    return query(QStringLiteral("selectTrackByTitle"), {{QStringLiteral(":title"), title}});
}

void TrackBase::synchronize()
{
    if (!ensureDatabase(true))
        return;
    if (!settings) {
        if (warnings)
            qWarning() << "No settings for traversal, aborting...";
        return;
    }
    const QString dir = settings->getCustomSetting(tracksDirKey, QString()).trimmed();
    if (dir.isEmpty()) {
        if (warnings)
            qWarning() << "Traversal directory invalid, aborting...";
        return;
    }
    if (!traverser) {
        if (warnings)
            qWarning() << "No traverser, aborting...";
        return;
    }
    // A song directory chosen since the database was opened: the database moves with it first.
    if (dir != tracksDir) {
        reopenDb();
        // Stops when the reopen failed or did not move to the new directory, e.g. because it does
        // not exist.
        if (dir != tracksDir || !db.isOpen())
            return;
    }
    // The traverser already runs on this thread and hands over whole batches; no second queue,
    // so tracks, progress and removals arrive here in the order the scan sent them.
    connect(traverser.data(), &TrackTraverser::trackParsed, this, &TrackBase::onTrackParsed, Qt::UniqueConnection);
    connect(traverser.data(), &TrackTraverser::syncProgress, this, &TrackBase::onTraverserProgress,
            Qt::UniqueConnection);
    connect(traverser.data(), &TrackTraverser::filesGone, this, &TrackBase::onFilesGone, Qt::UniqueConnection);
    // A scan still running goes on to its end before the one booked here begins; its counts
    // keep showing until then.
    connect(traverser.data(), &TrackTraverser::scanStarted, this, &TrackBase::onScanStarted, Qt::UniqueConnection);
    // Files whose rows are current are passed over by the scan.
    forgetRowStates();
    // The traverser gets known files only when every row was read; on failure the map is emptied,
    // so it is handed no known files.
    rowStatesValid = readTrackStates();
    if (!rowStatesValid)
        rowStates.clear();
    traverser->setKnownFiles(rowStates);
    qDebug() << "Traverser: Traversing" << dir;
    if (traverser->hasThread())
        emit traverser->book(dir, true);
    else
        qWarning() << "No track traversal thread, aborting traversal";
}

QList<ScanFailure> TrackBase::scanFailures() const
{
    return traverser ? traverser->failedFiles() : QList<ScanFailure>();
}

bool TrackBase::readTrackStates()
{
    // The row count only sizes the map in advance; a count of 0 from a failed query just skips the
    // reservation.
    const int count = countTracks();
    const QSharedPointer<QSqlQuery> query = prepared(QStringLiteral("selectTrackStates"), nullptr);
    if (!query || !execQuery(*query))
        return false;
    rowStates.reserve(count);
    // Read by column, without a map per row: a large library has tens of thousands of rows.
    while (query->next()) {
        const QString path = query->value(0).toString();
        const QDateTime mtime = query->value(1).toDateTime();
        // Columns are path, mtime, is_partial and is_inflated, ranked as in rowLevel.
        const int level = int(query->value(2).toBool()) + 2 * int(query->value(3).toBool());
        rowStates.insert(path, {knownTime(mtime), level});
    }
    // A read that stopped on an error makes the whole map unusable, which synchronize handles by
    // clearing it.
    const bool ok = query->lastError().type() == QSqlError::NoError;
    query->finish();
    return ok;
}

void TrackBase::reportProgress(int total, int partial, int parsed, int failed)
{
    Progress &shown = shownProgress;
    // Within one scan total stays the same: a report whose partial or parsed count went backwards
    // is dropped, and failed never decreases. E.g. shown 100/40/30/2, then 100/35/35/3 is dropped
    // and 100/45/32/1 is shown with failed 2.
    if (total == shown.total) {
        if (partial < shown.partial || parsed < shown.parsed)
            return;
        failed = std::max(failed, shown.failed);
    }
    shown = {total, partial, parsed, failed};
    emit syncProgress(total, partial, parsed, failed);
}

void TrackBase::onScanStarted()
{
    // A new scan starts from zeros so its first report is shown even when its counts are lower
    // than the last scan's.
    shownProgress = Progress();
}

void TrackBase::onTraverserProgress(int total, int partial, int parsed, int failed)
{
    // Everything parsed: the last batch is committed now instead of waiting for the row count or
    // timer.
    if (partial >= total && parsed >= total)
        commitPending();
    reportProgress(total, partial, parsed, failed);
}

void TrackBase::onFilesGone(const QStringList &paths)
{
    // Only while the database still lies in the scanned directory.
    if (!ensureDatabase(true) || !QFileInfo::exists(databasePath()))
        return;
    // Pending upserts are committed first so the deletions run in a transaction of their own.
    commitPending();
    const bool transaction = db.transaction();
    int removed = 0;
    for (const QString &path : paths) {
        QSqlError error;
        execute(QStringLiteral("deleteTrackByPath"), {{QStringLiteral(":path"), path}}, &error);
        if (error.type() == QSqlError::NoError)
            ++removed;
        // The row state goes even when the delete failed, so a returning file's track is written
        // again.
        rowStates.remove(path);
    }
    // If no transaction could be started, each delete was committed on its own and nothing is left
    // to commit.
    if (transaction && !db.commit()) {
        qWarning() << "Could not remove the rows of missing song files:" << db.lastError().text();
        db.rollback();
        // After a rollback the removed row states no longer match the table, so all are discarded.
        forgetRowStates();
        return;
    }
    qDebug() << "Removed" << removed << "tracks whose song files are gone";
}

void TrackBase::onTrackParsed(QSharedPointer<Track> track, int total, int partial, int parsed, int failed)
{
    // Progress is reported for every result, including null or invalid tracks.
    reportProgress(total, partial, parsed, failed);
    if (!track) {
        if (warnings)
            qWarning() << "Track parsed got null track";
        return;
    }
    if (!track->valid) {
        if (warnings)
            qWarning() << "Track parsed got track with error" << track->error;
        return;
    }
    // Rows are keyed by path, so the decision compares with this file's own row.
    // The file's time as the parse read it (in UTC), without asking the file system again.
    const QDateTime &modified = track->mtime;
    if (rowStatesValid) {
        const auto state = rowStates.constFind(track->path);
        if (state != rowStates.cend()) {
            const bool newer = modified.toMSecsSinceEpoch() > state->mtimeMs;
            // A row is kept unless the file is newer or the track is more complete, e.g. an
            // inflated track (level 2) replaces a partial row (level 1) of the same time.
            if (!newer && trackLevel(*track) <= state->level)
                return;
        }
    } else {
        // Without cached states the row is read from the table; a stored row without a time counts
        // as older.
        const QVariantList rows = query(QStringLiteral("selectTrackByPath"), {{QStringLiteral(":path"), track->path}});
        if (!rows.isEmpty()) {
            const QVariantMap row = rows.first().toMap();
            const QDateTime stored = row.value(QStringLiteral("mtime")).toDateTime();
            const bool newer = !stored.isValid() || modified > stored;
            if (!newer && trackLevel(*track) <= rowLevel(row))
                return;
        }
    }
    upsert(*track);
}

void TrackBase::upsert(const Track &track)
{
    if (!ensureDatabase(true))
        return;
    if (!track.valid) {
        if (warnings)
            qWarning().noquote() << QStringLiteral("Track had error '%1' while upserting, aborting...").arg(track.error);
        return;
    }
    if (!inTransaction) {
        // A failed begin leaves inTransaction false and the row is written on its own; the next
        // upsert tries again.
        inTransaction = db.transaction();
        transactionStart = QDateTime::currentMSecsSinceEpoch();
        pendingRows = 0;
        if (inTransaction)
            commitTimer.start(commitEveryMs);
    }
    // A failed write makes the cached states unreliable; a successful one records the row as
    // written.
    if (!writeTrackRow(track))
        forgetRowStates();
    else if (rowStatesValid)
        rowStates.insert(track.path, {knownTime(track.mtime), trackLevel(track)});
    ++pendingRows;
    // Commits once commitEveryRows rows are pending or commitEveryMs has passed since the batch
    // began; the timer covers a batch that stops growing.
    if (inTransaction
        && (pendingRows >= commitEveryRows || QDateTime::currentMSecsSinceEpoch() - transactionStart >= commitEveryMs))
        commitPending();
}

void TrackBase::commitPending()
{
    commitTimer.stop();
    if (!inTransaction)
        return;
    // Cleared before commit so a failed commit is not retried on a transaction the rollback ends.
    inTransaction = false;
    pendingRows = 0;
    if (!db.commit()) {
        qWarning() << "Could not commit track rows:" << db.lastError().text();
        db.rollback();
        // The rolled-back rows may already be in the row states, so those are discarded.
        forgetRowStates();
    }
}

bool TrackBase::writeTrackRow(const Track &track)
{
    QSqlError error;
    const QSharedPointer<QSqlQuery> query = prepared(QStringLiteral("upsertTrack"), &error);
    if (!query)
        return false;
    // The row's values bound by name, without building the whole map form of the track.
    static const QString path = QStringLiteral(":path");
    static const QString cover = QStringLiteral(":cover");
    static const QString background = QStringLiteral(":background");
    static const QString video = QStringLiteral(":video");
    static const QString audio = QStringLiteral(":audio");
    static const QString ctime = QStringLiteral(":ctime");
    static const QString mtime = QStringLiteral(":mtime");
    static const QString fsize = QStringLiteral(":fsize");
    static const QString title = QStringLiteral(":title");
    static const QString artist = QStringLiteral(":artist");
    static const QString genre = QStringLiteral(":genre");
    static const QString year = QStringLiteral(":year");
    static const QString rating = QStringLiteral(":rating");
    static const QString creator = QStringLiteral(":creator");
    static const QString language = QStringLiteral(":language");
    static const QString isPartial = QStringLiteral(":is_partial");
    static const QString isInflated = QStringLiteral(":is_inflated");
    query->bindValue(path, track.path);
    query->bindValue(cover, track.cover);
    query->bindValue(background, track.background);
    query->bindValue(video, track.video);
    query->bindValue(audio, track.audio);
    query->bindValue(ctime, track.ctime);
    query->bindValue(mtime, track.mtime);
    query->bindValue(fsize, track.fsize);
    query->bindValue(title, track.title);
    query->bindValue(artist, track.artist);
    query->bindValue(genre, track.genre);
    query->bindValue(year, track.year);
    query->bindValue(rating, track.rating);
    query->bindValue(creator, track.creator);
    query->bindValue(language, track.language);
    query->bindValue(isPartial, track.is_partial ? 1 : 0);
    query->bindValue(isInflated, track.is_inflated ? 1 : 0);
    const bool ok = query->exec();
    if (!ok) {
        QString sql = query->lastQuery();
        // Newlines are escaped so the statement logs on one line.
        sql.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        qWarning().noquote() << "Could not perform query: " + sql;
        logSqlError(query->lastError());
    }
    // Frees the result while the prepared statement stays in the cache for the next row.
    query->finish();
    return ok;
}

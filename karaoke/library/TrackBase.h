#pragma once

#include "karaoke/library/Track.h"
#include "karaoke/library/TraverserThread.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

class Settings;
class TrackTraverser;

// Owns the karaoke database "<song dir>/<application name>.sqlite": opens or creates it, keeps
// its schema version, runs the named statements and writes the tracks the scan parses.
class TrackBase : public QObject {
    Q_OBJECT
public:
    static constexpr int schemaVersion = 2;
    // Scan writes are grouped; a group is committed after this many rows or milliseconds.
    static constexpr int commitEveryRows = 500;
    static constexpr int commitEveryMs = 250;

    TrackBase();
    ~TrackBase() override;

    bool ensureDatabase(bool requireOpen);
    void setSettings(QSharedPointer<Settings> store);
    QSqlError openDb();
    QVariantList query(const QString &key, const QVariantMap &parameters = {});
    // The first column of every row of a read statement as integers, without building row maps
    // (long lists of row ids).
    QList<qint64> queryIds(const QString &key, const QVariantMap &parameters = {});
    QSqlError createTables();
    QSqlError dropTables();
    int dbVersion();
    void setDbVersion();
    int countTracks();
    QVariantList searchTracks(const QString &query, int limit, int offset);
    QVariantList selectTrackByTitle(const QString &title);
    void synchronize();

    // Commits the rows written since the last commit.
    void commitPending();
    QString databasePath() const;
    QString tracksDirectory() const { return tracksDir; }
    QSharedPointer<TrackTraverser> trackTraverser() const { return traverser; }
    // The song text files the last scan could not read, each with its reason.
    QList<ScanFailure> scanFailures() const;
    void setWarnings(bool on) { warnings = on; }

    // The counts the running or the last scan reported; total -1 before any report.
    struct Progress {
        int total = -1;
        int partial = 0;
        int parsed = 0;
        int failed = 0;
    };
    Progress progress() const { return shownProgress; }

signals:
    void syncProgress(int total, int partial, int parsed, int failed);

public slots:
    void onTrackParsed(QSharedPointer<Track> track, int total, int partial, int parsed, int failed);
    void reopenDb();

private slots:
    void onTraverserProgress(int total, int partial, int parsed, int failed);
    // The scan thread begins a directory: counts start again from zero.
    void onScanStarted();
    // Removes the rows of song files a complete scan found gone.
    void onFilesGone(const QStringList &paths);

private:
    QVariantList execute(const QString &key, const QVariantMap &parameters, QSqlError *error);
    // The cached prepared query of a statement key, prepared on first use; null on failure.
    QSharedPointer<QSqlQuery> prepared(const QString &key, QSqlError *error);
    void forgetRowStates();
    QSqlError runSchema(const QMap<QString, QString> &keys);
    void upsert(const Track &track);
    // Writes the track's row; false when the statement failed.
    bool writeTrackRow(const Track &track);
    void closeDb();
    // Fills the row states from the tracks table; false when it could not be read.
    bool readTrackStates();
    // Emits the scan's counts unless they fall behind counts already shown.
    void reportProgress(int total, int partial, int parsed, int failed);

    QSqlDatabase db;
    QMap<QString, QString> statements;
    QMap<QString, QSharedPointer<QSqlQuery>> preparedQueries;
    QSharedPointer<TrackTraverser> traverser;
    QSharedPointer<Settings> settings;
    QString tracksDir;
    bool hasSqlite = false;
    bool warnings = true;

    // What the tracks table holds per path (mtime, level), known from the scan's snapshot and
    // kept in step by the scan's own writes; spares a lookup per parsed track. The scan thread
    // gets a shared copy of the snapshot.
    KnownTrackFiles rowStates;
    bool rowStatesValid = false;

    // The counts last shown for the running scan.
    Progress shownProgress;

    bool inTransaction = false;
    int pendingRows = 0;
    qint64 transactionStart = 0;
    QTimer commitTimer;
};

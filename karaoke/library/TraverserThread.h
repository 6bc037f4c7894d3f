#pragma once

#include "karaoke/library/Track.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>

// Result of parsing one song text file on the pool.
struct TrackParseResult {
    QSharedPointer<Track> track;
    QString error;
    bool ok = false;
    // The library already holds this file, unchanged, at the level the pass would give it.
    bool unchanged = false;
    // Not parsed: the file failed the scan's partial pass.
    bool skipped = false;
};

// What the library holds of one song text file, keyed by canonical path.
struct KnownTrackFile {
    qint64 mtimeMs = 0;
    int level = 0; // is_partial + 2 * is_inflated
};
using KnownTrackFiles = QHash<QString, KnownTrackFile>;

// A song text file the scan could not read, with the reason.
struct ScanFailure {
    QString path;
    QString reason;
};

// One parsed track with the scan counts at the moment it was counted.
struct ParsedTrack {
    QSharedPointer<Track> track;
    int total = 0;
    int partial = 0;
    int parsed = 0;
    int failed = 0;
};
using ParsedTracks = QList<ParsedTrack>;
Q_DECLARE_METATYPE(ParsedTracks)

// Walks booked directories for song text files and parses them on a worker pool, first
// partially, then fully. The object lives on the main thread; `run` on the scan thread.
class TraverserThread : public QThread {
    Q_OBJECT
public:
    TraverserThread();
    ~TraverserThread() override;

    // Parses one file in the given mode, unless `known` holds it unchanged at the pass's level.
    // `canonical`: the caller knows `path` to be the file's canonical path.
    static TrackParseResult parseFile(const QString &path, bool partial, const KnownTrackFiles &known = {},
                                      bool canonical = false);
    // True when `known` holds the file, not modified since, at the level this pass would give.
    static bool isUnchanged(const QFileInfo &file, bool partial, const KnownTrackFiles &known);
    // The same for a walked file whose modification time (ms since the epoch) is known.
    static bool isUnchanged(const QString &path, qint64 mtimeMs, bool partial, const KnownTrackFiles &known);
    // True when the file no longer exists and the nearest existing folder above it can be listed,
    // so that its absence is known rather than hidden by missing permissions.
    static bool isGone(const QString &path);
    // Worker count for a machine with the given number of logical cores.
    static int poolSizeFor(int idealThreadCount);

    // Sets `stop` and wakes the idle scan thread.
    void requestStop();
    // Called on the main thread once a batch of `tracksParsed` has been handled there.
    void batchDelivered();
    // Library state used by the next directory scan to pass over unchanged files.
    void setKnownFiles(const KnownTrackFiles &known);
    // Any thread: the files of the current (or last) directory that failed, each once, in scan
    // order.
    QList<ScanFailure> failedFiles();

signals:
    // Parsed tracks of one batch, in scan order; one queued call carries many tracks.
    void tracksParsed(ParsedTracks tracks);
    void syncProgress(int total, int partial, int parsed, int failed);
    // A directory's scan begins: the counts that follow are its own, from zero.
    void scanStarted();
    // After a complete scan of a readable directory: library files that no longer exist.
    void filesGone(QStringList paths);
    // The scan came to rest after pause(); emitted on the scan thread.
    void scanPaused();

public slots:
    void book(QString dir, bool startFresh);
    void endTraversal();
    // Any thread: the scan rests at its next track until resume().
    void pause();
    void resume();

protected:
    void run() override;

private:
    // Collects the song text files under `root` with their modification times into `files`
    // and `fileTimes`, in walk order; `rootCanonical`: `root` is a canonical path.
    void walk(const QString &root, bool rootCanonical);
    void subsetParallel(bool partial);
    struct Batch;
    // Settles the unchanged files of a batch from `offset` on and starts the pool on the others.
    void startBatch(Batch &batch, qsizetype offset, bool partial);
    // Counts the results of a parsed batch in file order and queues its tracks for delivery.
    void countBatch(const Batch &batch, bool partial);
    void reportGoneFiles(const QString &root);
    void waitWhilePaused();
    // Waits while the main thread has not yet handled the earlier batches.
    void waitForDelivery();
    void progress(bool force);
    int failedCount();
    void flushParsed();
    void releaseDelivered();

    QStringList queue;
    QStringList files;
    QList<qint64> fileTimes; // ms since the epoch, as the walk found them
    // Per file: its walked path is its canonical path (the walk started from the canonical
    // directory and the file is no link).
    QList<bool> fileCanonical;
    // One entry per failed file; the scan thread alone reads failedPaths.
    QList<ScanFailure> failures;
    QSet<QString> failedPaths;
    std::atomic<int> total{0};
    std::atomic<int> partialCount{0};
    std::atomic<int> parsedCount{0};
    std::atomic<int> succeeded{0};
    qint64 lastReported = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    qint64 lastProgressAt = 0;
    QMutex failuresLock;
    QMutex queueLock;
    QWaitCondition queueChanged;
    KnownTrackFiles knownFiles;
    KnownTrackFiles scanKnown;
    QThreadPool pool;
    ParsedTracks pendingParsed;
    // Emitted batches still referenced here, so that the tracks are freed on the pool, where
    // they were allocated, rather than on the main thread.
    QList<ParsedTracks> retired;
    qint64 retiredBase = 0; // batch number of retired.first()
    std::atomic<qint64> deliveredBatches{0};
};

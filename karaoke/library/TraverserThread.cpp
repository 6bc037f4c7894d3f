#include "karaoke/library/TraverserThread.h"

#include "karaoke/library/TrackParser.h"

#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>

namespace {

// The scan yields the processor for pauseMs once parsing ran for pauseEveryMs.
constexpr qint64 pauseMs = 5;
constexpr qint64 pauseEveryMs = 50;
constexpr int progressEveryResults = 50;
// Parsed tracks reach the main thread in groups of this many, one queued call per group.
constexpr qsizetype tracksPerDelivery = 32;
// The scan stays at most this many undelivered batches ahead of the main thread, so memory
// stays bounded and a pause takes effect close to what the main thread has seen.
constexpr qint64 batchesAhead = 2;
constexpr qint64 progressEveryMs = 200;
constexpr unsigned long idlePollMs = 1000;
constexpr unsigned long pausePollMs = 100;

bool isSongText(const QFileInfo &info)
{
    return info.isFile() && info.suffix() == QLatin1String("txt");
}

} // namespace

TraverserThread::TraverserThread()
{
    setObjectName(QStringLiteral("Vantor.lumora.track-traversal"));
    pool.setObjectName(QStringLiteral("Vantor.lumora.track-parse"));
}

TraverserThread::~TraverserThread()
{
    requestStop();
    wait();
}

int TraverserThread::poolSizeFor(int idealThreadCount)
{
    return std::max(1, idealThreadCount - 2);
}

TrackParseResult TraverserThread::parseFile(const QString &path, bool partial, const KnownTrackFiles &known)
{
    TrackParseResult result;
    const QFileInfo info(path);
    if (!isSongText(info)) {
        result.error = QStringLiteral("Not a valid txt file: %1").arg(path);
        return result;
    }
    if (isUnchanged(info, partial, known)) {
        result.ok = true;
        result.unchanged = true;
        return result;
    }
    TrackParser parser;
    parser.keepNotes = false;
    const QSharedPointer<Track> track = parser.parse(info, {}, partial);
    if (!track) {
        result.error = parser.error;
    } else if (!track->valid) {
        result.error = track->error;
    } else {
        result.track = track;
        result.ok = true;
    }
    return result;
}

bool TraverserThread::isUnchanged(const QFileInfo &file, bool partial, const KnownTrackFiles &known)
{
    if (known.isEmpty())
        return false;
    // Walked paths are canonical already unless the file is a link.
    auto it = known.constFind(file.filePath());
    if (it == known.cend())
        it = known.constFind(file.canonicalFilePath());
    // The library keeps such a row: not modified since and already at this pass's level.
    return it != known.cend() && file.lastModified().toMSecsSinceEpoch() <= it->mtimeMs
        && (partial ? 1 : 2) <= it->level;
}

bool TraverserThread::isGone(const QString &path)
{
    const QFileInfo file(path);
    if (file.exists() || file.isSymLink())
        return false;
    QString folder = file.absolutePath();
    while (!QFileInfo::exists(folder)) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            return false;
        folder = up;
    }
    const QFileInfo nearest(folder);
    return nearest.isDir() && nearest.isReadable() && nearest.isExecutable();
}

void TraverserThread::requestStop()
{
    QMutexLocker lock(&queueLock);
    stop = true;
    paused = false;
    queueChanged.wakeAll();
}

void TraverserThread::setKnownFiles(const KnownTrackFiles &known)
{
    QMutexLocker lock(&queueLock);
    knownFiles = known;
}

void TraverserThread::book(QString dir, bool startFresh)
{
    QMutexLocker lock(&queueLock);
    if (startFresh)
        queue.clear();
    queue.append(dir);
    queueChanged.wakeAll();
}

void TraverserThread::endTraversal()
{
    requestStop();
}

void TraverserThread::pause()
{
    paused = true;
}

void TraverserThread::resume()
{
    paused = false;
}

int TraverserThread::failedCount()
{
    QMutexLocker lock(&failuresLock);
    return int(failures.size());
}

void TraverserThread::flushParsed()
{
    if (pendingParsed.isEmpty())
        return;
    retired.append(pendingParsed);
    emit tracksParsed(pendingParsed);
    pendingParsed = ParsedTracks();
}

void TraverserThread::releaseDelivered()
{
    // The main thread has dropped its references to every batch before the last one it handled.
    const qint64 safe = deliveredBatches - 1;
    QList<ParsedTracks> done;
    while (!retired.isEmpty() && retiredBase < safe) {
        done.append(retired.takeFirst());
        ++retiredBase;
    }
    if (!done.isEmpty())
        pool.start([done = std::move(done)]() mutable { done.clear(); });
}

void TraverserThread::batchDelivered()
{
    ++deliveredBatches;
    QMutexLocker lock(&queueLock);
    queueChanged.wakeAll();
}

void TraverserThread::waitForDelivery()
{
    // Emitted batches: those still retired here and those already released.
    const qint64 emitted = retiredBase + retired.size();
    QMutexLocker lock(&queueLock);
    while (!stop && emitted - deliveredBatches > batchesAhead)
        queueChanged.wait(&queueLock, pausePollMs);
}

void TraverserThread::waitWhilePaused()
{
    if (!paused || stop)
        return;
    emit scanPaused();
    while (paused && !stop)
        QThread::msleep(pausePollMs);
}

void TraverserThread::progress(bool force)
{
    const qint64 done = qint64(partialCount) + parsedCount;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!force && done - lastReported < progressEveryResults && now - lastProgressAt < progressEveryMs)
        return;
    lastReported = done;
    lastProgressAt = now;
    // Progress never runs ahead of the tracks it counts.
    flushParsed();
    emit syncProgress(total, partialCount, parsedCount, failedCount());
}

void TraverserThread::run()
{
    const int ideal = QThread::idealThreadCount();
    const int size = poolSizeFor(ideal);
    pool.setMaxThreadCount(size);
    QThread::currentThread()->setPriority(QThread::LowPriority);
    qDebug() << "TraverserThread started with" << size << "parallel workers"
             << "(system has" << ideal << "cores)";

    while (!stop) {
        QString dir;
        {
            QMutexLocker lock(&queueLock);
            // Booking wakes the wait at once; otherwise it is a once-a-second poll.
            while (queue.isEmpty() && !stop)
                queueChanged.wait(&queueLock, idlePollMs);
            if (stop)
                break;
            partialCount = 0;
            parsedCount = 0;
            succeeded = 0;
            {
                QMutexLocker failureLock(&failuresLock);
                failures.clear();
            }
            dir = queue.takeFirst();
            scanKnown = knownFiles;
        }
        total = 0;
        files.clear();

        const QString root = QFileInfo(dir).canonicalFilePath();
        QDirIterator it(root.isEmpty() ? dir : root, QDirIterator::Subdirectories);
        while (it.hasNext() && !stop) {
            it.next();
            if (isSongText(it.fileInfo())) {
                ++total;
                files.append(it.filePath());
            }
        }
        subsetParallel(files, true);
        subsetParallel(files, false);
        if (!stop)
            reportGoneFiles(root.isEmpty() ? dir : root);
    }
}

void TraverserThread::reportGoneFiles(const QString &root)
{
    // Only a walk over the whole of a readable directory tells which files are gone.
    const QFileInfo rootInfo(root);
    if (scanKnown.isEmpty() || !rootInfo.isDir() || !rootInfo.isReadable() || !rootInfo.isExecutable())
        return;
    const QSet<QString> walked(files.cbegin(), files.cend());
    QStringList gone;
    for (auto it = scanKnown.cbegin(); it != scanKnown.cend() && !stop; ++it) {
        if (!walked.contains(it.key()) && isGone(it.key()))
            gone.append(it.key());
    }
    if (gone.isEmpty() || stop)
        return;
    emit filesGone(gone);
    // The scan's last counts once more, so that its end follows the removal.
    emit syncProgress(total, partialCount, parsedCount, failedCount());
}

void TraverserThread::subsetParallel(const QStringList &paths, bool partial)
{
    if (paths.isEmpty())
        return;
    const qsizetype batch = 2 * qsizetype(pool.maxThreadCount());
    qint64 lastPause = QDateTime::currentMSecsSinceEpoch();
    QList<TrackParseResult> results;
    QSemaphore parsed;

    for (qsizetype offset = 0; offset < paths.size(); offset += batch) {
        if (stop)
            break;
        waitForDelivery();
        waitWhilePaused();
        if (stop)
            break;
        // Every file of the batch is queued at once; the batch ends when all have results.
        releaseDelivered();
        const qsizetype count = std::min(batch, paths.size() - offset);
        results.clear();
        results.resize(count);
        TrackParseResult *out = results.data();
        int queued = 0;
        for (qsizetype i = 0; i < count; ++i) {
            // Unchanged files are settled here; only the others go to the pool.
            const QString &path = paths.at(offset + i);
            if (isUnchanged(QFileInfo(path), partial, scanKnown)) {
                out[i].ok = true;
                out[i].unchanged = true;
                continue;
            }
            ++queued;
            pool.start([out, &parsed, &path, i, partial] {
                out[i] = parseFile(path, partial);
                parsed.release();
            });
        }
        parsed.acquire(queued);
        for (const TrackParseResult &result : std::as_const(results)) {
            if (stop)
                break;
            if (paused) {
                // Whatever was counted reaches the library before the scan rests.
                flushParsed();
                progress(true);
            }
            waitWhilePaused();
            if (partial)
                ++partialCount;
            else
                ++parsedCount;
            if (result.unchanged) {
                ++succeeded;
            } else if (result.ok) {
                ++succeeded;
                pendingParsed.append({result.track, total, partialCount, parsedCount, failedCount()});
            } else if (!result.error.isEmpty()) {
                QMutexLocker lock(&failuresLock);
                failures.append(result.error);
            }
        }
        results.clear();
        if (pendingParsed.size() >= tracksPerDelivery)
            flushParsed();
        progress(false);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - lastPause >= pauseEveryMs) {
            QThread::msleep(pauseMs);
            lastPause = QDateTime::currentMSecsSinceEpoch();
        }
    }
    flushParsed();
    progress(true);
}

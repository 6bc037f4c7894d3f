#include "karaoke/library/TraverserThread.h"

#include "karaoke/library/TrackParser.h"

#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// The scan yields the processor for pauseMs once parsing ran for pauseEveryMs.
constexpr qint64 pauseMs = 5;
constexpr qint64 pauseEveryMs = 50;
constexpr int progressEveryResults = 50;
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

TrackParseResult TraverserThread::parseFile(const QString &path, bool partial)
{
    TrackParseResult result;
    const QFileInfo info(path);
    if (!isSongText(info)) {
        result.error = QStringLiteral("Not a valid txt file: %1").arg(path);
        return result;
    }
    TrackParser parser;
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

void TraverserThread::requestStop()
{
    QMutexLocker lock(&queueLock);
    stop = true;
    paused = false;
    queueChanged.wakeAll();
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

void TraverserThread::waitWhilePaused()
{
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
        }
        total = 0;
        files.clear();

        QDirIterator it(dir, QDirIterator::Subdirectories);
        while (it.hasNext() && !stop) {
            it.next();
            if (isSongText(it.fileInfo())) {
                ++total;
                files.append(it.filePath());
            }
        }
        subsetParallel(files, true);
        subsetParallel(files, false);
    }
}

void TraverserThread::subsetParallel(const QStringList &paths, bool partial)
{
    if (paths.isEmpty())
        return;
    const qsizetype batch = 2 * qsizetype(pool.maxThreadCount());
    qint64 lastPause = QDateTime::currentMSecsSinceEpoch();
    const auto parse = [partial](const QString &path) { return parseFile(path, partial); };

    for (qsizetype offset = 0; offset < paths.size(); offset += batch) {
        if (stop)
            break;
        waitWhilePaused();
        if (stop)
            break;
        const QList<TrackParseResult> results
            = QtConcurrent::blockingMapped<QList<TrackParseResult>>(&pool, paths.mid(offset, batch), parse);
        for (const TrackParseResult &result : results) {
            if (stop)
                break;
            waitWhilePaused();
            if (partial)
                ++partialCount;
            else
                ++parsedCount;
            if (result.ok) {
                ++succeeded;
                emit trackParsed(result.track, total, partialCount, parsedCount, failedCount());
                progress(false);
            } else if (!result.error.isEmpty()) {
                QMutexLocker lock(&failuresLock);
                failures.append(result.error);
            }
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - lastPause >= pauseEveryMs) {
            QThread::msleep(pauseMs);
            lastPause = QDateTime::currentMSecsSinceEpoch();
        }
    }
    progress(true);
}

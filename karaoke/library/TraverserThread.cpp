#include "karaoke/library/TraverserThread.h"

#include "karaoke/library/TrackParser.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>
#include <QWaitCondition>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

// The scan yields the processor for pauseMs once parsing ran for pauseEveryMs.
constexpr qint64 pauseMs = 5;
constexpr qint64 pauseEveryMs = 50;
constexpr int progressEveryResults = 50;
// A batch ends after this many files even when few of them needed parsing, so that progress
// and pauses keep their pace through long runs of unchanged files.
constexpr qsizetype filesPerBatch = 256;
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

// The library's state of a file: by the path it was found under, else (a link) by its
// canonical path.
template <typename CanonicalPath>
KnownTrackFiles::const_iterator findKnown(const KnownTrackFiles &known, const QString &path, CanonicalPath canonical)
{
    const auto it = known.constFind(path);
    return it != known.cend() ? it : known.constFind(canonical());
}

// One entry of a listed folder that the walk keeps.
struct WalkEntry {
    QByteArray name;
    qint64 mtimeMs = 0;
    bool folder = false;
    bool link = false;
};

// Keeps one entry of a listed folder in `entries` when the walk wants it: a folder to descend
// into (neither hidden nor a link) or a song text file ("*.txt", not hidden, a regular file or
// a link to one) with its modification time.
void keepEntry(int fd, const char *name, unsigned char type, std::vector<WalkEntry> &entries)
{
    // Hidden entries, "." and "..".
    if (name[0] == '.')
        return;
    const qsizetype length = qsizetype(std::strlen(name));
    struct stat info {};
    if (type == DT_UNKNOWN) {
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        type = S_ISDIR(info.st_mode)   ? DT_DIR
            : S_ISLNK(info.st_mode) ? DT_LNK
            : S_ISREG(info.st_mode) ? DT_REG
                                    : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
        entries.push_back({QByteArray(name, length), 0, true, false});
        return;
    }
    const bool songSuffix = length > 4 && std::memcmp(name + length - 4, ".txt", 4) == 0;
    if ((type != DT_REG && type != DT_LNK) || !songSuffix)
        return;
    // A link counts as the file it leads to.
    if (::fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return;
    const qint64 mtimeMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    entries.push_back({QByteArray(name, length), mtimeMs, false, type == DT_LNK});
}

// Lists one folder in directory order into `entries` (see keepEntry). The folder is closed
// again before the caller descends, so the walk holds one open directory whatever the depth.
// False when the folder cannot be listed.
bool listFolder(const QByteArray &path, std::vector<WalkEntry> &entries)
{
    entries.clear();
    // Read with the system call directly, into a buffer of this thread's: a library has a
    // folder per song, and a directory stream costs one status call more per folder.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    thread_local std::vector<char> buffer(32 * 1024);
    for (;;) {
        const ssize_t size = ::getdents64(fd, buffer.data(), buffer.size());
        if (size < 0 && errno == EINTR)
            continue;
        // An error ends the listing as its end does.
        if (size <= 0)
            break;
        for (ssize_t offset = 0; offset < size;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer.data() + offset);
            offset += entry->d_reclen;
            keepEntry(fd, entry->d_name, entry->d_type, entries);
        }
    }
    ::close(fd);
    return true;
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

TrackParseResult TraverserThread::parseFile(const QString &path, bool partial, const KnownTrackFiles &known,
                                            bool canonical)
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
    if (canonical)
        parser.canonicalPath = path;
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
    const auto it = findKnown(known, file.filePath(), [&file] { return file.canonicalFilePath(); });
    // The library keeps such a row: not modified since and already at this pass's level.
    return it != known.cend() && file.lastModified().toMSecsSinceEpoch() <= it->mtimeMs
        && (partial ? 1 : 2) <= it->level;
}

bool TraverserThread::isUnchanged(const QString &path, qint64 mtimeMs, bool partial, const KnownTrackFiles &known)
{
    if (known.isEmpty())
        return false;
    // Walked paths are canonical already unless the file is a link.
    const auto it = findKnown(known, path, [&path] { return QFileInfo(path).canonicalFilePath(); });
    return it != known.cend() && mtimeMs <= it->mtimeMs && (partial ? 1 : 2) <= it->level;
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

QList<ScanFailure> TraverserThread::failedFiles()
{
    QMutexLocker lock(&failuresLock);
    return failures;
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
            failedPaths.clear();
            dir = queue.takeFirst();
            scanKnown = knownFiles;
        }
        total = 0;
        emit scanStarted();
        const QString root = QFileInfo(dir).canonicalFilePath();
        walk(root.isEmpty() ? dir : root, !root.isEmpty());
        subsetParallel(true);
        subsetParallel(false);
        if (!stop)
            reportGoneFiles(root.isEmpty() ? dir : root);
    }
}

void TraverserThread::walk(const QString &root, bool rootCanonical)
{
    files.clear();
    fileTimes.clear();
    fileCanonical.clear();
    // Folders are listed by this thread and the pool's workers together: listing a folder costs
    // several system calls, and a library has a folder per song. Each listing is kept in a node
    // of the folder tree; the files are collected from the tree afterwards in the order of a
    // recursive walk in directory order (a sub-folder's files where the sub-folder was listed),
    // so the order does not depend on which thread listed what.
    struct Folder {
        QString path;
        QByteArray localPath;
        QStringList files;
        QList<qint64> times;
        QList<bool> links;
        // Per sub-folder: how many of this folder's files were listed before it.
        std::vector<qsizetype> filesBefore;
        qsizetype firstChild = 0;
    };
    std::deque<Folder> folders{{root, QFile::encodeName(root), {}, {}, {}, {}, 0}};
    std::vector<Folder *> pending{&folders.front()};
    int listing = 0;
    // Standard locks: the thread sanitizer sees a wait's unlock and relock only in these.
    std::mutex lock;
    std::condition_variable changed;

    const auto walker = [&] {
        std::vector<WalkEntry> entries;
        std::vector<const WalkEntry *> subfolders;
        std::unique_lock<std::mutex> locker(lock);
        for (;;) {
            while (pending.empty() && listing > 0 && !stop)
                changed.wait(locker);
            if (pending.empty() || stop)
                break;
            // Nodes never move, so one taken here is used outside the lock; the tree itself is
            // changed only under it.
            Folder *folder = pending.back();
            pending.pop_back();
            ++listing;
            locker.unlock();

            const QString &path = folder->path;
            const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            const QByteArray &local = folder->localPath;
            const QByteArray localPrefix = local.endsWith('/') ? local : local + '/';
            subfolders.clear();
            if (listFolder(folder->localPath, entries)) {
                for (const WalkEntry &entry : entries) {
                    if (entry.folder) {
                        subfolders.push_back(&entry);
                        folder->filesBefore.push_back(folder->files.size());
                    } else {
                        folder->files.append(prefix + QFile::decodeName(entry.name));
                        folder->times.append(entry.mtimeMs);
                        folder->links.append(entry.link);
                    }
                }
            }

            locker.lock();
            folder->firstChild = qsizetype(folders.size());
            for (const WalkEntry *entry : subfolders)
                folders.push_back({prefix + QFile::decodeName(entry->name), localPrefix + entry->name, {}, {}, {}, {}, 0});
            for (qsizetype i = qsizetype(subfolders.size()) - 1; i >= 0; --i)
                pending.push_back(&folders[size_t(folder->firstChild + i)]);
            --listing;
            changed.notify_all();
        }
    };

    // The workers' count of walkers ends the walk here: they use this function's state.
    const int helpers = pool.maxThreadCount();
    QSemaphore finished;
    for (int i = 0; i < helpers; ++i) {
        pool.start([&walker, &finished] {
            walker();
            finished.release();
        });
    }
    walker();
    finished.acquire(helpers);

    // The folders being collected, innermost last, with the next file and sub-folder of each.
    struct Position {
        const Folder *folder;
        qsizetype file = 0;
        size_t child = 0;
    };
    std::vector<Position> path{{&folders.front()}};
    while (!path.empty()) {
        Position &at = path.back();
        const Folder &folder = *at.folder;
        const bool folderLeft = at.child < folder.filesBefore.size();
        const qsizetype upTo = folderLeft ? folder.filesBefore[at.child] : folder.files.size();
        for (; at.file < upTo; ++at.file) {
            files.append(folder.files.at(at.file));
            fileTimes.append(folder.times.at(at.file));
            fileCanonical.append(rootCanonical && !folder.links.at(at.file));
        }
        if (folderLeft)
            path.push_back({&folders[size_t(folder.firstChild) + at.child++]});
        else
            path.pop_back();
    }
    total = int(files.size());
}

void TraverserThread::reportGoneFiles(const QString &root)
{
    // Only a walk over the whole of a readable directory tells which files are gone.
    const QFileInfo rootInfo(root);
    if (scanKnown.isEmpty() || !rootInfo.isDir() || !rootInfo.isReadable() || !rootInfo.isExecutable())
        return;
    // Walked paths are distinct: when every known path was walked, none is gone.
    qsizetype walkedKnown = 0;
    for (const QString &path : std::as_const(files))
        walkedKnown += scanKnown.contains(path) ? 1 : 0;
    if (walkedKnown == scanKnown.size())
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

// A batch of the pass: files from `offset` on with their results; `queued` of them go to the
// pool, which releases `parsed` once per file.
struct TraverserThread::Batch {
    qsizetype offset = 0;
    QList<TrackParseResult> results;
    int queued = 0;
    QSemaphore parsed;
};

void TraverserThread::startBatch(Batch &batch, qsizetype offset, bool partial)
{
    const qsizetype poolBatch = 2 * qsizetype(pool.maxThreadCount());
    batch.offset = offset;
    batch.results.clear();
    batch.queued = 0;
    // A batch holds up to `poolBatch` files for the pool and the unchanged files among them,
    // which are settled here.
    QList<TrackParseResult> &results = batch.results;
    while (batch.queued < poolBatch && results.size() < filesPerBatch && offset + results.size() < files.size()) {
        const qsizetype index = offset + results.size();
        TrackParseResult &result = results.emplace_back();
        if (isUnchanged(files.at(index), fileTimes.at(index), partial, scanKnown)) {
            result.ok = true;
            result.unchanged = true;
        } else if (!partial && failedPaths.contains(files.at(index))) {
            // Failed the partial pass already (and counted): the full parse would fail too.
            result.skipped = true;
        } else {
            ++batch.queued;
        }
    }
    TrackParseResult *out = results.data();
    QSemaphore *parsed = &batch.parsed;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (out[i].unchanged || out[i].skipped)
            continue;
        const QString &path = files.at(offset + i);
        const bool canonical = fileCanonical.at(offset + i);
        pool.start([out, parsed, &path, i, partial, canonical] {
            out[i] = parseFile(path, partial, {}, canonical);
            parsed->release();
        });
    }
}

void TraverserThread::countBatch(const Batch &batch, bool partial)
{
    for (qsizetype i = 0; i < batch.results.size(); ++i) {
        const TrackParseResult &result = batch.results.at(i);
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
        } else if (!result.skipped) {
            // Each file counts once, whichever pass found it unreadable.
            const QString &path = files.at(batch.offset + i);
            if (!failedPaths.contains(path)) {
                failedPaths.insert(path);
                QMutexLocker lock(&failuresLock);
                failures.append({path, result.error.isEmpty() ? QStringLiteral("Unreadable") : result.error});
            }
        }
    }
    if (pendingParsed.size() >= tracksPerDelivery)
        flushParsed();
    progress(false);
}

void TraverserThread::subsetParallel(bool partial)
{
    if (files.isEmpty())
        return;
    qint64 lastPause = QDateTime::currentMSecsSinceEpoch();
    // Two batches take turns: the pool parses the next batch while this thread counts the one
    // before, so the pool does not wait for the counting.
    Batch batches[2];
    Batch *inFlight = nullptr; // started, not yet counted
    int turn = 0;
    qsizetype offset = 0;
    for (;;) {
        Batch *started = nullptr;
        if (!stop && offset < files.size()) {
            // A pause lets the batch in flight be counted first; it rests inside the counting.
            if (!inFlight) {
                waitForDelivery();
                waitWhilePaused();
            } else if (!paused) {
                waitForDelivery();
            }
            if (!stop && (!inFlight || !paused)) {
                releaseDelivered();
                started = &batches[turn];
                turn ^= 1;
                startBatch(*started, offset, partial);
                offset += started->results.size();
            }
        }
        if (!inFlight && !started)
            break;
        if (inFlight) {
            inFlight->parsed.acquire(inFlight->queued);
            countBatch(*inFlight, partial);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (now - lastPause >= pauseEveryMs) {
                QThread::msleep(pauseMs);
                lastPause = QDateTime::currentMSecsSinceEpoch();
            }
        }
        inFlight = started;
    }
    flushParsed();
    progress(true);
}

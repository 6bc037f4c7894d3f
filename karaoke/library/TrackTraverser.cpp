/*
 * Starts a TraverserThread worker, joins its signals to this object across threads, and turns each
 * delivered batch into one trackParsed signal per track. After each batch it tells the worker the
 * batch was handled. A restart drops the old worker's connections before the new one is wired up.
 * The destructor stops the worker and waits for it to finish.
 */
#include "karaoke/library/TrackTraverser.h"

#include "karaoke/library/TraverserThread.h"

#include <QMetaType>

TrackTraverser::TrackTraverser()
{
    // These types must be registered before the worker starts at the end of the constructor,
    // because queued connections carry them across threads.
    qRegisterMetaType<QSharedPointer<Track>>("QSharedPointer<Track>");
    qRegisterMetaType<QSharedPointer<Note>>("QSharedPointer<Note>");
    qRegisterMetaType<ParsedTracks>("ParsedTracks");
    onStartThreadWorker();
}

TrackTraverser::~TrackTraverser()
{
    if (thread) {
        // The main thread waits here, so the stop flag is set directly, not through a signal.
        thread->requestStop();
        thread->wait();
        delete thread.data();
    }
}

void TrackTraverser::setKnownFiles(const QHash<QString, KnownTrackFile> &known)
{
    if (thread)
        thread->setKnownFiles(known);
}

QList<ScanFailure> TrackTraverser::failedFiles() const
{
    return thread ? thread->failedFiles() : QList<ScanFailure>();
}

void TrackTraverser::onStartThreadWorker()
{
    // On restart, the old worker is asked to end its traversal. Both directions of its connections
    // are then cut, so its late signals reach nothing here; its finished connection still deletes
    // it.
    if (thread) {
        emit end();
        disconnect(thread.data(), nullptr, this, nullptr);
        disconnect(this, nullptr, thread.data(), nullptr);
        thread = nullptr;
    }
    auto *worker = new TraverserThread();
    const auto queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(worker, &TraverserThread::tracksParsed, this, &TrackTraverser::onTracksParsed, queued);
    connect(worker, &TraverserThread::syncProgress, this, &TrackTraverser::syncProgress, queued);
    connect(worker, &TraverserThread::filesGone, this, &TrackTraverser::filesGone, queued);
    connect(worker, &TraverserThread::scanStarted, this, &TrackTraverser::scanStarted, queued);
    connect(this, &TrackTraverser::book, worker, &TraverserThread::book, queued);
    connect(this, &TrackTraverser::end, worker, &TraverserThread::endTraversal, queued);
    // Pause and resume only flip a flag: they reach the scan at once, not behind queued batches.
    const auto direct = Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection);
    connect(this, &TrackTraverser::pauseRequested, worker, &TraverserThread::pause, direct);
    connect(this, &TrackTraverser::resumeRequested, worker, &TraverserThread::resume, direct);
    connect(worker, &TraverserThread::scanPaused, this, &TrackTraverser::scanPaused, queued);
    // A worker deletes itself once its thread finishes, so a worker dropped by a restart needs no
    // other owner.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater, queued);
    thread = worker;
    worker->start(QThread::InheritPriority);
}

void TrackTraverser::onTracksParsed(const ParsedTracks &tracks)
{
    for (const ParsedTrack &parsed : tracks)
        emit trackParsed(parsed.track, parsed.total, parsed.partial, parsed.parsed, parsed.failed);
    // The worker is acknowledged only after every track of the batch has been emitted.
    if (thread)
        thread->batchDelivered();
}

QString syncProgressText(int total, int partial, int parsed, int failed)
{
    QString text;
    // The percentages add one to both counts and use 64-bit math, so 100 times a large count
    // cannot overflow. For example, total 9 and partial 4 give 5*100/10 = 50%.
    if (partial < total)
        text = QStringLiteral(" Partial %1 (%2%)").arg(partial).arg((qint64(partial) + 1) * 100 / (qint64(total) + 1));
    else if (parsed >= total)
        text = QString::number(total);
    else
        text = QStringLiteral(" Parsed %1 (%2%)").arg(parsed).arg((qint64(parsed) + 1) * 100 / (qint64(total) + 1));
    if (failed > 0)
        text += QStringLiteral(" of %1 total (%2 failed)").arg(total).arg(failed);
    // Trimming drops the leading blank of the Partial and Parsed forms.
    return text.trimmed();
}

#pragma once

#include "karaoke/library/Track.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include "karaoke/library/TraverserThread.h"

// Main-thread front of the library scan: owns the scan thread and forwards its signals.
class TrackTraverser : public QObject {
    Q_OBJECT
public:
    TrackTraverser();
    ~TrackTraverser() override;

    bool hasThread() const { return !thread.isNull(); }
    // Hands the library's file states to the scan thread for its next directory.
    void setKnownFiles(const QHash<QString, KnownTrackFile> &known);
    // The files of the current or last scanned directory that could not be read, with reasons.
    QList<ScanFailure> failedFiles() const;

signals:
    void trackParsed(QSharedPointer<Track> track, int total, int partial, int parsed, int failed);
    void syncProgress(int total, int partial, int parsed, int failed);
    // A directory's scan begins; the counts that follow are its own.
    void scanStarted();
    // Library files found gone by a complete scan.
    void filesGone(QStringList paths);
    void book(QString dir, bool startFresh);
    void end();
    void pauseRequested();
    void resumeRequested();
    // The scan came to rest after pauseRequested().
    void scanPaused();

public slots:
    void onStartThreadWorker();

private slots:
    // Emits `trackParsed` for each track of a batch from the scan thread.
    void onTracksParsed(const ParsedTracks &tracks);

private:
    QPointer<TraverserThread> thread;
};

// One-line scan progress, e.g. "Partial 40 (40%)" or "100 of 100 total (3 failed)".
QString syncProgressText(int total, int partial, int parsed, int failed);

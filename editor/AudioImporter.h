#pragma once

#include "editor/PeldProject.h"

#include <QObject>
#include <QString>

#include <functional>

// Decodes an audio file through Qt Multimedia into a new track, converted to the project's rate
// when asked. Runs on the main thread; the window's events go on while it decodes. The first
// decoder of a process loads the media backend, which takes seconds on a fresh system: that
// first decoder is made once on a thread of its own while the import waits (pendingChanged).
class AudioImporter : public QObject {
    Q_OBJECT
public:
    explicit AudioImporter(QObject *parent = nullptr);

    // The new track, or null (with errorOccurred and a warning) when the file cannot be decoded.
    AudioTrackPtr importFile(const QString &path);

    // Converts the audio to this rate when the file has another (0, the default, keeps the
    // file's own rate).
    void setTargetRate(int rate) { targetRate = qMax(0, rate); }
    // Abandons a running import: importFile returns null without an error. After the import,
    // marks its track withdrawn (wasCancelled) until the next import starts.
    void cancel();
    bool wasCancelled() const { return cancelled; }

    // A decode that makes no progress for this long is abandoned.
    void setStallTimeout(int milliseconds) { stallTimeoutMs = qMax(1, milliseconds); }
    int stallTimeout() const { return stallTimeoutMs; }

    // Whether the media backend has been loaded in this process.
    static bool isDecoderReady();

signals:
    // The import waits for the media backend to load (true), or goes on (false).
    void pendingChanged(bool pending);
    void progressChanged(int percent);
    void errorOccurred(const QString &message);

private:
    AudioTrackPtr fail(const QString &path, const QString &message);

    int stallTimeoutMs = 5000;
    int targetRate = 0;
    bool cancelled = false;
    // Quits the running decode's event loop.
    std::function<void()> stopDecode;
};

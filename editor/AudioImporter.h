#pragma once

#include "editor/PeldProject.h"

#include <QObject>
#include <QString>

// Decodes an audio file through Qt Multimedia into a new track.
class AudioImporter : public QObject {
    Q_OBJECT
public:
    explicit AudioImporter(QObject *parent = nullptr);

    // The new track, or null (with errorOccurred and a warning) when the file cannot be decoded.
    AudioTrackPtr importFile(const QString &path);

    // A decode that makes no progress for this long is abandoned.
    void setStallTimeout(int milliseconds) { stallTimeoutMs = qMax(1, milliseconds); }
    int stallTimeout() const { return stallTimeoutMs; }

signals:
    void progressChanged(int percent);
    void errorOccurred(const QString &message);

private:
    AudioTrackPtr fail(const QString &path, const QString &message);

    int stallTimeoutMs = 5000;
};

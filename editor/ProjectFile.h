#pragma once

#include "editor/PeldProject.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QDataStream;
class QIODevice;

// Writes the project's payload: timeline, track counter and tracks with their samples.
// Refuses (writing nothing) a channel too long for the format's 32-bit byte count.
bool writeProjectPayload(QDataStream &out, const PeldProjectPtr &project);
// Reads a payload into the project. A damaged payload is refused and leaves the project as it was.
// `keepGoing`, when given, is asked between chunks of samples; false stops the read (refused).
bool readProjectPayload(QDataStream &in, const PeldProjectPtr &project,
                        const std::function<bool()> &keepGoing = {});

// The project file: "PELD", version 1, a compression flag and the payload. Written uncompressed;
// compressed files are read too, inflating only as far as the payload is read.
class ProjectFile {
public:
    static constexpr qint32 version = 1;
    // The byte count of a channel's samples is a signed 32-bit number.
    static constexpr qint64 maxChannelSamples = 536870911;
    // The rates the import and the devices take, and the channels a track may have.
    static constexpr qint32 minSampleRate = 8000;
    static constexpr qint32 maxSampleRate = 384000;
    static constexpr qint32 maxChannels = 32;

    // A load running on a worker: the bytes of the file read so far (written by the worker) and
    // a request to stop (written by the window). A stopped load is refused with `cancelled` set.
    struct Progress {
        std::atomic<qint64> bytesRead{0};
        std::atomic<bool> cancel{false};
        std::atomic<bool> cancelled{false};
    };

    // Replaces the file with the project, or leaves the old file as it was and says why in
    // `error` (when given). Reads the project and changes nothing in it: any thread may run it
    // while nothing else changes the project.
    static bool writeFile(const QString &path, const PeldProjectPtr &project, QString *error = nullptr);
    // writeFile, then marks the project saved.
    static bool save(const QString &path, const PeldProjectPtr &project, QString *error = nullptr);
    // A new, untainted project, or null with a warning (and the reason in `error`) when the file
    // is not a sound project file: damaged, or with a sample rate or a channel count the editor
    // cannot work with. Any thread may run it.
    static PeldProjectPtr load(const QString &path, QString *error = nullptr, Progress *progress = nullptr);

    static bool write(QIODevice &device, const PeldProjectPtr &project);
    static PeldProjectPtr read(QIODevice &device, const QString &source, QString *error = nullptr,
                               Progress *progress = nullptr);
    // Brings what the editor could not have made within the project: markers, selection and loop
    // outside it, a track rate outside the range. Returns one line per change, for the user; a
    // project that changed is marked changed.
    static QStringList adjustToProject(PeldProject &project);
};

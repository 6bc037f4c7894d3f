#pragma once

#include "editor/PeldProject.h"

#include <QString>

class QDataStream;
class QIODevice;

// Writes the project's payload: timeline, track counter and tracks with their samples.
// Refuses (writing nothing) a channel too long for the format's 32-bit byte count.
bool writeProjectPayload(QDataStream &out, const PeldProjectPtr &project);
// Reads a payload into the project. A damaged payload is refused and leaves the project as it was.
bool readProjectPayload(QDataStream &in, const PeldProjectPtr &project);

// The project file: "PELD", version 1, a compression flag and the payload. Written uncompressed;
// compressed files are read too, inflating only as far as the payload is read.
class ProjectFile {
public:
    static constexpr qint32 version = 1;
    // The byte count of a channel's samples is a signed 32-bit number.
    static constexpr qint64 maxChannelSamples = 536870911;

    // Replaces the file with the project, or leaves the old file as it was and says why in
    // `error` (when given). Reads the project and changes nothing in it: any thread may run it
    // while nothing else changes the project.
    static bool writeFile(const QString &path, const PeldProjectPtr &project, QString *error = nullptr);
    // writeFile, then marks the project saved.
    static bool save(const QString &path, const PeldProjectPtr &project, QString *error = nullptr);
    // A new, untainted project, or null with a warning (and the reason in `error`) when the file
    // is not a sound project file.
    static PeldProjectPtr load(const QString &path, QString *error = nullptr);

    static bool write(QIODevice &device, const PeldProjectPtr &project);
    static PeldProjectPtr read(QIODevice &device, const QString &source, QString *error = nullptr);
};

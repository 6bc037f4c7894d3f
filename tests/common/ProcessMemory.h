#pragma once

// Resident memory of this process, read from /proc, for tests and benchmarks that bound what an
// operation holds at its peak.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cstring>

namespace processmemory {

// A "/proc/self/status" figure in bytes (0 where it cannot be read).
inline qint64 statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

inline qint64 residentBytes() { return statusBytes("VmRSS:"); }
inline qint64 peakResidentBytes() { return statusBytes("VmHWM:"); }

// Starts a new peak of resident memory; false where the system does not allow it.
inline bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

} // namespace processmemory

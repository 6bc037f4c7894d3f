#pragma once

// A folder where the next file written runs out of room part-way, as on a full disk. Two ways:
// a small tmpfs mounted over a temporary folder (needs the right to mount, as root here), with
// the room taken up by a filler file; or the process's file size limit (RLIMIT_FSIZE) lowered
// with SIGXFSZ ignored, so that a write crossing it comes back short and the next one fails,
// which is what a full disk does. The limit holds for the whole process until release().

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

class ShortOfRoom {
public:
    enum Mode { Tmpfs, FileSizeLimit };

    explicit ShortOfRoom(Mode mode);
    ~ShortOfRoom();
    ShortOfRoom(const ShortOfRoom &) = delete;
    ShortOfRoom &operator=(const ShortOfRoom &) = delete;

    // False when the folder could not be made (for Tmpfs: when this process may not mount).
    bool isValid() const { return valid; }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

    // Leaves about `bytes` of room for what is written next: on the tmpfs counted in pages of
    // the file system (0 fills it), under the size limit at least 1 byte.
    bool squeeze(qint64 bytes);
    // The tmpfs takes no writes at all: it is mounted read-only.
    bool makeReadOnly();
    // Gives the room back (and the right to write).
    void release();
    // The folder's files, hidden ones included, without the filler.
    QStringList files() const;

    // Empty when `reason` is what a save cut short in `mode` must say: the cause (a full disk on
    // the tmpfs, the system's "File too large" under the limit) and how many of the bytes got
    // written; otherwise what is wrong with it.
    static QString wrongShortWriteReason(Mode mode, const QString &reason);

    static const QString fillerName;

private:
    Mode mode;
    QTemporaryDir dir;
    bool valid = false;
    bool mounted = false;
    bool limited = false;
    bool readOnly = false;
    rlimit previousLimit{};
    void (*previousHandler)(int) = SIG_DFL;
};

/*
 * Makes a directory where writes come up short, by one of two means. In Tmpfs mode an 8 MiB tmpfs
 * is mounted on a temporary directory, which needs mount rights, and squeeze() fills it with a
 * filler file until only the given room is left. In FileSizeLimit mode squeeze() lowers
 * RLIMIT_FSIZE for the whole process and ignores SIGXFSZ. makeReadOnly() remounts the tmpfs
 * read-only, and release() undoes the limit, the read-only mount and the filler. The destructor
 * calls release() and then detaches the mount.
 */
#include "common/ShortOfRoom.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <sys/mount.h>
#include <sys/statvfs.h>

const QString ShortOfRoom::fillerName = QStringLiteral(".filler");

ShortOfRoom::ShortOfRoom(Mode mode) : mode(mode)
{
    if (!dir.isValid())
        return;
    if (mode == Tmpfs) {
        const QByteArray where = QFile::encodeName(dir.path());
        // Fails without mount rights, which leaves the object invalid.
        mounted = ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                          "size=8m,mode=0700")
                  == 0;
        valid = mounted;
    } else {
        valid = true;
    }
}

ShortOfRoom::~ShortOfRoom()
{
    release();
    if (mounted) {
        QDir(dir.path()).removeRecursively();
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
}

bool ShortOfRoom::squeeze(qint64 bytes)
{
    if (!valid)
        return false;
    if (mode == FileSizeLimit) {
        // Zero or negative sizes become 1.
        bytes = qMax<qint64>(bytes, 1);
        // The old limit and handler are saved only on the first squeeze, so release() restores the
        // originals even after several squeezes.
        if (!limited) {
            if (getrlimit(RLIMIT_FSIZE, &previousLimit) != 0)
                return false;
            // Ignored so that a write past the limit fails with EFBIG instead of the signal ending
            // the process.
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        }
        rlimit limit = previousLimit;
        limit.rlim_cur = rlim_t(bytes);
        limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        return limited;
    }
    struct statvfs fs {};
    if (statvfs(QFile::encodeName(dir.path()).constData(), &fs) != 0)
        return false;
    const qint64 block = qint64(fs.f_frsize);
    const qint64 free = qint64(fs.f_bavail) * block;
    // Rounded up to whole blocks: 5000 bytes with 4096-byte blocks gives 8192.
    const qint64 room = (qMax<qint64>(bytes, 0) + block - 1) / block * block;
    if (free < room)
        return false;
    QFile filler(dir.filePath(fillerName));
    // Appending means a later squeeze only adds filler, so room can shrink but not grow until
    // release() removes the file.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    QByteArray chunk(qsizetype(block), 'x');
    // With 8388608 bytes free and room 8192 at 4096-byte blocks, 2046 blocks are written.
    for (qint64 left = (free - room) / block; left > 0; --left)
        if (filler.write(chunk) != chunk.size())
            return false;
    filler.close();
    // Checks that the filesystem now really leaves no more than the asked room.
    return statvfs(QFile::encodeName(dir.path()).constData(), &fs) == 0
           && qint64(fs.f_bavail) * block <= room;
}

bool ShortOfRoom::makeReadOnly()
{
    if (!mounted)
        return false;
    // Remounted with the original flags plus read-only.
    readOnly = ::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr)
               == 0;
    return readOnly;
}

void ShortOfRoom::release()
{
    if (readOnly) {
        ::mount(nullptr, QFile::encodeName(dir.path()).constData(), nullptr,
                MS_REMOUNT | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
        readOnly = false;
    }
    if (limited) {
        setrlimit(RLIMIT_FSIZE, &previousLimit);
        std::signal(SIGXFSZ, previousHandler);
        limited = false;
    }
    if (mounted)
        QFile::remove(dir.filePath(fillerName));
}

QStringList ShortOfRoom::files() const
{
    // Hidden files are included because the filler is a dot file; it is then dropped from the
    // list.
    QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    names.removeAll(fillerName);
    return names;
}

QString ShortOfRoom::wrongShortWriteReason(Mode mode, const QString &reason)
{
    // "File too large: only 100 of 4096 bytes could be written" passes in FileSizeLimit mode; an
    // empty result means the reason matches.
    static const QRegularExpression form(
        QStringLiteral("^(.+): only (\\d+) of (\\d+) bytes could be written$"));
    const auto match = form.match(reason);
    if (!match.hasMatch())
        return QStringLiteral("not of the short-write form: \"%1\"").arg(reason);
    const QString cause = mode == Tmpfs ? QStringLiteral("The disk is full") : QStringLiteral("File too large");
    if (match.captured(1) != cause)
        return QStringLiteral("cause \"%1\" instead of \"%2\"").arg(match.captured(1), cause);
    // Fewer bytes written than offered is required.
    if (match.captured(2).toLongLong() >= match.captured(3).toLongLong())
        return QStringLiteral("as many bytes written as offered: \"%1\"").arg(reason);
    return QString();
}

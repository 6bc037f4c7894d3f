/*
 * Writes a file through QSaveFile so the target is replaced whole or not at all. writeData gathers
 * small writes in a 64 KiB buffer and hands large blocks, or a full buffer, to put, which fails
 * the device for good when the file takes fewer bytes than it was given. commit then flushes what
 * is pending and either renames the new file over the old one or cancels.
 */
#include "appkit/CheckedSaveFile.h"

#include <QCoreApplication>

namespace {
constexpr qint64 pendingCapacity = 64 * 1024;
}

CheckedSaveFile::CheckedSaveFile(const QString &path) : file(path) {}

CheckedSaveFile::~CheckedSaveFile()
{
    if (file.isOpen())
        cancel();
}

bool CheckedSaveFile::open(OpenMode mode)
{
    // ReadWrite includes ReadOnly, so it is refused too; any accepted mode is opened as WriteOnly
    // | Unbuffered.
    if (!(mode & WriteOnly) || (mode & ReadOnly)) {
        why = QStringLiteral("CheckedSaveFile: write-only");
        return false;
    }
    failed = false;
    why.clear();
    pending.clear();
    offered = written = 0;
    if (!file.open(WriteOnly | Unbuffered)) {
        why = file.errorString();
        return false;
    }
    // The device itself is unbuffered so every write reaches writeData at once; pending does all
    // the buffering.
    return QIODevice::open(WriteOnly | Unbuffered);
}

void CheckedSaveFile::fail(const QString &text)
{
    if (!failed) {
        why = text;
        setErrorString(text);
    }
    failed = true;
}

bool CheckedSaveFile::put(const char *data, qint64 size)
{
    // The file engine writes until the system refuses: a count short of `size` comes back
    // without an error, and the next call gets the system's reason (or none at all).
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    written += done;
    if (done == size)
        return true;
    // A ResourceError or an empty error text counts as no reason given. Example: offered 100000
    // and written 65536 gives "The disk is full: only 65536 of 100000 bytes could be written".
    const bool systemSaid = file.error() != QFileDevice::NoError && file.error() != QFileDevice::ResourceError
                            && !file.errorString().isEmpty();
    const QString cause = systemSaid ? file.errorString()
                                     : QCoreApplication::translate("CheckedSaveFile", "The disk is full");
    fail(QCoreApplication::translate("CheckedSaveFile", "%1: only %2 of %3 bytes could be written")
             .arg(cause)
             .arg(written)
             .arg(offered));
    return false;
}

bool CheckedSaveFile::flushPending()
{
    if (pending.isEmpty())
        return true;
    const bool ok = put(pending.constData(), pending.size());
    pending.clear();
    return ok;
}

qint64 CheckedSaveFile::writeData(const char *data, qint64 size)
{
    if (failed)
        return -1;
    offered += size;
    // Pending bytes go out before the new ones to keep their order: with 60000 pending, an
    // 8000-byte write flushes the 60000 and then buffers the 8000.
    if (pending.size() + size > pendingCapacity && !flushPending())
        return -1;
    if (size >= pendingCapacity)
        return put(data, size) ? size : -1;
    if (pending.capacity() < pendingCapacity)
        pending.reserve(pendingCapacity);
    pending.append(data, size);
    return size;
}

bool CheckedSaveFile::commit(bool streamOk)
{
    if (!file.isOpen())
        return false;
    if (!streamOk)
        fail(QCoreApplication::translate("CheckedSaveFile", "The data could not be written"));
    // put marks the device failed itself, so the check below also covers this flush.
    if (!failed)
        flushPending();
    if (failed) {
        cancel();
        return false;
    }
    const bool committed = file.commit();
    if (!committed)
        fail(file.errorString());
    QIODevice::close();
    return committed;
}

void CheckedSaveFile::cancel()
{
    pending.clear();
    if (file.isOpen()) {
        file.cancelWriting();
        // A cancelled commit removes the temporary file now rather than at destruction.
        file.commit();
    }
    QIODevice::close();
}

#include "appkit/CheckedSaveFile.h"

#include <QCoreApplication>

CheckedSaveFile::CheckedSaveFile(const QString &path) : file(path) {}

CheckedSaveFile::~CheckedSaveFile()
{
    if (file.isOpen())
        cancel();
}

bool CheckedSaveFile::open(OpenMode mode)
{
    if (!(mode & WriteOnly) || (mode & ReadOnly)) {
        why = QStringLiteral("CheckedSaveFile: write-only");
        return false;
    }
    failed = false;
    why.clear();
    if (!file.open(WriteOnly)) {
        why = file.errorString();
        return false;
    }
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

qint64 CheckedSaveFile::writeData(const char *data, qint64 size)
{
    if (failed)
        return -1;
    // Qt 6.4's QSaveFile returns short writes without an error on a full disk, and commit() would
    // then rename the partial file over the old one: every count is checked here.
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.write(data + done, size - done);
        if (n <= 0)
            break;
        done += n;
    }
    if (done < size) {
        fail(file.error() != QFileDevice::NoError
                 ? file.errorString()
                 : QCoreApplication::translate("CheckedSaveFile", "No space left on the device"));
        return -1;
    }
    return size;
}

bool CheckedSaveFile::commit(bool streamOk)
{
    if (!file.isOpen())
        return false;
    if (!streamOk)
        fail(QCoreApplication::translate("CheckedSaveFile", "The data could not be written"));
    // Bytes still buffered are written here: a full disk drops them silently at commit().
    if (!failed && !file.flush())
        fail(file.error() != QFileDevice::NoError
                 ? file.errorString()
                 : QCoreApplication::translate("CheckedSaveFile", "No space left on the device"));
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
    if (file.isOpen()) {
        file.cancelWriting();
        // A cancelled commit removes the temporary file now rather than at destruction.
        file.commit();
    }
    QIODevice::close();
}

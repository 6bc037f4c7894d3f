#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

// A file replaced whole or not at all. Writes go to a QSaveFile; a write that comes back short
// fails the device for good (a QDataStream over it turns WriteFailed), and commit() replaces the
// old file only when every byte was written and flushed. A write that failed, or one never
// committed, leaves the old file as it was and no temporary file behind. One thread at a time.
class CheckedSaveFile : public QIODevice {
public:
    explicit CheckedSaveFile(const QString &path);
    ~CheckedSaveFile() override;

    // Opens for writing (the mode must include WriteOnly).
    bool open(OpenMode mode = WriteOnly) override;
    // Flushes, checks and renames the new file over the old one; false (old file kept) on any
    // shortfall. `streamOk` is the status of a QDataStream that wrote through this device.
    bool commit(bool streamOk = true);
    // Drops what was written; the old file stays.
    void cancel();

    bool isSequential() const override { return true; }
    QString fileName() const { return file.fileName(); }
    // Why opening, writing or committing failed (the system's text where it gave one; a write
    // that ran out of room says how many of the bytes got onto the disk).
    QString reason() const { return why; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(const QString &text);
    // Hands `size` bytes to the file; false (and the device failed) when not all of them got there.
    bool put(const char *data, qint64 size);
    bool flushPending();

    QSaveFile file;
    // Small writes are gathered here: the file itself is unbuffered, so every count it returns
    // is what reached the disk.
    QByteArray pending;
    qint64 offered = 0;
    qint64 written = 0;
    bool failed = false;
    QString why;
};

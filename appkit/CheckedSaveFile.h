#pragma once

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
    // Why opening, writing or committing failed (the system's text where it gave one).
    QString reason() const { return why; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    void fail(const QString &text);

    QSaveFile file;
    bool failed = false;
    QString why;
};

#pragma once

#include <QByteArray>
#include <QIODevice>

#include <zlib.h>

// A read-only stream over a zlib stream stored in another device: bytes are inflated as they are
// read, straight into the reader's memory, so a reader that stops early inflates no more.
// The stream must produce exactly the size it was announced with; reading past it fails.
// Used on one thread at a time.
class InflateDevice : public QIODevice {
public:
    // `packedBytes` bytes of zlib data follow in `source` at its current position.
    InflateDevice(QIODevice *source, qint64 packedBytes, qint64 expectedBytes);
    ~InflateDevice() override;

    bool isSequential() const override { return true; }
    // What the stream still announces, not what it is known to hold.
    qint64 bytesAvailable() const override;
    // True when every announced byte was read and the zlib stream ends right there.
    bool finish();
    // The packed bytes inflated so far: where in the source a damaged stream was found out.
    qint64 consumed() const { return qint64(zs.total_in); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool refill();

    QIODevice *source;
    qint64 packedLeft;
    qint64 expected;
    qint64 produced = 0;
    QByteArray input;
    z_stream zs{};
    bool initialised = false;
    bool ended = false;
    bool failed = false;
};

/*
 * Inflates a zlib stream, read from the source in chunks of at most 256 KiB, straight into the
 * caller's buffer and no further than the announced size. readData loops refill and inflate until
 * the request, the announcement or the stream runs out, and finish afterwards checks that the
 * stream ends exactly at that size.
 */
#include "appkit/InflateDevice.h"

namespace {

constexpr qint64 inputChunk = 256 * 1024;
// zlib counts in 32-bit numbers.
constexpr qint64 maxStep = 1 << 30;

} // namespace

InflateDevice::InflateDevice(QIODevice *source, qint64 packedBytes, qint64 expectedBytes)
    : source(source), packedLeft(qMax<qint64>(0, packedBytes)), expected(qMax<qint64>(0, expectedBytes))
{
    initialised = inflateInit(&zs) == Z_OK;
    failed = !initialised;
}

InflateDevice::~InflateDevice()
{
    if (initialised)
        inflateEnd(&zs);
}

qint64 InflateDevice::bytesAvailable() const
{
    return expected - produced + QIODevice::bytesAvailable();
}

bool InflateDevice::refill()
{
    if (packedLeft <= 0 || !source)
        return false;
    // Never reads past packedLeft, so bytes that follow the packed stream stay unread in the
    // source.
    input.resize(qsizetype(qMin(packedLeft, inputChunk)));
    const qint64 got = source->read(input.data(), input.size());
    if (got <= 0)
        return false;
    packedLeft -= got;
    zs.next_in = reinterpret_cast<Bytef *>(input.data());
    zs.avail_in = uInt(got);
    return true;
}

qint64 InflateDevice::readData(char *data, qint64 maxSize)
{
    if (failed)
        return -1;
    // A read past the announced size gets 0 bytes.
    const qint64 wanted = qMin(maxSize, expected - produced);
    qint64 done = 0;
    while (done < wanted && !ended) {
        if (zs.avail_in == 0 && !refill())
            break;
        // A 3 GiB request takes three 1 GiB passes.
        const qint64 step = qMin(wanted - done, maxStep);
        zs.next_out = reinterpret_cast<Bytef *>(data + done);
        zs.avail_out = uInt(step);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        done += step - qint64(zs.avail_out);
        if (rc == Z_STREAM_END) {
            ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            failed = true;
            break;
        }
    }
    produced += done;
    // Bytes inflated before a failure are still handed over; -1 comes only when none were.
    if (done == 0 && failed)
        return -1;
    return done;
}

bool InflateDevice::finish()
{
    if (failed || produced != expected)
        return false;
    if (ended)
        return true;
    // The stream has to end here: it may not produce a single byte more.
    char extra = 0;
    while (!ended) {
        if (zs.avail_in == 0 && !refill())
            return false;
        zs.next_out = reinterpret_cast<Bytef *>(&extra);
        zs.avail_out = 1;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Any byte written into extra means the stream holds more than was announced.
        if (zs.avail_out == 0)
            return false;
        if (rc == Z_STREAM_END)
            ended = true;
        else if (rc != Z_OK && rc != Z_BUF_ERROR)
            return false;
    }
    return true;
}

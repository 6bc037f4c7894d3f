#pragma once

#include <QByteArray>

#include <functional>

namespace media::devices {

// Asks the PulseAudio sound server directly what Qt 6.4 does not tell: the names of its default
// sink and source (Qt's defaultAudioInput() is merely the first listed input), and whether a
// device is still there before Qt's own lists have caught up. Each query opens a short
// connection of its own on a thread of its own, and its caller gets an answer or gives up after
// timeoutMs (and a quarter second of grace) whatever the server does: a server that stopped, or
// a libpulse call that never returns, holds no caller. A query that overran is left behind; while
// four such hang, the server is not asked and every call answers "unknown" at once. Any thread.
class SoundServer {
public:
    // The server's default source or sink name (a Qt device id), empty when there is no server
    // or it did not answer in time.
    static QByteArray defaultSourceName(int timeoutMs = 1000);
    static QByteArray defaultSinkName(int timeoutMs = 1000);
    // Whether the server says it has no sink or source of that name. False also when there is
    // no server or it did not answer in time: only a known absence counts.
    static bool lacksSink(const QByteArray &name, int timeoutMs = 1000);
    static bool lacksSource(const QByteArray &name, int timeoutMs = 1000);
    // The latency the server reports for a sink or source now (what it holds beyond the
    // streams' own buffers), in microseconds; -1 when it could not be asked in time.
    static qint64 sinkLatencyUs(const QByteArray &name, int timeoutMs = 1000);
    static qint64 sourceLatencyUs(const QByteArray &name, int timeoutMs = 1000);
    // The same with the moment it held: a device's latency saws by the blocks it renders, so an
    // answer is only as good as the knowledge of when the server took it. atNs lies halfway
    // between sending the request and its answer (std::chrono::steady_clock, nanoseconds), give
    // or take halfNs; us is -1 when the server could not be asked in time.
    struct TimedLatency {
        qint64 us = -1;
        qint64 atNs = -1;
        qint64 halfNs = 0;
    };
    static TimedLatency sinkLatency(const QByteArray &name, int timeoutMs = 1000);
    static TimedLatency sourceLatency(const QByteArray &name, int timeoutMs = 1000);
    // The latency of this process's one playback stream: what the server holds of it beyond what
    // was written to it (the stream's buffer and its sink's), in microseconds, with the moment
    // it held as above; us is -1 when it could not be asked or the process plays no stream or
    // several. mark() is read just before the question and just after the answer (on a query
    // thread): a caller can tell whether what it wrote moved meanwhile.
    struct StreamLatency {
        TimedLatency latency;
        qint64 markBefore = 0;
        qint64 markAfter = 0;
    };
    static StreamLatency ownPlaybackLatency(const std::function<qint64()> &mark, int timeoutMs = 1000);
};

} // namespace media::devices

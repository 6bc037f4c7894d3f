/*
 * Counts painted frames per counter and logs the rate once more than 5000 ms have passed since its
 * last report, then starts a new counting period from that moment.
 */
#include "karaoke/app/drawing/FrameRateCounter.h"

#include <QDateTime>
#include <QDebug>

FrameRateCounter::FrameRateCounter()
    : FrameRateCounter(QDateTime::currentMSecsSinceEpoch())
{
}

FrameRateCounter::FrameRateCounter(qint64 nowMs)
    : lastReportMs(nowMs)
{
}

void logFrameRate(FrameRateCounter &counter)
{
    logFrameRate(counter, QDateTime::currentMSecsSinceEpoch());
}

void logFrameRate(FrameRateCounter &counter, qint64 nowMs)
{
    ++counter.frames;
    // Example: 301 frames over 5020 ms log "FPS: 59, frame ms 16" by integer division; an elapsed
    // time above 5000 and a frame count of at least 1 keep both divisors nonzero.
    const qint64 elapsed = nowMs - counter.lastReportMs;
    if (elapsed <= 5000)
        return;
    const qint64 frames = counter.frames;
    counter.lastReportMs = nowMs;
    counter.frames = 0;
    qDebug().nospace() << "FPS: " << frames * 1000 / elapsed << ", frame ms " << elapsed / frames;
}

#pragma once

// Watches the thread's event loop with a zero-interval timer: counts its fires and keeps the
// longest gap between two of them. Tests report the gap and assert only that the loop ran.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class EventLoopProbe {
public:
    EventLoopProbe()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
            ++fires;
        });
        clock.start();
        timer.start();
    }

    qint64 fireCount() const { return fires; }
    qint64 longestGapMs() const { return longest; }
    // Starts a new measurement.
    void reset()
    {
        last = clock.elapsed();
        longest = 0;
        fires = 0;
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 fires = 0;
};

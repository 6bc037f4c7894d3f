#include "karaoke/app/drawing/FrameTick.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// The slowest motion the ticks give while locked to pictures: 60 per second.
constexpr double longestStepMs = 1000.0 / 60.0;
// Pictures further apart than this belong to no running video.
constexpr qint64 longestPictureNs = 250'000'000;
constexpr qint64 shortestPictureNs = 4'000'000;
// Intervals needed before the ticks follow the pictures.
constexpr int intervalsToLock = 3;
} // namespace

FrameTick &FrameTick::shared()
{
    static QPointer<FrameTick> instance;
    if (!instance)
        instance = new FrameTick(QCoreApplication::instance());
    return *instance;
}

FrameTick::FrameTick(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameTick::onTimer);
}

void FrameTick::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&FrameTick::tick) && !m_timer.isActive())
        m_timer.start();
}

void FrameTick::fire()
{
    m_lastTickNs = m_clock.nsecsElapsed();
    emit tick();
}

void FrameTick::restart(double ms)
{
    m_timer.start(std::max(1, int(std::lround(ms))));
}

void FrameTick::unlock()
{
    m_step = 0.0;
    m_between = 0;
    m_intervalCount = 0;
    m_nextInterval = 0;
    m_lastPictureNs = -1;
    m_timer.start(intervalMs);
}

void FrameTick::pictureShown()
{
    const qint64 now = m_clock.nsecsElapsed();
    if (m_lastPictureNs >= 0) {
        const qint64 interval = now - m_lastPictureNs;
        if (interval > longestPictureNs) {
            m_intervalCount = 0;
            m_nextInterval = 0;
        } else if (interval >= shortestPictureNs) {
            m_intervals[std::size_t(m_nextInterval)] = interval;
            m_nextInterval = (m_nextInterval + 1) % int(m_intervals.size());
            m_intervalCount = std::min(m_intervalCount + 1, int(m_intervals.size()));
        }
    }
    m_lastPictureNs = now;
    if (m_intervalCount < intervalsToLock) {
        // Not yet in step with the pictures: a tick with each one all the same, so its repaint
        // carries the views.
        if (m_lastTickNs < 0 || now - m_lastTickNs >= qint64(intervalMs) * 500'000)
            fire();
        return;
    }
    // The median interval: a picture delivered late or dropped does not move it.
    std::array<qint64, 7> sorted = m_intervals;
    const auto middle = sorted.begin() + m_intervalCount / 2;
    std::nth_element(sorted.begin(), middle, sorted.begin() + m_intervalCount);
    m_period = double(*middle) / 1e6;
    m_perPicture = ticksPerPicture(m_period, m_step > 0.0 ? m_perPicture : 0);
    m_step = m_period / m_perPicture;
    // A tick just before this picture serves it: its repaint is still pending or just done.
    if (m_lastTickNs < 0 || double(now - m_lastTickNs) >= m_step * 500'000.0)
        fire();
    m_between = m_perPicture - 1;
    // The ticks between this picture and the next; after the last of them, the next is the
    // picture's own, and only when the picture is late does the timer tick half a step after it.
    restart(m_between > 0 ? m_step : m_step * 1.5);
}

int FrameTick::ticksPerPicture(double periodMs, int current)
{
    if (!(periodMs > 0.0))
        return 1;
    // A step a little longer than 1/60 s is taken: a 30 fps video measures 33.0-33.9 ms.
    const double longest = longestStepMs * 1.05;
    if (current > 0) {
        // The count kept until its step is clearly too long, or one fewer is as good.
        const bool tooFew = periodMs / current > longestStepMs * 1.1;
        const bool tooMany = current > 1 && periodMs / (current - 1) <= longest;
        if (!tooFew && !tooMany)
            return current;
    }
    return std::max(1, int(std::ceil(periodMs / longest)));
}

void FrameTick::onTimer()
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&FrameTick::tick))) {
        m_timer.stop();
        return;
    }
    fire();
    if (m_step <= 0.0)
        return;
    if (double(m_clock.nsecsElapsed() - m_lastPictureNs) > 4.0 * m_period * 1e6) {
        // The video stopped, was paused or stalls.
        unlock();
        return;
    }
    if (m_between > 0)
        --m_between;
    else // A picture is late: on as if it had come.
        m_between = m_perPicture - 1;
    restart(m_between > 0 ? m_step : m_step * 1.5);
}

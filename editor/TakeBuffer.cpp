#include "editor/TakeBuffer.h"

#include <algorithm>
#include <chrono>

namespace {
// Room for this much audio is made before a recording starts, so the drain thread rarely
// grows the buffer while the window keeps up.
constexpr int kReservedSeconds = 4;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void TakeBuffer::reset(int width, int rate)
{
    QMutexLocker lock(&m_mutex);
    m_width = std::max(1, width);
    m_rate = std::max(1, rate);
    m_pending.clear();
    m_pending.reserve(size_t(kReservedSeconds) * size_t(m_rate) * size_t(m_width));
    m_arrived = 0;
    m_firstFrameNs = -1;
    m_arrivalCount = 0;
    m_nextArrival = 0;
}

void TakeBuffer::append(const float *samples, quint64 count)
{
    const qint64 now = steadyNs();
    QMutexLocker lock(&m_mutex);
    const quint64 whole = count / quint64(m_width) * quint64(m_width);
    if (whole == 0)
        return;
    m_pending.insert(m_pending.end(), samples, samples + whole);
    m_arrived += qint64(whole) / m_width;
    // The frames arrived now, so the first was captured at most their span before.
    const qint64 first = now - m_arrived * 1000000000LL / m_rate;
    if (m_firstFrameNs < 0 || first < m_firstFrameNs)
        m_firstFrameNs = first;
    m_arrivals[size_t(m_nextArrival)] = Arrival{now, m_arrived};
    m_nextArrival = (m_nextArrival + 1) % kArrivals;
    m_arrivalCount = std::min(m_arrivalCount + 1, kArrivals);
}

qint64 TakeBuffer::takeInto(std::vector<float> &out)
{
    out.clear();
    QMutexLocker lock(&m_mutex);
    // The emptied vector keeps its room for the drain thread.
    out.swap(m_pending);
    if (m_pending.capacity() < out.capacity())
        m_pending.reserve(out.capacity());
    return qint64(out.size()) / m_width;
}

qint64 TakeBuffer::arrivedFrames()
{
    QMutexLocker lock(&m_mutex);
    return m_arrived;
}

qint64 TakeBuffer::firstFrameNs()
{
    QMutexLocker lock(&m_mutex);
    return m_firstFrameNs;
}

qint64 TakeBuffer::framesArrivedBefore(qint64 ns)
{
    QMutexLocker lock(&m_mutex);
    // Newest first: the first append before ns holds the count.
    for (int i = 1; i <= m_arrivalCount; ++i) {
        const Arrival &arrival = m_arrivals[size_t((m_nextArrival - i + kArrivals) % kArrivals)];
        if (arrival.ns < ns)
            return arrival.total;
    }
    if (m_arrivalCount < kArrivals)
        return 0;
    return m_arrivals[size_t(m_nextArrival)].total;
}

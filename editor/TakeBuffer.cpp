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

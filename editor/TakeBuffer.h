#pragma once

#include <QMutex>
#include <QtGlobal>

#include <array>
#include <vector>

// Holds what a recording captured between the drain thread, which appends as the input
// delivers, and the window thread, which moves it into the take when it gets to it: however long
// the window is busy, nothing is lost. It also keeps when the input delivered, from which the
// take is placed on the timeline.
// Threads: append() on the drain thread; reset(), takeInto() and the readers on the window thread.
class TakeBuffer {
public:
    // Empties the buffer for a take of frames of width samples at rate. Only while not drained.
    void reset(int width, int rate);
    // Drain thread: appends whole frames and notes the time they arrived.
    void append(const float *samples, quint64 count);
    // Moves everything waiting into out (its old content is dropped) and returns the frames.
    qint64 takeInto(std::vector<float> &out);
    // Frames that arrived so far.
    qint64 arrivedFrames();
    // When the first frame was captured at the latest, on the steady clock in nanoseconds: the
    // earliest arrival time of any frame less the frames before it. -1 before anything arrived.
    qint64 firstFrameNs();
    // Frames that had arrived before the steady clock (nanoseconds) read ns; of the last few
    // seconds of appends, older times count as the oldest append remembered.
    qint64 framesArrivedBefore(qint64 ns);

private:
    struct Arrival {
        qint64 ns = 0;
        qint64 total = 0; // frames arrived with this append
    };
    static constexpr int kArrivals = 1024;

    QMutex m_mutex;
    std::vector<float> m_pending;
    int m_width = 1;
    int m_rate = 44100;
    qint64 m_arrived = 0;
    qint64 m_firstFrameNs = -1;
    // The last appends, oldest first from m_nextArrival once m_arrivalCount reached kArrivals.
    std::array<Arrival, kArrivals> m_arrivals{};
    int m_arrivalCount = 0;
    int m_nextArrival = 0;
};

#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

class QThread;
class QTimer;

// Keeps what the sound server reports as the latency of the engine's output and input devices:
// the audio a sink holds beyond the stream's own buffer, and a source's before it reaches the
// stream; and of the engine's own playback stream, from what was written to it to what is
// heard. The server is asked on a thread of its own, at once on watch() and, while active, ten
// times a second, because each query waits on the server. A device's reported latency saws up
// and down by the blocks it renders in: the median of the last answers is kept, so a single
// answer taken at the top or bottom of a block does not move what is heard. While active it also
// tells when the server's default source moves away from the watched source while that is still
// there: the user chose another input.
// Threads: watch(), watchStream(), setActive(), the getters and the destructor run on the
// owner's thread; the queries on the latency thread, which emits defaultSourceMoved. The
// destructor waits for that thread only a bounded time: a thread held by the server is left
// behind, with the state it uses.
class DeviceLatency : public QObject {
    Q_OBJECT
public:
    DeviceLatency();
    ~DeviceLatency() override;

    // The server's names (Qt device ids) of the devices to ask about; empty for none.
    void watch(const QByteArray &sink, const QByteArray &source);
    // Asks again and again only while the devices run; the last answers are kept meanwhile.
    void setActive(bool active);
    // The median of the last reported latencies in microseconds; 0 until known or for no device.
    qint64 outputUs() const;
    qint64 inputUs() const;
    // The median of the latencies the server reported between fromNs and toNs on the steady
    // clock (std::chrono::steady_clock, in nanoseconds), in microseconds, over the last seconds
    // of answers; -1 when fewer than minAnswers came in then. A device's latency changes while
    // the streams it serves begin, so what held at one moment is asked by when.
    qint64 outputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const;
    qint64 inputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const;
    // One answer: the latency in microseconds that held at ns on the steady clock, give or take
    // halfNs (half the time the server took to answer).
    struct Answer {
        qint64 ns = 0;
        qint64 us = 0;
        qint64 halfNs = 0;
    };
    // The output's answers taken between fromNs and toNs, of the last seconds of answers.
    std::vector<Answer> outputAnswersBetween(qint64 fromNs, qint64 toNs) const;
    // The engine's own playback stream: fed counts the frames written to it (moved by the
    // output's thread). Each time the sink is asked about, the stream is too: its latency from
    // what was written to what is heard, kept with what fed held then, when fed did not move
    // while the server answered. Null for none.
    void watchStream(std::shared_ptr<const std::atomic<int64_t>> fed);
    struct StreamAnswer {
        qint64 ns = 0;
        qint64 us = 0;
        qint64 halfNs = 0;
        qint64 fed = 0;
    };
    // The stream's answers taken between fromNs and toNs, of the last seconds of answers.
    std::vector<StreamAnswer> streamAnswersBetween(qint64 fromNs, qint64 toNs) const;

signals:
    // The server's default source is now `name`, and the watched source is still there. Once per
    // move, from the latency thread. The server still named the watched source its default when
    // it was asked at stillDefaultNs on the steady clock (nanoseconds; -1 when it never did since
    // the source was watched): what the source delivered before then came from it.
    void defaultSourceMoved(QByteArray name, qint64 stillDefaultNs);

private:
    struct State;

    std::shared_ptr<State> m_state;
    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
    QTimer *m_kick = nullptr; // latency thread: runs the owner's requests
    bool m_active = false; // owner's thread
};

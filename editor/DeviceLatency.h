#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <atomic>

class QThread;
class QTimer;

// Keeps what the sound server reports as the latency of the engine's output and input devices:
// the audio a sink holds beyond the stream's own buffer, and a source's before it reaches the
// stream. The server is asked on a thread of its own, at once on watch() and, while active,
// ten times a second, because each query waits on the server. A device's reported latency saws
// up and down by the blocks it renders in: the median of the last answers is kept, so a single
// answer taken at the top or bottom of a block does not move what is heard.
// Threads: watch() and the getters run on any thread; the queries on the latency thread.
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
    qint64 outputUs() const { return m_outputUs.load(); }
    qint64 inputUs() const { return m_inputUs.load(); }
    // The median of the latencies the server reported between fromNs and toNs on the steady
    // clock (std::chrono::steady_clock, in nanoseconds), in microseconds, over the last seconds
    // of answers; -1 when fewer than minAnswers came in then. A device's latency changes while
    // the streams it serves begin, so what held at one moment is asked by when.
    qint64 outputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const;
    qint64 inputUsBetween(qint64 fromNs, qint64 toNs, int minAnswers) const;

private:
    // The last answers about one device; latency thread only.
    struct History {
        static constexpr int size = 15;
        qint64 answers[size] = {};
        int count = 0;
        int next = 0;
        void add(qint64 us);
        qint64 median() const;
    };

    // The raw answers with the moment they were taken; guarded by m_mutex.
    struct Timed {
        static constexpr int size = 64;
        qint64 ns[size] = {};
        qint64 us[size] = {};
        int count = 0;
        int next = 0;
        void add(qint64 atNs, qint64 answerUs);
        qint64 medianBetween(qint64 fromNs, qint64 toNs, int minAnswers) const;
    };

    void query();

    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
    mutable QMutex m_mutex; // guards the names and the timed answers
    QByteArray m_sink;
    QByteArray m_source;
    std::atomic<qint64> m_outputUs{0};
    std::atomic<qint64> m_inputUs{0};
    History m_outputHistory;
    History m_inputHistory;
    Timed m_outputTimed;
    Timed m_inputTimed;
    // Set by watch() and setActive(true): the next query starts the histories afresh, as the
    // device's latency changes with the streams it serves.
    std::atomic<bool> m_restart{true};
    bool m_active = false; // owner's thread
};

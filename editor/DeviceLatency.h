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

    void query();

    QThread *m_thread = nullptr;
    QTimer *m_timer = nullptr;
    QMutex m_mutex; // guards the names
    QByteArray m_sink;
    QByteArray m_source;
    std::atomic<qint64> m_outputUs{0};
    std::atomic<qint64> m_inputUs{0};
    History m_outputHistory;
    History m_inputHistory;
    // Set by watch() and setActive(true): the next query starts the histories afresh, as the
    // device's latency changes with the streams it serves.
    std::atomic<bool> m_restart{true};
    bool m_active = false; // owner's thread
};

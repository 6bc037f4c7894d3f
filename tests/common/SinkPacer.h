#pragma once

// A stream of silence on a null sink that asks the server for 5 ms of latency. A null sink renders
// a block of its configured latency at once and its monitor has the whole block before it would
// sound: far ahead when no stream asks for less (up to seconds idle, more on a busy server). With
// the pacer on it, the sink renders small blocks, so a recording of its monitor follows the sound's
// own clock, while the streams of the program under test keep the buffers they chose.

#include <QProcess>
#include <QString>

namespace vantor::test {

// The sink's configured latency in frames at the rate; -1 when the server does not list it.
qint64 sinkBlockFrames(const QString &sink, int rate);

class SinkPacer {
public:
    SinkPacer(const QString &sink, int rate);
    ~SinkPacer();
    SinkPacer(const SinkPacer &) = delete;
    SinkPacer &operator=(const SinkPacer &) = delete;

    // Starts the stream without waiting for it.
    void launch();
    // Starts it and waits until the sink renders blocks of at most 10 ms.
    bool start();
    bool waitForStarted();
    void stop();

private:
    QString m_sink;
    int m_rate;
    QProcess m_process;
};

} // namespace vantor::test

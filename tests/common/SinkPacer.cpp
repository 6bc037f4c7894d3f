/*
 * Runs a pacat stream of silence at 5 ms latency on a sink and reads the sink's configured latency
 * from pactl's listing. start() launches the stream, waits for the process, then polls
 * sinkBlockFrames until the sink's block is at most 10 ms. stop(), which the destructor also
 * calls, kills the process and waits for it.
 */
#include "common/SinkPacer.h"

#include "common/AudioServer.h"

#include <QRegularExpression>
#include <QtTest>

namespace vantor::test {

qint64 sinkBlockFrames(const QString &sink, int rate)
{
    const QStringList lines = pactl({QStringLiteral("list"), QStringLiteral("sinks")}).split(QLatin1Char('\n'));
    static const QRegularExpression configured(QStringLiteral("Latency: \\d+ usec, configured (\\d+) usec"));
    bool inSink = false;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        // A "Name:" line opens a sink's section. The lines after it count as that sink's until the
        // next "Name:".
        if (t.startsWith(QLatin1String("Name:")))
            inSink = t.mid(5).trimmed() == sink;
        const QRegularExpressionMatch m = configured.match(t);
        // Microseconds to frames, truncated: a configured 5000 usec at 48000 Hz gives 240 frames.
        if (inSink && m.hasMatch())
            return m.captured(1).toLongLong() * rate / 1000000;
    }
    return -1;
}

SinkPacer::SinkPacer(const QString &sink, int rate) : m_sink(sink), m_rate(rate) {}

SinkPacer::~SinkPacer() { stop(); }

void SinkPacer::launch()
{
    // /dev/zero read as float32le is silence, so the stream paces the sink without adding sound.
    m_process.start(QStringLiteral("pacat"),
                    {QStringLiteral("--playback"), QStringLiteral("-d"), m_sink, QStringLiteral("--latency-msec=5"),
                     QStringLiteral("--format=float32le"), QStringLiteral("--rate=%1").arg(m_rate),
                     QStringLiteral("--channels=2"), QStringLiteral("--raw"), QStringLiteral("/dev/zero")});
}

bool SinkPacer::start()
{
    launch();
    // m_rate / 100 is 10 ms of frames, 480 at 48000 Hz. The sink may take time to adopt the
    // stream's latency, so this polls for up to 20 s.
    return waitForStarted() && QTest::qWaitFor([this] {
        const qint64 block = sinkBlockFrames(m_sink, m_rate);
        return block >= 0 && block <= m_rate / 100;
    }, 20000);
}

bool SinkPacer::waitForStarted() { return m_process.waitForStarted(); }

void SinkPacer::stop()
{
    // Stopping twice, or before a start, does nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished();
}

} // namespace vantor::test

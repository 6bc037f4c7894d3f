/*
 * Loads a pipe source module on the audio server under a name made from a prefix, the process id
 * and a per-process counter, with its samples read from a fifo in the object's temporary
 * directory. load() loads the module and waits for the device manager to show it, and feed()
 * starts a writer thread that fills the fifo with paced sine chunks. unload() and the destructor
 * stop that thread before the module goes. The test thread and the writer share only the atomic
 * amplitude and stop flag. index() and captureCount() read pactl's short listings.
 */
#include "common/PipeSource.h"

#include "common/AudioServer.h"
#include "media/DeviceManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace vantor::test {

ScopedPipeSource::ScopedPipeSource(const QString &prefix, int channels)
    : m_channels(std::max(channels, 1))
{
    // The counter keeps two sources with one prefix in one process apart: prefix "mic" in process
    // 4321 gives "mic_4321_0", then "mic_4321_1".
    static int counter = 0;
    const qint64 pid = QCoreApplication::applicationPid();
    m_name = QStringLiteral("%1_%2_%3").arg(prefix).arg(pid).arg(counter);
    m_description = QStringLiteral("Vantor_%1_%2_%3").arg(prefix).arg(pid).arg(counter);
    ++counter;
    m_fifo = m_dir.filePath(QStringLiteral("source.fifo"));
}

ScopedPipeSource::~ScopedPipeSource()
{
    // The writer ends before the reading side goes, or its next write raises SIGPIPE.
    m_stop = true;
    if (m_writer.joinable())
        m_writer.join();
    if (m_module >= 0)
        unloadModule(m_module);
}

bool ScopedPipeSource::load(int timeoutMs)
{
    // Loads only when no module is held, so calling load() again just waits once more for the
    // listing.
    if (m_module < 0)
        m_module = loadModule(QStringLiteral("module-pipe-source"),
                              QStringLiteral("source_name=%1 file=%2 format=float32le rate=44100 channels=%3 "
                                             "source_properties=device.description=%4")
                                  .arg(m_name, m_fifo)
                                  .arg(m_channels)
                                  .arg(m_description));
    if (m_module < 0)
        return false;
    auto *devices = media::devices::DeviceManager::instance();
    // Compares the description of what the manager returns rather than trusting the lookup to fail
    // when the source is absent.
    return QTest::qWaitFor([&] { return devices->findAudioInput(m_description).description() == m_description; },
                           timeoutMs);
}

bool ScopedPipeSource::unload(int timeoutMs)
{
    // The writer ends before the reading side goes.
    m_stop = true;
    if (m_writer.joinable())
        m_writer.join();
    // Cleared so that a later feed() can start a new writer.
    m_stop = false;
    // When the unload fails the module index is kept, so the destructor tries again.
    if (m_module < 0 || !unloadModule(m_module))
        return false;
    m_module = -1;
    auto *devices = media::devices::DeviceManager::instance();
    return QTest::qWaitFor(
        [&] {
            const QList<QAudioDevice> inputs = devices->audioInputs();
            return std::none_of(inputs.begin(), inputs.end(),
                                [&](const QAudioDevice &d) { return d.id() == m_name.toUtf8(); });
        },
        timeoutMs);
}

void ScopedPipeSource::feed(double frequency, double amplitude)
{
    // Stored before the joinable check, so a second feed() only changes the amplitude and its
    // frequency is ignored.
    m_amplitude = amplitude;
    if (m_writer.joinable())
        return;
    m_writer = std::thread([this, frequency] {
        // 20 ms chunks, the phase running on from chunk to chunk, at the pace of a real
        // microphone (a little ahead): the source passes on whatever the fifo holds at once, and
        // a writer running free would flood every capture of it many times over.
        constexpr int frames = 882;
        // 4410 frames is 100 ms at 44100 Hz, and 882 frames is 20 ms.
        constexpr qint64 leadFrames = 4410;
        // Phase advance per frame: 441 Hz gives 2π/100, one period every 100 frames.
        const double step = 2.0 * std::numbers::pi * frequency / 44100.0;
        double phase = 0.0;
        QVector<float> chunk(frames * m_channels);
        QElapsedTimer paced;
        paced.start();
        qint64 written = 0;
        while (!m_stop.load()) {
            // Frames a real device would have produced by now: 1000 ms elapsed gives 44100.
            const qint64 due = paced.elapsed() * 441 / 10;
            // Time without a reader is not made up afterwards.
            written = std::max(written, due - leadFrames);
            if (written > due + leadFrames) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const double a = m_amplitude.load();
            for (int f = 0; f < frames; ++f) {
                const float v = float(a * std::sin(phase));
                // Wrapping keeps the phase small, so the sine's argument loses no precision over a
                // long run.
                phase = std::fmod(phase + step, 2.0 * std::numbers::pi);
                for (int c = 0; c < m_channels; ++c)
                    chunk[f * m_channels + c] = v;
            }
            // Only a successful write counts toward the pace; on failure it waits 5 ms and tries
            // again with the next chunk.
            if (writeToPipe(m_fifo, chunk, 2000))
                written += frames;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

int ScopedPipeSource::index() const
{
    const QString sources = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    // Each row is "index<TAB>name<TAB>…"; -1 when no row names this source.
    for (const QString &row : sources.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (row.section(QLatin1Char('\t'), 1, 1) == m_name)
            return row.section(QLatin1Char('\t'), 0, 0).toInt();
    return -1;
}

int ScopedPipeSource::captureCount() const
{
    const int source = index();
    if (source < 0)
        return 0;
    const QString outputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    int count = 0;
    for (const QString &row : outputs.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        count += row.section(QLatin1Char('\t'), 1, 1).toInt() == source ? 1 : 0;
    return count;
}

} // namespace vantor::test

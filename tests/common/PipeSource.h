#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

namespace vantor::test {

// A pipe source of the test's own ("<prefix>_<pid>_<n>", float 44.1 kHz, on a fifo in a
// temporary directory), so its samples reach no other test. While feeding, a writer thread
// feeds the fifo in real time (100 ms ahead) with a sine at the current amplitude (0 gives
// silence). The writer ends and the module is unloaded on destruction.
class ScopedPipeSource {
public:
    explicit ScopedPipeSource(const QString &prefix, int channels = 1);
    ~ScopedPipeSource();
    ScopedPipeSource(const ScopedPipeSource &) = delete;
    ScopedPipeSource &operator=(const ScopedPipeSource &) = delete;

    // Loads the module and waits until the device manager lists the source by description.
    bool load(int timeoutMs = 20000);
    // Stops the writer, unloads the module and waits until the device manager no longer lists
    // the source. load() and feed() bring it back.
    bool unload(int timeoutMs = 20000);
    // Starts the writer (once) with a sine of the frequency; the amplitude can change later.
    void feed(double frequency, double amplitude);
    void setAmplitude(double amplitude) { m_amplitude.store(amplitude); }

    QString name() const { return m_name; }
    QString description() const { return m_description; }
    // The server's index of the source, -1 when it is not loaded.
    int index() const;
    // Recording streams the server has open on this source.
    int captureCount() const;

private:
    QTemporaryDir m_dir;
    QString m_name;
    QString m_description;
    QString m_fifo;
    int m_channels = 1;
    int m_module = -1;
    std::atomic<double> m_amplitude{0.0};
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
};

} // namespace vantor::test

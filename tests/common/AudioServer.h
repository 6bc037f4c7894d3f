#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace vantor::test {

// True when the private test audio server answers and lists its null sinks.
bool audioServerAvailable();

// In a test function: fails when VANTOR_REQUIRE_AUDIO=1 and the server is missing, skips
// otherwise. Returns true when the server is there.
bool requireAudioServer(const char *file, int line);
#define VANTOR_REQUIRE_AUDIO_SERVER()                                                             \
    do {                                                                                          \
        if (!vantor::test::requireAudioServer(__FILE__, __LINE__))                                \
            return;                                                                               \
    } while (false)

// Names from the server's environment file (with the defaults of scripts/audio-server.sh).
QString sinkName();           // vantor_out, float 2ch 44.1 kHz
QString s16SinkName();        // vantor_s16, s16 2ch 48 kHz
QString pipeSourceName();     // vantor_pipe, float 2ch 44.1 kHz
QString monoPipeSourceName(); // vantor_pipe_mono, float 1ch 44.1 kHz
QString pipePath();           // fifo of vantor_pipe
QString monoPipePath();       // fifo of vantor_pipe_mono

// Qt's device for a PulseAudio sink or source name (its id), or a null device.
QAudioDevice outputDevice(const QString &name);
QAudioDevice inputDevice(const QString &name);

// Runs pactl with the arguments; returns its standard output, empty on failure.
QString pactl(const QStringList &arguments, bool *ok = nullptr);
// Index of the module that created the sink or source `name`, -1 when there is none.
int moduleOf(const QString &name);
// The module's load arguments, as pactl lists them.
QString moduleArguments(int module);
bool unloadModule(int module);
// Loads a module; returns its index or -1.
int loadModule(const QString &module, const QString &arguments);

// A null sink of the test's own ("<prefix>_<pid>_<n>"), so playing into it, or unloading it,
// disturbs no other test. Unloaded on destruction.
class ScopedNullSink {
public:
    // format: "float32le" or "s16le".
    explicit ScopedNullSink(const QString &prefix, int rate = 44100, int channels = 2,
                            const QString &format = QStringLiteral("float32le"));
    ~ScopedNullSink();
    ScopedNullSink(const ScopedNullSink &) = delete;
    ScopedNullSink &operator=(const ScopedNullSink &) = delete;

    bool load();
    bool unload();
    bool isLoaded() const { return m_module >= 0; }
    QString name() const { return m_name; }
    QString description() const { return m_description; }
    // Waits until Qt lists the sink; a null device on timeout.
    QAudioDevice waitForDevice(int timeoutMs = 10000) const;

private:
    QString m_name;
    QString m_description;
    QString m_arguments;
    int m_module = -1;
};

// Records what a sink plays, from its monitor, through parec in raw interleaved samples.
class MonitorRecorder {
public:
    enum class Format { Float, Int16 };
    MonitorRecorder(const QString &sink, int rate, int channels, Format format = Format::Float);
    ~MonitorRecorder();

    // Starts parec and returns once it records (false when it does not within 20 s).
    bool start();
    // Stops parec and returns everything recorded, converted to floats (Int16 kept in range
    // -32768..32767 as floats in int16Samples()).
    void stop();
    // Samples recorded so far (call stop() first for the complete take).
    const QVector<float> &samples() const { return m_samples; }
    const QVector<qint16> &int16Samples() const { return m_int16; }
    int channels() const { return m_channels; }
    // Takes what parec wrote so far.
    void drain();

private:

    QString m_sink;
    int m_rate;
    int m_channels;
    Format m_format;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QVector<float> m_samples;
    QVector<qint16> m_int16;
};

// A test audio server of the program's own (scripts/audio-server.sh in a directory of its own),
// for tests whose hundreds of clients would crowd the shared one. start() points this process
// (and the processes it starts) at it; the destructor stops it.
class ScopedAudioServer {
public:
    ScopedAudioServer() = default;
    ~ScopedAudioServer();
    ScopedAudioServer(const ScopedAudioServer &) = delete;
    ScopedAudioServer &operator=(const ScopedAudioServer &) = delete;

    bool start();
    // The server's process id, 0 before start(): a test may stop (SIGSTOP) and resume it.
    qint64 pid() const;

private:
    QString m_dir;
};

// Writes float samples into a pipe source's fifo; returns false when it cannot.
bool writeToPipe(const QString &fifo, const QVector<float> &samples, int timeoutMs = 5000);

} // namespace vantor::test

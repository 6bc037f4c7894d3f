/*
 * Test helpers for a PulseAudio test server: the name getters read the server's environment with
 * defaults, and pactl drives the server for the device checks, module lookup and module loading.
 * ScopedNullSink loads a uniquely named null sink and unloads it on destruction. MonitorRecorder
 * captures that sink's monitor through a parec child and converts the raw bytes to floats.
 * ScopedAudioServer starts a private server through the bash script and imports its exported
 * variables into this process. writeToPipe feeds float samples into a pipe source's fifo.
 */
#include "common/AudioServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vantor::test {

namespace {
// A variable that is set but empty counts as unset and yields the fallback.
QString env(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}
} // namespace

QString sinkName() { return env("VANTOR_TEST_SINK", QStringLiteral("vantor_out")); }
QString s16SinkName() { return env("VANTOR_TEST_SINK_S16", QStringLiteral("vantor_s16")); }
QString pipeSourceName() { return env("VANTOR_TEST_PIPE_SOURCE", QStringLiteral("vantor_pipe")); }
QString monoPipeSourceName()
{
    return env("VANTOR_TEST_PIPE_SOURCE_MONO", QStringLiteral("vantor_pipe_mono"));
}
// No default here: the path is empty when the variable is unset, and writeToPipe then returns
// false at once.
QString pipePath() { return qEnvironmentVariable("VANTOR_TEST_PIPE"); }
QString monoPipePath() { return qEnvironmentVariable("VANTOR_TEST_PIPE_MONO"); }

// Success means the process finished within 60 s with a normal exit and code 0; on any failure the
// output is dropped, so callers that pass no ok flag see an empty string.
QString pactl(const QStringList &arguments, bool *ok)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // A loaded machine can keep the server busy for seconds: a generous deadline.
    const bool finished = process.waitForFinished(60000);
    const bool good = finished && process.exitStatus() == QProcess::NormalExit
                      && process.exitCode() == 0;
    if (ok)
        *ok = good;
    // A pactl still running at the deadline is killed, so it cannot outlive the call.
    if (!finished)
        process.kill();
    if (!good)
        qWarning("pactl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 finished ? process.readAllStandardError().trimmed().constData() : "no answer within 60 s");
    return good ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// Without PULSE_SERVER no probe is made. Otherwise both sink names must appear as substrings of
// the short sink listing.
bool audioServerAvailable()
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return false;
    bool ok = false;
    const QString sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, &ok);
    return ok && sinks.contains(sinkName()) && sinks.contains(s16SinkName());
}

bool requireAudioServer(const char *file, int line)
{
    // Probed once per process: every later call reuses the first answer, even if the server comes
    // up afterwards.
    static const bool available = audioServerAvailable();
    if (available)
        return true;
    // With VANTOR_REQUIRE_AUDIO=1 a missing server fails the test instead of skipping it.
    if (qEnvironmentVariable("VANTOR_REQUIRE_AUDIO") == QLatin1String("1")) {
        QTest::qFail("the test audio server is required (VANTOR_REQUIRE_AUDIO=1) but does not "
                     "answer; start it with scripts/audio-server.sh",
                     file, line);
        return false;
    }
    QTest::qSkip("no test audio server (start scripts/audio-server.sh and source its env file)",
                 file, line);
    return false;
}

// The Qt device id must equal the UTF-8 name byte for byte; a null QAudioDevice means no such sink
// is listed.
QAudioDevice outputDevice(const QString &name)
{
    const QByteArray id = name.toUtf8();
    for (const QAudioDevice &device : QMediaDevices::audioOutputs()) {
        if (device.id() == id)
            return device;
    }
    return QAudioDevice();
}

QAudioDevice inputDevice(const QString &name)
{
    const QByteArray id = name.toUtf8();
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (device.id() == id)
            return device;
    }
    return QAudioDevice();
}

// Rows are tab-separated with the module index first. The trailing space in each key, together
// with the space appended to every row, makes the name match whole: for name vantor_out the key
// sink_name=vantor_out does not match a row holding sink_name=vantor_out_1, yet still matches when
// the argument ends the row. The first matching row wins.
int moduleOf(const QString &name)
{
    const QString modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    const QString sinkKey = QStringLiteral("sink_name=%1 ").arg(name);
    const QString sourceKey = QStringLiteral("source_name=%1 ").arg(name);
    for (const QString &row : modules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString padded = row + QLatin1Char(' ');
        if (padded.contains(sinkKey) || padded.contains(sourceKey))
            return row.section(QLatin1Char('\t'), 0, 0).toInt();
    }
    return -1;
}

// Returns the third tab-separated field of the row whose first field equals the index, or an empty
// string when no row matches.
QString moduleArguments(int module)
{
    const QString modules = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    for (const QString &row : modules.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (row.section(QLatin1Char('\t'), 0, 0).toInt() == module)
            return row.section(QLatin1Char('\t'), 2, 2).trimmed();
    }
    return QString();
}

bool unloadModule(int module)
{
    bool ok = false;
    pactl({QStringLiteral("unload-module"), QString::number(module)}, &ok);
    return ok;
}

// The argument string is split into words as a shell would, so a quoted value stays one argument;
// on success pactl prints the new module's index, and -1 reports failure.
int loadModule(const QString &module, const QString &arguments)
{
    bool ok = false;
    QStringList args{QStringLiteral("load-module"), module};
    args += QProcess::splitCommand(arguments);
    const QString out = pactl(args, &ok);
    return ok ? out.trimmed().toInt() : -1;
}

// The static counter gives each instance of the process its own name: prefix t in process 4242,
// built third, becomes t_4242_2. Only the arguments are built here; nothing reaches the server
// before load().
ScopedNullSink::ScopedNullSink(const QString &prefix, int rate, int channels, const QString &format)
{
    static int counter = 0;
    const qint64 pid = QCoreApplication::applicationPid();
    m_name = QStringLiteral("%1_%2_%3").arg(prefix).arg(pid).arg(counter);
    m_description = QStringLiteral("Vantor_%1_%2_%3").arg(prefix).arg(pid).arg(counter);
    ++counter;
    m_arguments = QStringLiteral("sink_name=%1 sink_properties=device.description=%2 rate=%3 "
                                 "channels=%4 format=%5")
                      .arg(m_name, m_description)
                      .arg(rate)
                      .arg(channels)
                      .arg(format);
}

ScopedNullSink::~ScopedNullSink() { unload(); }

// Repeated calls load nothing more once a module index is held.
bool ScopedNullSink::load()
{
    if (m_module >= 0)
        return true;
    m_module = loadModule(QStringLiteral("module-null-sink"), m_arguments);
    return m_module >= 0;
}

// The index is cleared even when pactl fails, so the destructor never tries to unload the same
// module twice.
bool ScopedNullSink::unload()
{
    if (m_module < 0)
        return false;
    const bool ok = unloadModule(m_module);
    m_module = -1;
    return ok;
}

// qWaitFor processes events between polls, which lets Qt's device list refresh while it waits.
QAudioDevice ScopedNullSink::waitForDevice(int timeoutMs) const
{
    QAudioDevice device;
    const bool listed = QTest::qWaitFor([&] {
        device = outputDevice(m_name);
        return !device.isNull();
    }, timeoutMs);
    return listed ? device : QAudioDevice();
}

MonitorRecorder::MonitorRecorder(const QString &sink, int rate, int channels, Format format)
    : m_sink(sink), m_rate(rate), m_channels(channels), m_format(format)
{
}

MonitorRecorder::~MonitorRecorder() { stop(); }

// Each call replaces the previous QProcess. parec records the sink's monitor source,
// "<sink>.monitor", in the configured sample format, rate and channel count.
bool MonitorRecorder::start()
{
    m_process = std::make_unique<QProcess>();
    const QString format = m_format == Format::Float ? QStringLiteral("float32le")
                                                      : QStringLiteral("s16le");
    m_process->start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), m_sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                      QStringLiteral("--format=%1").arg(format), QStringLiteral("--rate=%1").arg(m_rate),
                      QStringLiteral("--channels=%1").arg(m_channels), QStringLiteral("--latency-msec=20")});
    if (!m_process->waitForStarted(20000))
        return false;
    // Recording once the first samples come: a loaded machine may take seconds to connect parec,
    // and what plays before that would be missing from the take.
    QElapsedTimer waited;
    waited.start();
    // Polls in 100 ms steps until parec has written its first bytes; failure when parec stops
    // running or after 20 s of waiting.
    while (m_process->bytesAvailable() == 0) {
        if (m_process->state() != QProcess::Running || waited.elapsed() > 20000)
            return false;
        m_process->waitForReadyRead(100);
    }
    return true;
}

// Only whole samples are converted, and leftover bytes stay in m_pending for the next call: 10
// float bytes give 2 samples and keep 2 bytes. Float bytes are copied unchanged. Int16 samples are
// also kept raw in m_int16 and scaled by 1/32768 into m_samples, so -32768 becomes -1.0 and 32767
// just under 1.0.
void MonitorRecorder::drain()
{
    if (!m_process)
        return;
    m_pending += m_process->readAllStandardOutput();
    if (m_format == Format::Float) {
        const qsizetype n = m_pending.size() / 4;
        if (n == 0)
            return;
        const qsizetype old = m_samples.size();
        m_samples.resize(old + n);
        std::memcpy(m_samples.data() + old, m_pending.constData(), size_t(n) * 4);
        m_pending.remove(0, n * 4);
    } else {
        const qsizetype n = m_pending.size() / 2;
        if (n == 0)
            return;
        const qsizetype old = m_int16.size();
        m_int16.resize(old + n);
        std::memcpy(m_int16.data() + old, m_pending.constData(), size_t(n) * 2);
        m_pending.remove(0, n * 2);
        m_samples.resize(old + n);
        for (qsizetype i = 0; i < n; ++i)
            m_samples[old + i] = float(m_int16[old + i]) / 32768.0f;
    }
}

// parec gets 3 s to end after terminate and 3 s more after kill. The final drain collects what it
// wrote last, and the reset makes later drain and stop calls no-ops.
void MonitorRecorder::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
    drain();
    m_process.reset();
}

// Runs only after start() has set a directory: the script stops the server found through the same
// VANTOR_AUDIO_DIR, then the directory is deleted.
ScopedAudioServer::~ScopedAudioServer()
{
    if (m_dir.isEmpty())
        return;
    QProcess stop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_AUDIO_DIR"), m_dir);
    stop.setProcessEnvironment(environment);
    stop.start(QStringLiteral("bash"), {QStringLiteral(VANTOR_SOURCE_DIR "/scripts/audio-server.sh"), QStringLiteral("stop")});
    stop.waitForFinished(30000);
    QDir(m_dir).removeRecursively();
}

// The directory is named after this process's id. The script must finish within 60 s with exit
// code 0 and print the path of its environment file on standard output.
bool ScopedAudioServer::start()
{
    m_dir = QStringLiteral("/tmp/vantor-own-audio-%1").arg(QCoreApplication::applicationPid());
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTOR_AUDIO_DIR"), m_dir);
    // Should the test die before it stops the server, the server ends once no client is left.
    environment.insert(QStringLiteral("VANTOR_AUDIO_IDLE_EXIT"), QStringLiteral("20"));
    start.setProcessEnvironment(environment);
    start.start(QStringLiteral("bash"), {QStringLiteral(VANTOR_SOURCE_DIR "/scripts/audio-server.sh"), QStringLiteral("start")});
    if (!start.waitForFinished(60000) || start.exitCode() != 0) {
        qWarning("ScopedAudioServer: the server did not start: %s", start.readAllStandardError().constData());
        return false;
    }
    QFile file(QString::fromLocal8Bit(start.readAllStandardOutput().trimmed()));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Lines of the form: export NAME=value
    for (const QByteArray &line : file.readAll().split('\n')) {
        // sizeof("export") is 7, counting the terminator, which matches the length of "export "
        // with its space, so "export A=1" leaves "A=1". Lines without that prefix, or with no name
        // before the first '=', are skipped.
        const QByteArray assignment = line.trimmed().mid(qsizetype(sizeof("export")));
        const qsizetype equals = assignment.indexOf('=');
        if (!line.startsWith("export ") || equals < 1)
            continue;
        // The variable is set in this process, so Qt's audio client and any child started later
        // connect to the private server.
        qputenv(assignment.left(equals).constData(), assignment.mid(equals + 1));
    }
    // The server ends 20 s after its last client left. The sound client of this process connects
    // now and stays for the process's life, so a slow first test cannot find the server gone.
    QMediaDevices::audioOutputs();
    return true;
}

// Reads the id from the pid file in the server's directory; 0 before start(), when the file cannot
// be opened, or when its text is not a number.
qint64 ScopedAudioServer::pid() const
{
    if (m_dir.isEmpty())
        return 0;
    QFile file(m_dir + QStringLiteral("/pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// Opening a fifo write-only and non-blocking fails at once when no reader has it open. Samples go
// out as raw native floats. A partial write advances the position, EAGAIN, EINTR or a zero-byte
// write retries after 2 ms, and any other error fails. The timeout counts from the first write for
// the whole buffer, not per chunk.
bool writeToPipe(const QString &fifo, const QVector<float> &samples, int timeoutMs)
{
    if (fifo.isEmpty())
        return false;
    const int fd = ::open(fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const char *data = reinterpret_cast<const char *>(samples.constData());
    size_t left = size_t(samples.size()) * sizeof(float);
    QElapsedTimer timer;
    timer.start();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n > 0) {
            data += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ::close(fd);
            return false;
        }
        if (timer.elapsed() > timeoutMs) {
            ::close(fd);
            return false;
        }
        QThread::msleep(2);
    }
    ::close(fd);
    return true;
}

} // namespace vantor::test

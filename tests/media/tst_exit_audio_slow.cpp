// A program that plays, records and exits, started a thousand times while another client keeps
// changing the sink's volume, so the audio backend is busy with device events at every exit.

#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "media/AudioInputNode.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/ProcessExit.h"
#include "ToneFeeder.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace vantor::test;

namespace {

const char *const childVariable = "VANTOR_EXIT_CHILD_SINK";
const char *const childSourceVariable = "VANTOR_EXIT_CHILD_SOURCE";
constexpr int runs = 1000;
constexpr int rate = 44100;

QAudioFormat stereoFloat()
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

// Plays a tone into the sink while recording the source (which hears the sink), then shuts the
// nodes down and ends as the programs do. Exit code 0 when both streams ran.
int runChild(const QString &sink, const QString &source)
{
    auto *manager = media::devices::DeviceManager::instance();
    manager->initializeAudio();
    const QString outputKey = QString::fromLatin1(sink.toUtf8().toHex());
    const QString inputKey = QString::fromLatin1(source.toUtf8().toHex());
    QAudioDevice output;
    QAudioDevice input;
    (void)QTest::qWaitFor([&] {
        output = manager->findAudioOutput(outputKey);
        input = manager->findAudioInput(inputKey);
        return !output.isNull() && !input.isNull();
    }, 20000);
    if (output.isNull() || input.isNull()) {
        std::fputs("exit child: the sink or the source is missing\n", stderr);
        return 3;
    }
    bool ran = false;
    {
        media::audio::AudioOutputNode player;
        media::audio::AudioInputNode recorder;
        player.configure(output, stereoFloat(), 4096);
        recorder.configure(input, stereoFloat(), 4096);
        ToneFeeder feeder(&player, &player.ring(), 2, rate, 440.0, 0.25);
        feeder.fill();
        std::vector<float> drained(8192);
        ran = player.start() && recorder.start();
        feeder.start();
        // Both streams run; the tone is queued in the device. The device takes it at its own
        // pace, which matters not here: what counts is the exit with both streams open.
        ran = ran && recorder.hasStream() && player.hasStream() && QTest::qWaitFor([&] {
            recorder.ring().read(drained.data(), drained.size());
            return player.processedSamples() > 0;
        }, 60000);
        feeder.stop();
        recorder.stop();
        player.stop();
    }
    if (!ran)
        std::fputs("exit child: the streams did not run\n", stderr);
    return ran ? 0 : 2;
}

} // namespace

class ExitAudioTest : public QObject {
    Q_OBJECT
private slots:
    // A thousand programs and their clients would crowd the shared server: this test and its
    // children get a server of their own.
    void initTestCase()
    {
        if (audioServerAvailable())
            QVERIFY(server.start());
    }
    void exitsCleanlyUnderDeviceEvents();

private:
    ScopedAudioServer server;
};

void ExitAudioTest::exitsCleanlyUnderDeviceEvents()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("exit"));
    QVERIFY(sink.load());
    QVERIFY(!sink.waitForDevice().isNull());
    // Qt lists no monitor sources: a virtual source over the sink's monitor stands in.
    const QString source = sink.name() + QStringLiteral("_hears");
    int module = loadModule(QStringLiteral("module-virtual-source"),
                            QStringLiteral("source_name=%1 master=%2.monitor").arg(source, sink.name()));
    QVERIFY(module >= 0);
    auto unload = qScopeGuard([&] { unloadModule(module); });

    // The flood: volume changes on the sink, each one an event to every client.
    std::atomic<bool> flooding{true};
    std::atomic<int> changes{0};
    const QString sinkName = sink.name();
    std::thread flood([&] {
        for (int step = 0; flooding; ++step) {
            bool ok = false;
            pactl({QStringLiteral("set-sink-volume"), sinkName, QStringLiteral("%1%").arg(40 + step % 40)}, &ok);
            if (ok)
                ++changes;
        }
    });
    auto stopFlood = qScopeGuard([&] {
        flooding = false;
        flood.join();
    });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), sinkName);
    environment.insert(QString::fromLatin1(childSourceVariable), source);
    const int parallel = std::max(2, QThread::idealThreadCount() / 2);
    std::vector<std::unique_ptr<QProcess>> running;
    int started = 0;
    int finished = 0;
    int crashed = 0;
    int failed = 0;
    QStringList reports;
    QDeadlineTimer deadline(30 * 60 * 1000);
    while (finished < runs && !deadline.hasExpired()) {
        while (started < runs && int(running.size()) < parallel) {
            auto child = std::make_unique<QProcess>();
            child->setProcessEnvironment(environment);
            child->setProcessChannelMode(QProcess::MergedChannels);
            child->start(QCoreApplication::applicationFilePath(), {});
            running.push_back(std::move(child));
            ++started;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        for (auto it = running.begin(); it != running.end();) {
            QProcess &child = **it;
            if (child.state() != QProcess::NotRunning) {
                ++it;
                continue;
            }
            ++finished;
            const QByteArray said = child.readAll().right(400);
            if (child.error() == QProcess::FailedToStart) {
                ++failed;
                reports << QStringLiteral("failed to start");
            } else if (child.exitStatus() == QProcess::CrashExit) {
                ++crashed;
                reports << QStringLiteral("crashed: %1").arg(QString::fromLocal8Bit(said));
            } else if (child.exitCode() != 0) {
                ++failed;
                reports << QStringLiteral("exit code %1: %2").arg(child.exitCode()).arg(QString::fromLocal8Bit(said));
            }
            it = running.erase(it);
        }
    }
    stopFlood.dismiss();
    flooding = false;
    flood.join();
    for (auto &child : running) {
        child->kill();
        child->waitForFinished();
    }

    QCOMPARE(finished, runs);
    QVERIFY2(changes.load() > 0, "the volume never changed");
    QVERIFY2(crashed == 0 && failed == 0,
             qPrintable(QStringLiteral("%1 of %2 runs crashed, %3 failed; first: %4")
                            .arg(crashed).arg(runs).arg(failed).arg(reports.mid(0, 3).join(QStringLiteral(" | ")))));
}

int main(int argc, char **argv)
{
    const QString sink = qEnvironmentVariable(childVariable);
    if (!sink.isEmpty()) {
        QCoreApplication app(argc, argv);
        media::exitProcess(runChild(sink, qEnvironmentVariable(childSourceVariable)));
    }
    QCoreApplication app(argc, argv);
    VANTOR_TEST_RUN(ExitAudioTest, argc, argv);
}

#include "tst_exit_audio_slow.moc"

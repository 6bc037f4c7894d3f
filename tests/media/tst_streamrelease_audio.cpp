// Streams released while the sound server's answer to them is on its way. When a playing
// stream runs dry, Qt's PulseAudio sink asks the server to drain it and names the sink object as
// the target of the answer, which libpulse's thread delivers later. Under load that delivery can
// come after the node released the sink. The test program stands between Qt and libpulse and
// delivers each such answer a while after it arrived, while the node is destroyed or rebuilds its
// stream in the meantime and the sink's volume keeps changing. A sink deleted at once would be
// written to by the late answer: the test finds it gone and fails instead.

#include "common/TestMain.h"
#include "common/AudioServer.h"
#include "ToneFeeder.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/RunOnNodeThread.h"
#include "media/StreamGraveyard.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <vector>

using media::audio::AudioOutputNode;
using media::audio::runOnNodeThread;
using media::audio::StreamGraveyard;
using media::devices::DeviceManager;
using namespace vantor::test;

extern "C" {
struct pa_stream;
struct pa_operation;
struct pa_context;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;
using pa_stream_success_cb_t = void (*)(pa_stream *, int, void *);
using pa_time_event_cb_t = void (*)(pa_mainloop_api *, pa_time_event *, const struct timeval *,
                                    void *);
pa_operation *pa_stream_drain(pa_stream *stream, pa_stream_success_cb_t callback, void *userdata);
}

namespace {

// How long an answer is held back: the node is long done releasing its sink by then.
constexpr uint64_t holdBackUs = 300000;

std::atomic<int> answersArrived{0};
std::atomic<int> answersDelivered{0};
// Answers whose sink was already deleted when they were delivered (and so are dropped here).
std::atomic<int> answersToDeletedSinks{0};

template <typename Function>
Function libpulse(const char *name)
{
    auto function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!function)
        qFatal("libpulse has no %s", name);
    return function;
}

struct HeldAnswer {
    pa_stream_success_cb_t callback;
    void *target;
    QPointer<QObject> alive; // Qt's sink is the QObject the answer names
    pa_stream *stream;
    int success;
};

// libpulse's thread, a while after the answer arrived.
void deliver(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    static const auto unref = libpulse<void (*)(pa_stream *)>("pa_stream_unref");
    auto *answer = static_cast<HeldAnswer *>(userdata);
    if (answer->alive)
        answer->callback(answer->stream, answer->success, answer->target);
    else
        answersToDeletedSinks.fetch_add(1);
    unref(answer->stream);
    delete answer;
    answersDelivered.fetch_add(1);
}

// libpulse's thread, when the server answered a drain request that names a sink.
void holdBack(pa_stream *stream, int success, void *userdata)
{
    static const auto context = libpulse<pa_context *(*)(pa_stream *)>("pa_stream_get_context");
    static const auto now = libpulse<uint64_t (*)()>("pa_rtclock_now");
    static const auto timer =
        libpulse<pa_time_event *(*)(pa_context *, uint64_t, pa_time_event_cb_t, void *)>(
            "pa_context_rttime_new");
    auto *answer = static_cast<HeldAnswer *>(userdata);
    answer->success = success;
    answersArrived.fetch_add(1);
    timer(context(stream), now() + holdBackUs, deliver, answer);
}

QAudioFormat stereoFloat()
{
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

// Whether the device took a quarter second more than it holds since `from`: the stream plays
// (a stream that never filled its start-up buffer would not run dry).
bool playedBeyondItsQueue(const AudioOutputNode &node, uint64_t from)
{
    const uint64_t channels = node.channelCount();
    return node.processedSamples() > from + (node.deviceQueuedFrames() + 44100 / 4) * channels;
}

} // namespace

extern "C" pa_operation *pa_stream_drain(pa_stream *stream, pa_stream_success_cb_t callback,
                                         void *userdata)
{
    static const auto drain =
        libpulse<pa_operation *(*)(pa_stream *, pa_stream_success_cb_t, void *)>(
            "pa_stream_drain");
    static const auto ref = libpulse<pa_stream *(*)(pa_stream *)>("pa_stream_ref");
    if (!callback || !userdata)
        return drain(stream, callback, userdata);
    auto *answer = new HeldAnswer{callback, userdata, static_cast<QObject *>(userdata), ref(stream), 0};
    return drain(stream, holdBack, answer);
}

class StreamReleaseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (audioServerAvailable())
            QVERIFY(server.start());
        DeviceManager::instance()->initializeAudio();
    }
    void sinkOutlivesALateAnswer();

private:
    ScopedAudioServer server;
};

void StreamReleaseTest::sinkOutlivesALateAnswer()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    constexpr int cycles = 12;
    ScopedNullSink sink(QStringLiteral("release"));
    QVERIFY(sink.load());
    const QAudioDevice device = sink.waitForDevice(20000);
    QVERIFY(!device.isNull());

    // The flood: every volume change is an event the server sends to each client.
    std::atomic<bool> flooding{true};
    std::atomic<int> changes{0};
    std::thread flood([&] {
        for (int step = 0; flooding; ++step) {
            bool ok = false;
            pactl({QStringLiteral("set-sink-volume"), sink.name(),
                   QStringLiteral("%1%").arg(40 + step % 40)}, &ok);
            if (ok)
                ++changes;
        }
    });
    auto stopFlood = qScopeGuard([&] {
        flooding = false;
        flood.join();
    });

    for (int cycle = 0; cycle < cycles; ++cycle) {
        auto output = std::make_unique<AudioOutputNode>();
        output->configure(device, stereoFloat(), 2048);
        auto feeder = std::make_unique<ToneFeeder>(output.get(), &output->ring(), 2, 44100, 440.0, 0.25);
        feeder->start();
        // A start on a busy server may fail; the node's watchdog then builds the stream again.
        output->start();
        QVERIFY(output->isStarted());
        QTRY_VERIFY_WITH_TIMEOUT(playedBeyondItsQueue(*output, 0), 60000);
        feeder->stop();
        // The node's thread stalls until the device ran dry and the server answered Qt's drain
        // request; the answer now waits to be delivered.
        const int before = answersArrived.load();
        runOnNodeThread(output.get(), [&] {
            QElapsedTimer waited;
            waited.start();
            while (answersArrived.load() == before && waited.elapsed() < 30000)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        QVERIFY2(answersArrived.load() > before, qPrintable(QStringLiteral(
                     "cycle %1: the device never ran dry").arg(cycle)));
        // The sink is released before the answer reaches it: the node goes away, or rebuilds.
        if (cycle % 2 == 0) {
            feeder.reset();
            output.reset();
        } else {
            runOnNodeThread(output.get(), [&] { output->rebuildSink(); });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answersDelivered.load(), answersArrived.load(), 30000);
        QVERIFY2(answersToDeletedSinks.load() == 0,
                 qPrintable(QStringLiteral("cycle %1: the server's answer reached a deleted sink")
                                .arg(cycle)));
        if (output) {
            feeder->start();
            const uint64_t played = output->processedSamples();
            QTRY_VERIFY_WITH_TIMEOUT(output->hasStream() && playedBeyondItsQueue(*output, played),
                                     30000);
        }
    }
    // The released sinks are let go once nothing can answer them any more.
    QTRY_COMPARE_WITH_TIMEOUT(StreamGraveyard::pending(), 0, StreamGraveyard::kKeepMs + 30000);
    QVERIFY2(changes.load() > 0, "the volume never changed");
}

VANTOR_TEST_GUILESS_MAIN(StreamReleaseTest)
#include "tst_streamrelease_audio.moc"

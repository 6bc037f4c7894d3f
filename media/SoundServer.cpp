/*
 * Answers short questions put to a PulseAudio server: its default sink and source names, whether a
 * named device exists, a device's latency, and the delay of this process's own playback stream.
 * askServer opens a fresh connection on its own loop, waits until the context is ready, starts one
 * introspection operation and iterates until a callback marks the answer, all within a deadline
 * that also caps each poll. withinDeadline runs that work on a detached thread, so a hang inside
 * libpulse never holds the caller, and it refuses new queries while too many abandoned threads
 * linger. Latency answers carry the steady-clock midpoint between asking and answering.
 */
#include "media/SoundServer.h"

#include <QElapsedTimer>
#include <QtGlobal>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace media::devices {

namespace {

struct ServerNames {
    QByteArray sink;
    QByteArray source;
    bool answered = false;
};

void onServerInfo(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *names = static_cast<ServerNames *>(userdata);
    if (info) {
        // A missing name is stored as empty.
        names->sink = QByteArray(info->default_sink_name ? info->default_sink_name : "");
        names->source = QByteArray(info->default_source_name ? info->default_source_name : "");
    }
    // Set even when info is null, so a failed reply still ends the wait, with both names left
    // empty.
    names->answered = true;
}

struct Presence {
    bool found = false;
    bool answered = false;
};

// Asking and answering are timed on this one monotonic clock, so their difference is a true
// interval.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Latency {
    // -1 means not seen.
    qint64 us = -1;
    bool answered = false;
    qint64 askedNs = -1;
    qint64 answeredNs = -1;
};

template <typename Info>
void onDeviceLatency(pa_context *, const Info *info, int eol, void *userdata)
{
    auto *latency = static_cast<Latency *>(userdata);
    if (info) {
        latency->us = qint64(info->latency);
        // Taken when the info arrives, not at the end of the list.
        latency->answeredNs = steadyNs();
    }
    // Nonzero eol ends the list (negative on error). Either case ends the wait.
    if (eol != 0)
        latency->answered = true;
}

template <typename Info>
void onDeviceInfo(pa_context *, const Info *info, int eol, void *userdata)
{
    auto *presence = static_cast<Presence *>(userdata);
    if (info)
        presence->found = true;
    if (eol != 0)
        presence->answered = true;
}

// This process's playback streams as the server lists them.
struct OwnStreams {
    QByteArray pid;
    std::function<qint64()> mark;
    qint64 askedNs = -1;
    qint64 answeredNs = -1;
    qint64 markBefore = 0;
    qint64 markAfter = 0;
    int running = 0;
    int corked = 0;
    qint64 runningUs = -1;
    qint64 corkedUs = -1;
    bool answered = false;
};

void onSinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *userdata)
{
    auto *streams = static_cast<OwnStreams *>(userdata);
    if (info) {
        // Only at the first reply, so answeredNs approximates when the server answered. markAfter
        // brackets the query together with markBefore on the caller's own clock.
        if (streams->answeredNs < 0) {
            streams->answeredNs = steadyNs();
            streams->markAfter = streams->mark();
        }
        // Streams are matched by comparing the process-id property as text with this process's
        // pid. Streams without that property are skipped.
        const char *pid = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
        if (pid && streams->pid == pid) {
            // Buffer delay plus sink delay. Only the last stream of each kind is kept, which is
            // why the result uses it only when that kind's count is one.
            const qint64 us = qint64(info->buffer_usec) + qint64(info->sink_usec);
            if (info->corked) {
                ++streams->corked;
                streams->corkedUs = us;
            } else {
                ++streams->running;
                streams->runningUs = us;
            }
        }
    }
    if (eol != 0)
        streams->answered = true;
}

// The loop's poll never waits past the query's deadline.
struct PollDeadline {
    QElapsedTimer clock;
    int timeoutMs = 0;
    qint64 left() const { return std::max<qint64>(0, timeoutMs - clock.elapsed()); }
};

int pollWithin(struct pollfd *fds, unsigned long count, int timeout, void *userdata)
{
    const auto *deadline = static_cast<const PollDeadline *>(userdata);
    const int left = int(std::min<qint64>(deadline->left(), INT_MAX));
    // A negative timeout from libpulse (wait forever) becomes the time left. For example, 300 ms
    // left and 1000 asked gives 300.
    return ::poll(fds, nfds_t(count), timeout < 0 ? left : std::min(timeout, left));
}

// One iteration of the loop that waits at most until the deadline; false once it passed or the
// loop failed.
bool iterate(pa_mainloop *loop, const PollDeadline &deadline)
{
    const qint64 left = deadline.left();
    if (left <= 0)
        return false;
    // prepare takes microseconds. Capping at INT_MAX/1000 keeps the multiplication from
    // overflowing int.
    if (pa_mainloop_prepare(loop, int(std::min<qint64>(left, INT_MAX / 1000) * 1000)) < 0)
        return false;
    if (pa_mainloop_poll(loop) < 0)
        return false;
    return pa_mainloop_dispatch(loop) >= 0;
}

// Connects to the server and, once ready, starts the query and iterates until done() or the
// deadline; false when the server could not be asked.
template <typename Start, typename Done>
bool askServer(int timeoutMs, Start start, Done done)
{
    PollDeadline deadline;
    deadline.clock.start();
    deadline.timeoutMs = timeoutMs;
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_mainloop_set_poll_func(loop, pollWithin, &deadline);
    bool asked = false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "vantor-device-query");
    // NOAUTOSPAWN: a query never starts a server.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool ready = false;
        // A failed or terminated context, or a passed deadline, leaves ready false, and then
        // nothing is asked.
        while (!ready) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                ready = true;
            else if (!PA_CONTEXT_IS_GOOD(state) || !iterate(loop, deadline))
                break;
        }
        if (ready) {
            if (pa_operation *operation = start(context)) {
                // Stops at the answer, at the operation leaving the running state, or at the
                // deadline.
                while (!done() && pa_operation_get_state(operation) == PA_OPERATION_RUNNING
                       && iterate(loop, deadline)) {
                }
                asked = done();
                // Cancelling keeps any late callback from writing into the caller's locals once
                // askServer returns.
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
            }
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return asked;
}

// Queries that missed their caller's deadline and still run. Their threads are left to
// themselves; once this many hang, the server is not asked again until one of them returns.
std::atomic<int> lingeringQueries{0};
constexpr int kMaxLingeringQueries = 4;
// What a query's thread may take beyond its own deadline to hand its answer over.
constexpr int kAnswerGraceMs = 250;

// Runs ask(timeoutMs) on a thread of its own and waits for its answer at most until the
// deadline (and a little grace): a query that hangs inside libpulse, whatever the loop's
// deadline says, never holds its caller. Returns unanswered when no answer came in time.
template <typename T>
T withinDeadline(int timeoutMs, T unanswered, std::function<T(int)> ask)
{
    // Once four or more queries linger, the answer is unanswered at once, with no new thread.
    if (lingeringQueries.load() >= kMaxLingeringQueries)
        return unanswered;
    // Shared by pointer so that the thread can still write its answer after the waiter gives up.
    struct Call {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        bool abandoned = false;
        T answer;
    };
    auto call = std::make_shared<Call>();
    call->answer = unanswered;
    const int budgetMs = std::max(0, timeoutMs);
    try {
        std::thread([call, ask = std::move(ask), budgetMs] {
            T answer = ask(budgetMs);
            std::lock_guard<std::mutex> lock(call->mutex);
            call->answer = std::move(answer);
            call->done = true;
            // Only a thread whose caller gave up decrements the count. It checks this under the
            // same lock that sets abandoned, pairing each decrement with the increment below.
            if (call->abandoned)
                lingeringQueries.fetch_sub(1);
            call->finished.notify_all();
        }).detach();
    } catch (const std::system_error &error) {
        qWarning("SoundServer: no thread for a query: %s", error.what());
        return unanswered;
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    // For example, a 1000 ms timeout waits up to 1250 ms.
    if (call->finished.wait_for(lock, std::chrono::milliseconds(budgetMs + kAnswerGraceMs),
                                [&] { return call->done; }))
        return call->answer;
    call->abandoned = true;
    const int lingering = lingeringQueries.fetch_add(1) + 1;
    qWarning("SoundServer: the sound server did not answer within %d ms; leaving the query behind "
             "(%d left behind)",
             budgetMs, lingering);
    return unanswered;
}

ServerNames queryServer(int timeoutMs)
{
    // Names come back empty when unanswered. Each default-name call makes its own full query.
    return withinDeadline<ServerNames>(timeoutMs, ServerNames(), [](int budgetMs) {
        ServerNames names;
        askServer(
            budgetMs,
            [&](pa_context *context) { return pa_context_get_server_info(context, onServerInfo, &names); },
            [&] { return names.answered; });
        return names;
    });
}

// Whether the server knows the sink (or source) of that name: 1 yes, 0 no, -1 not answered.
template <typename Info, typename Get>
int knows(const QByteArray &name, int timeoutMs, Get get)
{
    // name and get are captured by value because this work may outlive the call on a lingering
    // thread.
    return withinDeadline<int>(timeoutMs, -1, [name, get](int budgetMs) {
        Presence presence;
        const bool asked = askServer(
            budgetMs,
            [&](pa_context *context) { return get(context, name.constData(), onDeviceInfo<Info>, &presence); },
            [&] { return presence.answered; });
        return asked ? (presence.found ? 1 : 0) : -1;
    });
}

template <typename Info, typename Get>
SoundServer::TimedLatency latencyOf(const QByteArray &name, int timeoutMs, Get get)
{
    return withinDeadline<SoundServer::TimedLatency>(timeoutMs, SoundServer::TimedLatency(), [name, get](int budgetMs) {
        Latency latency;
        askServer(
            budgetMs,
            [&](pa_context *context) {
                latency.askedNs = steadyNs();
                return get(context, name.constData(), onDeviceLatency<Info>, &latency);
            },
            [&] { return latency.answered; });
        SoundServer::TimedLatency timed;
        // No answer, no latency, or no info (answeredNs still -1) gives the default TimedLatency.
        if (!latency.answered || latency.us < 0 || latency.answeredNs < latency.askedNs)
            return timed;
        timed.us = latency.us;
        // For example, asked at 1000 ns and answered at 3000 ns gives halfNs 1000 and atNs 2000:
        // the midpoint, give or take halfNs.
        timed.halfNs = (latency.answeredNs - latency.askedNs) / 2;
        timed.atNs = latency.askedNs + timed.halfNs;
        return timed;
    });
}

} // namespace

SoundServer::StreamLatency SoundServer::ownPlaybackLatency(const std::function<qint64()> &mark, int timeoutMs)
{
    return withinDeadline<StreamLatency>(timeoutMs, StreamLatency(), [mark](int budgetMs) {
        OwnStreams streams;
        streams.pid = QByteArray::number(qint64(::getpid()));
        // With no mark given, both marks read 0.
        streams.mark = mark ? mark : [] { return qint64(0); };
        const bool asked = askServer(
            budgetMs,
            [&](pa_context *context) {
                // Taken just before the request is sent.
                streams.markBefore = streams.mark();
                streams.askedNs = steadyNs();
                return pa_context_get_sink_input_info_list(context, onSinkInput, &streams);
            },
            [&] { return streams.answered; });
        StreamLatency result;
        if (!asked || streams.answeredNs < streams.askedNs)
            return result;
        // A stream that plays is the one asked about; a paused one only while it is alone.
        const qint64 us = streams.running == 1 ? streams.runningUs
                          : streams.running == 0 && streams.corked == 1 ? streams.corkedUs
                                                                        : -1;
        if (us < 0)
            return result;
        result.latency.us = us;
        result.latency.halfNs = (streams.answeredNs - streams.askedNs) / 2;
        result.latency.atNs = streams.askedNs + result.latency.halfNs;
        result.markBefore = streams.markBefore;
        result.markAfter = streams.markAfter;
        return result;
    });
}

QByteArray SoundServer::defaultSourceName(int timeoutMs) { return queryServer(timeoutMs).source; }

QByteArray SoundServer::defaultSinkName(int timeoutMs) { return queryServer(timeoutMs).sink; }

bool SoundServer::lacksSink(const QByteArray &name, int timeoutMs)
{
    // True only when the server answered that it has no such sink. An unanswered query (-1) gives
    // false.
    return knows<pa_sink_info>(name, timeoutMs, pa_context_get_sink_info_by_name) == 0;
}

bool SoundServer::lacksSource(const QByteArray &name, int timeoutMs)
{
    return knows<pa_source_info>(name, timeoutMs, pa_context_get_source_info_by_name) == 0;
}

qint64 SoundServer::sinkLatencyUs(const QByteArray &name, int timeoutMs)
{
    // Makes the same query as sinkLatency and keeps only the microseconds.
    return sinkLatency(name, timeoutMs).us;
}

qint64 SoundServer::sourceLatencyUs(const QByteArray &name, int timeoutMs)
{
    return sourceLatency(name, timeoutMs).us;
}

SoundServer::TimedLatency SoundServer::sinkLatency(const QByteArray &name, int timeoutMs)
{
    return latencyOf<pa_sink_info>(name, timeoutMs, pa_context_get_sink_info_by_name);
}

SoundServer::TimedLatency SoundServer::sourceLatency(const QByteArray &name, int timeoutMs)
{
    return latencyOf<pa_source_info>(name, timeoutMs, pa_context_get_source_info_by_name);
}

} // namespace media::devices

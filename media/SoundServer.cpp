#include "media/SoundServer.h"

#include <QElapsedTimer>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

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
        names->sink = QByteArray(info->default_sink_name ? info->default_sink_name : "");
        names->source = QByteArray(info->default_source_name ? info->default_source_name : "");
    }
    names->answered = true;
}

struct Presence {
    bool found = false;
    bool answered = false;
};

struct Latency {
    qint64 us = -1;
    bool answered = false;
};

template <typename Info>
void onDeviceLatency(pa_context *, const Info *info, int eol, void *userdata)
{
    auto *latency = static_cast<Latency *>(userdata);
    if (info)
        latency->us = qint64(info->latency);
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

// One iteration of the loop that waits at most until the deadline; false once it passed or the
// loop failed.
bool iterate(pa_mainloop *loop, const QElapsedTimer &clock, int timeoutMs)
{
    const qint64 left = timeoutMs - clock.elapsed();
    if (left <= 0)
        return false;
    if (pa_mainloop_prepare(loop, int(left * 1000)) < 0)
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
    QElapsedTimer clock;
    clock.start();
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return false;
    bool asked = false;
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "vantor-device-query");
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        bool ready = false;
        while (!ready) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                ready = true;
            else if (!PA_CONTEXT_IS_GOOD(state) || !iterate(loop, clock, timeoutMs))
                break;
        }
        if (ready) {
            if (pa_operation *operation = start(context)) {
                while (!done() && pa_operation_get_state(operation) == PA_OPERATION_RUNNING
                       && iterate(loop, clock, timeoutMs)) {
                }
                asked = done();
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

ServerNames queryServer(int timeoutMs)
{
    ServerNames names;
    askServer(
        timeoutMs, [&](pa_context *context) { return pa_context_get_server_info(context, onServerInfo, &names); },
        [&] { return names.answered; });
    return names;
}

} // namespace

QByteArray SoundServer::defaultSourceName(int timeoutMs) { return queryServer(timeoutMs).source; }

QByteArray SoundServer::defaultSinkName(int timeoutMs) { return queryServer(timeoutMs).sink; }

bool SoundServer::lacksSink(const QByteArray &name, int timeoutMs)
{
    Presence presence;
    const bool asked = askServer(
        timeoutMs,
        [&](pa_context *context) {
            return pa_context_get_sink_info_by_name(context, name.constData(), onDeviceInfo<pa_sink_info>, &presence);
        },
        [&] { return presence.answered; });
    return asked && !presence.found;
}

bool SoundServer::lacksSource(const QByteArray &name, int timeoutMs)
{
    Presence presence;
    const bool asked = askServer(
        timeoutMs,
        [&](pa_context *context) {
            return pa_context_get_source_info_by_name(context, name.constData(), onDeviceInfo<pa_source_info>,
                                                      &presence);
        },
        [&] { return presence.answered; });
    return asked && !presence.found;
}

qint64 SoundServer::sinkLatencyUs(const QByteArray &name, int timeoutMs)
{
    Latency latency;
    askServer(
        timeoutMs,
        [&](pa_context *context) {
            return pa_context_get_sink_info_by_name(context, name.constData(), onDeviceLatency<pa_sink_info>,
                                                    &latency);
        },
        [&] { return latency.answered; });
    return latency.answered ? latency.us : -1;
}

qint64 SoundServer::sourceLatencyUs(const QByteArray &name, int timeoutMs)
{
    Latency latency;
    askServer(
        timeoutMs,
        [&](pa_context *context) {
            return pa_context_get_source_info_by_name(context, name.constData(), onDeviceLatency<pa_source_info>,
                                                      &latency);
        },
        [&] { return latency.answered; });
    return latency.answered ? latency.us : -1;
}

} // namespace media::devices

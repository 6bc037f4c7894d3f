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

ServerNames queryServer(int timeoutMs)
{
    ServerNames names;
    QElapsedTimer clock;
    clock.start();
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return names;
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
            if (pa_operation *operation = pa_context_get_server_info(context, onServerInfo, &names)) {
                while (!names.answered && pa_operation_get_state(operation) == PA_OPERATION_RUNNING
                       && iterate(loop, clock, timeoutMs)) {
                }
                pa_operation_cancel(operation);
                pa_operation_unref(operation);
            }
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return names;
}

} // namespace

QByteArray SoundServer::defaultSourceName(int timeoutMs) { return queryServer(timeoutMs).source; }

QByteArray SoundServer::defaultSinkName(int timeoutMs) { return queryServer(timeoutMs).sink; }

} // namespace media::devices

#include "media/RunOnNodeThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace media::audio {

void runOnNodeThread(QObject *node, const std::function<void()> &work)
{
    if (!node || !work)
        return;
    QThread *thread = node->thread();
    if (!thread || thread == QThread::currentThread()) {
        work();
        return;
    }
    if (!thread->isRunning()) {
        qWarning("runOnNodeThread: the node thread is not running, skipping...");
        return;
    }
    QMetaObject::invokeMethod(node, [&work] { work(); }, Qt::BlockingQueuedConnection);
}

} // namespace media::audio

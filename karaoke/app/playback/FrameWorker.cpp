#include "karaoke/app/playback/FrameWorker.h"

QThreadPool &FrameWorkerThreads::threads()
{
    // Never deleted: a job may still run when the program ends.
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("video frames"));
        made->setMaxThreadCount(2);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

/*
 * Keeps a mutex-guarded, process-wide table of outstanding shutdown tasks and a list of hooks.
 * beginTask hands out a new number that endTask later removes, and both emit changed after
 * releasing the lock. outstandingTaskIds reports the tasks in the order they began, kept by
 * taskOrder next to the hash. The destructor logs every task still outstanding.
 */
#include "appkit/ShutdownLifecycle.h"

#include <QDebug>
#include <QMutexLocker>

ShutdownLifecycle *ShutdownLifecycle::instance()
{
    static ShutdownLifecycle lifecycle;
    return &lifecycle;
}

ShutdownLifecycle::ShutdownLifecycle() = default;

ShutdownLifecycle::~ShutdownLifecycle()
{
    QMutexLocker locker(&lock);
    if (!tasks.isEmpty()) {
        QStringList ids;
        // Hash order is arbitrary, so these ids are not in begin order, unlike outstandingTaskIds.
        for (auto it = tasks.cbegin(); it != tasks.cend(); ++it)
            ids.append(it.value().id);
        qWarning() << "ShutdownLifecycle: shutdown with" << tasks.size() << "outstanding tasks:" << ids;
    }
}

void ShutdownLifecycle::addShutdownHook(std::function<void()> hook)
{
    QMutexLocker locker(&lock);
    hooks.append(std::move(hook));
}

quint64 ShutdownLifecycle::beginTask(const ShutdownTask &task)
{
    quint64 number = 0;
    {
        QMutexLocker locker(&lock);
        // Numbers start at 1 and only increase, so a number is never handed out twice within one
        // run of the process.
        number = nextTaskNumber++;
        tasks.insert(number, task);
        taskOrder.append(number);
    }
    // The signal is emitted after the lock is released, so connected slots can call back into this
    // object.
    emit changed();
    return number;
}

void ShutdownLifecycle::endTask(quint64 number)
{
    bool ready = false;
    {
        QMutexLocker locker(&lock);
        // An unknown or already ended number changes nothing and emits no signal, so calling
        // endTask twice is harmless.
        if (tasks.remove(number) == 0)
            return;
        taskOrder.removeOne(number);
        ready = tasks.isEmpty() && shuttingDown;
    }
    emit changed();
    if (ready)
        emit shutdownReady();
}

void ShutdownLifecycle::runShutdownHooks()
{
    QList<std::function<void()>> copy;
    {
        QMutexLocker locker(&lock);
        // Hooks run on a copy. A hook that adds another hook does not change this run, and the new
        // hook waits for the next call.
        copy = hooks;
    }
    for (const auto &hook : copy) {
        if (hook)
            hook();
    }
}

int ShutdownLifecycle::outstandingTaskCount() const
{
    QMutexLocker locker(&lock);
    return int(tasks.size());
}

QStringList ShutdownLifecycle::outstandingTaskIds() const
{
    QMutexLocker locker(&lock);
    QStringList ids;
    // The order comes from taskOrder, so ids are listed in the order beginTask was called.
    for (quint64 number : taskOrder)
        ids.append(tasks.value(number).id);
    return ids;
}

int ShutdownLifecycle::hookCount() const
{
    QMutexLocker locker(&lock);
    return int(hooks.size());
}

#pragma once

#include "appkit/ShutdownTask.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <functional>

// Process-wide table of outstanding shutdown tasks and of shutdown hooks.
class ShutdownLifecycle : public QObject {
    Q_OBJECT
public:
    static ShutdownLifecycle *instance();

    ShutdownLifecycle();
    ~ShutdownLifecycle() override;

    void addShutdownHook(std::function<void()> hook);
    quint64 beginTask(const ShutdownTask &task);
    void endTask(quint64 number);

    // Runs every registered hook in registration order, outside the lock.
    void runShutdownHooks();

    int outstandingTaskCount() const;
    QStringList outstandingTaskIds() const;
    int hookCount() const;

signals:
    void changed();
    void shutdownReady();
    void shutdownAborted();

private:
    QHash<quint64, ShutdownTask> tasks;
    QList<quint64> taskOrder;
    QList<std::function<void()>> hooks;
    quint64 nextTaskNumber = 1;
    bool shuttingDown = false;
    mutable QRecursiveMutex lock;
};

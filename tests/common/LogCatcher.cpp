/*
 * Routes Qt log messages to the one live LogCatcher through a global atomic pointer: the
 * constructor registers the instance and installs the static handler, and the destructor restores
 * the previous handler. The handler appends each message under the mutex, then forwards it to the
 * previous handler.
 */
#include "common/LogCatcher.h"

#include <atomic>

namespace vantor::test {

namespace {
std::atomic<LogCatcher *> current{nullptr};
}

LogCatcher::LogCatcher()
{
    current.store(this);
    m_previous = qInstallMessageHandler(&LogCatcher::handler);
}

LogCatcher::~LogCatcher()
{
    qInstallMessageHandler(m_previous);
    current.store(nullptr);
}

void LogCatcher::handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCatcher *catcher = current.load();
    // A message that arrives when no catcher is registered is neither stored nor forwarded.
    if (!catcher)
        return;
    {
        QMutexLocker lock(&catcher->m_mutex);
        catcher->m_messages.append(message);
    }
    if (catcher->m_previous)
        catcher->m_previous(type, context, message);
}

QStringList LogCatcher::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

int LogCatcher::count(const QString &text) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const QString &message : m_messages)
        n += message.contains(text) ? 1 : 0;
    return n;
}

void LogCatcher::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

} // namespace vantor::test

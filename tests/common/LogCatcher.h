#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace vantor::test {

// Collects every Qt log message (from any thread) while it exists, and passes them on to the
// previous handler. One at a time.
class LogCatcher {
public:
    LogCatcher();
    ~LogCatcher();
    LogCatcher(const LogCatcher &) = delete;
    LogCatcher &operator=(const LogCatcher &) = delete;

    QStringList messages() const;
    // Messages that contain the text.
    int count(const QString &text) const;
    bool contains(const QString &text) const { return count(text) > 0; }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace vantor::test

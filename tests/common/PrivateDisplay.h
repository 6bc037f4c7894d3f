#pragma once

// A private X display for start-up tests of the programs: an Xvfb server on the first free
// display number, no window manager and no tray; lists its mapped top-level windows, sends the
// window manager's close request and runs xdotool against it. Keeps a connection of its own
// open while it runs. Used from the test's main thread.

#include <QImage>
#include <QList>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

namespace vantor::test {

class PrivateDisplay {
public:
    struct TopLevel {
        unsigned long id; // the X window
        QString name;     // _NET_WM_NAME
    };

    PrivateDisplay() = default;
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    // Starts Xvfb (24 bit) on a free number from a per-process start; false when no server could
    // be started.
    bool start(QSize size = QSize(1280, 800));
    void stop();
    // ":<n>", empty before start().
    QString name() const { return m_name; }

    // The viewable top-level windows and their names; empty when the display cannot be opened.
    QList<TopLevel> visibleTopLevels() const;
    // Waits for a viewable top-level window named `name`; 0 on timeout.
    unsigned long waitForWindow(const QString &name, int timeoutMs) const;
    // WM_DELETE_WINDOW, as a window manager's close button sends it.
    bool sendDeleteWindow(unsigned long window) const;
    // What the screen shows of a viewable window (the part on the screen); null when it is not.
    QImage grabWindow(unsigned long window) const;
    // Runs xdotool on this display; returns its trimmed standard output.
    QString xdotool(const QStringList &arguments, int *exitCode = nullptr) const;

private:
    QProcess m_server;
    QString m_name;
    void *m_connection = nullptr; // the Display of our own connection

};

} // namespace vantor::test

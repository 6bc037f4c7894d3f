// Starts the peld program as a user does: its own X display, a fresh working directory and home,
// no tray; checks its one window and ends it through the window manager protocol.

#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

struct TopLevel {
    Window id;
    QString name;
};

// The mapped top-level windows of the display and their names.
QList<TopLevel> visibleTopLevels(Display *display)
{
    QList<TopLevel> result;
    Window root = DefaultRootWindow(display);
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count))
        return result;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        QString name;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                               &data) == Success
            && data) {
            name = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
            XFree(data);
        }
        result.append({children[i], name});
    }
    if (children)
        XFree(children);
    return result;
}

void sendDeleteWindow(Display *display, Window window)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    QProcess xvfb;
    QString display;

    // A private X display on the first free number from a per-process start.
    bool startDisplay()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return false;
        for (int n = 100 + int(QCoreApplication::applicationPid() % 400), tries = 0; tries < 40; ++n, ++tries) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            xvfb.start(server, {QStringLiteral(":%1").arg(n), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            if (!xvfb.waitForStarted(10000))
                continue;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QTest::qWaitFor([&] { return QFile::exists(socket) || xvfb.state() != QProcess::Running; }, 20000)
                && xvfb.state() == QProcess::Running) {
                display = QStringLiteral(":%1").arg(n);
                return true;
            }
            xvfb.kill();
            xvfb.waitForFinished(5000);
        }
        return false;
    }

    QString xdotool(const QStringList &arguments, int *exitCode = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), arguments);
        p.waitForFinished(20000);
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/install.sh");
        QVERIFY2(QFile::exists(QStringLiteral(PELD_BINARY)), PELD_BINARY);
        QVERIFY2(startDisplay(), "no private X display could be started (Xvfb)");
    }
    void cleanupTestCase()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(10000)) {
                xvfb.kill();
                xvfb.waitForFinished(5000);
            }
        }
    }

    void startsAndEndsCleanly()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString home = QDir(work.path()).filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));

        QProcess peld;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), home);
        peld.setProcessEnvironment(env);
        peld.setWorkingDirectory(work.path());
        peld.setProcessChannelMode(QProcess::ForwardedChannels);
        peld.start(QStringLiteral(PELD_BINARY), {});
        QVERIFY(peld.waitForStarted(20000));
        // A failing check must not leave the program running.
        const auto stop = qScopeGuard([&peld] {
            if (peld.state() != QProcess::NotRunning) {
                peld.kill();
                peld.waitForFinished(10000);
            }
        });

        std::unique_ptr<Display, int (*)(Display *)> x(XOpenDisplay(display.toLocal8Bit().constData()), XCloseDisplay);
        QVERIFY(x);

        // One window, titled, and no modal box beside it.
        QList<TopLevel> windows;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         windows = visibleTopLevels(x.get());
                         return !windows.isEmpty() || peld.state() == QProcess::NotRunning;
                     },
                     60000),
                 "no window appeared");
        QCOMPARE(peld.state(), QProcess::Running);
        // Give a box that would follow the window the same chance to show.
        QTest::qWaitFor([&] { return visibleTopLevels(x.get()).size() > 1; }, 1000);
        windows = visibleTopLevels(x.get());
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().name, QStringLiteral("Vantor Peld"));
        const Window window = windows.first().id;
        int code = 0;
        const QString found = xdotool({"search", "--onlyvisible", "--name", "^Vantor Peld$"}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(found, QString::number(window));

        // F11 from the keyboard switches to full screen and stores it.
        xdotool({"windowfocus", "--sync", QString::number(window)}, &code);
        QCOMPARE(code, 0);
        const QString ini = QDir(work.path()).filePath(QStringLiteral("Peld.ini"));
        const auto fullScreenStored = [&] {
            QSettings settings(ini, QSettings::IniFormat);
            return settings.value(QStringLiteral("peld/fullScreen")).toBool();
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (fullScreenStored())
                             return true;
                         xdotool({"key", "--clearmodifiers", "F11"});
                         return QTest::qWaitFor(fullScreenStored, 2000);
                     },
                     30000),
                 "F11 did not reach the window");

        // The window manager's close request ends the program with exit code 0.
        sendDeleteWindow(x.get(), window);
        QVERIFY2(peld.waitForFinished(60000), "peld did not end after the close request");
        QCOMPARE(peld.exitStatus(), QProcess::NormalExit);
        QCOMPARE(peld.exitCode(), 0);
        QVERIFY(fullScreenStored());
        // Nothing was written into the home folder's settings.
        QVERIFY(!QFile::exists(QDir(home).filePath(QStringLiteral(".config/Vantor/Vantor Peld.conf"))));
    }
};

VANTOR_TEST_GUILESS_MAIN(TestStartup)

#include "tst_startup.moc"

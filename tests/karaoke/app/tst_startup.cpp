// Starts the lumora program as a user does: its own X display without a tray, a fresh working
// directory and home, the test audio server; checks its window, the scan and the settings
// written, and ends it from the keyboard.

#include "common/TestMain.h"
#include "karaoke/library/SongFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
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

class TestLumoraStartup : public QObject {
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

    struct Run {
        QTemporaryDir work;
        QString home;
        QProcess process;
        QByteArray errors;
    };

    // Starts the program in a fresh working directory holding the given Lumora.ini lines.
    bool start(Run &run, const QStringList &ini)
    {
        if (!run.work.isValid())
            return false;
        run.home = QDir(run.work.path()).filePath(QStringLiteral("home"));
        QDir().mkpath(run.home);
        if (!ini.isEmpty()) {
            QFile file(QDir(run.work.path()).filePath(QStringLiteral("Lumora.ini")));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(("[General]\n" + ini.join(QLatin1Char('\n')) + "\n").toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), run.home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), run.home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_MUSIC_DIR"), run.home + QStringLiteral("/Music"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("HOME"), run.home);
        run.process.setProcessEnvironment(env);
        run.process.setWorkingDirectory(run.work.path());
        QObject::connect(&run.process, &QProcess::readyReadStandardError,
                         [&run] { run.errors += run.process.readAllStandardError(); });
        run.process.start(QStringLiteral(LUMORA_BINARY), {});
        return run.process.waitForStarted(20000);
    }

    // Waits for the visible window titled "Vantor Lumora" and focuses it; 0 when none shows.
    Window mainWindow(Display *x, Run &run)
    {
        Window found = 0;
        QTest::qWaitFor(
            [&] {
                for (const TopLevel &top : visibleTopLevels(x))
                    if (top.name == QStringLiteral("Vantor Lumora"))
                        found = top.id;
                return found != 0 || run.process.state() == QProcess::NotRunning;
            },
            60000);
        if (found)
            xdotool({"windowfocus", "--sync", QString::number(found)});
        return found;
    }

    // Presses Escape the given number of times (the keys queue in order) and waits for the end;
    // true when the program ended with exit code 0.
    bool endWithEscapes(Run &run, Window window, int escapes)
    {
        xdotool({"windowfocus", "--sync", QString::number(window)});
        for (int i = 0; i < escapes; ++i)
            xdotool({"key", "--clearmodifiers", "Escape"});
        if (!run.process.waitForFinished(60000))
            return false;
        return run.process.exitStatus() == QProcess::NormalExit && run.process.exitCode() == 0;
    }

    std::unique_ptr<Display, int (*)(Display *)> openDisplay()
    {
        return {XOpenDisplay(display.toLocal8Bit().constData()), XCloseDisplay};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/install.sh");
        QVERIFY2(QFile::exists(QStringLiteral(LUMORA_BINARY)), LUMORA_BINARY);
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

    void plainWindow_data()
    {
        QTest::addColumn<bool>("lasers");
        QTest::newRow("plain") << false;
        QTest::newRow("lasers mode") << true;
    }

    // A stored song directory: the window shows though there is no tray, the scan fills the
    // database, and Escape on the lobby ends the program.
    void plainWindow()
    {
        QFETCH(bool, lasers);
        Run run;
        const QString songsDir = QDir(run.work.path()).filePath(QStringLiteral("songs"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!songs::writeSong(songsDir, QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i)).isEmpty());
        QVERIFY(start(run, {QStringLiteral("tracks_dir=") + songsDir,
                            QStringLiteral("lasers_and_stuff=") + (lasers ? "true" : "false")}));
        const auto stop = qScopeGuard([&run] {
            if (run.process.state() != QProcess::NotRunning) {
                run.process.kill();
                run.process.waitForFinished(10000);
            }
        });
        auto x = openDisplay();
        QVERIFY(x);
        const Window window = mainWindow(x.get(), run);
        QVERIFY2(window, run.errors.constData());
        QCOMPARE(run.process.state(), QProcess::Running);

        // The scan's three rows reach the database in the song folder.
        const QString dbPath = songsDir + QStringLiteral("/Lumora.sqlite");
        const QString connection = QStringLiteral("startup_check");
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dbPath);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QTest::qWaitFor(
                [&] {
                    if (!QFile::exists(dbPath) || (!db.isOpen() && !db.open()))
                        return false;
                    QSqlQuery q(db);
                    if (q.exec(QStringLiteral("select count(*) from tracks")) && q.next())
                        rows = q.value(0).toInt();
                    return rows == 3;
                },
                60000);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        QCOMPARE(rows, 3);

        QVERIFY2(endWithEscapes(run, window, 1), run.errors.constData());
        QVERIFY2(run.errors.contains(lasers ? "Starting LASER-LUMORA mode" : "Starting LUMORA mode"),
                 run.errors.constData());
        QVERIFY2(run.errors.contains("Style: TarnStyle"), run.errors.constData());
        QSettings ini(QDir(run.work.path()).filePath(QStringLiteral("Lumora.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("tracks_dir")).toString(), songsDir);
    }

    // No settings file: the settings page opens without a box; Escape to the lobby, Escape again
    // ends the program, which has written "volume=100".
    void firstStart()
    {
        Run run;
        QVERIFY(start(run, {}));
        const auto stop = qScopeGuard([&run] {
            if (run.process.state() != QProcess::NotRunning) {
                run.process.kill();
                run.process.waitForFinished(10000);
            }
        });
        auto x = openDisplay();
        QVERIFY(x);
        const Window window = mainWindow(x.get(), run);
        QVERIFY2(window, run.errors.constData());
        QVERIFY2(endWithEscapes(run, window, 2), run.errors.constData());
        QVERIFY2(!run.errors.contains("Database error occured"), run.errors.constData());
        QVERIFY(!QFile::exists(QDir(run.home).filePath(QStringLiteral(".config/Vantor/Vantor Lumora.conf"))));
        // The first start writes the game volume, 100.
        QSettings ini(QDir(run.work.path()).filePath(QStringLiteral("Lumora.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("volume")).toString(), QStringLiteral("100"));
    }
};

VANTOR_TEST_GUILESS_MAIN(TestLumoraStartup)

#include "tst_startup.moc"

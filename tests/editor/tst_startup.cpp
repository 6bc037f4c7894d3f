// Starts the peld program as a user does: its own X display, a fresh working directory and home,
// no tray; checks its one window and its style, and ends it through the window manager protocol.

#include "GlyphContrast.h"

#include "common/PrivateDisplay.h"
#include "common/ProgramRun.h"
#include "common/TestMain.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace vantor::test;

class TestStartup : public QObject {
    Q_OBJECT

    PrivateDisplay display;

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/install.sh");
        QVERIFY2(QFile::exists(QStringLiteral(PELD_BINARY)), PELD_BINARY);
        QVERIFY2(display.start(), "no private X display could be started (Xvfb)");
    }
    void cleanupTestCase() { display.stop(); }

    void startsAndEndsCleanly()
    {
        ProgramRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.start(QStringLiteral(PELD_BINARY), {}, display.name()));

        // One window, titled, and no modal box beside it.
        QList<PrivateDisplay::TopLevel> windows;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         windows = display.visibleTopLevels();
                         return !windows.isEmpty() || run.process().state() == QProcess::NotRunning;
                     },
                     60000),
                 run.errors().constData());
        QCOMPARE(run.process().state(), QProcess::Running);
        // Give a box that would follow the window the same chance to show.
        (void)QTest::qWaitFor([&] { return display.visibleTopLevels().size() > 1; }, 1000);
        windows = display.visibleTopLevels();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first().name, QStringLiteral("Vantor Peld"));
        const unsigned long window = windows.first().id;
        int code = 0;
        const QString found = display.xdotool({"search", "--onlyvisible", "--name", "^Vantor Peld$"}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(found, QString::number(window));

        // The transport icons read on their buttons as the screen shows them: found beside the
        // record button's red disc (buttons 30 px wide, 2 px apart: stop one to its left, play two).
        QImage shot;
        QPoint record;
        const bool discFound = QTest::qWaitFor(
            [&] {
                shot = display.grabWindow(window);
                qint64 sx = 0;
                qint64 sy = 0;
                int n = 0;
                for (int y = 0; y < std::min(shot.height(), 45); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QRgb c = shot.pixel(x, y);
                        if (qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90) {
                            sx += x;
                            sy += y;
                            ++n;
                        }
                    }
                if (n < 40)
                    return false;
                record = QPoint(int(sx / n), int(sy / n));
                return true;
            },
            30000);
        QVERIFY2(discFound, "no record button on the screen");
        for (const auto &[name, offset] : {std::pair{"play", 64}, std::pair{"stop", 32}}) {
            const glyphcheck::Glyph g = glyphcheck::measure(shot, record - QPoint(offset, 0), 20);
            QVERIFY2(g.readable >= 40, qPrintable(QStringLiteral("%1: %2 readable pixels, best contrast %3")
                                                      .arg(name)
                                                      .arg(g.readable)
                                                      .arg(g.best)));
        }

        // F11 from the keyboard switches to full screen and stores it.
        display.xdotool({"windowfocus", "--sync", QString::number(window)}, &code);
        QCOMPARE(code, 0);
        const QString ini = run.filePath(QStringLiteral("Peld.ini"));
        const auto fullScreenStored = [&] {
            QSettings settings(ini, QSettings::IniFormat);
            return settings.value(QStringLiteral("peld/fullScreen")).toBool();
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (fullScreenStored())
                             return true;
                         display.xdotool({"key", "--clearmodifiers", "F11"});
                         return QTest::qWaitFor(fullScreenStored, 2000);
                     },
                     30000),
                 "F11 did not reach the window");

        // The window manager's close request ends the program with exit code 0.
        QVERIFY(display.sendDeleteWindow(window));
        QVERIFY2(run.finishedCleanly(60000), run.errors().constData());
        QVERIFY2(run.resourceWarnings().isEmpty(), run.resourceWarnings().constData());
        QVERIFY(fullScreenStored());
        // The editor keeps Qt's own Fusion style, not the tracker's and the game's.
        QVERIFY2(run.errors().contains("Style: QFusionStyle fusion"), run.errors().constData());
        // Nothing was written into the home folder's settings.
        QVERIFY(!QFile::exists(QDir(run.home()).filePath(QStringLiteral(".config/Vantor/Vantor Peld.conf"))));
    }

    // With the keyboard help open, closing the main window ends the program all the same.
    void endsWithItsWindowWhileHelpIsOpen()
    {
        ProgramRun run;
        QVERIFY(run.isValid());
        QVERIFY(run.start(QStringLiteral(PELD_BINARY), {}, display.name()));
        const unsigned long window = display.waitForWindow(QStringLiteral("Vantor Peld"), 60000);
        QVERIFY2(window, run.errors().constData());
        int code = 0;
        display.xdotool({"windowfocus", "--sync", QString::number(window)}, &code);
        QCOMPARE(code, 0);
        const auto helpShown = [&] {
            for (const PrivateDisplay::TopLevel &w : display.visibleTopLevels())
                if (w.name == QStringLiteral("Keyboard Shortcuts"))
                    return true;
            return false;
        };
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         if (helpShown())
                             return true;
                         display.xdotool({"key", "--clearmodifiers", "F1"});
                         return QTest::qWaitFor(helpShown, 2000);
                     },
                     30000),
                 "F1 did not open the keyboard help");

        QVERIFY(display.sendDeleteWindow(window));
        QVERIFY2(run.finishedCleanly(60000), run.errors().constData());
        QVERIFY2(run.resourceWarnings().isEmpty(), run.resourceWarnings().constData());
    }
};

VANTOR_TEST_GUILESS_MAIN(TestStartup)

#include "tst_startup.moc"

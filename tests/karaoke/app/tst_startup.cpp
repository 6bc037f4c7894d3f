// Starts the lumora program as a user does: its own X display without a tray, a fresh working
// directory and home, the test audio server; checks its window, the scan and the settings
// written, and ends it from the keyboard.

#include "common/PrivateDisplay.h"
#include "common/ProgramRun.h"
#include "common/TestMain.h"
#include "karaoke/library/SongFixtures.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QtTest>

using namespace vantor::test;

class TestLumoraStartup : public QObject {
    Q_OBJECT

    PrivateDisplay display;

    // Starts the program in a fresh working directory holding the given Lumora.ini lines.
    bool start(ProgramRun &run, const QStringList &ini)
    {
        if (!run.isValid() || (!ini.isEmpty() && !run.writeIni(QStringLiteral("Lumora.ini"), ini)))
            return false;
        run.environment().insert(QStringLiteral("XDG_MUSIC_DIR"), run.home() + QStringLiteral("/Music"));
        return run.start(QStringLiteral(LUMORA_BINARY), {}, display.name());
    }

    // Waits for the visible window titled "Vantor Lumora" and focuses it; 0 when none shows.
    unsigned long mainWindow(ProgramRun &run)
    {
        unsigned long found = 0;
        (void)QTest::qWaitFor(
            [&] {
                for (const PrivateDisplay::TopLevel &top : display.visibleTopLevels())
                    if (top.name == QStringLiteral("Vantor Lumora"))
                        found = top.id;
                return found != 0 || run.process().state() == QProcess::NotRunning;
            },
            60000);
        if (found)
            display.xdotool({"windowfocus", "--sync", QString::number(found)});
        return found;
    }

    // Presses Escape the given number of times (the keys queue in order), the last one on the
    // lobby, which asks before the game ends; answers the question with Return and waits for the
    // end. True when the program ended with exit code 0.
    bool endWithEscapes(ProgramRun &run, unsigned long window, int escapes)
    {
        display.xdotool({"windowfocus", "--sync", QString::number(window)});
        for (int i = 0; i < escapes; ++i)
            display.xdotool({"key", "--clearmodifiers", "Escape"});
        const unsigned long question = display.waitForWindow(QStringLiteral("Quit"), 60000);
        if (!question)
            return false;
        display.xdotool({"windowfocus", "--sync", QString::number(question)});
        display.xdotool({"key", "--clearmodifiers", "Return"});
        return run.finishedCleanly(60000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/install.sh");
        QVERIFY2(QFile::exists(QStringLiteral(LUMORA_BINARY)), LUMORA_BINARY);
        QVERIFY2(display.start(), "no private X display could be started (Xvfb)");
    }
    void cleanupTestCase() { display.stop(); }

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
        ProgramRun run;
        const QString songsDir = run.filePath(QStringLiteral("songs"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!songs::writeSong(songsDir, QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i)).isEmpty());
        QVERIFY(start(run, {QStringLiteral("tracks_dir=") + songsDir,
                            QStringLiteral("lasers_and_stuff=") + (lasers ? "true" : "false")}));
        const unsigned long window = mainWindow(run);
        QVERIFY2(window, run.errors().constData());
        QCOMPARE(run.process().state(), QProcess::Running);

        // The scan's three rows reach the database in the song folder.
        const QString dbPath = songsDir + QStringLiteral("/Lumora.sqlite");
        const QString connection = QStringLiteral("startup_check");
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(dbPath);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            (void)QTest::qWaitFor(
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

        QVERIFY2(endWithEscapes(run, window, 1), run.errors().constData());
        QVERIFY2(run.resourceWarnings().isEmpty(), run.resourceWarnings().constData());
        QVERIFY2(run.errors().contains(lasers ? "Starting LASER-LUMORA mode" : "Starting LUMORA mode"),
                 run.errors().constData());
        QVERIFY2(run.errors().contains("Style: TarnStyle"), run.errors().constData());
        QSettings ini(run.filePath(QStringLiteral("Lumora.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("tracks_dir")).toString(), songsDir);
    }

    // No settings file: the settings page opens without a box; Escape to the lobby, Escape again
    // ends the program, which has written "volume=100".
    void firstStart()
    {
        ProgramRun run;
        QVERIFY(start(run, {}));
        const unsigned long window = mainWindow(run);
        QVERIFY2(window, run.errors().constData());
        QVERIFY2(endWithEscapes(run, window, 2), run.errors().constData());
        QVERIFY2(run.resourceWarnings().isEmpty(), run.resourceWarnings().constData());
        QVERIFY2(!run.errors().contains("Database error occured"), run.errors().constData());
        QVERIFY(!QFile::exists(QDir(run.home()).filePath(QStringLiteral(".config/Vantor/Vantor Lumora.conf"))));
        // The first start writes the game volume, 100.
        QSettings ini(run.filePath(QStringLiteral("Lumora.ini")), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("volume")).toString(), QStringLiteral("100"));
    }

    // The first start on a desktop without a tray: closing the main window while the "System
    // Tray" box is still up ends the game.
    void closingTheWindowEndsTheGame()
    {
        ProgramRun run;
        QVERIFY(start(run, {}));
        const unsigned long window = mainWindow(run);
        QVERIFY2(window, run.errors().constData());
        QVERIFY2(display.waitForWindow(QStringLiteral("System Tray"), 60000), run.errors().constData());
        QVERIFY(display.sendDeleteWindow(window));
        QVERIFY2(run.finishedCleanly(60000), run.errors().constData());
    }
};

VANTOR_TEST_GUILESS_MAIN(TestLumoraStartup)

#include "tst_startup.moc"

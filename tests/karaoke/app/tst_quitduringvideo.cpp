// Starts the lumora program on its own X display with a song that has a 1920 x 1080 video,
// starts a round from the keyboard as a player does and closes the window at moments spread
// over the round's first second, while the first frames are being converted: the game ends
// cleanly every time.

#include "common/PrivateDisplay.h"
#include "common/ProgramRun.h"
#include "common/TestMain.h"
#include "karaoke/library/SongFixtures.h"
#include "WavFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace vantor::test;

class TestQuitDuringVideo : public QObject {
    Q_OBJECT

    PrivateDisplay display;
    QTemporaryDir media;
    QString video;
    QString audio;

    // The window of that name, or 0.
    unsigned long windowNamed(const QString &name) const
    {
        for (const PrivateDisplay::TopLevel &top : display.visibleTopLevels())
            if (top.name == name)
                return top.id;
        return 0;
    }

    // Rows in the tracks table of the song folder's database; -1 while it cannot be read.
    static int trackRows(const QString &songsDir)
    {
        const QString path = songsDir + QStringLiteral("/Lumora.sqlite");
        if (!QFile::exists(path))
            return -1;
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("quit_check"));
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("select count(*) from tracks")) && q.next())
                    rows = q.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("quit_check"));
        return rows;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(),
                 "xdotool is missing: run scripts/install.sh");
        QVERIFY2(QFile::exists(QStringLiteral(LUMORA_BINARY)), LUMORA_BINARY);
        QVERIFY(media.isValid());
        video = media.filePath(QStringLiteral("video.avi"));
        audio = media.filePath(QStringLiteral("song.wav"));
        QProcess gst;
        gst.start(QStringLiteral("gst-launch-1.0"),
                  {QStringLiteral("-q"), QStringLiteral("videotestsrc"), QStringLiteral("num-buffers=90"),
                   QStringLiteral("!"), QStringLiteral("video/x-raw,format=I420,width=1920,height=1080,framerate=30/1"),
                   QStringLiteral("!"), QStringLiteral("avenc_mpeg4"), QStringLiteral("bitrate=4000000"),
                   QStringLiteral("!"), QStringLiteral("avimux"), QStringLiteral("!"), QStringLiteral("filesink"),
                   QStringLiteral("location=") + video});
        QVERIFY2(gst.waitForStarted(30000), "gst-launch-1.0 is missing: run scripts/install.sh");
        QVERIFY(gst.waitForFinished(180000));
        QVERIFY2(gst.exitCode() == 0 && QFileInfo(video).size() > 0, gst.readAllStandardError().constData());
        QVERIFY(wavfile::writeWave(audio, 3.0, [](double t) { return 0.2 * std::sin(2.0 * M_PI * 440.0 * t); }));
        QVERIFY2(display.start(), "no private X display could be started (Xvfb)");
    }
    void cleanupTestCase() { display.stop(); }

    void closeInTheFirstSecond_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int ms : {0, 20, 40, 60, 80, 100, 150, 250, 400, 600, 1000})
            QTest::newRow(qPrintable(QStringLiteral("%1 ms").arg(ms))) << ms;
    }

    // The round starts (the window's title names the song), the window is closed that long
    // after: the program ends by itself with exit code 0.
    void closeInTheFirstSecond()
    {
        QFETCH(int, delayMs);
        ProgramRun run;
        QVERIFY(run.isValid());
        const QString songsDir = run.filePath(QStringLiteral("songs"));
        const QString songDir = songsDir + QStringLiteral("/video");
        QByteArray text = songs::songText(QStringLiteral("Video Song"), QStringLiteral("Artist"), 40,
                                          QStringLiteral("#VIDEO:video.avi\n"));
        text.replace("#MP3:song.mp3", "#MP3:song.wav");
        QVERIFY(songs::writeFile(songDir + QStringLiteral("/song.txt"), text));
        QVERIFY(QFile::copy(video, songDir + QStringLiteral("/video.avi")));
        QVERIFY(QFile::copy(audio, songDir + QStringLiteral("/song.wav")));
        QVERIFY(run.writeIni(QStringLiteral("Lumora.ini"), {QStringLiteral("tracks_dir=") + songsDir}));
        run.environment().insert(QStringLiteral("XDG_MUSIC_DIR"), run.home() + QStringLiteral("/Music"));
        QVERIFY(run.start(QStringLiteral(LUMORA_BINARY), {}, display.name()));

        unsigned long window = 0;
        QVERIFY2(QTest::qWaitFor([&] {
                     window = windowNamed(QStringLiteral("Vantor Lumora"));
                     return window != 0 || run.process().state() == QProcess::NotRunning;
                 }, 60000) && window,
                 run.errors().constData());
        QTRY_COMPARE_WITH_TIMEOUT(trackRows(songsDir), 1, 60000);

        // Return on the lobby opens the library (Start has the focus); Return there starts the
        // song found. Pressed again until the round has begun: the library lists the song a
        // moment after it opens.
        display.xdotool({"windowfocus", "--sync", QString::number(window)});
        display.xdotool({"key", "--clearmodifiers", "Return"});
        const QString roundTitle = QStringLiteral("Vantor Lumora - Video Song");
        bool started = false;
        for (int press = 0; press < 30 && !started && run.process().state() == QProcess::Running; ++press) {
            display.xdotool({"windowfocus", "--sync", QString::number(window)});
            display.xdotool({"key", "--clearmodifiers", "Return"});
            started = QTest::qWaitFor([&] { return windowNamed(roundTitle) != 0; }, 2000);
        }
        QVERIFY2(started, run.errors().constData());

        // The moment of the close, counted from the round's start.
        QElapsedTimer sinceStart;
        sinceStart.start();
        (void)QTest::qWaitFor([&] { return sinceStart.elapsed() >= delayMs; }, delayMs + 1000);
        QVERIFY(display.sendDeleteWindow(window));
        const bool clean = run.finishedCleanly(60000);
        QVERIFY2(clean, qPrintable(QStringLiteral("exit status %1, code %2\n%3")
                                       .arg(int(run.process().exitStatus()))
                                       .arg(run.process().exitCode())
                                       .arg(QString::fromLocal8Bit(run.errors().right(4000)))));
    }
};

VANTOR_TEST_GUILESS_MAIN(TestQuitDuringVideo)

#include "tst_quitduringvideo.moc"

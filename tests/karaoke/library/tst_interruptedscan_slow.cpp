// A scan killed while it writes leaves a sound database that the next scan completes.

#include "common/TestMain.h"
#include "appkit/Settings.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackTraverser.h"

#include "SongFixtures.h"

#include <QApplication>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <QtTest>

namespace {

// Checks that a scan killed in the middle of writing leaves an SQLite file that passes
// integrity_check and that the next scan completes. The test binary starts itself as a child with
// this variable set to the song directory; the child scans until half the songs are parsed, pauses
// the traverser and prints "paused", and the parent then kills it. The parent checks the file,
// scans again with a fresh TrackBase and expects every song stored and inflated. main reads the
// variable to decide which role to run.
const char *const childVariable = "KARAOKE_SCAN_CHILD_DIR";
// Spread over 20 subfolders with 200 notes each, so a full pass takes long enough to be
// interrupted.
constexpr int songCount = 400;

QSharedPointer<Settings> settingsFor(const QString &songDir)
{
    // The ini sits beside the song directory, not inside it.
    auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(),
                                                     songDir + QStringLiteral(".ini"));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songDir);
    return settings;
}

// Scans the directory to its end; false when it did not finish in time.
bool scanToEnd(TrackBase &base, int total)
{
    bool done = false;
    QObject::connect(&base, &TrackBase::syncProgress, [&done, total](int t, int partial, int parsed, int) {
        // Overwritten on every progress signal; done holds only when the latest report covers all
        // total songs in both partial and parsed counts.
        done = t == total && partial >= t && parsed >= t;
    });
    base.synchronize();
    QDeadlineTimer deadline(120000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done;
}

// Scans until half the full pass is written, pauses the scan, says so on stdout once the scan
// rests and waits to be killed with its last rows possibly uncommitted.
int runChild(const QString &songDir)
{
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    TrackBase base;
    base.setSettings(settingsFor(songDir));
    bool paused = false;
    QObject::connect(&base, &TrackBase::syncProgress, [&base, &paused](int total, int, int parsed, int) {
        // With 400 songs the pause is asked for once 200 are parsed; paused keeps it to a single
        // request.
        if (!paused && total > 0 && parsed >= total / 2) {
            paused = true;
            emit base.trackTraverser()->pauseRequested();
        }
    });
    // Said only once the scan rests.
    QObject::connect(base.trackTraverser().data(), &TrackTraverser::scanPaused, [] {
        std::fputs("paused\n", stdout);
        std::fflush(stdout);
    });
    base.synchronize();
    QDeadlineTimer deadline(120000);
    // The child never ends by itself before the deadline; the parent kills it, and reaching the
    // return gives exit code 1.
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return 1;
}

// First column of the first row, or an invalid value (also while the file is locked).
QVariant peek(const QString &file, const QString &sql)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(file);
        // A 10 ms busy timeout makes a locked file give an invalid value quickly instead of
        // blocking.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
            query.finish();
            db.close();
        }
    }
    // The connection is removed only after the block has destroyed db, so no QSqlDatabase still
    // refers to it.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

} // namespace

class TestInterruptedScan : public QObject {
    Q_OBJECT
private slots:
    void killedScanRecovers();
};

void TestInterruptedScan::killedScanRecovers()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString songDir = tmp.filePath(QStringLiteral("songs"));
    for (int i = 0; i < songCount; ++i) {
        QVERIFY(!songs::writeSong(songDir, QStringLiteral("%1/%2").arg(i % 20).arg(i), QStringLiteral("Song %1").arg(i),
                                  QStringLiteral("Band"), 200)
                     .isEmpty());
    }
    const QString file = songDir + QStringLiteral("/Lumora.sqlite");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childVariable), songDir);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());

    // Kill the scanner in the middle of its full pass.
    QByteArray said;
    // Output may arrive in pieces, so reading accumulates until the word is complete or a 60 s
    // wait gives nothing.
    while (!said.contains("paused") && child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    QVERIFY2(said.contains("paused"), said.constData());
    child.kill();
    QVERIFY(child.waitForFinished());
    // CrashExit confirms the kill ended the child, not its own return.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(peek(file, QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    const int inflatedBefore = peek(file, QStringLiteral("select count(*) from tracks where is_inflated = 1")).toInt();
    // Fewer than 400 inflated rows proves the kill came mid-pass.
    QVERIFY2(inflatedBefore < songCount, "the scan ended before it was killed");

    {
        TrackBase base;
        base.setSettings(settingsFor(songDir));
        QCOMPARE(base.dbVersion(), 2);
        QVERIFY(scanToEnd(base, songCount));
    }
    QCOMPARE(peek(file, QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(peek(file, QStringLiteral("select count(*) from tracks where is_inflated = 1")).toInt(), songCount);
    QCOMPARE(peek(file, QStringLiteral("select count(*) from tracks")).toInt(), songCount);
}

int main(int argc, char **argv)
{
    // Read before QApplication is built; a non-empty value selects the child role.
    const QString childDir = qEnvironmentVariable(childVariable);
    QApplication app(argc, argv);
    if (!childDir.isEmpty())
        return runChild(childDir);
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    VANTOR_TEST_RUN(TestInterruptedScan, argc, argv);
}

#include "tst_interruptedscan_slow.moc"

/*
 * Tests the track library scanner: the progress text and worker-count helpers, parsing one song
 * text in partial and full mode, skipping files the library already knows, and whole-directory
 * scans that TrackTraverser starts from its book signal. Scans run on another thread, so the scan
 * tests record signals with QSignalSpy and poll with the QTRY macros until the third syncProgress
 * argument reaches the expected count. All files live under one QTemporaryDir shared by every
 * test, and most tests write into their own subfolder of it.
 */
#include "common/TestMain.h"
#include "karaoke/library/TrackTraverser.h"
#include "karaoke/library/TraverserThread.h"

#include "SongFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

class TestTraverser : public QObject {
    Q_OBJECT
private slots:
    // Every later test writes into tmp, so the run stops here if the temporary directory could not
    // be created.
    void initTestCase() { QVERIFY(tmp.isValid()); }
    void progressText_data();
    void progressText();
    void poolSize_data();
    void poolSize();
    void parseFile_data();
    void parseFile();
    void unchangedFilesPassedOver_data();
    void unchangedFilesPassedOver();
    void scanBothPasses();
    void walkFindsWhatTheDirectoryIteratorFinds();
    void emptyDirectorySignalsNothing();
    void destroyWhileScanning();
    void reportsGoneFilesOnlyAfterCompleteScans();

private:
    // Shared by all tests and removed with the test object, so files from earlier tests remain
    // while later ones run.
    QTemporaryDir tmp;
};

void TestTraverser::progressText_data()
{
    // The four counts are passed to syncProgressText in this order; in the scan tests the same
    // order appears in syncProgress, where the last value is the number of failed files.
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("text");
    // The rows show how the text is chosen: when the second count is below the first, it starts
    // with Partial; once it equals the first, it shows the third count as Parsed; when all three
    // match, only the total remains, with the failures appended if there are any.
    QTest::newRow("partial") << QList<int>{100, 40, 0, 0} << "Partial 40 (40%)";
    QTest::newRow("parsed") << QList<int>{100, 100, 30, 0} << "Parsed 30 (30%)";
    QTest::newRow("done with failures") << QList<int>{100, 100, 100, 3} << "100 of 100 total (3 failed)";
    QTest::newRow("done") << QList<int>{7, 7, 7, 0} << "7";
    QTest::newRow("all zeros") << QList<int>{0, 0, 0, 0} << "0";
    QTest::newRow("partial with failures") << QList<int>{9, 4, 0, 2} << "Partial 4 (50%) of 9 total (2 failed)";
}

void TestTraverser::progressText()
{
    QFETCH(QList<int>, counts);
    QFETCH(QString, text);
    QCOMPARE(syncProgressText(counts[0], counts[1], counts[2], counts[3]), text);
}

void TestTraverser::poolSize_data()
{
    QTest::addColumn<int>("cores");
    QTest::addColumn<int>("workers");
    // Every row fits max(1, cores - 2): an unknown count of 0 and up to three cores give one
    // worker, while 4 gives 2 and 16 gives 14.
    QTest::newRow("unknown") << 0 << 1;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("two") << 2 << 1;
    QTest::newRow("three") << 3 << 1;
    QTest::newRow("four") << 4 << 2;
    QTest::newRow("sixteen") << 16 << 14;
}

void TestTraverser::poolSize()
{
    QFETCH(int, cores);
    QFETCH(int, workers);
    QCOMPARE(TraverserThread::poolSizeFor(cores), workers);
}

void TestTraverser::parseFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("partialOk");
    QTest::addColumn<QString>("fullError");

    // partialOk is whether the partial parse succeeds; fullError is the exact error from the full
    // parse, and an empty string means success.
    QTest::newRow("complete song") << "good.txt" << songs::songText("Good", "A") << true << QString();
    // This text names media that is not beside it, so the partial parse accepts it and only the
    // full parse fails.
    QTest::newRow("media missing") << "nomedia.txt" << QByteArray("#TITLE:X\n#MP3:x.mp3\n#VIDEO:v.mp4\n") << true
                                   << "The audio for the track was unreadable";
    QTest::newRow("title missing") << "notitle.txt" << QByteArray("#MP3:song.mp3\n") << false
                                   << "Track missing required label 'title'";
    // The suffix check is case-sensitive, so .TXT is rejected in both modes, with the file path
    // filled in for %1.
    QTest::newRow("wrong suffix") << "song.TXT" << songs::songText("Upper", "A") << false << "Not a valid txt file: %1";
}

void TestTraverser::parseFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    QFETCH(bool, partialOk);
    QFETCH(QString, fullError);
    const QString folder = tmp.filePath(QStringLiteral("single"));
    // Every row writes into the same folder, so media and texts from earlier rows are still
    // present there.
    QVERIFY(songs::writeFile(folder + QStringLiteral("/song.mp3"), "x"));
    QVERIFY(songs::writeFile(folder + QStringLiteral("/bg.jpg"), "x"));
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(songs::writeFile(path, text));
    if (fullError.contains(QLatin1String("%1")))
        fullError = fullError.arg(path);

    // A partial parse must return a track exactly when it reports ok, and that track is marked
    // is_partial.
    const TrackParseResult partial = TraverserThread::parseFile(path, true);
    QCOMPARE(partial.ok, partialOk);
    QCOMPARE(bool(partial.track), partialOk);
    if (partialOk)
        QVERIFY(partial.track->is_partial);
    // ok must follow from the error text alone, and a successful full parse returns a new,
    // inflated track object rather than the partial one.
    const TrackParseResult full = TraverserThread::parseFile(path, false);
    QCOMPARE(full.error, fullError);
    QCOMPARE(full.ok, fullError.isEmpty());
    if (full.ok) {
        QVERIFY(full.track->is_inflated);
        QVERIFY(full.track != partial.track);
    }
}

void TestTraverser::unchangedFilesPassedOver_data()
{
    QTest::addColumn<int>("ageMs");  // how much older the library's time is than the file's
    // The library's stored parse level for the file: 0 none, 1 partial row, 2 inflated.
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("partialSkipped");
    QTest::addColumn<bool>("fullSkipped");

    // The rows show the rule: a file no newer than the stored time is skipped at level 2 in both
    // passes and at level 1 only in the partial pass; level 0 or a newer file is parsed again.
    QTest::newRow("inflated, same time") << 0 << 2 << true << true;
    QTest::newRow("partial row, same time") << 0 << 1 << true << false;
    QTest::newRow("inflated, file newer") << 1000 << 2 << false << false;
    QTest::newRow("inflated, file older") << -1000 << 2 << true << true;
    QTest::newRow("no level") << 0 << 0 << false << false;
}

void TestTraverser::unchangedFilesPassedOver()
{
    QFETCH(int, ageMs);
    QFETCH(int, level);
    QFETCH(bool, partialSkipped);
    QFETCH(bool, fullSkipped);
    const QString path = songs::writeSong(tmp.path(), QStringLiteral("known"), QStringLiteral("Known"));
    QVERIFY(!path.isEmpty());
    KnownTrackFiles known;
    // Stored time is the file's mtime minus ageMs. For example, an ageMs of 1000 makes the
    // library's time one second earlier, so the file counts as changed.
    known.insert(path, {QFileInfo(path).lastModified().toMSecsSinceEpoch() - ageMs, level});

    for (bool partial : {true, false}) {
        const TrackParseResult result = TraverserThread::parseFile(path, partial, known);
        QVERIFY(result.ok);
        QCOMPARE(result.unchanged, partial ? partialSkipped : fullSkipped);
        // A skipped file still reports ok but carries no track.
        QCOMPARE(result.track.isNull(), result.unchanged);
    }
    // Another file is never passed over on this file's state.
    const QString other = songs::writeSong(tmp.path(), QStringLiteral("other"), QStringLiteral("Other"));
    // known only holds the first path, so the second file cannot match an entry and is parsed.
    QVERIFY(!TraverserThread::parseFile(other, true, known).unchanged);
}

void TestTraverser::scanBothPasses()
{
    const QString dir = tmp.filePath(QStringLiteral("scan"));
    QStringList good;
    // i % 3 spreads the nine songs over d0, d1 and d2, and each gets the file name e plus i.
    for (int i = 0; i < 9; ++i)
        good << songs::writeSong(dir, QStringLiteral("d%1/e").arg(i % 3) + QString::number(i), QStringLiteral("S%1").arg(i));
    // With the next three writes: notitle fails in both passes and nomedia fails only in the full
    // pass; the hidden folder and the upper-case suffix are never counted.
    QVERIFY(songs::writeFile(dir + QStringLiteral("/bad/notitle.txt"), "#MP3:a.mp3\n"));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/partial/nomedia.txt"), "#TITLE:P\n#MP3:a.mp3\n#VIDEO:v\n"));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/.hidden/song.txt"), songs::songText("Hidden", "A")));
    QVERIFY(songs::writeFile(dir + QStringLiteral("/upper/song.TXT"), songs::songText("Upper", "A")));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    songs::writeSong(outside, QStringLiteral("o"), QStringLiteral("Outside"));
    // The linked folder's song is not counted, so the total stays at 11: the nine songs plus the
    // two failing files.
    QVERIFY(QFile::link(outside, dir + QStringLiteral("/linked")));

    TrackTraverser traverser;
    QVERIFY(traverser.hasThread());
    QSignalSpy parsed(&traverser, &TrackTraverser::trackParsed);
    QSignalSpy progress(&traverser, &TrackTraverser::syncProgress);
    emit traverser.book(dir, true);
    // The third progress value reaching 11 means the full pass has covered every file.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toInt() == 11, 30000);
    // Two files failed, each counted once: the one without a title in both passes, the one
    // without readable media in the full pass. Each is listed with its reason.
    QCOMPARE(progress.last(), (QList<QVariant>{11, 11, 11, 2}));
    const QList<ScanFailure> failures = traverser.failedFiles();
    QCOMPARE(failures.size(), 2);
    QMap<QString, QString> reasons;
    for (const ScanFailure &failure : failures)
        reasons.insert(QFileInfo(failure.path).fileName(), failure.reason);
    QCOMPARE(reasons.keys(), (QStringList{QStringLiteral("nomedia.txt"), QStringLiteral("notitle.txt")}));
    for (const QString &reason : reasons)
        QVERIFY(!reason.trimmed().isEmpty());
    // Failure paths are canonical, so they start with dir's canonical path rather than the path as
    // written.
    QVERIFY(failures.at(0).path.startsWith(QFileInfo(dir).canonicalFilePath()));

    // Partial pass: 9 songs and the one without media; full pass: the 9 songs.
    QCOMPARE(parsed.size(), 19);
    QStringList partialPaths;
    QStringList fullPaths;
    int lastDone = 0;
    for (const QList<QVariant> &args : parsed) {
        const auto track = args.at(0).value<QSharedPointer<Track>>();
        QVERIFY(track && track->valid);
        // Every signal carries the total of 11, and the done counts strictly increase, so no count
        // is reported twice.
        QCOMPARE(args.at(1).toInt(), 11);
        const int done = args.at(2).toInt() + args.at(3).toInt();
        QVERIFY(done > lastDone);
        lastDone = done;
        (track->is_partial ? partialPaths : fullPaths) << track->path;
    }
    // 10 partial tracks: the nine songs plus nomedia.txt, which fails only later.
    QCOMPARE(partialPaths.size(), 10);
    good.sort();
    fullPaths.sort();
    // Only the nine good songs reach the full pass, and with the same paths writeSong returned.
    QCOMPARE(fullPaths, good);
}

// The scan lists folders on several threads; it must still find exactly the song texts of a
// recursive directory walk, in its order: hidden entries, links to folders, links that lead
// nowhere and folders named like song texts left out, links to song texts kept.
void TestTraverser::walkFindsWhatTheDirectoryIteratorFinds()
{
    const QString dir = tmp.filePath(QStringLiteral("walk"));
    const QString outside = tmp.filePath(QStringLiteral("walk-outside"));
    const QString linkedSong = songs::writeSong(outside, QStringLiteral("o"), QStringLiteral("Linked"));
    QVERIFY(!linkedSong.isEmpty());
    int title = 0;
    const auto song = [&title](const QString &path) {
        return songs::writeFile(path, songs::songText(QStringLiteral("W%1").arg(title++), QStringLiteral("A")));
    };
    // Folder n(i) gets first.txt, then i % 4 nested songs, then zz last.txt; over 12 folders the
    // nested songs total (0+1+2+3)*3 = 18.
    for (int i = 0; i < 12; ++i) {
        const QString folder = dir + QStringLiteral("/n%1").arg(i);
        QVERIFY(song(folder + QStringLiteral("/first.txt")));
        for (int j = 0; j < i % 4; ++j)
            QVERIFY(song(folder + QStringLiteral("/m%1/deeper/song.txt").arg(j)));
        QVERIFY(song(folder + QStringLiteral("/zz last.txt")));
    }
    QVERIFY(song(dir + QStringLiteral("/top.txt")));
    QVERIFY(song(dir + QStringLiteral("/.hidden.txt")));
    QVERIFY(song(dir + QStringLiteral("/.hidden/song.txt")));
    QVERIFY(song(dir + QStringLiteral("/folder.txt/inner.txt")));
    QVERIFY(song(dir + QStringLiteral("/Ünïcode ♪/song.txt")));
    // link.txt points at a song file and is kept under its target's canonical path; broken.txt
    // leads nowhere, and linkdir is a folder link that is not followed.
    QVERIFY(QFile::link(linkedSong, dir + QStringLiteral("/link.txt")));
    QVERIFY(QFile::link(dir + QStringLiteral("/nowhere.txt"), dir + QStringLiteral("/broken.txt")));
    QVERIFY(QFile::link(outside, dir + QStringLiteral("/linkdir")));

    QStringList expected;
    // The default filters skip hidden entries and do not follow folder links, and folder.txt fails
    // isFile, so this walk yields the 12+18+12+4 files asserted below.
    QDirIterator it(QFileInfo(dir).canonicalFilePath(), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isFile() && it.fileInfo().suffix() == QLatin1String("txt"))
            expected << it.fileInfo().canonicalFilePath();
    }
    QCOMPARE(expected.size(), 12 + 18 + 12 + 4);

    TrackTraverser traverser;
    QSignalSpy parsed(&traverser, &TrackTraverser::trackParsed);
    QSignalSpy progress(&traverser, &TrackTraverser::syncProgress);
    emit traverser.book(dir, true);
    const int total = int(expected.size());
    // The full pass is used only as a sign that the scan has finished; the order is then checked
    // on the partial tracks alone.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toInt() == total, 30000);
    QCOMPARE(progress.last().at(0).toInt(), total);
    QStringList found;
    // found must equal expected in order, not just as a set, even though folders are listed on
    // several threads.
    for (const QList<QVariant> &args : std::as_const(parsed)) {
        const auto track = args.at(0).value<QSharedPointer<Track>>();
        if (track->is_partial)
            found << track->path;
    }
    QCOMPARE(found, expected);
}

void TestTraverser::emptyDirectorySignalsNothing()
{
    const QString empty = tmp.filePath(QStringLiteral("empty"));
    QDir().mkpath(empty + QStringLiteral("/sub"));
    const QString one = tmp.filePath(QStringLiteral("one"));
    songs::writeSong(one, QStringLiteral("x"), QStringLiteral("One"));

    TrackTraverser traverser;
    QSignalSpy progress(&traverser, &TrackTraverser::syncProgress);
    // Both requests are queued, so the empty directory is scanned before the one with a song.
    emit traverser.book(empty, false);
    emit traverser.book(one, false);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toInt() == 1, 30000);
    // The empty directory was scanned first and left no trace.
    for (const QList<QVariant> &args : progress)
        QCOMPARE(args.at(0).toInt(), 1);
}

void TestTraverser::destroyWhileScanning()
{
    const QString dir = tmp.filePath(QStringLiteral("many"));
    // Sixty songs leave the scan still running when the first track arrives.
    for (int i = 0; i < 60; ++i)
        songs::writeSong(dir, QString::number(i), QStringLiteral("M%1").arg(i), QStringLiteral("A"), 200);
    auto traverser = std::make_unique<TrackTraverser>();
    QSignalSpy parsed(traverser.get(), &TrackTraverser::trackParsed);
    emit traverser->book(dir, true);
    // Destroying the traverser right after the first parsed track ends it mid-scan; the test
    // passes if destruction returns and the queued events can then be delivered.
    QTRY_VERIFY_WITH_TIMEOUT(!parsed.isEmpty(), 30000);
    traverser.reset();
    QCoreApplication::processEvents();
}

// Files the library knows but the walk did not find are reported once a scan of a readable
// directory completes; a missing directory or a stopped scan reports nothing.
void TestTraverser::reportsGoneFilesOnlyAfterCompleteScans()
{
    const QString dir = tmp.filePath(QStringLiteral("present"));
    const QString kept = songs::writeSong(dir, QStringLiteral("kept"), QStringLiteral("Kept"));
    const QString deleted = songs::writeSong(dir, QStringLiteral("deleted"), QStringLiteral("Deleted"));
    const QString folderGone = songs::writeSong(dir, QStringLiteral("folder/gone"), QStringLiteral("Gone"));
    QVERIFY(QFile::remove(deleted));
    QVERIFY(QDir(QFileInfo(folderGone).absolutePath()).removeRecursively());
    const QString missingRoot = tmp.filePath(QStringLiteral("absent"));
    KnownTrackFiles known;
    // Every known entry has stored time 0 and level 2; the last one lies under a directory that
    // does not exist.
    for (const QString &path : {kept, deleted, folderGone, missingRoot + QStringLiteral("/x/song.txt")})
        known.insert(path, {0, 2});

    {
        // Paused before it starts, then stopped: the scan never completes.
        TrackTraverser traverser;
        // The first traverser's scan never completes, so its filesGone must stay empty.
        traverser.setKnownFiles(known);
        QSignalSpy paused(&traverser, &TrackTraverser::scanPaused);
        QSignalSpy gone(&traverser, &TrackTraverser::filesGone);
        // The pause is requested before the scan is booked, so the scan reports scanPaused without
        // finishing, and end then stops its thread.
        emit traverser.pauseRequested();
        emit traverser.book(dir, true);
        QTRY_VERIFY_WITH_TIMEOUT(!paused.isEmpty(), 30000);
        emit traverser.end();
        QTRY_VERIFY_WITH_TIMEOUT(!traverser.hasThread(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(gone.isEmpty());
    }

    TrackTraverser traverser;
    traverser.setKnownFiles(known);
    QSignalSpy gone(&traverser, &TrackTraverser::filesGone);
    QSignalSpy progress(&traverser, &TrackTraverser::syncProgress);
    // The missing directory is scanned first and reports nothing; the present one then reports
    // every known file that is gone, wherever it was.
    emit traverser.book(missingRoot, false);
    emit traverser.book(dir, false);
    QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty(), 30000);
    // The first filesGone signal carries every gone path as a single string list, including the
    // one under the missing root.
    QStringList paths = gone.first().first().toStringList();
    paths.sort();
    QStringList expected{deleted, folderGone, missingRoot + QStringLiteral("/x/song.txt")};
    expected.sort();
    QCOMPARE(paths, expected);
    // Once the full pass over the one kept song ends, filesGone must still have been sent only
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(2).toInt() == 1, 30000);
    QCOMPARE(gone.size(), 1);
    // kept is still on disk, so isGone must not report it.
    QVERIFY(!TraverserThread::isGone(kept));
}

// Runs the tests without a GUI; the .moc include is needed because TestTraverser is declared with
// Q_OBJECT in this source file.
VANTOR_TEST_GUILESS_MAIN(TestTraverser)
#include "tst_traverser.moc"

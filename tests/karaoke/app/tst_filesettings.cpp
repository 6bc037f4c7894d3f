// The song folder part of the settings page with a real track database and library page: a
// folder chosen with Locate is scanned at once, the library page's list follows the scan
// without a search, and the files the scan could not read are listed with their reasons, each
// counted once.

#include "../library/SongFixtures.h"
#include "common/ModalKeys.h"
#include "common/TestMain.h"

#include "appkit/Settings.h"
#include "karaoke/app/pages/FileSettings.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/library/TrackBase.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

class TestFileSettings : public QObject {
    Q_OBJECT
private slots:
    void locateScansAndListsFailures();
};

void TestFileSettings::locateScansAndListsFailures()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("Lumora"));
    const QString first = tmp.filePath(QStringLiteral("first"));
    const QString second = tmp.filePath(QStringLiteral("second"));
    QVERIFY(QDir().mkpath(first));
    for (int i = 0; i < 5; ++i)
        QVERIFY(!songs::writeSong(second, QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i)).isEmpty());
    // Fails both passes (no title) and the full pass only (its audio is missing).
    QVERIFY(songs::writeFile(second + QStringLiteral("/bad/notitle.txt"), "#MP3:a.mp3\n"));
    QVERIFY(songs::writeFile(second + QStringLiteral("/partial/nomedia.txt"), "#TITLE:P\n#MP3:a.mp3\n#VIDEO:v\n"));

    auto settings = QSharedPointer<Settings>::create(QString(), QString(), QString(),
                                                     tmp.filePath(QStringLiteral("Lumora.ini")));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), first);
    auto base = QSharedPointer<TrackBase>::create();
    base->setSettings(settings);
    FileSettings page;
    page.configure(base, settings);
    // As the main window connects them.
    connect(&page, &FileSettings::trackLocationChanged, base.data(), &TrackBase::reopenDb, Qt::QueuedConnection);
    Inventory library;
    library.configure(settings, base);
    library.resize(1000, 700);
    library.show();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(library.ui->listViewResult->model()->rowCount(), 0);

    // The dialog Locate opens is answered as a user does, whatever has its focus: once it is
    // active, the folder's name is typed into its name field and Return pressed.
    ModalKeys keys;
    keys.type(second);
    QTest::mouseClick(page.ui->pushButtonLocate, Qt::LeftButton);
    QVERIFY(keys.done());
    QCOMPARE(keys.titles, QStringList{QStringLiteral("Select tracks directory")});
    QCOMPARE(settings->getCustomSetting(QStringLiteral("tracks_dir")), second);

    // No Refresh: the scan runs, the library moves to the folder, the list fills.
    QTRY_COMPARE_WITH_TIMEOUT(page.ui->labelTracksFound->text(), QStringLiteral("7 of 7 total (2 failed)"), 30000);
    QCOMPARE(base->tracksDirectory(), second);
    // The five songs, and the one whose labels the partial pass read before its full parse failed.
    QTRY_COMPARE_WITH_TIMEOUT(library.ui->listViewResult->model()->rowCount(), 6, 30000);

    // The failed files, each once, with their reasons.
    QVERIFY(page.ui->pushButtonFailures->isVisible());
    QVERIFY(!page.ui->treeFailures->isVisible());
    QTest::mouseClick(page.ui->pushButtonFailures, Qt::LeftButton);
    QVERIFY(page.ui->treeFailures->isVisible());
    QCOMPARE(page.ui->treeFailures->topLevelItemCount(), 2);
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        const QTreeWidgetItem *item = page.ui->treeFailures->topLevelItem(i);
        names << QFileInfo(item->text(0)).fileName();
        QVERIFY(!item->text(1).trimmed().isEmpty());
    }
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("nomedia.txt"), QStringLiteral("notitle.txt")}));
    QTest::mouseClick(page.ui->pushButtonFailures, Qt::LeftButton);
    QVERIFY(!page.ui->treeFailures->isVisible());

    // The page opened again, and a page made after the scan, show the failures at once, with
    // the scan's counts: no Refresh needed.
    page.invoked();
    QCOMPARE(page.ui->labelTracksFound->text(), QStringLiteral("7 of 7 total (2 failed)"));
    QVERIFY(page.ui->pushButtonFailures->isVisible());
    FileSettings opened;
    opened.configure(base, settings);
    opened.show();
    QVERIFY(QTest::qWaitForWindowExposed(&opened));
    opened.invoked();
    QCOMPARE(opened.ui->labelTracksFound->text(), QStringLiteral("7 of 7 total (2 failed)"));
    QVERIFY(opened.ui->pushButtonFailures->isVisible());
    QTest::mouseClick(opened.ui->pushButtonFailures, Qt::LeftButton);
    QVERIFY(opened.ui->treeFailures->isVisible());
    QCOMPARE(opened.ui->treeFailures->topLevelItemCount(), 2);
    // A list left open is filled again when the page opens.
    opened.invoked();
    QVERIFY(opened.ui->treeFailures->isVisible());
    QCOMPARE(opened.ui->treeFailures->topLevelItemCount(), 2);
}

VANTOR_TEST_MAIN(TestFileSettings)
#include "tst_filesettings.moc"

// The library page over a real track database of a scanned temporary song folder, driven by
// real key and mouse events: searches, result pages, details, moving through the results,
// categories, the Escape rule, starting rounds, the track actions, and the page inside the
// main window.

#include "common/AudioServer.h"
#include "common/TestMain.h"
#include "karaoke/app/WavFile.h"
#include "karaoke/library/SongFixtures.h"

#include "appkit/Settings.h"
#include "karaoke/app/models/Category.h"
#include "karaoke/app/models/CategoryModel.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/MediaPreview.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "karaoke/library/ScopeTimer.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackTraverser.h"

#include <QAudioOutput>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// A song text with the given labels after title and artist, and eight notes.
QByteArray songWith(const QString &title, const QString &artist, const QString &labels)
{
    // Header tags come first, then the caller's extra tag lines, then eight note lines. Beats
    // advance by 4 per note, and after every fourth note a "- beat" line is added before beat
    // moves on by one. So notes fall at 0, 4, 8 and 12, a break at 16, notes at 17, 21, 25 and 29,
    // and a break at 33. Pitches run 60 to 66 and then wrap back to 60 for the eighth note.
    QString text = QStringLiteral("#TITLE:%1\n#ARTIST:%2\n#MP3:song.mp3\n#BACKGROUND:bg.jpg\n").arg(title, artist);
    text += labels;
    int beat = 0;
    for (int i = 0; i < 8; ++i) {
        // Each chained arg() fills the lowest remaining placeholder, so %1 gets the beat, %2 the
        // pitch and %3 the syllable's number.
        text += QStringLiteral(": %1 3 %2 la%3\n").arg(beat).arg(60 + i % 7).arg(i);
        beat += 4;
        if (i % 4 == 3)
            text += QStringLiteral("- %1\n").arg(beat++);
    }
    // The closing "E" line ends the song text, and the whole text is returned as UTF-8 bytes.
    return (text + QStringLiteral("E\n")).toUtf8();
}

// A song folder whose audio links to one silent sound: the preview loads it at once, plays
// nothing audible, and does not end during a test.
bool writeSong(const QString &root, const QString &folder, const QString &title, const QString &artist,
               const QString &labels = QStringLiteral("#BPM:300\n#GAP:1200\n"))
{
    // The silence file sits beside the songs folder rather than inside it, so the scan never lists
    // it as a song. It is written only when missing, so every song after the first reuses it.
    const QString dir = root + QLatin1Char('/') + folder;
    const QString silence = QFileInfo(root).absolutePath() + QStringLiteral("/silence.wav");
    if (!QFile::exists(silence) && !wavfile::writeSine(silence, 440.0, 0.0, 120.0))
        return false;
    // Any step that fails makes the whole call return false through the && chain. song.mp3 becomes
    // a symbolic link to the canonical path of the one shared sound, and bg.jpg gets a three-byte
    // placeholder.
    return songs::writeFile(dir + QStringLiteral("/song.txt"), songWith(title, artist, labels))
           && QFile::link(QFileInfo(silence).canonicalFilePath(), dir + QStringLiteral("/song.mp3"))
           && songs::writeFile(dir + QStringLiteral("/bg.jpg"), "JPG");
}

QString titleOf(const QSharedPointer<Track> &track)
{
    // A null track prints as "<null>", so expected orders such as "preview <null>" can be compared
    // as text.
    return track ? track->title : QStringLiteral("<null>");
}

QSharedPointer<Track> trackOf(const QVariant &value)
{
    // A variant that holds no track yields a null pointer, which titleOf then prints as "<null>".
    return value.value<QSharedPointer<Track>>();
}

// Runs every event queued so far, and those they queue in turn once.
void drainQueued()
{
    // The queued lambda runs only after the events posted before it. Once it has set the flag, one
    // more processEvents runs whatever those events queued in turn.
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(reached);
    QCoreApplication::processEvents();
}

// The volume of the preview's audio player, in percent.
int previewVolume(Inventory *page)
{
    // Only the child player with audio enabled counts. Its volume, a fraction, is scaled to
    // percent and rounded, and -1 means no such player was found.
    for (MediaPlayer *player : page->ui->widgetPreview->findChildren<MediaPlayer *>())
        if (player->audioEnabled)
            return qRound(player->volume() * 100.0f);
    return -1;
}

} // namespace

// A single page, the shared settings and one scanned library serve the tests in turn. initTestCase
// builds the library once, init restores the settings each test may change, and cleanup drops the
// page so every test starts with a fresh one.
class TestInventory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void form();
    void previewVolume_data();
    void previewVolume();
    void searchesRunInOrder();
    void searchOfTheSameTextKeepsTheMovedRow();
    void resultPages_data();
    void resultPages();
    void emptyLibrary_data();
    void emptyLibrary();
    void detailRows_data();
    void detailRows();
    void detailsFollowTheDuration();
    void nextAndPreviousAtTheEnds();
    void randomPreview();
    void sameTrackRule();
    void previewEndMovesOn();
    void playedToTheEndMovesOn();
    void categories();
    void escapeRule();
    void returnStartsOneRound_data();
    void returnStartsOneRound();
    void startButtonsAndPreview();
    void scanProgressLabels();
    void trackActions_data();
    void trackActions();
    void libraryInTheWindow();

private:
    // Returns null when the page never becomes the active window, so every caller checks it with
    // QVERIFY.
    Inventory *makePage(bool configured = true);
    // Types the text into the search box and waits for its last search.
    void search(const QString &text);
    // The result list, which search() and the tests use to read the current row and the result
    // count.
    QListView *list() const { return page->ui->listViewResult; }
    // The track stored in the current row's data, or null when no row is current.
    QSharedPointer<Track> currentTrack() const { return trackOf(list()->currentIndex().data()); }

    // The temporary working folder, which is also made the current directory in initTestCase.
    std::unique_ptr<QTemporaryDir> work;
    // The scanned folder that holds the 49 songs written in initTestCase.
    QString songsDir;
    // The application settings that init puts back to their defaults before each test.
    QSharedPointer<Settings> settings;
    // The scanned library shared by the tests. Tests that need a library of their own reset it,
    // and init creates it again afterwards.
    QSharedPointer<TrackBase> base;
    // The page under test, rebuilt by makePage and destroyed in cleanup.
    std::unique_ptr<Inventory> page;
    // The number of songs written in initTestCase, which a search of the empty text lists in full.
    int totalTracks = 0;
    // The test's own null sink, which the previews and jingles play into.
    std::unique_ptr<vantor::test::ScopedNullSink> sink;
    // The sink's name, hex-encoded, as it is stored in the output_device setting and passed to
    // onOutputChanged.
    QString output;
};

// Writes the song folder, loads the sink, points the application settings at both, and scans the
// library once for every test.
void TestInventory::initTestCase()
{
    // The previews play: without a sound server their audio ends at once and the page moves on.
    VANTOR_REQUIRE_AUDIO_SERVER();
    registerLumoraResources();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir::setCurrent(work->path()));
    songsDir = work->filePath(QStringLiteral("songs"));
    // The titles are padded to two digits, "Quiz 01" to "Quiz 42", so Quiz 01 comes first in the
    // results. "Q" also matches Quartz and Iraq, which gives the 44, 43 and 42 matches that
    // searchesRunInOrder expects.
    for (int i = 1; i <= 42; ++i)
        QVERIFY(writeSong(songsDir, QStringLiteral("quiz%1").arg(i), QStringLiteral("Quiz %1").arg(i, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Quiz Band")));
    QVERIFY(writeSong(songsDir, QStringLiteral("quartz"), QStringLiteral("Quartz"), QStringLiteral("Rock Band")));
    QVERIFY(writeSong(songsDir, QStringLiteral("iraq"), QStringLiteral("Iraq"), QStringLiteral("News")));
    QVERIFY(writeSong(songsDir, QStringLiteral("twin1"), QStringLiteral("Twin One"), QStringLiteral("Twins")));
    QVERIFY(writeSong(songsDir, QStringLiteral("twin2"), QStringLiteral("Twin Two"), QStringLiteral("Twins")));
    // Plain and Special carry extra tags (year, genre, creator, language) for the searches and
    // detail rows below.
    QVERIFY(writeSong(songsDir, QStringLiteral("plain"), QStringLiteral("Plain"), QStringLiteral("Nobody"),
                      QStringLiteral("#BPM:120\n#GAP:1500\n#YEAR:1984\n#GENRE:Pop\n")));
    QVERIFY(writeSong(songsDir, QStringLiteral("special"), QStringLiteral("Special"), QStringLiteral("Somebody"),
                      QStringLiteral("#BPM:285.5\n#GAP:2500\n#YEAR:2001\n#GENRE:Rock\n#CREATOR:Maker\n#LANGUAGE:English\n")));
    // The "%" and "_" in this title back the literal-match cases in resultPages.
    QVERIFY(writeSong(songsDir, QStringLiteral("pure"), QStringLiteral("100% Pure_Love"), QStringLiteral("Crystal")));
    // 42 quiz songs plus seven named ones make 49.
    totalTracks = 49;

    // The previews and jingles play into a sink of the test's own.
    sink = std::make_unique<vantor::test::ScopedNullSink>(QStringLiteral("inventory"));
    // The sink must load and report a device before its name can be used as the output.
    QVERIFY(sink->load());
    QVERIFY(!sink->waitForDevice().isNull());
    // The hex form is what the output_device setting holds, and libraryInTheWindow sends another
    // sink the same way.
    output = QString::fromLatin1(sink->name().toUtf8().toHex());

    settings = Settings::forApplication(QStringLiteral("Lumora"));
    QVERIFY(settings);
    settings->setCustomSetting(QStringLiteral("output_device"), output);
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songsDir);
    settings->setCustomSettingInt(QStringLiteral("volume"), 80);
    base = QSharedPointer<TrackBase>::create();
    base->setSettings(settings);
    // The scan runs in the background, so the test waits up to 60 s until all 49 tracks are
    // counted.
    base->synchronize();
    QTRY_COMPARE_WITH_TIMEOUT(base->countTracks(), totalTracks, 60000);
}

// Resets the folder, the volume and fullscreen on each run. A library that an earlier test dropped
// is created again, given only the settings, and not scanned here.
void TestInventory::init()
{
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songsDir);
    settings->setCustomSettingInt(QStringLiteral("volume"), 80);
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), true);
    if (!base) {
        base = QSharedPointer<TrackBase>::create();
        base->setSettings(settings);
    }
}

void TestInventory::cleanup()
{
    // Destroying the page here means no preview or connection carries over into the next test.
    page.reset();
}

// The output goes in before configure, so the preview plays into the test's sink from the start.
// Passing false leaves the page without settings or library, for tests that configure it
// themselves or check the bare page.
Inventory *TestInventory::makePage(bool configured)
{
    page = std::make_unique<Inventory>();
    page->onOutputChanged(output);
    if (configured)
        page->configure(settings, base);
    page->resize(1000, 700);
    page->show();
    QApplication::setActiveWindow(page.get());
    if (!QTest::qWaitForWindowActive(page.get()))
        return nullptr;
    return page.get();
}

void TestInventory::search(const QString &text)
{
    // The resets are counted on the list's model, because each completed search resets it.
    auto *model = list()->model();
    // Every keystroke runs its own search, each resetting the model.
    const int searches = text.isEmpty() ? 1 : int(text.size());
    int resets = 0;
    const auto connection = connect(model, &QAbstractItemModel::modelReset, this, [&resets] { ++resets; });
    page->ui->lineEditQuery->setFocus();
    // Selecting everything first means the first keystroke replaces the old text instead of adding
    // to it.
    page->ui->lineEditQuery->selectAll();
    if (text.isEmpty())
        QTest::keyClick(page->ui->lineEditQuery, Qt::Key_Backspace);
    else
        QTest::keyClicks(page->ui->lineEditQuery, text);
    // Waits up to 10 s for every keystroke's search to finish.
    QTRY_COMPARE_WITH_TIMEOUT(resets, searches, 10000);
    // The page selects the first result once its search has run.
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() == 0 || list()->currentIndex().row() == 0, 10000);
    // The lambda writes to the local counter, so it has to be disconnected before the counter goes
    // out of scope; later resets would otherwise touch a dead stack variable.
    disconnect(connection);
}

// A page that was never configured: its labels, buttons, views, default mode, silent preview and
// the two track actions, and that it ignores moves, starts and searches.
void TestInventory::form()
{
    Inventory *p = makePage(false);
    QVERIFY(p);
    const struct {
        const char *name;
        const char *text;
    } labels[] = {{"label_5", "Search"},
                  {"labelResultCount", "N/A"},
                  {"labelTracksAvailablePre", "Database:"},
                  {"labelTracksAvailable", "N/A"},
                  {"labelNoResult", "Search yielded no results 😢"},
                  {"label", "No tracks in Database 😠"}};
    // Each label is looked up by object name and its text compared as UTF-8, since some texts hold
    // emoji.
    for (const auto &l : labels) {
        auto *label = p->findChild<QLabel *>(QString::fromLatin1(l.name));
        QVERIFY2(label, l.name);
        QCOMPARE(label->text(), QString::fromUtf8(l.text));
    }
    const struct {
        const char *name;
        const char *text;
    } buttons[] = {{"pushButtonReload", "Reload tracks"}, {"pushButtonSettings", "Go to Settings"},
                   {"pushButtonPrevious", "Previous"},    {"pushButtonNext", "Next"},
                   {"pushButtonRandom", "Random"},        {"pushButtonTrackActions", "..."},
                   {"pushButtonStartSongBars", "Song Bars"}, {"pushButtonStartKaraoke", "Karaoke"}};
    for (const auto &b : buttons) {
        auto *button = p->findChild<QPushButton *>(QString::fromLatin1(b.name));
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QString::fromLatin1(b.text));
    }
    QCOMPARE(p->objectName(), QStringLiteral("Inventory"));
    QVERIFY(p->findChild<QLineEdit *>(QStringLiteral("lineEditQuery")));
    QVERIFY(p->findChild<QListView *>(QStringLiteral("listViewCategories")));
    QCOMPARE(p->ui->listViewCategories->viewMode(), QListView::IconMode);
    QVERIFY(p->ui->listViewResult->uniformItemSizes());
    // The result list lays rows out 30 at a time. nextAndPreviousAtTheEnds waits for the second
    // batch because of this.
    QCOMPARE(p->ui->listViewResult->batchSize(), 30);

    // Before any search: no results page, no details (no made-up song), SongBars, a silent
    // preview.
    QCOMPARE(p->ui->stackedWidgetResult->currentWidget(), p->ui->pageNoResult);
    QTableWidget *table = p->ui->tableWidgetDetail;
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(table->horizontalHeader()->isHidden());
    QCOMPARE(p->playMode(), PlayMode::SongBars);
    // An unconfigured page's preview plays at volume 0.
    QCOMPARE(::previewVolume(p), 0);
    const QList<QAction *> actions = p->ui->pushButtonTrackActions->menu()->actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Open file in editor"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Open folder in file browser"));

    // Never configured: moving, starting and searching do nothing.
    QSignalSpy starts(p, &Inventory::start);
    QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    QTest::mouseClick(p->ui->pushButtonRandom, Qt::LeftButton);
    // Each ignoreMessage has to be set up before the call that logs the warning.
    QTest::ignoreMessage(QtWarningMsg, "Could not fetch current track, no selection");
    QTest::ignoreMessage(QtWarningMsg, "Could not start null track, aborting...");
    p->startKaraoke();
    QTest::ignoreMessage(QtWarningMsg, "No search model, aborting search...");
    p->query(QStringLiteral("Quiz"));
    QCOMPARE(starts.size(), 0);
}

// The three kinds of store: "game" uses the test settings with volume 80, "none" passes a null
// store, and "bare" uses a fresh ini file with no volume set. They expect 80, 100 and 0 percent.
void TestInventory::previewVolume_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<int>("volume");
    QTest::newRow("volume 80") << "game" << 80;
    QTest::newRow("no store") << "none" << 100;
    QTest::newRow("store without volume") << "bare" << 0;
}

void TestInventory::previewVolume()
{
    QFETCH(QString, store);
    QFETCH(int, volume);
    Inventory *p = makePage(false);
    QVERIFY(p);
    QSharedPointer<Settings> chosen;
    // For "none" the pointer stays null, so configure gets no settings at all.
    if (store == QStringLiteral("game"))
        chosen = settings;
    else if (store == QStringLiteral("bare"))
        chosen = QSharedPointer<Settings>::create(QString(), QString(), QString(),
                                                  work->filePath(QStringLiteral("bare.ini")));
    p->configure(chosen, base);
    QCOMPARE(::previewVolume(p), volume);
}

// Typing "Qui" quickly must still give one search per keystroke, finishing in typing order, with
// no search left over afterwards.
void TestInventory::searchesRunInOrder()
{
    Inventory *p = makePage();
    QVERIFY(p);
    QList<int> counts;
    connect(list()->model(), &QAbstractItemModel::modelReset, this,
            [this, &counts] { counts << list()->model()->rowCount(); });
    p->ui->lineEditQuery->setFocus();
    QTest::keyClicks(p->ui->lineEditQuery, QStringLiteral("Qui"));
    // "Q", "Qu", "Qui": each 100 ms after its keystroke, in order.
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 3, 10000);
    // "Q" matches 44 tracks (the 42 quizzes, Quartz and Iraq), "Qu" matches 43 because Iraq drops
    // out, and "Qui" matches the 42 quizzes.
    QCOMPARE(counts, (QList<int>{44, 43, 42}));
    QTRY_COMPARE(list()->currentIndex().row(), 0);
    QCOMPARE(titleOf(currentTrack()), QStringLiteral("Quiz 01"));
    // After draining the queue the count must still be 3, so no extra search ran late.
    drainQueued();
    QCOMPARE(counts.size(), 3);
}

// Opening the page searches its text again (the window and the page each ask): a search of
// the same text that ends after the user moved down leaves the row where the user put it.
void TestInventory::searchOfTheSameTextKeepsTheMovedRow()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    // The number of searches run so far serves as the baseline for the later waits.
    const int searched = p->searchesRun();
    p->query(QStringLiteral("Twin"));
    p->query(QStringLiteral("Twin"));
    // Down moves while both repeat searches are still pending. That is the move the repeated
    // searches must keep.
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Down);
    QCOMPARE(list()->currentIndex().row(), 1);
    // Both pending searches of "Twin" finish with the row still at 1 and Twin Two previewed.
    QTRY_COMPARE_WITH_TIMEOUT(p->searchesRun(), searched + 2, 10000);
    QCOMPARE(list()->currentIndex().row(), 1);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Up);
    QCOMPARE(list()->currentIndex().row(), 0);

    // Without a move in between, a search of the same text still starts at the top.
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Down);
    // Here the move to row 1 came before this query was issued rather than while it was pending,
    // so the finished search puts the row back to 0.
    p->query(QStringLiteral("Twin"));
    QTRY_COMPARE_WITH_TIMEOUT(p->searchesRun(), searched + 3, 10000);
    QCOMPARE(list()->currentIndex().row(), 0);
    // A new text lists anew from the top, moved or not.
    p->query(QStringLiteral("Quiz"));
    // The move happens while the "Quiz" search is pending, but the text differs from the last
    // search, so the result still starts at row 0 with Quiz 01.
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Down);
    QTRY_COMPARE_WITH_TIMEOUT(p->searchesRun(), searched + 4, 10000);
    QCOMPARE(list()->currentIndex().row(), 0);
    QCOMPARE(titleOf(currentTrack()), QStringLiteral("Quiz 01"));
}

// Each row gives the typed text, the page the result stack must show, the count label (empty when
// no results are expected) and the expected top title (empty where it is not checked).
void TestInventory::resultPages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("resultPage");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QString>("top");
    QTest::newRow("42 matches") << "Quiz" << "pageResult" << "Matches: 42" << "Quiz 01";
    QTest::newRow("by artist") << "Twins" << "pageResult" << "Matches: 2" << "Twin One";
    // The year tag is searched too: "1984" finds only Plain.
    QTest::newRow("by year") << "1984" << "pageResult" << "Matches: 1" << "Plain";
    QTest::newRow("no match") << "zzzz" << "pageNoResult" << "" << "";
    // The empty text lists all 49 tracks.
    QTest::newRow("every track") << "" << "pageResult" << "Matches: 49" << "";
    // Typed "%" and "_" are looked for as text.
    QTest::newRow("percent sign") << "%" << "pageResult" << "Matches: 1" << "100% Pure_Love";
    QTest::newRow("underscore") << "_" << "pageResult" << "Matches: 1" << "100% Pure_Love";
    // If "_" matched any single character, "Twin_" would match "Twin One". The expected no-match
    // shows it is taken literally.
    QTest::newRow("underscore within") << "Twin_" << "pageNoResult" << "" << "";
}

void TestInventory::resultPages()
{
    QFETCH(QString, text);
    QFETCH(QString, resultPage);
    QFETCH(QString, countText);
    QFETCH(QString, top);
    Inventory *p = makePage();
    QVERIFY(p);
    QSignalSpy previews(p, &Inventory::preview);
    // For the empty text, "x" is typed first, so the Backspace in search() really changes the text
    // and runs a search. On an already empty box it would change nothing, and the wait for one
    // reset would time out.
    if (text.isEmpty())
        search(QStringLiteral("x"));
    search(text);
    QCOMPARE(p->ui->stackedWidgetResult->currentWidget()->objectName(), resultPage);
    const bool results = !countText.isEmpty();
    // The count label shows only when there are results, and the start buttons are enabled only
    // then.
    QCOMPARE(p->ui->labelResultCount->isVisible(), results);
    if (results)
        QCOMPARE(p->ui->labelResultCount->text(), countText);
    QCOMPARE(p->ui->pushButtonStartSongBars->isEnabled(), results);
    QCOMPARE(p->ui->pushButtonStartKaraoke->isEnabled(), results);
    QVERIFY(p->ui->lineEditQuery->hasFocus());
    if (!results) {
        QVERIFY(!list()->currentIndex().isValid());
        QCOMPARE(p->ui->labelNoResult->text(), QStringLiteral("Search yielded no results 😢"));
        // Clearing the text lists random tracks again.
        search(QString());
        QCOMPARE(p->ui->stackedWidgetResult->currentWidget(), p->ui->pageResult);
        // After clearing, the list holds every track again: 49 rows.
        QCOMPARE(list()->model()->rowCount(), totalTracks);
        return;
    }
    // The top row is current and previewed.
    QCOMPARE(list()->currentIndex().row(), 0);
    QVERIFY(p->previewedTrack());
    QCOMPARE(p->previewedTrack()->path, currentTrack()->path);
    if (!top.isEmpty())
        QCOMPARE(titleOf(p->previewedTrack()), top);
    QVERIFY(!previews.isEmpty());
    // The last preview signal carries the same track as previewedTrack.
    QCOMPARE(titleOf(trackOf(previews.last().at(0))), titleOf(p->previewedTrack()));
}

void TestInventory::emptyLibrary_data()
{
    QTest::addColumn<bool>("withDir");
    QTest::addColumn<bool>("withStore");
    QTest::newRow("song directory set") << true << true;
    QTest::newRow("no song directory") << false << true;
    QTest::newRow("no settings store") << true << false;
}

// A library with no songs, with or without a song folder and with or without a settings store.
// Each case must show the no-database page, disable the start buttons, and keep Go to Settings
// visible.
void TestInventory::emptyLibrary()
{
    QFETCH(bool, withDir);
    QFETCH(bool, withStore);
    // One database connection at a time: this case has a library of its own.
    base.reset();
    const QString emptyDir = work->filePath(QStringLiteral("empty"));
    QVERIFY(QDir().mkpath(emptyDir));
    // A separate ini file keeps these settings apart from the application store.
    auto store = QSharedPointer<Settings>::create(QString(), QString(), QString(),
                                                  work->filePath(QStringLiteral("empty.ini")));
    // With withDir false the folder setting is an empty string.
    store->setCustomSetting(QStringLiteral("tracks_dir"), withDir ? emptyDir : QString());
    auto emptyBase = QSharedPointer<TrackBase>::create();
    emptyBase->setSettings(store);
    Inventory *p = makePage(false);
    QVERIFY(p);
    // With withStore false the page gets a null store but still the empty library.
    p->configure(withStore ? store : QSharedPointer<Settings>(), emptyBase);
    QCOMPARE(p->ui->stackedWidgetResult->currentWidget(), p->ui->pageNoDatabase);
    QVERIFY(!p->ui->pushButtonStartSongBars->isEnabled());
    QVERIFY(!p->ui->pushButtonStartKaraoke->isEnabled());
    QVERIFY(!p->ui->labelResultCount->isVisible());
    // Reload shows only when both a song folder and a store exist.
    QCOMPARE(p->ui->pushButtonReload->isVisible(), withDir && withStore);
    QVERIFY(p->ui->pushButtonSettings->isVisible());
    QSignalSpy toSettings(p, &Inventory::goToSettings);
    QTest::mouseClick(p->ui->pushButtonSettings, Qt::LeftButton);
    QCOMPARE(toSettings.size(), 1);
    // Return with nothing to start starts nothing.
    QSignalSpy starts(p, &Inventory::start);
    QTest::ignoreMessage(QtWarningMsg, "Could not fetch current track, no selection");
    QTest::ignoreMessage(QtWarningMsg, "Could not start null track, aborting...");
    p->ui->pushButtonNext->setFocus();
    // Return on a focused button of an empty page logs the two warnings and starts nothing.
    QTest::keyClick(p->ui->pushButtonNext, Qt::Key_Return);
    drainQueued();
    QCOMPARE(starts.size(), 0);
    // The page goes before its library, and both are gone before the next test's init creates the
    // shared library again.
    page.reset();
    emptyBase.reset();
}

// The expected rows are in alphabetical order. Plain has no creator or language and gets ten rows;
// Special gets twelve. The BPM is shown as stored, so "285.5" keeps its fraction.
void TestInventory::detailRows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("bpm");
    const QStringList ten{"Artist", "BPM", "Duration", "Gap", "Genre", "Notes Freestyle", "Notes Golden", "Notes Total",
                          "Title", "Year"};
    QTest::newRow("without creator and language") << "Plain" << ten << "120";
    QTest::newRow("with both") << "Special"
                               << QStringList{"Artist", "BPM", "Creator", "Duration", "Gap", "Genre", "Language",
                                              "Notes Freestyle", "Notes Golden", "Notes Total", "Title", "Year"}
                               << "285.5";
}

void TestInventory::detailRows()
{
    QFETCH(QString, title);
    QFETCH(QStringList, labels);
    QFETCH(QString, bpm);
    Inventory *p = makePage();
    QVERIFY(p);
    search(title);
    QCOMPARE(titleOf(p->previewedTrack()), title);
    // The statistics of the parsed track show once the preview reports its length.
    QTRY_VERIFY_WITH_TIMEOUT(currentTrack()->mediaDuration > 0, 30000);
    QTableWidget *table = p->ui->tableWidgetDetail;
    QStringList shown;
    QMap<QString, QString> values;
    // Column 0 holds the labels and column 1 the values. Labels are collected in order and also
    // mapped to their values.
    for (int row = 0; row < table->rowCount(); ++row) {
        shown << table->item(row, 0)->text();
        values.insert(table->item(row, 0)->text(), table->item(row, 1)->text());
    }
    QCOMPARE(shown, labels);
    QCOMPARE(values.value(QStringLiteral("BPM")), bpm);
    QCOMPARE(values.value(QStringLiteral("Title")), title);
    if (title == QStringLiteral("Special")) {
        QCOMPARE(values.value(QStringLiteral("Creator")), QStringLiteral("Maker"));
        QCOMPARE(values.value(QStringLiteral("Language")), QStringLiteral("English"));
        QCOMPARE(values.value(QStringLiteral("Year")), QStringLiteral("2001"));
        // The gap tag of 2500 is shown as 2.5 seconds, formatted by humanReadableDuration with one
        // decimal.
        QCOMPARE(values.value(QStringLiteral("Gap")), humanReadableDuration(2.5, 1));
    }
}

// A track restored from the database shows its note counts once the preview reports its length.
void TestInventory::detailsFollowTheDuration()
{
    Inventory *p = makePage();
    QVERIFY(p);
    QTableWidget *table = p->ui->tableWidgetDetail;
    // Looks up a row's value by its label, giving an empty string when the label is missing.
    const auto value = [table](const QString &label) {
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->text() == label)
                return table->item(row, 1)->text();
        return QString();
    };
    // What the table holds when the track is first shown.
    QString firstNotes;
    // Only the first preview of Plain is recorded, which holds the table as it stood when the
    // track was first shown.
    connect(p, &Inventory::preview, this, [&](QSharedPointer<Track> track, PlayMode) {
        if (track && track->title == QStringLiteral("Plain") && firstNotes.isEmpty())
            firstNotes = value(QStringLiteral("Notes Total"));
    });
    search(QStringLiteral("Plain"));
    // At first sight Notes Total reads "0", even though the parsed track already has notes.
    QCOMPARE(firstNotes, QStringLiteral("0"));
    const QSharedPointer<Track> track = p->previewedTrack();
    QVERIFY(track && track->parsed);
    QVERIFY(track->notesTotal > 0);
    // The preview's audio, two minutes of silence, reports its length.
    QTRY_VERIFY_WITH_TIMEOUT(currentTrack()->mediaDuration > 0, 30000);
    // The silent sound is about two minutes long. The reported 120000 ms must be within 500 ms,
    // and the failure message prints the actual value.
    QVERIFY2(qAbs(currentTrack()->mediaDuration - 120000) < 500, qPrintable(QString::number(currentTrack()->mediaDuration)));
    QCOMPARE(value(QStringLiteral("Notes Total")), QString::number(track->notesTotal));
    // The Duration row shows the preview's audio length in seconds with one decimal.
    QCOMPARE(value(QStringLiteral("Duration")), humanReadableDuration(p->ui->widgetPreview->audioDuration() / 1000.0, 1));

    // A report for audio no longer previewed (it arrives queued) changes nothing.
    QSignalSpy previews(p, &Inventory::preview);
    // A stray report of 4321 ms leaves the track's duration at about 120000.
    emit p->ui->widgetPreview->durationChanged(4321);
    QVERIFY(qAbs(currentTrack()->mediaDuration - 120000) < 500);
    // Stopping the preview emits a single preview with a null track.
    p->unvoked();
    QCOMPARE(previews.size(), 1);
    // A report with the real length, arriving after the stop, emits no new preview. The last one
    // is still the null one.
    emit p->ui->widgetPreview->durationChanged(p->ui->widgetPreview->audioDuration());
    QCOMPARE(previews.size(), 1);
    QVERIFY(!trackOf(previews.last().at(0)));
}

// Next past the last row leaves no row current, and the following Next wraps to row 0. Previous
// before row 0 also leaves no row current and stays there. The preview changes only when a row
// becomes current.
void TestInventory::nextAndPreviousAtTheEnds()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin One"));
    QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    QCOMPARE(list()->currentIndex().row(), 1);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    // Past the last row: no current row, the preview keeps running.
    QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    QVERIFY(!list()->currentIndex().isValid());
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    QCOMPARE(list()->currentIndex().row(), 0);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin One"));
    // Before row 0: no current row, and Previous stays there.
    QTest::mouseClick(p->ui->pushButtonPrevious, Qt::LeftButton);
    QVERIFY(!list()->currentIndex().isValid());
    QTest::mouseClick(p->ui->pushButtonPrevious, Qt::LeftButton);
    QVERIFY(!list()->currentIndex().isValid());
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin One"));
    // Down and Up on the page move the same way.
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Down);
    QCOMPARE(list()->currentIndex().row(), 0);
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Down);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    QTest::keyClick(p->ui->lineEditQuery, Qt::Key_Up);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin One"));
    // Next on a long list scrolls the new row into view.
    search(QStringLiteral("Quiz"));
    // The list lays its rows out in batches.
    QTRY_VERIFY(list()->visualRect(list()->model()->index(41, 0)).isValid());
    // Forty-one presses from row 0 reach row 41, which is Quiz 42.
    for (int i = 0; i < 41; ++i)
        QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Quiz 42"));
    // The centre of the new current row must lie inside the viewport, which shows the list
    // scrolled to it.
    QVERIFY(list()->viewport()->rect().contains(list()->visualRect(list()->currentIndex()).center()));
}

void TestInventory::randomPreview()
{
    Inventory *p = makePage();
    QVERIFY(p);
    // With no results, Random selects nothing and the previewed track stays as it was.
    search(QStringLiteral("zzzz"));
    const QSharedPointer<Track> before = p->previewedTrack();
    QTest::mouseClick(p->ui->pushButtonRandom, Qt::LeftButton);
    QVERIFY(!list()->currentIndex().isValid());
    QCOMPARE(p->previewedTrack(), before);

    search(QStringLiteral("Quiz"));
    // Two presses within one second land on the same row.
    bool sameSecond = false;
    // Up to 20 tries, because the wall-clock second may change between the two presses. Such a
    // pair is skipped rather than checked.
    for (int attempt = 0; attempt < 20 && !sameSecond; ++attempt) {
        const std::time_t before = std::time(nullptr);
        QTest::mouseClick(p->ui->pushButtonRandom, Qt::LeftButton);
        const int first = list()->currentIndex().row();
        QTest::mouseClick(p->ui->pushButtonRandom, Qt::LeftButton);
        const int second = list()->currentIndex().row();
        if (std::time(nullptr) != before)
            continue;
        sameSecond = true;
        // 42 quiz results, so the picked row lies in 0 to 41.
        QVERIFY(first >= 0 && first < 42);
        QCOMPARE(second, first);
        // The preview follows the randomly chosen row.
        QCOMPARE(p->previewedTrack()->path, currentTrack()->path);
    }
    QVERIFY(sameSecond);
}

// Only a change of track emits a preview. A click on the previewed row, a second stop and a second
// restart each emit nothing.
void TestInventory::sameTrackRule()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    QSignalSpy previews(p, &Inventory::preview);
    const QSharedPointer<Track> shown = p->previewedTrack();
    QVERIFY(shown);
    // Clicking the previewed row changes nothing.
    const QRect row0 = list()->visualRect(list()->model()->index(0, 0));
    // A click at the centre of row 0, which is already previewed, emits no preview.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row0.center());
    QCOMPARE(previews.size(), 0);
    QCOMPARE(p->previewedTrack(), shown);
    // A click on the other row previews it.
    const QRect row1 = list()->visualRect(list()->model()->index(1, 0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row1.center());
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    QCOMPARE(previews.size(), 1);
    // Stopped, restart shows the current row again; twice changes nothing more.
    p->unvoked();
    QVERIFY(!p->previewedTrack());
    // The stop emits a preview with a null track, bringing the count to 2.
    QCOMPARE(previews.size(), 2);
    QVERIFY(!trackOf(previews.last().at(0)));
    p->unvoked();
    QCOMPARE(previews.size(), 2);
    p->restart();
    // Restart previews the current row, Twin Two, again. That is the third preview, and a second
    // restart adds none.
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    QCOMPARE(previews.size(), 3);
    p->restart();
    QCOMPARE(previews.size(), 3);
}

void TestInventory::previewEndMovesOn()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    // A finished(true) from the preview moves to the next row.
    emit p->ui->widgetPreview->finished(true);
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
    // A finished(false) does not move: the row stays at 1.
    emit p->ui->widgetPreview->finished(false);
    QCOMPARE(list()->currentIndex().row(), 1);
    // On the last row the end clears the current row and previews nothing new.
    emit p->ui->widgetPreview->finished(true);
    QVERIFY(!list()->currentIndex().isValid());
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"));
}

// The preview's own audio reaching its end (the player sought close to it) moves to the next
// row; an end reported well before the length would not.
void TestInventory::playedToTheEndMovesOn()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    QCOMPARE(titleOf(p->previewedTrack()), QStringLiteral("Twin One"));
    MediaPlayer *audio = nullptr;
    // The preview's player with audio enabled is the one whose end is tested. If more than one
    // qualifies, the last one found is kept.
    for (MediaPlayer *player : p->ui->widgetPreview->findChildren<MediaPlayer *>())
        if (player->audioEnabled)
            audio = player;
    QVERIFY(audio);
    // Seeking needs a known length and a seekable source, which the test waits up to 30 s for.
    QTRY_VERIFY_WITH_TIMEOUT(audio->duration() > 0 && audio->isSeekable(), 30000);
    QSignalSpy ends(p->ui->widgetPreview, &MediaPreview::finished);
    audio->setPosition(audio->duration() - 200);
    QTRY_COMPARE_WITH_TIMEOUT(titleOf(p->previewedTrack()), QStringLiteral("Twin Two"), 30000);
    QCOMPARE(list()->currentIndex().row(), 1);
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends.at(0).at(0).toBool(), true);
}

// The category list, a click on one category, and that the click changes neither the search text
// nor the two results nor the previewed track.
void TestInventory::categories()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    QAbstractItemModel *model = p->ui->listViewCategories->model();
    QVERIFY(model);
    QCOMPARE(model, static_cast<QAbstractItemModel *>(p->categories()));
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().value<QSharedPointer<Category>>()->name;
    // Eight categories: five decades, then three lengths, in alphabetical order.
    QCOMPARE(names, (QStringList{"1970s", "1980s", "1990s", "2000s", "2010s", "Long", "Medium", "Short"}));
    QSignalSpy previews(p, &Inventory::preview);
    const QSharedPointer<Track> shown = p->previewedTrack();
    // Selecting a category logs a debug line naming it, which the test expects and suppresses.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^CATEGORY SELECTED \"1980s\"")));
    // Row 1 is "1980s" by the order checked above.
    const QRect second = p->ui->listViewCategories->visualRect(model->index(1, 0));
    QTest::mouseClick(p->ui->listViewCategories->viewport(), Qt::LeftButton, {}, second.center());
    QVERIFY(p->selectedCategory());
    QCOMPARE(p->selectedCategory()->name, QStringLiteral("1980s"));
    // Neither the search nor the results change.
    QCOMPARE(p->ui->lineEditQuery->text(), QStringLiteral("Twin"));
    QCOMPARE(list()->model()->rowCount(), 2);
    QCOMPARE(p->previewedTrack(), shown);
    // Even after the queue is drained there are still two results.
    drainQueued();
    QCOMPARE(list()->model()->rowCount(), 2);
    // Any preview emitted during the click shows the same track as before.
    for (const QList<QVariant> &shownAgain : previews)
        QCOMPARE(trackOf(shownAgain.at(0)), shown);
}

// Escape works in three steps. From the list it focuses the search box; in the box with text it
// clears the text; with an empty box it returns true. The first two steps return false. In
// libraryInTheWindow that third Escape leaves for the lobby.
void TestInventory::escapeRule()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    list()->setFocus();
    QVERIFY(!p->escape());
    QVERIFY(p->ui->lineEditQuery->hasFocus());
    QCOMPARE(p->ui->lineEditQuery->text(), QStringLiteral("Twin"));
    QVERIFY(!p->escape());
    QCOMPARE(p->ui->lineEditQuery->text(), QString());
    // The cleared text lists random tracks.
    QTRY_COMPARE_WITH_TIMEOUT(list()->model()->rowCount(), totalTracks, 10000);
    QVERIFY(p->escape());
    QVERIFY(p->escape());
}

// Return in the search box always starts SongBars, even after a Karaoke start. In the list or on
// another page widget it starts the mode of the last start, which is Karaoke after the Karaoke
// button. Keypad Enter in the box counts as Return.
void TestInventory::returnStartsOneRound_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("afterKaraoke");
    QTest::addColumn<int>("mode");
    const int songBars = int(PlayMode::SongBars);
    const int karaoke = int(PlayMode::Karaoke);
    QTest::newRow("search box") << "box" << false << songBars;
    QTest::newRow("search box after Karaoke") << "box" << true << songBars;
    QTest::newRow("list") << "list" << false << songBars;
    // Karaoke is kept for Return in the list after a Karaoke start.
    QTest::newRow("list after Karaoke") << "list" << true << karaoke;
    QTest::newRow("page") << "page" << false << songBars;
    QTest::newRow("page after Karaoke") << "page" << true << karaoke;
    QTest::newRow("keypad Enter in the search box after Karaoke") << "box-enter" << true << songBars;
    // With no current row after Karaoke, Return in the list still starts a round in Karaoke.
    QTest::newRow("list without a current row") << "list-none" << true << karaoke;
}

void TestInventory::returnStartsOneRound()
{
    QFETCH(QString, where);
    QFETCH(bool, afterKaraoke);
    QFETCH(int, mode);
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    QSignalSpy starts(p, &Inventory::start);
    // A Karaoke start first sets the kept mode. Its own start signal is checked and then cleared.
    if (afterKaraoke) {
        QTest::mouseClick(p->ui->pushButtonStartKaraoke, Qt::LeftButton);
        QCOMPARE(starts.size(), 1);
        QCOMPARE(starts.at(0).at(1).value<PlayMode>(), PlayMode::Karaoke);
        starts.clear();
    }
    // Next moves from row 0 to row 1, so the round normally starts Twin Two.
    QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    QString expected = QStringLiteral("Twin Two");
    QWidget *target = nullptr;
    if (where.startsWith(QStringLiteral("box")))
        target = p->ui->lineEditQuery;
    else if (where.startsWith(QStringLiteral("list")))
        target = list();
    else
        target = p->ui->pushButtonNext;
    // A second Next goes past the last row and leaves none current. For that case the test expects
    // the round to start Twin One.
    if (where == QStringLiteral("list-none")) {
        QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
        QVERIFY(!list()->currentIndex().isValid());
        expected = QStringLiteral("Twin One");
    }
    target->setFocus();
    QVERIFY(target->hasFocus());
    // Keypad Enter is sent only for "box-enter". Every other case sends Return.
    QTest::keyClick(target, where == QStringLiteral("box-enter") ? Qt::Key_Enter : Qt::Key_Return);
    QTRY_COMPARE(starts.size(), 1);
    // Two drains give any late or repeated start time to arrive. The count must still be one.
    drainQueued();
    drainQueued();
    QCOMPARE(starts.size(), 1);
    QCOMPARE(titleOf(trackOf(starts.at(0).at(0))), expected);
    QCOMPARE(int(starts.at(0).at(1).value<PlayMode>()), mode);
    // The page's play mode afterwards matches the mode of the start.
    QCOMPARE(int(p->playMode()), mode);
}

void TestInventory::startButtonsAndPreview()
{
    Inventory *p = makePage();
    QVERIFY(p);
    search(QStringLiteral("Twin"));
    QVERIFY(p->previewedTrack());
    // A previewed track: the preview stops (preview with null) before the start.
    QList<QString> order;
    connect(p, &Inventory::preview, this,
            [&order](QSharedPointer<Track> track, PlayMode) { order << QStringLiteral("preview ") + titleOf(track); });
    connect(p, &Inventory::start, this, [&order](QSharedPointer<Track> track, PlayMode mode) {
        order << QStringLiteral("start %1 %2").arg(titleOf(track)).arg(int(mode));
    });
    QTest::mouseClick(p->ui->pushButtonStartKaraoke, Qt::LeftButton);
    // With a track previewed, the preview is stopped (preview with null) before the start, and
    // nothing is previewed afterwards.
    QCOMPARE(order, (QStringList{"preview <null>", "start Twin One 1"}));
    QVERIFY(!p->previewedTrack());
    // Nothing previewed: only the start.
    order.clear();
    QTest::mouseClick(p->ui->pushButtonStartSongBars, Qt::LeftButton);
    // With nothing previewed, only the start is emitted. The current row is still 0, so SongBars
    // starts Twin One.
    QCOMPARE(order, (QStringList{"start Twin One 0"}));
    // A double click on a row starts that row in the kept mode.
    order.clear();
    const QRect row1 = list()->visualRect(list()->model()->index(1, 0));
    // As a double click arrives: a click, then the second press as a double click.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row1.center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row1.center());
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, row1.center());
    QVERIFY(order.contains(QStringLiteral("start Twin Two 0")));
    // The double click produces exactly one start, in SongBars, the mode kept from the last
    // button.
    QCOMPARE(order.filter(QStringLiteral("start")).size(), 1);
}

// The track count labels: hidden by a zero progress report, shown again by the library's own
// progress signal, and Reload rescanning and searching again.
void TestInventory::scanProgressLabels()
{
    Inventory *p = makePage();
    QVERIFY(p);
    QVERIFY(p->ui->labelTracksAvailable->isVisible());
    QCOMPARE(p->ui->labelTracksAvailable->text(), QStringLiteral("N/A"));
    // A progress report of all zeros hides both the count and its "Database:" label.
    p->onSyncProgress(0, 0, 0, 0);
    QVERIFY(!p->ui->labelTracksAvailable->isVisible());
    QVERIFY(!p->ui->labelTracksAvailablePre->isVisible());
    emit base->syncProgress(48, 48, 48, 0);
    QTRY_VERIFY(p->ui->labelTracksAvailable->isVisible());
    QVERIFY(p->ui->labelTracksAvailablePre->isVisible());
    // The shown text is what syncProgressText gives for the same four numbers.
    QCOMPARE(p->ui->labelTracksAvailable->text(), syncProgressText(48, 48, 48, 0));
    // Reload rescans the folder and searches again.
    search(QStringLiteral("Twin"));
    QTest::mouseClick(p->ui->pushButtonNext, Qt::LeftButton);
    // Reload after moving to row 1 scans again. The new search puts the row back to 0, and the
    // count stays 49.
    p->ui->pushButtonReload->click();
    QTRY_COMPARE_WITH_TIMEOUT(list()->currentIndex().row(), 0, 10000);
    QCOMPARE(base->countTracks(), totalTracks);
}

// Only a regular .txt file that exists and stays inside the song folder, even after following
// links, may be opened. The five other cases are refused.
void TestInventory::trackActions_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("song text file") << "Allowed Song" << true;
    QTest::newRow("not a song text") << "Script Song" << false;
    QTest::newRow("outside the song directory") << "Outside Song" << false;
    QTest::newRow("link out of the song directory") << "Linked Song" << false;
    QTest::newRow("missing file") << "Missing Song" << false;
    QTest::newRow("directory named .txt") << "Folder Song" << false;
}

void TestInventory::trackActions()
{
    QFETCH(QString, title);
    QFETCH(bool, allowed);
    // A library whose database rows name paths of every kind.
    base.reset();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString lib = tmp.filePath(QStringLiteral("lib"));
    // A song text outside the song folder, used both directly and as the target of the link inside
    // it.
    const QString outside = tmp.filePath(QStringLiteral("outside/notes.txt"));
    QVERIFY(songs::writeFile(outside, "#TITLE:x\n"));
    QVERIFY(songs::writeFile(lib + QStringLiteral("/ok/song.txt"), "#TITLE:x\n"));
    QVERIFY(songs::writeFile(lib + QStringLiteral("/tool/run.sh"), "#!/bin/sh\n"));
    // A folder whose name ends in .txt, for the "Folder Song" case.
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/folder.txt")));
    QVERIFY(QDir().mkpath(lib + QStringLiteral("/link")));
    // A link inside the song folder that points at the outside file.
    QVERIFY(QFile::link(outside, lib + QStringLiteral("/link/song.txt")));
    const QMap<QString, QString> paths{{"Allowed Song", lib + "/ok/song.txt"},
                                       {"Script Song", lib + "/tool/run.sh"},
                                       {"Outside Song", outside},
                                       {"Linked Song", lib + "/link/song.txt"},
                                       {"Missing Song", lib + "/gone/song.txt"},
                                       {"Folder Song", lib + "/folder.txt"}};
    auto store = QSharedPointer<Settings>::create(QString(), QString(), QString(), tmp.filePath(QStringLiteral("a.ini")));
    store->setCustomSetting(QStringLiteral("tracks_dir"), lib);
    auto actionBase = QSharedPointer<TrackBase>::create();
    actionBase->setSettings(store);
    // The database is made before the rows are inserted.
    QVERIFY(actionBase->ensureDatabase(true));
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        Track track;
        track.title = it.key();
        track.artist = QStringLiteral("Actions");
        track.path = it.value();
        // The rows are written straight into the database instead of by a scan, so they can name
        // paths a scan would never list.
        actionBase->query(QStringLiteral("upsertTrack"), track.toMap());
    }
    // The pending rows are committed, so the page's search can find them.
    actionBase->commitPending();

    // A stub desktop opener that records its arguments.
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    const QString record = tmp.filePath(QStringLiteral("opened"));
    // The stub appends each argument it receives as one line to the record file.
    QVERIFY(songs::writeFile(bin + QStringLiteral("/xdg-open"),
                             QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(record).toUtf8()));
    QVERIFY(QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray oldPath = qgetenv("PATH");
    // The stub's folder goes first on PATH, so it is found before any other opener of that name.
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
    // PATH is restored when the test leaves, including when a check fails early.
    const auto restorePath = qScopeGuard([&oldPath] { qputenv("PATH", oldPath); });

    Inventory *p = makePage(false);
    QVERIFY(p);
    p->configure(store, actionBase);
    search(title);
    QCOMPARE(titleOf(currentTrack()), title);
    const QList<QAction *> actions = p->ui->pushButtonTrackActions->menu()->actions();
    QCOMPARE(actions.size(), 2);
    if (!allowed) {
        // A refused case logs one warning per action, so two are expected.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to open")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Refusing to open")));
    }
    actions.at(0)->trigger();
    actions.at(1)->trigger();
    drainQueued();
    if (allowed) {
        // Both URLs are built from the canonical path, so any link in the temporary path is
        // resolved the same way.
        const QString file = QFileInfo(paths.value(title)).canonicalFilePath();
        // The file action should open the file's URL, and the folder action the URL of its folder
        // with a trailing slash.
        const QString expected = QUrl::fromLocalFile(file).toString() + QLatin1Char('\n')
                                 + QUrl::fromLocalFile(QFileInfo(file).absolutePath() + QLatin1Char('/')).toString()
                                 + QLatin1Char('\n');
        QFile opened(record);
        // Both openers write to the record asynchronously, so the test waits up to 20 s for at
        // least the expected number of bytes.
        QTRY_VERIFY_WITH_TIMEOUT(opened.exists() && opened.size() >= expected.toUtf8().size(), 20000);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        const QString got = QString::fromUtf8(opened.readAll());
        // Two detached openers may finish in either order.
        QStringList lines = got.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList want = expected.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        want.sort();
        QCOMPARE(lines, want);
    } else {
        // A refused path starts no opener, so the record file is never created.
        QVERIFY(!QFile::exists(record));
    }
    // The page goes before its library, so neither outlives the temporary folder.
    page.reset();
    actionBase.reset();
}

// The page inside the main window: Start searches, Up and Down move, Escape runs the search
// box's rule, Return starts one round, N starts the next one, the way back previews the next.
void TestInventory::libraryInTheWindow()
{
    // The shared library is dropped before the window is made. init creates it again for the
    // following test.
    base.reset();
    auto window = std::make_unique<Lumora>();
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Inventory *inventory = window->ui->widgetInventory;
    // The window brings its own library page, and that page is the one tested here.
    page.reset();
    QSignalSpy starts(inventory, &Inventory::start);
    QListView *results = inventory->ui->listViewResult;
    QLineEdit *box = inventory->ui->lineEditQuery;

    // The text is set without typing; opening the page through Start then runs the search.
    box->setText(QStringLiteral("Twin"));
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    QCOMPARE(window->currentPage(), window->ui->pageInventory);
    QTRY_VERIFY_WITH_TIMEOUT(results->model()->rowCount() == 2 && results->currentIndex().row() == 0, 10000);
    // While the library is shown, the window title carries the previewed track's artist and title.
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Twins - Twin One"));

    // Keys the page passes on reach the window: Down and Up move through the results.
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Down);
    QCOMPARE(results->currentIndex().row(), 1);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Twins - Twin Two"));
    QTest::keyClick(window.get(), Qt::Key_Up);
    QCOMPARE(results->currentIndex().row(), 0);

    // Escape: focus the box (the selection moves on, the preview stops), clear it, leave.
    results->setFocus();
    // The first Escape focuses the box, moves the selection on to row 1 and stops the preview; the
    // page is still shown.
    QTest::keyClick(results, Qt::Key_Escape);
    QCOMPARE(window->currentPage(), window->ui->pageInventory);
    QVERIFY(box->hasFocus());
    QCOMPARE(results->currentIndex().row(), 1);
    QVERIFY(!inventory->previewedTrack());
    QTest::keyClick(box, Qt::Key_Escape);
    QCOMPARE(window->currentPage(), window->ui->pageInventory);
    QCOMPARE(box->text(), QString());
    QTest::keyClick(box, Qt::Key_Escape);
    // The third Escape, with the box empty, leaves for the lobby.
    QCOMPARE(window->currentPage(), window->ui->pageLobby);
    // The search for the cleared text ends off the page: its top row is current, and nothing
    // is previewed there.
    QTRY_COMPARE_WITH_TIMEOUT(results->model()->rowCount(), totalTracks, 10000);
    QTRY_COMPARE(results->currentIndex().row(), 0);
    drainQueued();
    QVERIFY(!inventory->previewedTrack());

    // The output chosen on the settings page reaches the preview.
    const QString other = QString::fromLatin1(vantor::test::s16SinkName().toUtf8().toHex());
    // The new output is sent hex-encoded. The preview's device id is then compared with the sink's
    // plain name.
    emit window->ui->widgetAudioSettings->outputChanged(other);
    const auto previewOutput = [inventory] {
        // The output of the preview's player with audio enabled, or an empty id when there is
        // none.
        for (MediaPlayer *player : inventory->ui->widgetPreview->findChildren<MediaPlayer *>())
            if (player->audioEnabled)
                return player->device().id();
        return QByteArray();
    };
    QTRY_COMPARE(previewOutput(), vantor::test::s16SinkName().toUtf8());

    // Return in the search box: one round, in SongBars.
    box->setText(QStringLiteral("Twin"));
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(results->model()->rowCount() == 2 && results->currentIndex().row() == 0, 10000);
    QTRY_VERIFY(box->hasFocus());
    // Return in the search box starts one round in SongBars and opens the session page. The title
    // then drops the artist, and nothing is previewed.
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(window->currentPage(), window->ui->pageSession);
    drainQueued();
    QCOMPARE(starts.size(), 1);
    QCOMPARE(titleOf(trackOf(starts.at(0).at(0))), QStringLiteral("Twin One"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Twin One"));
    QVERIFY(!inventory->previewedTrack());

    // N in the round: the next row, in SongBars.
    window->setFocus();
    // N during the round starts the next row, Twin Two, again in SongBars.
    QTest::keyClick(window.get(), Qt::Key_N);
    QCOMPARE(starts.size(), 2);
    QCOMPARE(titleOf(trackOf(starts.at(1).at(0))), QStringLiteral("Twin Two"));
    QCOMPARE(starts.at(1).at(1).value<PlayMode>(), PlayMode::SongBars);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Twin Two"));
    QVERIFY(!inventory->previewedTrack());

    // Back to the library with the next preview.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(window->currentPage(), window->ui->pageInventory);
    // Back in the library there is no current row, since Twin Two was the last one.
    QVERIFY(!results->currentIndex().isValid()); // past the last row
    // Three more Escapes focus the box, clear it and then leave for the lobby.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(window->currentPage(), window->ui->pageLobby);
    // The drained queue brings no further starts: still two.
    drainQueued();
    QCOMPARE(starts.size(), 2);

    // "Go to Settings" on the library opens the settings page.
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    // The page's Go to Settings signal makes the window show its settings page.
    emit inventory->goToSettings();
    QTRY_COMPARE(window->currentPage(), window->ui->pageSettings);
}

VANTOR_TEST_MAIN(TestInventory)
#include "tst_inventory.moc"

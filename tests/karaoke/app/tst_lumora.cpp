// The game's main window with a real track database in a temporary working directory (for
// Lumora.ini) and song folder: page flow, keys, the debug page, the assist tone, full screen
// and the lasers mode, driven by real key and mouse events.

#include "RoundFixtures.h"
#include "common/TestMain.h"
#include "karaoke/library/SongFixtures.h"

#include "appkit/Settings.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/pages/FileSettings.h"
#include "karaoke/app/pages/HighscoresWidget.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/AboutWidget.h"
#include "karaoke/app/shell/FancyBackground.h"
#include "karaoke/app/shell/HeaderWidget.h"
#include "karaoke/app/shell/LaserWrapper.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/library/HighscoreBook.h"
#include "karaoke/library/Note.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackBase.h"

#include <QCheckBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Runs the application's event loop until quit() ends it or the deadline passes; true on quit.
bool loopEndsByQuit(const std::function<void()> &action)
{
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    deadline.start(20000);
    QTimer::singleShot(0, action);
    const int code = QCoreApplication::exec();
    return !timedOut && code == 0;
}

// Answers the window's quit question with a key on the box: Return quits, Escape keeps playing.
// False when no question is up.
bool answerQuit(Lumora *w, Qt::Key key)
{
    QMessageBox *box = w->quitQuestion();
    if (!box || !box->isVisible())
        return false;
    QTest::keyClick(box, key);
    return true;
}

// Counts the application's quit requests (quit() sends its Quit event to the application).
struct QuitWatch : QObject {
    int quits = 0;
    QuitWatch() { QCoreApplication::instance()->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit)
            ++quits;
        return false;
    }
};

// The score page with a round's scores, as the window shows it.
void showScores(Lumora *w, const QList<int> &scores)
{
    Scorecard card;
    card.scores = scores;
    w->setPage(w->ui->pageScore);
    w->ui->widgetScore->invoked(card);
}

} // namespace

class TestLumora : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartWithoutSongDirectory();
    void lobbyButtons_data();
    void lobbyButtons();
    void lobbyNoticeKeepsTheButtons_data();
    void lobbyNoticeKeepsTheButtons();
    void closingEndsTheGameWithAboutOpen();
    void escapeAndHeaderBack_data();
    void escapeAndHeaderBack();
    void backOnLobbyAsks_data();
    void backOnLobbyAsks();
    void settingsFocusAndReturn();
    void windowTitles();
    void roundKeysElsewhereDoNothing();
    void returnOnScorePage();
    void leavingUnsubmittedScoresAsks();
    void leavingTheScorePageAsks_data();
    void leavingTheScorePageAsks();
    void pagesFollowTheWindow();
    void searchTextSelectedOnReturn();
    void nullTrackStartsNothing();
    void databaseCounter();
    void debugQueryRuns();
    void debugVisitCannotWrite();
    void noteFrequencies_data();
    void noteFrequencies();
    void fullscreenKeysAndLogo();
    void lasersCheckBoxStored();
    void lasersMode();
    void aboutWindow();
    void backgroundWaveform();
    void backgroundMovesByParts();

private:
    Lumora *makeWindow();
    QWidget *page(const char *name) const;

    std::unique_ptr<QTemporaryDir> work;
    QString songs;
    QSharedPointer<Settings> settings;
    std::unique_ptr<Lumora> window;
};

void TestLumora::initTestCase()
{
    registerLumoraResources();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir::setCurrent(work->path()));
    songs = work->filePath(QStringLiteral("songs"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!songs::writeSong(songs, QStringLiteral("s%1").arg(i), QStringLiteral("Song %1").arg(i)).isEmpty());
    settings = Settings::forApplication(QStringLiteral("Lumora"));
    QVERIFY(settings);
    QCOMPARE(QFileInfo(settings->fileName()).absolutePath(), QFileInfo(work->path()).absoluteFilePath());
}

void TestLumora::init()
{
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songs);
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), true);
    settings->setCustomSetting(QStringLiteral("debug_query"), QString());
}

void TestLumora::cleanup()
{
    window.reset();
}

Lumora *TestLumora::makeWindow()
{
    window = std::make_unique<Lumora>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window.get();
}

QWidget *TestLumora::page(const char *name) const
{
    return window->findChild<QWidget *>(QString::fromLatin1(name));
}

void TestLumora::firstStartWithoutSongDirectory()
{
    settings->setCustomSetting(QStringLiteral("tracks_dir"), QString());
    // A box would be modal: close any that shows and remember it.
    QStringList box;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&box] {
        if (auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            box << shown->windowTitle();
            shown->done(QMessageBox::Ok);
        }
    });
    closer.start(10);
    Lumora *w = makeWindow();
    QVERIFY(w);
    QCOMPARE(w->currentPage(), page("pageSettings"));
    auto *notice = w->ui->widgetFileSettings->ui->labelNotice;
    QVERIFY(notice->isVisible());
    QVERIFY(!notice->findChildren<QLabel *>().isEmpty());
    bool hasText = false;
    for (QLabel *label : notice->findChildren<QLabel *>())
        hasText = hasText || label->text() == QStringLiteral("Please select tracks dir");
    QVERIFY(hasText);
    QVERIFY2(box.isEmpty(), qPrintable(box.join(QLatin1Char(','))));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("tracks_dir")), QString());
    // Escape: the lobby; Escape again asks, and Return on the question ends the event loop.
    QTest::keyClick(w, Qt::Key_Escape);
    QCOMPARE(w->currentPage(), page("pageLobby"));
    QVERIFY(loopEndsByQuit([w] {
        QTest::keyClick(w, Qt::Key_Escape);
        answerQuit(w, Qt::Key_Return);
    }));
}

void TestLumora::lobbyButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("target");
    QTest::newRow("Start") << "pushButtonStart" << "pageInventory";
    QTest::newRow("Settings") << "pushButtonSettingsScreen" << "pageSettings";
    QTest::newRow("Highscore") << "pushButtonHighscore" << "pageHighscore";
    QTest::newRow("Players") << "pushButtonPlayers" << "pagePlayers";
    QTest::newRow("About keeps the page") << "pushButtonAbout" << "pageLobby";
}

void TestLumora::lobbyButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, target);
    Lumora *w = makeWindow();
    QVERIFY(w);
    QCOMPARE(w->currentPage(), page("pageLobby"));
    auto *b = w->findChild<QPushButton *>(button);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(w->currentPage()->objectName(), target);
    // About opens a window of its own at each click.
    QList<AboutWidget *> abouts;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *about = qobject_cast<AboutWidget *>(top))
            abouts << about;
    QCOMPARE(abouts.size(), button == QStringLiteral("pushButtonAbout") ? 1 : 0);
    if (!abouts.isEmpty()) {
        QVERIFY(abouts.first()->isVisible());
        QTest::mouseClick(w->ui->pushButtonAbout, Qt::LeftButton);
        int count = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            count += qobject_cast<AboutWidget *>(top) ? 1 : 0;
        QCOMPARE(count, 2);
    }
    for (QWidget *top : QApplication::topLevelWidgets())
        if (qobject_cast<AboutWidget *>(top))
            delete top;
}

void TestLumora::lobbyNoticeKeepsTheButtons_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("default window") << Lumora::defaultSize();
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1280x720") << QSize(1280, 720);
}

// The lobby's output notice comes and goes below the buttons without moving any of them, so a
// click aimed at one still lands on it.
void TestLumora::lobbyNoticeKeepsTheButtons()
{
    QFETCH(QSize, size);
    Lumora *w = makeWindow();
    QVERIFY(w);
    w->resize(size);
    QTRY_COMPARE(w->size(), size);
    QCOMPARE(w->currentPage(), page("pageLobby"));
    const auto settle = [w] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w->layout()->activate();
    };
    const QList<QPushButton *> buttons{w->ui->pushButtonStart, w->ui->pushButtonHighscore, w->ui->pushButtonPlayers,
                                       w->ui->pushButtonTone, w->ui->pushButtonQuit,
                                       w->ui->pushButtonSettingsScreen, w->ui->pushButtonAbout};
    const auto places = [w, &buttons] {
        QList<QRect> rects;
        for (QPushButton *button : buttons)
            rects << QRect(button->mapTo(w, QPoint(0, 0)), button->size());
        return rects;
    };
    settle();
    const QList<QRect> before = places();

    emit w->jinglemaster->outputNotice(toast::Warning,
                                       QStringLiteral("The output \"Speakers\" is gone; the jingles and the menu "
                                                      "music play on \"Headphones\" instead."));
    settle();
    toast::NoticeStack *notice = w->ui->lobbyNotices;
    QVERIFY(notice->isVisible());
    QVERIFY(!notice->findChildren<QLabel *>().isEmpty());
    QCOMPARE(places(), before);
    // In the page, clear of every button.
    const QRect shown(notice->mapTo(w, QPoint(0, 0)), notice->size());
    QVERIFY(shown.height() > 0);
    QVERIFY(QRect(QPoint(0, 0), w->size()).contains(shown));
    for (const QRect &button : before)
        QVERIFY(!shown.intersects(button));

    emit w->jinglemaster->outputNotice(toast::Info, QString());
    settle();
    QVERIFY(!notice->isVisible());
    QCOMPARE(places(), before);
}

// An About window left open does not keep the game running once its main window is closed.
void TestLumora::closingEndsTheGameWithAboutOpen()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QTest::mouseClick(w->ui->pushButtonAbout, Qt::LeftButton);
    QPointer<AboutWidget> about;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<AboutWidget *>(top))
            about = found;
    QVERIFY(about);
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QVERIFY(loopEndsByQuit([w] { w->close(); }));
    delete about;
}

void TestLumora::escapeAndHeaderBack_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("byHeader");
    QTest::addColumn<QString>("target");
    QTest::newRow("settings, Escape") << "pageSettings" << false << "pageLobby";
    QTest::newRow("settings, header") << "pageSettings" << true << "pageLobby";
    QTest::newRow("library, header") << "pageInventory" << true << "pageLobby";
    QTest::newRow("highscore, Escape") << "pageHighscore" << false << "pageInventory";
    QTest::newRow("highscore, header") << "pageHighscore" << true << "pageInventory";
    QTest::newRow("players, Escape") << "pagePlayers" << false << "pageLobby";
    QTest::newRow("players, header") << "pagePlayers" << true << "pageLobby";
    QTest::newRow("score, Escape") << "pageScore" << false << "pageInventory";
    QTest::newRow("round, Escape") << "pageSession" << false << "pageInventory";
    QTest::newRow("score, header") << "pageScore" << true << "pageInventory";
    QTest::newRow("debug, Escape") << "pageDebug" << false << "pageLobby";
}

void TestLumora::escapeAndHeaderBack()
{
    QFETCH(QString, start);
    QFETCH(bool, byHeader);
    QFETCH(QString, target);
    Lumora *w = makeWindow();
    QVERIFY(w);
    QWidget *from = page(start.toLatin1().constData());
    w->setPage(from);
    if (byHeader) {
        HeaderWidget *header = from->findChild<HeaderWidget *>();
        QVERIFY(header);
        QTest::mouseClick(header->pushButtonGoBack, Qt::LeftButton);
        // The header's signal arrives queued.
        QTRY_COMPARE(w->currentPage()->objectName(), target);
    } else {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        QCOMPARE(w->currentPage()->objectName(), target);
    }
}

void TestLumora::backOnLobbyAsks_data()
{
    QTest::addColumn<bool>("byHeader");
    QTest::newRow("Escape") << false;
    QTest::newRow("header back") << true;
}

// Back on the lobby asks first: Escape on the question keeps the game going, Quit ends it. The
// Quit button ends it at once.
void TestLumora::backOnLobbyAsks()
{
    QFETCH(bool, byHeader);
    Lumora *w = makeWindow();
    QVERIFY(w);
    const auto back = [w, byHeader] {
        if (byHeader) {
            QTest::mouseClick(w->ui->widgetHeader1->pushButtonGoBack, Qt::LeftButton);
        } else {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Escape);
        }
    };
    QuitWatch watch;
    bool keptPlaying = false;
    QVERIFY(loopEndsByQuit([&] {
        back();
        // The header's signal arrives queued.
        (void)QTest::qWaitFor([w] { return w->quitQuestion() && w->quitQuestion()->isVisible(); }, 10000);
        QMessageBox *box = w->quitQuestion();
        const bool asked = box && box->isVisible() && box->text() == QStringLiteral("Quit the game?");
        // A second back while it asks brings up no second question.
        back();
        const bool one = w->findChildren<QMessageBox *>().size() == 1;
        keptPlaying = asked && one && answerQuit(w, Qt::Key_Escape) && !box->isVisible() && watch.quits == 0
                      && w->currentPage() == w->ui->pageLobby;
        back();
        (void)QTest::qWaitFor([w] { return w->quitQuestion() && w->quitQuestion()->isVisible(); }, 10000);
        if (QMessageBox *again = w->quitQuestion())
            for (QAbstractButton *button : again->buttons())
                if (button->text() == QStringLiteral("Quit"))
                    QTest::mouseClick(button, Qt::LeftButton);
    }));
    QVERIFY(keptPlaying);
    QCOMPARE(w->currentPage(), page("pageLobby"));
    QVERIFY(loopEndsByQuit([w] { QTest::mouseClick(w->ui->pushButtonQuit, Qt::LeftButton); }));
    QVERIFY(!w->quitQuestion() || !w->quitQuestion()->isVisible());
}

// The settings page takes the keyboard on its first control, never on the unseen debug button;
// back on the lobby, Return starts.
void TestLumora::settingsFocusAndReturn()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::mouseClick(w->ui->pushButtonSettingsScreen, Qt::LeftButton);
    QCOMPARE(w->currentPage(), page("pageSettings"));
    QCOMPARE(QApplication::focusWidget(), w->ui->widgetFileSettings->ui->pushButtonLocate);
    QCOMPARE(w->ui->pushButtonDebug->focusPolicy(), Qt::NoFocus);
    // Tab walks the page's controls without landing on the debug button.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != w->ui->pushButtonDebug);
    }
    w->ui->checkBoxLasersAndStuff->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(w->currentPage(), page("pageSettings"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(w->currentPage(), page("pageLobby"));
    QCOMPARE(QApplication::focusWidget(), w->ui->pushButtonStart);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(w->currentPage(), page("pageInventory"));
}

// The window is titled "Vantor Lumora", with the song's name only while the library previews
// it or a round sings it.
void TestLumora::windowTitles()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(w->windowTitle(), QStringLiteral("Vantor Lumora"));
    w->setPage(page("pageInventory"));
    auto previewed = QSharedPointer<Track>::create();
    previewed->artist = QStringLiteral("Artist");
    previewed->title = QStringLiteral("Title");
    w->inventoryPreview(previewed, PlayMode::SongBars);
    QCOMPARE(w->windowTitle(), QStringLiteral("Vantor Lumora - Artist - Title"));
    w->inventoryPreview(nullptr, PlayMode::SongBars);
    QCOMPARE(w->windowTitle(), QStringLiteral("Vantor Lumora"));
    w->inventoryPreview(previewed, PlayMode::SongBars);
    // Leaving the library leaves its song behind.
    w->setFocus();
    // Escape focuses the library's search box, then leaves.
    for (int i = 0; i < 3 && w->currentPage() != page("pageLobby"); ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
    QCOMPARE(w->currentPage(), page("pageLobby"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Vantor Lumora"));

    // A song that cannot be sung shows why, under the game's own title.
    auto missing = QSharedPointer<Track>::create();
    missing->title = QStringLiteral("Missing");
    missing->path = QDir(songs).filePath(QStringLiteral("gone/song.txt"));
    w->inventoryStart(missing, PlayMode::SongBars);
    QCOMPARE(w->currentPage(), page("pageSession"));
    QVERIFY(w->ui->widgetSession->showsMessage());
    QCOMPARE(w->windowTitle(), QStringLiteral("Vantor Lumora"));
}

// Keys of the round and the score page are swallowed on the other pages.
void TestLumora::roundKeysElsewhereDoNothing()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    for (const char *name : {"pageLobby", "pageSettings", "pageHighscore", "pagePlayers"}) {
        w->setPage(page(name));
        w->setFocus();
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_E, Qt::Key_W, Qt::Key_M, Qt::Key_G, Qt::Key_S, Qt::Key_N,
                            Qt::Key_R, Qt::Key_Return, Qt::Key_Up, Qt::Key_Down})
            QTest::keyClick(w, key);
        QCOMPARE(w->currentPage()->objectName(), QString::fromLatin1(name));
    }
}

// Return on the score page does what Submit does, and only while Submit is enabled: without a
// name it takes the keyboard to the name field.
void TestLumora::returnOnScorePage()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    auto *scores = w->ui->widgetScore;
    const int stored = int(HighscoreBook(w->trackBase).best().size());
    showScores(w, {101, 0, 0, 0});
    QVERIFY(!scores->ui->pushButtonSubmit->isEnabled());
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    QCOMPARE(w->currentPage(), page("pageScore"));
    QCOMPARE(QApplication::focusWidget(), scores->ui->lineEditPlayer1);
    QTest::keyClicks(scores->ui->lineEditPlayer1, QStringLiteral("Ann"));
    QVERIFY(scores->ui->pushButtonSubmit->isEnabled());
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    QTRY_COMPARE(w->currentPage(), page("pageHighscore"));
    // Return there stores the waiting row and goes to the library.
    QCOMPARE(w->ui->widgetHighscore->tableWidgetScores->rowCount(), stored + 1);
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    QTRY_COMPARE(w->currentPage(), page("pageInventory"));
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), stored + 1);

    // Skip and Submit reach the window through the page's signal.
    showScores(w, {200, 300, 0, 0});
    QTest::mouseClick(scores->ui->pushButtonSkip, Qt::LeftButton);
    QTRY_COMPARE(w->currentPage(), page("pageInventory"));
    showScores(w, {200, 300, 0, 0});
    QTest::keyClicks(scores->ui->lineEditPlayer2, QStringLiteral("Bob"));
    QTest::mouseClick(scores->ui->pushButtonSubmit, Qt::LeftButton);
    QTRY_COMPARE(w->currentPage(), page("pageHighscore"));
}

// The round's scores waiting on the highscore page are never dropped unasked: Escape, the header's
// back button and closing the window ask whether to submit or discard them first.
void TestLumora::leavingUnsubmittedScoresAsks()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    HighscoresWidget *highscores = w->ui->widgetHighscore;
    const int stored = int(HighscoreBook(w->trackBase).best().size());
    // Two singers submit from the score page by keys: the first time they type their names, then
    // the names are kept and Return alone submits.
    const auto waitingScores = [&] {
        // The window takes the keyboard back from an answered question.
        w->activateWindow();
        QApplication::setActiveWindow(w);
        if (!QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 10000))
            return false;
        showScores(w, {200, 300, 0, 0});
        for (const QString &name : {QStringLiteral("Ann"), QStringLiteral("Bob")}) {
            if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget())) {
                QTest::keyClicks(field, name);
                QTest::keyClick(field, Qt::Key_Return);
            }
        }
        if (QApplication::focusWidget() == w->ui->widgetScore->ui->pushButtonSubmit)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return QTest::qWaitFor([&] { return w->currentPage() == page("pageHighscore"); }, 10000)
               && highscores->hasPending()
               && highscores->tableWidgetScores->rowCount() == 2 + HighscoreBook(w->trackBase).best().size();
    };
    const auto asked = [w] {
        return QTest::qWaitFor([w] { return w->leaveQuestion() && w->leaveQuestion()->isVisible(); }, 10000);
    };
    const auto answer = [w](const QString &text) {
        for (QAbstractButton *button : w->leaveQuestion()->buttons())
            if (button->text() == text)
                QTest::mouseClick(button, Qt::LeftButton);
    };

    // Escape asks; Escape on the question keeps the page and the waiting rows.
    QVERIFY(waitingScores());
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(asked());
    QCOMPARE(w->leaveQuestion()->text(), QStringLiteral("Submit the round's scores before leaving?"));
    QStringList buttons;
    for (QAbstractButton *button : w->leaveQuestion()->buttons())
        buttons << button->text();
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Cancel", "Discard", "Submit"}));
    QTest::keyClick(w->leaveQuestion(), Qt::Key_Escape);
    QTRY_VERIFY(!w->leaveQuestion() || !w->leaveQuestion()->isVisible());
    QCOMPARE(w->currentPage(), page("pageHighscore"));
    QVERIFY(highscores->hasPending());
    // Escape again, Return on the question: Submit, stored, the library.
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(asked());
    QTest::keyClick(w->leaveQuestion(), Qt::Key_Return);
    QTRY_COMPARE(w->currentPage(), page("pageInventory"));
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), stored + 2);

    // The header's back button asks too; Discard drops the rows and leaves.
    QVERIFY(waitingScores());
    QTest::mouseClick(w->ui->widgetHeader5->pushButtonGoBack, Qt::LeftButton);
    QVERIFY(asked());
    answer(QStringLiteral("Discard"));
    QTRY_COMPARE(w->currentPage(), page("pageInventory"));
    QVERIFY(!highscores->hasPending());
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), stored + 2);

    // Closing the game asks: Cancel keeps it open, Submit stores and closes.
    QVERIFY(waitingScores());
    QVERIFY(!w->close());
    QVERIFY(asked());
    QVERIFY(w->isVisible());
    answer(QStringLiteral("Cancel"));
    QTRY_VERIFY(!w->leaveQuestion() || !w->leaveQuestion()->isVisible());
    QVERIFY(w->isVisible());
    QVERIFY(highscores->hasPending());
    QVERIFY(!w->close());
    QVERIFY(asked());
    answer(QStringLiteral("Submit"));
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), stored + 4);
}

void TestLumora::leavingTheScorePageAsks_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("named");
    for (const char *way : {"Escape", "header back", "close"})
        for (const char *answer : {"Submit", "Discard", "Cancel"})
            for (const bool named : {true, false})
                QTest::addRow("%s, %s, %s", way, answer, named ? "named" : "no names")
                    << QString::fromLatin1(way) << QString::fromLatin1(answer) << named;
}

// The score page holds a round's scores until the singers submit or skip them: Escape, the
// header's back button and closing the game ask first, without blocking the window. Submit goes
// the way of the page's Submit, which wants every singer's name; Discard leaves without storing;
// Cancel stays.
void TestLumora::leavingTheScorePageAsks()
{
    QFETCH(QString, way);
    QFETCH(QString, answer);
    QFETCH(bool, named);
    Lumora *w = makeWindow();
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    ScoresWidget *scores = w->ui->widgetScore;
    const int stored = int(HighscoreBook(w->trackBase).best().size());
    showScores(w, {200, 300, 0, 0});
    QVERIFY(scores->hasPending());
    if (named) {
        QTest::keyClicks(scores->ui->lineEditPlayer1, QStringLiteral("Ann"));
        QTest::keyClicks(scores->ui->lineEditPlayer2, QStringLiteral("Bob"));
        QVERIFY(scores->ui->pushButtonSubmit->isEnabled());
    }

    // The question comes up while the window goes on: the call that asked has returned.
    if (way == QStringLiteral("Escape")) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_Escape);
    } else if (way == QStringLiteral("header back")) {
        QTest::mouseClick(w->ui->widgetHeader4->pushButtonGoBack, Qt::LeftButton);
    } else {
        QVERIFY(!w->close());
    }
    QTRY_VERIFY_WITH_TIMEOUT(w->leaveQuestion() && w->leaveQuestion()->isVisible(), 10000);
    QMessageBox *box = w->leaveQuestion();
    QCOMPARE(box->text(), QStringLiteral("Submit the round's scores before leaving?"));
    QVERIFY(w->isVisible());
    QCOMPARE(w->currentPage(), page("pageScore"));
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), stored);
    // Asking again while it asks brings up no second question.
    if (way == QStringLiteral("close"))
        QVERIFY(!w->close());
    QCOMPARE(w->findChildren<QMessageBox *>().size(), 1);

    QAbstractButton *chosen = nullptr;
    for (QAbstractButton *button : box->buttons())
        if (button->text() == answer)
            chosen = button;
    QVERIFY(chosen);
    QTest::mouseClick(chosen, Qt::LeftButton);
    QTRY_VERIFY(!w->leaveQuestion() || !w->leaveQuestion()->isVisible());

    const bool leaves = answer == QStringLiteral("Discard") || (answer == QStringLiteral("Submit") && named);
    const int expected = stored + (answer == QStringLiteral("Submit") && named ? 2 : 0);
    if (!leaves) {
        // The round stays waiting on the page; Submit without names takes the keyboard to the
        // first singer without one.
        QCOMPARE(w->currentPage(), page("pageScore"));
        QVERIFY(w->isVisible());
        QVERIFY(scores->hasPending());
        // (the window's own focus: it has the keyboard once the desktop gives the window back.)
        if (answer == QStringLiteral("Submit"))
            QTRY_COMPARE(w->focusWidget(), scores->ui->lineEditPlayer1);
    } else if (way == QStringLiteral("close")) {
        QTRY_VERIFY(!w->isVisible());
    } else {
        QTRY_COMPARE(w->currentPage(), page("pageInventory"));
        QVERIFY(!w->leaveQuestion() || !w->leaveQuestion()->isVisible());
        QVERIFY(!w->ui->widgetHighscore->hasPending());
    }
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), expected);
    if (leaves)
        return;

    // Skip stays a choice of its own: it leaves at once, storing nothing.
    QTest::mouseClick(scores->ui->pushButtonSkip, Qt::LeftButton);
    QTRY_COMPARE(w->currentPage(), page("pageInventory"));
    QVERIFY(!w->leaveQuestion() || !w->leaveQuestion()->isVisible());
    QVERIFY(w->close());
    QCOMPARE(HighscoreBook(w->trackBase).best().size(), stored);
}

// Every page, in every state that sets texts or signs, follows the window down to the window's
// smallest size and back, whatever fonts the system has: nothing a page shows raises that size.
void TestLumora::pagesFollowTheWindow()
{
    roundtest::ManualClock clock;
    Lumora *w = makeWindow();
    QVERIFY(w);
    QStackedWidget *stack = w->ui->stackedWidget;
    SessionWidget *session = w->ui->widgetSession;
    const auto settle = [w] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        w->layout()->activate();
    };
    settle();
    const QSize smallest = w->minimumSize();
    const QSize large = Lumora::defaultSize().expandedTo(smallest) + QSize(200, 100);
    const QSize frame = w->size() - stack->size();

    const QString longText = QStringLiteral("A rather long text that a page has to show without growing wider");
    const QList<QPair<QString, std::function<void()>>> states{
        {"lobby", [w] { w->setPage(w->ui->pageLobby); }},
        {"settings with a notice",
         [w, longText] {
             w->showSettings();
             w->ui->widgetFileSettings->setNotice(longText);
         }},
        {"library", [w] { w->setPage(w->ui->pageInventory); }},
        {"score page, a winner",
         [w] {
             showScores(w, {1337, 420, 0, 0});
             w->ui->widgetScore->ui->lineEditPlayer1->setText(QStringLiteral("Annabelle Maximiliane Longname"));
         }},
        {"score page, silent microphones",
         [w] {
             Scorecard card;
             card.microphones = {true, true, true, false};
             w->setPage(w->ui->pageScore);
             w->ui->widgetScore->invoked(card);
         }},
        {"highscore page, a round waiting",
         [w, longText] {
             HighscoresWidget::Pending round;
             round.track = QStringLiteral("/songs/long/song.txt");
             round.title = longText;
             round.mode = QStringLiteral("Song Bars");
             round.entries = {{QStringLiteral("Annabelle Maximiliane Longname"), 1337}};
             w->setPage(w->ui->pageHighscore);
             w->ui->widgetHighscore->showRound(round);
         }},
        {"players", [w] { w->setPage(w->ui->pagePlayers); }},
        {"debug", [w] { w->setPage(w->ui->pageDebug); }},
        {"round, lyrics, paused",
         [w, session, &clock] {
             w->setPage(w->ui->pageSession);
             session->start(roundtest::makeTrack({{':', 0, 8, 0, "Wonderful"}, {':', 8, 8, 12, " night"}}),
                            PlayMode::Karaoke);
             clock.advance(1000);
             session->pause(true);
         }},
        {"round, notes, paused", [session] { session->nextMode(); }},
        {"round refused with its reason",
         [session, longText] {
             session->stop();
             auto broken = roundtest::makeTrack({{':', 0, 8, 9, "la"}});
             broken->valid = false;
             broken->error = longText;
             session->start(broken, PlayMode::SongBars);
         }},
    };
    for (const auto &[name, enter] : states) {
        // Entered in a large window, so that nothing it sizes after the window can hold it large.
        w->resize(large);
        QTRY_COMPARE(w->size(), large);
        enter();
        settle();
        for (const QSize size : {smallest, large, smallest}) {
            w->resize(size);
            const QString where = QStringLiteral("%1 at %2x%3: window %4x%5, page %6x%7")
                                      .arg(name).arg(size.width()).arg(size.height());
            QTRY_VERIFY2(w->size() == size && w->currentPage()->size() == size - frame,
                         qPrintable(where.arg(w->width()).arg(w->height())
                                        .arg(w->currentPage()->width()).arg(w->currentPage()->height())));
        }
    }
    session->stop();
}

// Back in the library, after a round or from the lobby, the last search stands selected in the
// focused search box: typing starts a new search, also once the page's own search has run.
void TestLumora::searchTextSelectedOnReturn()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTRY_COMPARE_WITH_TIMEOUT(w->trackBase->countTracks(), 3, 30000);
    Inventory *library = w->ui->widgetInventory;
    QLineEdit *search = library->ui->lineEditQuery;
    QTest::mouseClick(w->ui->pushButtonStart, Qt::LeftButton);
    QCOMPARE(w->currentPage(), page("pageInventory"));
    QCOMPARE(QApplication::focusWidget(), search);
    QTest::keyClicks(search, QStringLiteral("Song 1"));
    QCOMPARE(search->text(), QStringLiteral("Song 1"));

    // After a round's scores.
    showScores(w, {200, 300, 0, 0});
    QTest::mouseClick(w->ui->widgetScore->ui->pushButtonSkip, Qt::LeftButton);
    QTRY_COMPARE(w->currentPage(), page("pageInventory"));
    QCOMPARE(QApplication::focusWidget(), search);
    QCOMPARE(search->selectedText(), QStringLiteral("Song 1"));
    QTest::keyClicks(search, QStringLiteral("Song 2"));
    QCOMPARE(search->text(), QStringLiteral("Song 2"));

    // From the lobby, where Start runs the search again: the text stays selected through it.
    QTest::mouseClick(w->ui->widgetHeader3->pushButtonGoBack, Qt::LeftButton);
    QTRY_COMPARE(w->currentPage(), page("pageLobby"));
    const int before = library->searchesRun();
    QTest::mouseClick(w->ui->pushButtonStart, Qt::LeftButton);
    QTRY_VERIFY(library->searchesRun() > before);
    QCOMPARE(QApplication::focusWidget(), search);
    QCOMPARE(search->selectedText(), QStringLiteral("Song 2"));
    QTest::keyClicks(search, QStringLiteral("Song 0"));
    QCOMPARE(search->text(), QStringLiteral("Song 0"));
}

void TestLumora::nullTrackStartsNothing()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    w->setPage(page("pageInventory"));
    const QString title = w->windowTitle();
    QTest::ignoreMessage(QtWarningMsg, "Track was null while starting, aborting...");
    w->inventoryStart(nullptr, PlayMode::SongBars);
    QCOMPARE(w->currentPage(), page("pageInventory"));
    QCOMPARE(w->windowTitle(), title);
    QVERIFY(!w->ui->widgetSession->isRunning());
}

void TestLumora::databaseCounter()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    // Hidden until the scan reports; then the scan's text.
    QTRY_VERIFY_WITH_TIMEOUT(w->ui->labelTracksLoaded->isVisible(), 30000);
    QVERIFY(w->ui->labelTracksLoadedTitle->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(w->trackBase->countTracks(), 3, 30000);
    w->onSyncProgress(0, 0, 0, 0);
    QVERIFY(!w->ui->labelTracksLoaded->isVisible());
    w->onSyncProgress(3, 3, 3, 0);
    QVERIFY(w->ui->labelTracksLoaded->isVisible());
    QVERIFY(!w->ui->labelTracksLoaded->text().isEmpty());
}

void TestLumora::debugQueryRuns()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->trackBase->countTracks(), 3, 30000);
    QTest::mouseClick(w->ui->pushButtonDebug, Qt::LeftButton);
    QCOMPARE(w->currentPage(), page("pageDebug"));
    auto *editor = w->ui->plainTextEditQuery;
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("select count(*) as count from tracks"));
    // Return alone and Shift+Control+Return do not run it.
    w->ui->plainTextEditResult->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier);
    QVERIFY(w->ui->plainTextEditResult->toPlainText().isEmpty());
    editor->setPlainText(QStringLiteral("select count(*) as count from tracks"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(w->ui->plainTextEditResult->toPlainText(), QStringLiteral("\nRESULT:\n--\ncount=3\n"));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("debug_query")),
             QStringLiteral("select count(*) as count from tracks"));

    // A trailing ";" runs an empty last part too, and the store keeps that empty part.
    editor->setPlainText(QStringLiteral("select title from tracks where title = 'Song 1';"));
    QTest::mouseClick(w->ui->pushButtonExecuteQuery, Qt::LeftButton);
    const QString result = w->ui->plainTextEditResult->toPlainText();
    QVERIFY2(result.startsWith(QStringLiteral("\nRESULT:\n--\ntitle=Song 1\n")), qPrintable(result));
    QVERIFY(result.size() > QStringLiteral("\nRESULT:\n--\ntitle=Song 1\n").size());
    QCOMPARE(settings->getCustomSetting(QStringLiteral("debug_query"), QStringLiteral("x")), QString());
}

// The visit repeats the stored text by itself: it may read but never write. Execute may.
void TestLumora::debugVisitCannotWrite()
{
    Lumora *w = makeWindow();
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(w->trackBase->countTracks(), 3, 30000);
    settings->setCustomSetting(QStringLiteral("debug_query"), QStringLiteral("delete from tracks"));
    QTest::mouseClick(w->ui->pushButtonDebug, Qt::LeftButton);
    QCOMPARE(w->ui->plainTextEditQuery->toPlainText(), QStringLiteral("delete from tracks"));
    QCOMPARE(w->trackBase->countTracks(), 3);
    QVERIFY(!w->ui->plainTextEditResult->toPlainText().startsWith(QStringLiteral("\nRESULT:")));

    w->ui->plainTextEditQuery->setPlainText(QStringLiteral("select count(*) as n from tracks"));
    QTest::mouseClick(w->ui->pushButtonExecuteQuery, Qt::LeftButton);
    QCOMPARE(w->ui->plainTextEditResult->toPlainText(), QStringLiteral("\nRESULT:\n--\nn=3\n"));

    w->ui->plainTextEditQuery->setPlainText(QStringLiteral("delete from tracks where title = 'Song 2'"));
    QTest::mouseClick(w->ui->pushButtonExecuteQuery, Qt::LeftButton);
    QCOMPARE(w->trackBase->countTracks(), 2);
}

void TestLumora::noteFrequencies_data()
{
    QTest::addColumn<int>("pitch");
    QTest::addColumn<double>("hz");
    QTest::newRow("0") << 0 << 261.63;
    QTest::newRow("12") << 12 << 523.25;
    QTest::newRow("13") << 13 << 554.37;
    QTest::newRow("-12") << -12 << 130.81;
    QTest::newRow("24") << 24 << 1046.50;
}

void TestLumora::noteFrequencies()
{
    QFETCH(int, pitch);
    QFETCH(double, hz);
    Lumora *w = makeWindow();
    QVERIFY(w);
    QSignalSpy tone(w->jinglemaster, &Jinglemaster::assistNoteChanged);
    auto note = QSharedPointer<Note>::create();
    note->pitch = pitch;
    w->onNote(note);
    QCOMPARE(tone.size(), 1);
    QVERIFY2(qAbs(tone.at(0).at(0).toFloat() - hz) < 0.01, qPrintable(QString::number(tone.at(0).at(0).toFloat())));
    QCOMPARE(tone.at(0).at(1).toFloat(), 1.0f);
    w->onNote({});
    QCOMPARE(tone.at(1).at(0).toFloat(), 0.0f);
    QCOMPARE(tone.at(1).at(1).toFloat(), 0.0f);

    // The Tone button: 440 Hz while held.
    QTest::mousePress(w->ui->pushButtonTone, Qt::LeftButton);
    QTest::mouseRelease(w->ui->pushButtonTone, Qt::LeftButton);
    QCOMPARE(tone.size(), 4);
    QCOMPARE(tone.at(2).at(0).toFloat(), 440.0f);
    QCOMPARE(tone.at(2).at(1).toFloat(), 1.0f);
    QCOMPARE(tone.at(3).at(1).toFloat(), 0.0f);
}

void TestLumora::fullscreenKeysAndLogo()
{
    // "fullscreen" true starts normal.
    Lumora *w = makeWindow();
    QVERIFY(w);
    QVERIFY(!w->isFullScreen());
    w->setFocus();
    QTest::keyClick(w, Qt::Key_F);
    QTRY_VERIFY(w->isFullScreen());
    QTest::keyClick(w, Qt::Key_F11);
    QTRY_VERIFY(!w->isFullScreen());
    QCOMPARE(settings->getCustomSettingBool(QStringLiteral("fullscreen")), true);
    // The logo stores the state from before the toggle.
    QTest::mouseClick(w->ui->widgetHeader1->pushButtonLogo, Qt::LeftButton);
    QTRY_VERIFY(w->isFullScreen());
    QCOMPARE(settings->getCustomSettingBool(QStringLiteral("fullscreen")), false);
    window.reset();
    // false starts full screen.
    w = makeWindow();
    QVERIFY(w);
    QVERIFY(w->isFullScreen());
}

void TestLumora::lasersCheckBoxStored()
{
    settings->setCustomSettingBool(QStringLiteral("lasers_and_stuff"), true);
    Lumora *w = makeWindow();
    QVERIFY(w);
    QVERIFY(w->ui->checkBoxLasersAndStuff->isChecked());
    // The ampersand shows as one, not as a mnemonic underline.
    QCOMPARE(w->ui->checkBoxLasersAndStuff->text(), QStringLiteral("Lasers && stuff"));
    QVERIFY(QKeySequence::mnemonic(w->ui->checkBoxLasersAndStuff->text()).isEmpty());
    w->showSettings();
    QCheckBox *box = w->ui->checkBoxLasersAndStuff;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    QCOMPARE(settings->getCustomSettingBool(QStringLiteral("lasers_and_stuff"), true), false);
}

void TestLumora::lasersMode()
{
    auto wrapper = std::make_unique<LaserWrapper>();
    wrapper->setWindowTitle(QStringLiteral("Vantor Lumora"));
    wrapper->show();
    QVERIFY(QTest::qWaitForWindowExposed(wrapper.get()));
    QVERIFY(wrapper->mainWindow);
    // A normal window ("fullscreen" true) as large as the plain main window.
    QVERIFY(!wrapper->isFullScreen());
    // (taller only where the pages' least height asks for it).
    QCOMPARE(wrapper->width(), Lumora::defaultSize().width());
    QVERIFY(wrapper->height() >= Lumora::defaultSize().height());
    QVERIFY(!wrapper->mainWindow->isWindow());
    int visibleWindows = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        visibleWindows += top->isVisible() ? 1 : 0;
    QCOMPARE(visibleWindows, 1);
    QCOMPARE(wrapper->windowTitle(), QStringLiteral("Vantor Lumora"));
    // The main window and the background fill the wrapper.
    QCOMPARE(wrapper->mainWindow->geometry(), wrapper->rect());
    QCOMPARE(wrapper->background->geometry(), wrapper->rect());

    // F acts on the top-level window, from the main window and from the wrapper.
    wrapper->mainWindow->setFocus();
    QTest::keyClick(wrapper->mainWindow, Qt::Key_F);
    QTRY_VERIFY(wrapper->isFullScreen());
    wrapper->setFocus();
    QTest::keyClick(wrapper.get(), Qt::Key_F);
    QTRY_VERIFY(!wrapper->isFullScreen());
    // A key nobody takes ends without bouncing back and forth.
    wrapper->mainWindow->setFocus();
    QTest::keyClick(wrapper->mainWindow, Qt::Key_Q);
    wrapper->setFocus();
    QTest::keyClick(wrapper.get(), Qt::Key_Q);
    // The logo button too.
    QTest::mouseClick(wrapper->mainWindow->ui->widgetHeader1->pushButtonLogo, Qt::LeftButton);
    QTRY_VERIFY(wrapper->isFullScreen());
    QCOMPARE(settings->getCustomSettingBool(QStringLiteral("fullscreen"), true), false);

    // The library's preview titles the wrapper, the window the user sees.
    wrapper->mainWindow->setPage(wrapper->mainWindow->ui->pageInventory);
    auto previewed = QSharedPointer<Track>::create();
    previewed->artist = QStringLiteral("Artist");
    previewed->title = QStringLiteral("Title");
    wrapper->mainWindow->inventoryPreview(previewed, PlayMode::SongBars);
    QCOMPARE(wrapper->windowTitle(), QStringLiteral("Vantor Lumora - Artist - Title"));

    // The jingles' blocks reach the background.
    // (Rendered blocks may arrive as well; ours is the last delivered.)
    emit wrapper->mainWindow->jinglemaster->audioBuffer(QList<float>(512, 0.125f));
    QCoreApplication::sendPostedEvents(wrapper->background, QEvent::MetaCall);
    QVERIFY(!wrapper->background->waveform.isEmpty());
    QVERIFY(wrapper->background->waveform.size() <= wrapper->background->width());
    QCOMPARE(wrapper->background->waveform.last(), 0.125f);
}

void TestLumora::aboutWindow()
{
    quint32 state = 167;
    QCOMPARE(AboutWidget::nextNoise(state), 89);
    QCOMPARE(state, quint32(83 + (1u << 30)));

    auto *about = new AboutWidget();
    QPointer<AboutWidget> guard(about);
    about->resize(320, 180);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QCOMPARE(about->maximumSize(), QSize(320, 180));
    // The whole credit line fits the window, at the credit's size when there is room.
    QVERIFY2(QFontMetricsF(about->creditFont).horizontalAdvance(about->creditText)
                 <= about->width() - 2 * AboutWidget::creditMargin,
             qPrintable(QString::number(about->creditFont.pointSizeF())));
    {
        AboutWidget wide;
        wide.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        wide.resize(1200, 180);
        wide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide));
        QCOMPARE(wide.creditFont.pointSizeF(), qreal(AboutWidget::creditPointSize));
    }
    QVERIFY(about->windowFlags().testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!about->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The widget's first paint starts from state 167.
    QImage first(about->size(), QImage::Format_RGB32);
    {
        auto *fresh = new AboutWidget();
        fresh->resize(320, 180);
        fresh->render(&first);
        QCOMPARE(first.pixelColor(0, 0), QColor(89, 89, 89));
        delete fresh;
    }
    // It goes on animating (paced, not spinning), and Escape closes it.
    const quint32 before = about->noiseState;
    QTRY_VERIFY(about->noiseState != before);
    QTest::keyClick(about, Qt::Key_A);
    QVERIFY(guard);
    QTest::keyClick(about, Qt::Key_Escape);
    QTRY_VERIFY(!guard);

    // A click anywhere closes another.
    about = new AboutWidget();
    guard = about;
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    QTest::mouseClick(about, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!guard);
}

void TestLumora::backgroundWaveform()
{
    FancyBackground background;
    background.resize(300, 200);
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QList<float> samples;
    for (int i = 0; i < 512; ++i)
        samples << float(i) / 512.0f;
    background.onAudioBuffer(samples);
    QCOMPARE(background.waveform.size(), 300);
    QCOMPARE(background.waveform.first(), samples.at(212));
    QCOMPARE(background.waveform.last(), samples.last());
    // Sky at the top, sand at the bottom, the horizon band between.
    const QImage picture = background.grab().toImage();
    auto warmth = [&picture](int y) {
        int sum = 0;
        for (int x = 0; x < picture.width(); ++x)
            sum += picture.pixelColor(x, y).red() - picture.pixelColor(x, y).blue();
        return sum / picture.width();
    };
    QVERIFY2(warmth(1) < -50, qPrintable(QString::number(warmth(1))));
    QVERIFY2(warmth(198) > 0, qPrintable(QString::number(warmth(198))));

    // The rays from the horizon meet the top edge where the size puts them, also after a
    // resize: the ray right of the centre ends at three quarters of the width.
    for (const QSize size : {QSize(300, 200), QSize(400, 300), QSize(640, 360)}) {
        background.resize(size);
        const QImage frame = background.grab().toImage();
        const int y = 1;
        const int rayX = size.width() * 3 / 4;
        int brightest = 0;
        for (int x = rayX - 6; x <= rayX + 4; ++x)
            brightest = std::max(brightest, frame.pixelColor(x, y).green());
        const int between = frame.pixelColor(size.width() * 5 / 8, y).green();
        QVERIFY2(brightest > between + 60,
                 qPrintable(QStringLiteral("%1x%2: %3 %4").arg(size.width()).arg(size.height()).arg(brightest).arg(between)));
    }
}

// The background repaints only what moves: after many steps with the waveform changing, what
// the window shows is the picture drawn whole at the same moment, and it keeps moving.
void TestLumora::backgroundMovesByParts()
{
    FancyBackground background;
    background.resize(400, 300);
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    // What the window holds, not a picture drawn anew.
    auto onScreen = [&background] {
        return background.screen()->grabWindow(background.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Pixels farther apart than rounding.
    auto differing = [](const QImage &a, const QImage &b) {
        if (a.size() != b.size())
            return qsizetype(-1);
        qsizetype count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                    || std::abs(qBlue(p) - qBlue(q)) > 2)
                    ++count;
            }
        return count;
    };
    const QImage first = onScreen();
    QCOMPARE(first.size(), QSize(400, 300));
    // The floor and ceiling move without audio.
    QTRY_VERIFY_WITH_TIMEOUT(differing(onScreen(), first) > 0, 20000);

    // The waveform comes and changes shape while the lines move on.
    for (int round = 1; round <= 4; ++round) {
        QList<float> samples(512);
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * std::sin(float(i) * 0.02f * float(round)) * (round % 2 ? 1.0f : -1.0f);
        background.onAudioBuffer(samples);
        const double before = background.timeMs;
        QTRY_VERIFY_WITH_TIMEOUT(background.timeMs > before + 100.0, 20000);
    }
    const QImage moving = onScreen();
    background.timer.stop();
    // Once the last step is painted, the window shows exactly the whole picture of that moment.
    QTRY_COMPARE_WITH_TIMEOUT(differing(onScreen(), background.grab().toImage().convertToFormat(QImage::Format_RGB32)),
                              qsizetype(0), 20000);
    // The waveform is there: only it adds red (the lines and rays are cyan).
    const QImage last = onScreen();
    int reddest = 0;
    for (int y = 0; y < last.height(); ++y)
        for (int x = 0; x < last.width(); ++x)
            reddest = std::max(reddest, qRed(last.pixel(x, y)) - qRed(first.pixel(x, y)));
    QVERIFY2(reddest > 100, qPrintable(QString::number(reddest)));
    // And stopped means still: nothing changes without a step.
    QCoreApplication::processEvents();
    QCOMPARE(differing(onScreen(), last), qsizetype(0));
    background.timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(differing(onScreen(), moving) > 0, 20000);
}

VANTOR_TEST_MAIN(TestLumora)
#include "tst_lumora.moc"

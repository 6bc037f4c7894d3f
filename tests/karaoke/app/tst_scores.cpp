// The score page: outcomes, bars, crowns after the reveal, the Submit rule from typed names, and
// leaving during the reveal. The highscore and players pages' forms.

#include "common/TestMain.h"

#include "appkit/Settings.h"
#include "karaoke/app/pages/HighscoresWidget.h"
#include "karaoke/app/pages/PlayersWidget.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/playback/MediaPlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

Scorecard card(const QList<int> &scores)
{
    Scorecard made;
    made.scores = scores;
    return made;
}

} // namespace

class TestScores : public QObject {
    Q_OBJECT
    QTemporaryDir cache;

private slots:
    void initTestCase();
    void resources();
    void outcomes_data();
    void outcomes();
    void silence_data();
    void silence();
    void submitFollowsNames();
    void buttonsFinish();
    void leavingDuringReveal();
    void otherPages();
};

void TestScores::initTestCase()
{
    // The page keeps its drum roll copy in the user's cache.
    QVERIFY(cache.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
}

void TestScores::resources()
{
    // Pages made and destroyed leave nothing in the temporary folder: the media backend plays one
    // copy of the drum roll, kept under a fixed name in the cache.
    const auto ownTemporaries = [] {
        return QDir::temp().entryList({QCoreApplication::applicationName() + QStringLiteral(".*")},
                                      QDir::Files | QDir::Hidden | QDir::System);
    };
    const QStringList temporariesBefore = ownTemporaries();
    QUrl played;
    for (int i = 0; i < 2; ++i) {
        ScoresWidget page;
        QVERIFY(page.drumRoll->source().isEmpty());
        page.invoked(card({120, 0, 0, 0}));
        played = page.drumRoll->source();
    }
    QCOMPARE(ownTemporaries(), temporariesBefore);
    QVERIFY2(played.isLocalFile(), qPrintable(played.toString()));
    QVERIFY2(played.toLocalFile().startsWith(cache.path() + QLatin1Char('/')), qPrintable(played.toString()));
    QFile copy(played.toLocalFile());
    QVERIFY(copy.open(QIODevice::ReadOnly));

    QFile drum(QStringLiteral(":/audio/drumtadaa.wav"));
    QVERIFY(drum.open(QIODevice::ReadOnly));
    const QByteArray head = drum.read(44);
    QVERIFY(head.startsWith("RIFF"));
    QCOMPARE(head.mid(8, 4), QByteArray("WAVE"));
    // At least a second of 16-bit sound.
    QVERIFY(drum.size() > 44100 * 2);
    QVERIFY(drum.seek(0));
    QCOMPARE(copy.readAll(), drum.readAll());
    QVERIFY(!QPixmap(QStringLiteral(":/data/vector/crown.svg")).isNull());
}

void TestScores::outcomes_data()
{
    QTest::addColumn<QList<int>>("scores");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QList<int>>("barValues");
    QTest::addColumn<QList<int>>("crowned");
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QList<bool>>("voiced");
    QTest::newRow("one winner") << QList<int>{1337, 420, 0, 0} << "We have a winner!" << QList<int>{100, 31, 0, 0}
                                << QList<int>{0} << QStringList{"1337", "420", {}, {}} << QList<bool>{};
    QTest::newRow("draw") << QList<int>{150, 150, 0, 0} << "It's a draw..." << QList<int>{100, 100, 0, 0}
                          << QList<int>{0, 1} << QStringList{"150", "150", {}, {}} << QList<bool>{};
    QTest::newRow("by default") << QList<int>{0, 0, 101, 0} << "You win by default!" << QList<int>{0, 0, 100, 0}
                                << QList<int>{2} << QStringList{{}, {}, "101", {}} << QList<bool>{};
    QTest::newRow("nobody above the threshold")
        << QList<int>{100, 5, 0, 0} << "No winners :'(" << QList<int>{100, 5, 0, 0} << QList<int>{}
        << QStringList{"100 (below 101)", "5 (below 101)", {}, {}} << QList<bool>{};
    QTest::newRow("too small to rise") << QList<int>{20000, 101, 0, 0} << "We have a winner!"
                                       << QList<int>{100, 0, 0, 0} << QList<int>{0}
                                       << QStringList{"20000", "101", {}, {}} << QList<bool>{};
    // Heard, but nobody hit a note: empty bars, not full ones.
    QTest::newRow("everybody heard scored 0")
        << QList<int>{0, 0, 0, 0} << "No winners :'(" << QList<int>{0, 0, 0, 0} << QList<int>{}
        << QStringList{"0 (below 101)", "0 (below 101)", {}, {}} << QList<bool>{true, true, false, false};
    QTest::newRow("a 0 beside a score") << QList<int>{0, 150, 0, 0} << "You win by default!"
                                        << QList<int>{0, 100, 0, 0} << QList<int>{1}
                                        << QStringList{"0 (below 101)", "150", {}, {}}
                                        << QList<bool>{true, true, false, false};
}

// Every singer's bar rises to its share of the top score and carries its number after the
// reveal (those below the threshold marked so); a score of 0 draws an empty bar; only the
// winners are crowned. Nothing is submitted before the participants have names: the keyboard
// waits in the first participant's name field.
void TestScores::outcomes()
{
    QFETCH(QList<int>, scores);
    QFETCH(QString, outcome);
    QFETCH(QList<int>, barValues);
    QFETCH(QList<int>, crowned);
    QFETCH(QStringList, numbers);
    QFETCH(QList<bool>, voiced);
    ScoresWidget page;
    page.resize(459, 542);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    Scorecard round = card(scores);
    if (!voiced.isEmpty())
        round.voiced = voiced;
    page.invoked(round);
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    const QList<int> taking = round.participants();
    QWidget *focused = taking.isEmpty() ? static_cast<QWidget *>(page.ui->pushButtonSkip)
                                        : page.findChild<QLineEdit *>(QStringLiteral("lineEditPlayer%1").arg(taking.first() + 1));
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(!page.ui->labelOutcome->isVisible());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!page.crowns[i]->isVisible());
        QVERIFY(!page.scoreLabels[i]->isVisible());
        // A bar for each singer, none for the others; a name only for those who took part.
        QCOMPARE(page.bars[i]->isVisible(), !numbers[i].isEmpty());
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("lineEditPlayer%1").arg(i + 1))->isEnabled(),
                 scores[i] > 100);
    }
    // The bars rise to their share of the top score.
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(page.bars[i]->value(), barValues[i], 20000);
    // The reveal: every bar's number, the winners' crowns, and the outcome.
    QTRY_VERIFY_WITH_TIMEOUT(page.ui->labelOutcome->isVisible(), 20000);
    // The rises are over by the reveal: a bar of 0 stayed empty.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(page.bars[i]->value(), barValues[i]);
    QCOMPARE(page.ui->labelOutcome->text(), outcome);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(page.crowns[i]->isVisible(), crowned.contains(i));
        QCOMPARE(page.scoreLabels[i]->isVisible(), !numbers[i].isEmpty());
        if (!numbers[i].isEmpty())
            QCOMPARE(page.scoreLabels[i]->text(), numbers[i]);
    }
}

void TestScores::silence_data()
{
    QTest::addColumn<QList<bool>>("microphones");
    QTest::addColumn<QList<bool>>("voiced");
    QTest::addColumn<QString>("notice");
    QTest::newRow("one silent") << QList<bool>{true, false, false, false} << QList<bool>{false, false, false, false}
                                << "Player 1's microphone was silent";
    QTest::newRow("three silent") << QList<bool>{true, true, false, true} << QList<bool>{false, false, false, false}
                                  << "The microphones of players 1, 2 and 4 were silent";
    QTest::newRow("two silent") << QList<bool>{false, false, true, true} << QList<bool>{false, false, false, false}
                                << "The microphones of players 3 and 4 were silent";
    QTest::newRow("no microphone") << QList<bool>{false, false, false, false}
                                   << QList<bool>{false, false, false, false}
                                   << "Nobody had a microphone: choose one per player in Settings";
    // Heard without a hit: a singer with 0, not a silent round.
    QTest::newRow("heard, no hits") << QList<bool>{true, true, false, false} << QList<bool>{false, true, false, false}
                                    << "";
}

// A round in which no voice was heard says at once which microphone stayed silent: no bars, no
// drum roll, nothing to submit.
void TestScores::silence()
{
    QFETCH(QList<bool>, microphones);
    QFETCH(QList<bool>, voiced);
    QFETCH(QString, notice);
    ScoresWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    Scorecard round = card({0, 0, 0, 0});
    round.microphones = microphones;
    round.voiced = voiced;
    page.invoked(round);
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QVERIFY(page.ui->pushButtonSkip->hasFocus());
    if (notice.isEmpty()) {
        QVERIFY(page.bars[1]->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(page.scoreLabels[1]->isVisible(), 20000);
        QCOMPARE(page.scoreLabels[1]->text(), QStringLiteral("0 (below 101)"));
        QCOMPARE(page.ui->labelOutcome->text(), QStringLiteral("No winners :'("));
        return;
    }
    QVERIFY(page.ui->labelOutcome->isVisible());
    QCOMPARE(page.ui->labelOutcome->text(), notice);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!page.bars[i]->isVisible());
        QVERIFY(!page.scoreLabels[i]->isVisible());
        QVERIFY(!page.crowns[i]->isVisible());
    }
    QVERIFY(page.drumRoll->source().isEmpty());
}

// Submit is enabled exactly when every participant has a name, names kept from the last round
// included. Return does what Submit does; while a name is missing it takes the keyboard to the
// field that lacks it.
void TestScores::submitFollowsNames()
{
    ScoresWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy finish(&page, &ScoresWidget::finish);
    page.invoked(card({101, 0, 0, 0}));
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QCOMPARE(QApplication::focusWidget(), page.ui->lineEditPlayer1);
    // Spaces are no name; a non-participant's field is closed.
    QVERIFY(!page.ui->lineEditPlayer2->isEnabled());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("   "));
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), page.ui->lineEditPlayer1);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Ann"));
    QVERIFY(page.ui->pushButtonSubmit->isEnabled());
    page.ui->lineEditPlayer1->selectAll();
    QTest::keyClick(page.ui->lineEditPlayer1, Qt::Key_Backspace);
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QTest::keyClicks(page.ui->lineEditPlayer1, QStringLiteral("Ann"));
    QCOMPARE(finish.size(), 0);

    // Two participants, one name kept: the keyboard waits in the other one's field; Return there
    // with the name typed submits.
    page.invoked(card({200, 300, 0, 0}));
    QCOMPARE(page.ui->lineEditPlayer1->text(), QStringLiteral("Ann"));
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QCOMPARE(QApplication::focusWidget(), page.ui->lineEditPlayer2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(finish.size(), 0);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Bob"));
    QVERIFY(page.ui->pushButtonSubmit->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(finish.size(), 1);
    QCOMPARE(finish.takeFirst().at(0).toBool(), true);

    // The next rounds: the kept names submit without an edit, with one participant or two.
    for (const QList<int> &scores : {QList<int>{200, 300, 0, 0}, QList<int>{101, 0, 0, 0}}) {
        page.invoked(card(scores));
        QVERIFY(page.ui->pushButtonSubmit->isEnabled());
        QCOMPARE(QApplication::focusWidget(), page.ui->pushButtonSubmit);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(finish.size(), 1);
        QCOMPARE(finish.takeFirst().at(0).toBool(), true);
    }
    // Return on a focused Skip skips.
    page.invoked(card({200, 300, 0, 0}));
    page.ui->pushButtonSkip->setFocus();
    QTest::keyClick(page.ui->pushButtonSkip, Qt::Key_Return);
    QCOMPARE(finish.size(), 1);
    QCOMPARE(finish.takeFirst().at(0).toBool(), false);
}

void TestScores::buttonsFinish()
{
    ScoresWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.invoked(card({200, 300, 0, 0}));
    QTest::keyClicks(page.ui->lineEditPlayer1, QStringLiteral("Ann"));
    QTest::keyClicks(page.ui->lineEditPlayer2, QStringLiteral("Bob"));
    QSignalSpy finish(&page, &ScoresWidget::finish);
    QTest::mouseClick(page.ui->pushButtonSkip, Qt::LeftButton);
    QTest::mouseClick(page.ui->pushButtonSubmit, Qt::LeftButton);
    QCOMPARE(finish.size(), 2);
    QCOMPARE(finish.at(0).at(0).toBool(), false);
    QCOMPARE(finish.at(1).at(0).toBool(), true);
}

// The reveal and the bar animations go with the page.
void TestScores::leavingDuringReveal()
{
    auto page = std::make_unique<ScoresWidget>();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->invoked(card({1337, 420, 0, 0}));
    QTRY_VERIFY(page->bars[0]->value() > 0);
    QPointer<QProgressBar> bar = page->bars[0];
    page.reset();
    QVERIFY(!bar);
    // The event loop runs past the reveal (2.1 s) and the clean-up (3.9 s) of the gone page.
    bool past = false;
    QTimer::singleShot(4000, [&past] { past = true; });
    QTRY_VERIFY_WITH_TIMEOUT(past, 30000);
}

// The highscore and players pages before anything was submitted: empty, without made-up rows.
void TestScores::otherPages()
{
    HighscoresWidget highscores;
    QCOMPARE(highscores.tableWidgetScores->columnCount(), 6);
    QCOMPARE(highscores.tableWidgetScores->rowCount(), 0);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << highscores.tableWidgetScores->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Place", "Player", "Track", "Score", "Submitted", "Mode"}));
    // Nothing to submit: no buttons.
    QVERIFY(highscores.pushButtonSkip->isHidden());
    QVERIFY(highscores.pushButtonSubmit->isHidden());
    PlayersWidget players;
    players.invoked();
    QCOMPARE(players.stackedWidgetResult->count(), 3);
    QCOMPARE(players.stackedWidgetResult->currentWidget()->objectName(), QStringLiteral("pageNoDatabase"));
    QCOMPARE(players.labelNoScores->text(), QStringLiteral("Nobody has submitted a score yet"));
    QCOMPARE(players.tableWidgetDetail->rowCount(), 0);
    QVERIFY(players.tableWidgetDetail->isHidden());
    QVERIFY(players.findChildren<QPushButton *>().isEmpty());
}

VANTOR_TEST_MAIN(TestScores)
#include "tst_scores.moc"

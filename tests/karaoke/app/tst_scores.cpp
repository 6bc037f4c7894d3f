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
        QVERIFY(page.drumRoll->player->source().isEmpty());
        page.invoked(card({120, 0, 0, 0}));
        played = page.drumRoll->player->source();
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
    QTest::addColumn<bool>("submit");
    QTest::newRow("one winner") << QList<int>{1337, 420, 0, 0} << "We have a winner!" << QList<int>{100, 31, 0, 0}
                                << QList<int>{0} << true;
    QTest::newRow("draw") << QList<int>{150, 150, 0, 0} << "It's a draw..." << QList<int>{100, 100, 0, 0}
                          << QList<int>{0, 1} << true;
    QTest::newRow("by default") << QList<int>{0, 0, 101, 0} << "You win by default!" << QList<int>{0, 0, 100, 0}
                                << QList<int>{2} << false;
    QTest::newRow("nobody") << QList<int>{100, 5, 0, 0} << "No winners :'(" << QList<int>{0, 0, 0, 0} << QList<int>{}
                            << false;
    QTest::newRow("too small to show") << QList<int>{20000, 101, 0, 0} << "We have a winner!"
                                       << QList<int>{100, 0, 0, 0} << QList<int>{0} << true;
}

void TestScores::outcomes()
{
    QFETCH(QList<int>, scores);
    QFETCH(QString, outcome);
    QFETCH(QList<int>, barValues);
    QFETCH(QList<int>, crowned);
    QFETCH(bool, submit);
    ScoresWidget page;
    page.resize(459, 542);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.invoked(card(scores));
    QCOMPARE(page.ui->pushButtonSubmit->isEnabled(), submit);
    QVERIFY(!page.ui->labelOutcome->isVisible());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(!page.crowns[i]->isVisible());
        QVERIFY(!page.scoreLabels[i]->isVisible());
    }
    // The bars rise to their share of the top score.
    for (int i = 0; i < 4; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(page.bars[i]->value(), barValues[i], 20000);
    QCOMPARE(page.bars[1]->isVisible(), scores[1] > 100 ? barValues[1] >= 1 : true);
    // The reveal: the winners' crowns and numbers, and the outcome.
    QTRY_VERIFY_WITH_TIMEOUT(page.ui->labelOutcome->isVisible(), 20000);
    QCOMPARE(page.ui->labelOutcome->text(), outcome);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(page.crowns[i]->isVisible(), crowned.contains(i));
        QCOMPARE(page.scoreLabels[i]->isVisible(), crowned.contains(i));
        if (crowned.contains(i))
            QCOMPARE(page.scoreLabels[i]->text(), QString::number(scores[i]));
    }
}

void TestScores::submitFollowsNames()
{
    ScoresWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.invoked(card({101, 0, 0, 0}));
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    // Spaces are no name; a non-participant's name does not count.
    QTest::keyClicks(page.ui->lineEditPlayer2, QStringLiteral("Bo"));
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QTest::keyClicks(page.ui->lineEditPlayer1, QStringLiteral("   "));
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());
    QTest::keyClicks(page.ui->lineEditPlayer1, QStringLiteral("Ann"));
    QVERIFY(page.ui->pushButtonSubmit->isEnabled());
    page.ui->lineEditPlayer1->selectAll();
    QTest::keyClick(page.ui->lineEditPlayer1, Qt::Key_Backspace);
    QVERIFY(!page.ui->pushButtonSubmit->isEnabled());

    // Two participants: Submit at once; names are kept for the next round.
    QTest::keyClicks(page.ui->lineEditPlayer1, QStringLiteral("Ann"));
    page.invoked(card({200, 300, 0, 0}));
    QVERIFY(page.ui->pushButtonSubmit->isEnabled());
    QVERIFY(page.ui->pushButtonSubmit->hasFocus());
    QCOMPARE(page.ui->lineEditPlayer1->text(), QStringLiteral("Ann"));
}

void TestScores::buttonsFinish()
{
    ScoresWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.invoked(card({200, 300, 0, 0}));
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

void TestScores::otherPages()
{
    HighscoresWidget highscores;
    QCOMPARE(highscores.tableWidgetScores->columnCount(), 5);
    QCOMPARE(highscores.tableWidgetScores->rowCount(), 0);
    QCOMPARE(highscores.tableWidgetScores->horizontalHeaderItem(4)->text(), QStringLiteral("Submitted"));
    PlayersWidget players;
    auto *stack = players.findChild<QStackedWidget *>(QStringLiteral("stackedWidgetResult"));
    QVERIFY(stack);
    QCOMPARE(stack->count(), 3);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("pageResult"));
    auto *detail = players.findChild<QTableWidget *>(QStringLiteral("tableWidgetDetail"));
    QVERIFY(detail);
    QCOMPARE(detail->item(0, 1)->text(), QStringLiteral("Wakka wakka eee ooo"));
}

VANTOR_TEST_MAIN(TestScores)
#include "tst_scores.moc"

// An evening of the whole game on a sound server of the test's own, played through its window:
// microphones, Menu Music and the volume chosen on the settings page take effect at once; every
// round ends on the score page, with a number on every singer's bar or the name of the silent
// microphone; the named scores are submitted, kept across a restart and listed on the highscore
// and players pages. The singers are a mono pipe source of the test's own that sings the song's
// notes; the song and the menu music play into a null sink of the test's own.

#include "common/AudioServer.h"
#include "common/InstrumentedBuild.h"
#include "common/SignalAnalysis.h"
#include "common/TestMain.h"
#include "VoiceRig.h"

#include "appkit/Settings.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/pages/HighscoresWidget.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/pages/PlayersWidget.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "karaoke/app/voice/PlayerAudio.h"
#include "karaoke/library/TrackBase.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QtTest>

#include <memory>

using namespace vantor::test;

namespace {

constexpr int kRate = 44100;

// Picks the entry as a user does with the keyboard: F4 opens the list, the arrows walk to the
// entry, Return takes it.
bool chooseByKeys(QComboBox *combo, const QString &text)
{
    const int target = combo->findText(text, Qt::MatchExactly);
    if (target < 0 || !combo->isVisible())
        return false;
    QTest::keyClick(combo, Qt::Key_F4);
    QAbstractItemView *view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 5000))
        return false;
    int row = view->currentIndex().row();
    while (row != target) {
        QTest::keyClick(view, row < target ? Qt::Key_Down : Qt::Key_Up);
        const int next = view->currentIndex().row();
        if (next == row)
            return false;
        row = next;
    }
    QTest::keyClick(view, Qt::Key_Return);
    return QTest::qWaitFor([&] { return combo->currentIndex() == target && !view->isVisible(); }, 5000);
}

// Clicks a check box on its indicator.
void clickBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, {},
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

// The RMS of the last 100 ms the sink played, -1 before there are 100 ms.
double recentLevel(MonitorRecorder &recorder)
{
    recorder.drain();
    const int frames = int(recorder.samples().size() / recorder.channels());
    if (frames < kRate / 10)
        return -1.0;
    return rms(recorder.samples(), recorder.channels(), 0, frames - kRate / 10, kRate / 10);
}

QStringList column(QTableWidget *table, int c)
{
    QStringList texts;
    for (int r = 0; r < table->rowCount(); ++r)
        texts << (table->item(r, c) ? table->item(r, c)->text() : QString());
    return texts;
}

} // namespace

class TestParty : public QObject {
    Q_OBJECT
    // Qt's media player (GStreamer) can end or silence a playing media when sinks come and go on
    // its server, as other tests' sinks do on the shared one: a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void menuMusicFollowsTheBox();
    void previewFollowsTheVolume();
    void microphoneChosenForTheNextRound();
    void silentRounds_data();
    void silentRounds();
    void highscoresStay();

private:
    Lumora *makeWindow();
    QString pageName() const { return window->currentPage()->objectName(); }
    SessionWidget *session() const { return window->ui->widgetSession; }
    // The pipe source as the settings page lists it.
    QString microphone() const { return inputDevice(devices->sourceName).description(); }
    // Opens the settings page from the lobby with its button.
    void openSettings();
    // From the lobby: Start, the song searched, Return; the singer sings its notes until the
    // score page shows. False when the round does not start or end.
    bool singRound();
    // Rows of the highscores table in the song folder's database.
    int storedScores() const;

    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<voicerig::Devices> devices;
    std::unique_ptr<voicerig::PipeSinger> singer;
    QSharedPointer<Settings> settings;
    QString songs;
    std::unique_ptr<Lumora> window;
};

void TestParty::initTestCase()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    if (audioServerAvailable())
        QVERIFY(server.start());
    registerLumoraResources();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QVERIFY(QDir::setCurrent(work->path()));
    devices = std::make_unique<voicerig::Devices>();
    QVERIFY(devices->load(work->filePath(QStringLiteral("voice.fifo"))));
    // It sings only while a microphone is open on the pipe: nobody else reads the fifo.
    singer = std::make_unique<voicerig::PipeSinger>(devices->fifo);
    songs = work->filePath(QStringLiteral("songs"));
    QVERIFY(!voicerig::writeRoundSong(songs + QStringLiteral("/round"), QStringLiteral("Round Song")).isEmpty());
    settings = Settings::forApplication(QStringLiteral("Lumora"));
    QVERIFY(settings);
}

void TestParty::cleanupTestCase()
{
    window.reset();
    singer.reset();
    devices.reset();
}

// Every test starts the game as a newcomer has it: no microphone chosen, no menu music.
void TestParty::init()
{
    if (!devices)
        QSKIP("no audio server");
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songs);
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), true);
    settings->setCustomSettingBool(QStringLiteral("menu_music"), false);
    settings->setCustomSettingInt(QStringLiteral("volume"), 100);
    settings->setCustomSetting(QStringLiteral("output_device"), devices->outputSetting());
    for (int n = 1; n <= 4; ++n)
        settings->setCustomSetting(QStringLiteral("input_device_%1").arg(n), QStringLiteral("None"));
    singer->silence();
}

void TestParty::cleanup()
{
    if (window)
        session()->stop();
    singer->stop();
    window.reset();
    singer->silence();
}

Lumora *TestParty::makeWindow()
{
    window = std::make_unique<Lumora>();
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        return nullptr;
    if (!QTest::qWaitFor([this] { return window->trackBase->countTracks() == 1; }, 30000))
        return nullptr;
    return window.get();
}

void TestParty::openSettings()
{
    QTest::mouseClick(window->ui->pushButtonSettingsScreen, Qt::LeftButton);
}

bool TestParty::singRound()
{
    if (window->currentPage() != window->ui->pageLobby)
        return false;
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    Inventory *library = window->ui->widgetInventory;
    QLineEdit *search = library->ui->lineEditQuery;
    search->setFocus();
    search->setText(QStringLiteral("Round Song"));
    if (!QTest::qWaitFor([library] {
            return library->previewedTrack() && library->previewedTrack()->title == QStringLiteral("Round Song");
        }, 20000))
        return false;
    QTest::keyClick(search, Qt::Key_Return);
    if (!QTest::qWaitFor([this] { return pageName() == QStringLiteral("pageSession"); }, 20000))
        return false;
    singer->voice = voicerig::singTheSong(session()->notesWidget()->clock().startMs);
    const bool ended = QTest::qWaitFor([this] { return pageName() == QStringLiteral("pageScore"); }, 60000);
    singer->silence();
    return ended;
}

int TestParty::storedScores() const
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("party_check"));
        db.setDatabaseName(songs + QStringLiteral("/Lumora.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select count(*) from highscores")) && query.next())
                count = query.value(0).toInt();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("party_check"));
    return count;
}

// Ticking Menu Music on the settings page brings the tune to the lobby at once; unticking it
// silences the lobby again.
void TestParty::menuMusicFollowsTheBox()
{
    QVERIFY(makeWindow());
    MonitorRecorder heard(devices->sink.name(), kRate, 2);
    QVERIFY(heard.start());
    // The lobby is silent without menu music.
    QTRY_VERIFY_WITH_TIMEOUT(recentLevel(heard) >= 0.0, 20000);
    QVERIFY2(recentLevel(heard) < 1e-4, qPrintable(QString::number(recentLevel(heard))));

    openSettings();
    QCheckBox *music = window->ui->widgetAudioSettings->ui->checkBoxMenuMusic;
    QVERIFY(!music->isChecked());
    clickBox(music);
    QVERIFY(settings->getCustomSettingBool(QStringLiteral("menu_music")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(pageName(), QStringLiteral("pageLobby"));
    QTRY_VERIFY_WITH_TIMEOUT(recentLevel(heard) > 0.01, 20000);

    openSettings();
    clickBox(music);
    QVERIFY(!settings->getCustomSettingBool(QStringLiteral("menu_music")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(pageName(), QStringLiteral("pageLobby"));
    QTRY_VERIFY_WITH_TIMEOUT(recentLevel(heard) < 1e-4, 20000);
    heard.stop();
}

// The library's preview plays at the volume the slider was last moved to, without a restart.
void TestParty::previewFollowsTheVolume()
{
    QVERIFY(makeWindow());
    MonitorRecorder heard(devices->sink.name(), kRate, 2);
    QVERIFY(heard.start());
    // The level of the song's steady sine while the library previews it.
    const auto previewLevel = [&]() -> double {
        QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
        double level = -1.0;
        double previous = -2.0;
        qsizetype lookedAt = 0;
        // Steady: two looks at 100 ms of sound each, one after the other, agree.
        const bool steady = QTest::qWaitFor([&] {
            heard.drain();
            if (heard.samples().size() < lookedAt + kRate / 10 * heard.channels())
                return false;
            lookedAt = heard.samples().size();
            previous = level;
            level = recentLevel(heard);
            return level > 0.005 && std::abs(level - previous) < 0.05 * level;
        }, 30000);
        window->setPage(window->ui->pageLobby);
        return steady ? level : -1.0;
    };
    const double loud = previewLevel();
    QVERIFY2(loud > 0.05, qPrintable(QString::number(loud)));

    openSettings();
    QSlider *slider = window->ui->widgetAudioSettings->ui->horizontalSliderVolume;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::keyClick(slider, Qt::Key_PageUp);
    QTest::keyClick(slider, Qt::Key_PageUp);
    const int volume = slider->value();
    QVERIFY(volume > 0 && volume < 50);
    QCOMPARE(settings->getCustomSettingInt(QStringLiteral("volume"), -1), volume);
    QTest::keyClick(slider, Qt::Key_Escape);
    QCOMPARE(pageName(), QStringLiteral("pageLobby"));
    QTRY_VERIFY_WITH_TIMEOUT(recentLevel(heard) < 1e-4, 20000);

    const double quiet = previewLevel();
    QVERIFY(quiet > 0.0);
    // The output's volume is linear: the level follows the setting's share of the first one (100).
    const double ratio = quiet / loud;
    QVERIFY2(std::abs(ratio - volume / 100.0) < 0.25 * volume / 100.0,
             qPrintable(QStringLiteral("%1 of %2 at volume %3").arg(quiet).arg(loud).arg(volume)));
    heard.stop();
}

// Microphones chosen on the settings page sing in the very next round, without a restart: both
// players on the one pipe source score, and the score page gives each bar its number.
void TestParty::microphoneChosenForTheNextRound()
{
    QVERIFY(makeWindow());
    for (int p = 0; p < 4; ++p)
        QVERIFY(!session()->players().at(p)->audio->hasInput());
    openSettings();
    AudioSettings *audio = window->ui->widgetAudioSettings;
    QVERIFY(chooseByKeys(audio->ui->playerInput1, microphone()));
    QVERIFY(chooseByKeys(audio->ui->playerInput2, microphone()));
    QTRY_VERIFY_WITH_TIMEOUT(session()->players().at(0)->audio->hasInput(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(session()->players().at(1)->audio->hasInput(), 20000);
    QVERIFY(!session()->players().at(2)->audio->hasInput());
    singer->start();
    window->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(pageName(), QStringLiteral("pageLobby"));

    QVERIFY(singRound());
    qInfo() << window->scorecard.toString();
    QCOMPARE(window->scorecard.participants(), (QList<int>{0, 1}));
    const int floor = kInstrumentedBuild ? 1 : 240;
    QVERIFY2(window->scorecard.scores.at(0) >= floor && window->scorecard.scores.at(1) >= floor,
             qPrintable(window->scorecard.toString()));
    ScoresWidget *scores = window->ui->widgetScore;
    QTRY_VERIFY_WITH_TIMEOUT(scores->ui->labelOutcome->isVisible(), 20000);
    for (int p : {0, 1}) {
        QVERIFY(scores->bars.at(p)->isVisible());
        QVERIFY(scores->scoreLabels.at(p)->isVisible());
        QCOMPARE(scores->scoreLabels.at(p)->text(), QString::number(window->scorecard.scores.at(p)));
    }
    for (int p : {2, 3})
        QVERIFY(!scores->bars.at(p)->isVisible());

    // "None" closes player 2's microphone for the rounds to come.
    window->setPage(window->ui->pageLobby);
    openSettings();
    QVERIFY(chooseByKeys(audio->ui->playerInput2, QStringLiteral("None")));
    QTRY_VERIFY_WITH_TIMEOUT(!session()->players().at(1)->audio->hasInput(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(session()->players().at(0)->audio->hasInput(), 20000);
}

void TestParty::silentRounds_data()
{
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<QString>("notice");
    QTest::newRow("a silent microphone") << true << "Player 1's microphone was silent";
    QTest::newRow("no microphone") << false << "Nobody had a microphone: choose one per player in Settings";
}

// A round that ran without a voice ends on the score page, which says why no score shows.
void TestParty::silentRounds()
{
    QFETCH(bool, microphone);
    QFETCH(QString, notice);
    // A plugged microphone delivers its (silent) samples from the start, as a real one does.
    if (microphone) {
        settings->setCustomSetting(QStringLiteral("input_device_1"), this->microphone());
        singer->start();
    }
    QVERIFY(makeWindow());
    // The microphone opens without the window waiting for it.
    QTRY_COMPARE_WITH_TIMEOUT(session()->players().at(0)->audio->hasInput(), microphone, 20000);
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    Inventory *library = window->ui->widgetInventory;
    QTRY_VERIFY_WITH_TIMEOUT(library->previewedTrack(), 20000);
    library->startSongBars();
    QTRY_COMPARE_WITH_TIMEOUT(pageName(), QStringLiteral("pageSession"), 20000);
    // A moment of the song in silence, then W ends it.
    QTRY_VERIFY_WITH_TIMEOUT(session()->notesWidget()->clock().shownClock > 1000, 20000);
    QTest::keyClick(window.get(), Qt::Key_W);
    QTRY_COMPARE_WITH_TIMEOUT(pageName(), QStringLiteral("pageScore"), 20000);
    ScoresWidget *scores = window->ui->widgetScore;
    QVERIFY(scores->ui->labelOutcome->isVisible());
    QCOMPARE(scores->ui->labelOutcome->text(), notice);
    for (QProgressBar *bar : scores->bars)
        QVERIFY(!bar->isVisible());
    QVERIFY(!scores->ui->pushButtonSubmit->isEnabled());
    // Skip: the library.
    QTest::mouseClick(scores->ui->pushButtonSkip, Qt::LeftButton);
    QTRY_COMPARE(pageName(), QStringLiteral("pageInventory"));
}

// Two named singers submit: their scores go into the library database and are listed, best
// first, on the highscore page, also after a restart; a later round skipped on the highscore
// page stores nothing. The players page lists both names and finds one by part of it.
void TestParty::highscoresStay()
{
    settings->setCustomSetting(QStringLiteral("input_device_1"), microphone());
    settings->setCustomSetting(QStringLiteral("input_device_2"), microphone());
    QVERIFY(makeWindow());
    singer->start();
    QCOMPARE(storedScores(), 0);
    QVERIFY(singRound());
    const Scorecard sung = window->scorecard;
    QCOMPARE(sung.participants(), (QList<int>{0, 1}));
    ScoresWidget *scores = window->ui->widgetScore;
    QTest::keyClicks(scores->ui->lineEditPlayer1, QStringLiteral("Ann"));
    QTest::keyClicks(scores->ui->lineEditPlayer2, QStringLiteral("Bob"));
    QVERIFY(scores->ui->pushButtonSubmit->isEnabled());
    QTest::mouseClick(scores->ui->pushButtonSubmit, Qt::LeftButton);
    QTRY_COMPARE(pageName(), QStringLiteral("pageHighscore"));

    // Waiting to be submitted: ranked, marked, not yet stored.
    HighscoresWidget *highscores = window->ui->widgetHighscore;
    QTableWidget *table = highscores->tableWidgetScores;
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(column(table, 4), (QStringList{"to submit", "to submit"}));
    const bool annFirst = sung.scores.at(0) >= sung.scores.at(1);
    const QStringList order = annFirst ? QStringList{"Ann", "Bob"} : QStringList{"Bob", "Ann"};
    const QStringList points = annFirst ? QStringList{QString::number(sung.scores.at(0)), QString::number(sung.scores.at(1))}
                                        : QStringList{QString::number(sung.scores.at(1)), QString::number(sung.scores.at(0))};
    QCOMPARE(column(table, 1), order);
    QCOMPARE(column(table, 3), points);
    QCOMPARE(storedScores(), 0);
    QVERIFY(highscores->pushButtonSubmit->hasFocus());
    QTest::mouseClick(highscores->pushButtonSubmit, Qt::LeftButton);
    QTRY_COMPARE(pageName(), QStringLiteral("pageInventory"));
    QCOMPARE(storedScores(), 2);

    // Another round, submitted from the score page but skipped on the highscore page.
    window->setPage(window->ui->pageLobby);
    QVERIFY(singRound());
    QTest::mouseClick(scores->ui->pushButtonSubmit, Qt::LeftButton);
    QTRY_COMPARE(pageName(), QStringLiteral("pageHighscore"));
    QCOMPARE(table->rowCount(), 4);
    QTest::mouseClick(highscores->pushButtonSkip, Qt::LeftButton);
    QTRY_COMPARE(pageName(), QStringLiteral("pageInventory"));
    QCOMPARE(storedScores(), 2);

    // The next start: the lobby's Highscore lists them, best first.
    singer->stop();
    window.reset();
    QVERIFY(makeWindow());
    QTest::mouseClick(window->ui->pushButtonHighscore, Qt::LeftButton);
    QCOMPARE(pageName(), QStringLiteral("pageHighscore"));
    table = window->ui->widgetHighscore->tableWidgetScores;
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(column(table, 1), order);
    QCOMPARE(column(table, 3), points);
    QCOMPARE(column(table, 2), (QStringList{"Tester - Round Song", "Tester - Round Song"}));
    QCOMPARE(column(table, 5), (QStringList{"Song Bars", "Song Bars"}));
    QCOMPARE(column(table, 0).first(), QStringLiteral("1"));
    QVERIFY(!column(table, 4).contains(QStringLiteral("to submit")));
    QVERIFY(window->ui->widgetHighscore->pushButtonSubmit->isHidden());

    // The players page: both names with their best, and the search.
    window->setPage(window->ui->pageLobby);
    QTest::mouseClick(window->ui->pushButtonPlayers, Qt::LeftButton);
    QCOMPARE(pageName(), QStringLiteral("pagePlayers"));
    PlayersWidget *players = window->ui->widgetPlayers;
    QCOMPARE(players->listViewResult->model()->rowCount(), 2);
    QVERIFY(players->lineEditQuery->hasFocus());
    QTest::keyClicks(players->lineEditQuery, QStringLiteral("bo"));
    QCOMPARE(players->listViewResult->model()->rowCount(), 1);
    QCOMPARE(players->listViewResult->model()->index(0, 0).data().toString(),
             QStringLiteral("Bob (%1)").arg(sung.scores.at(1)));
    QVERIFY(players->tableWidgetDetail->isVisible());
    QCOMPARE(players->tableWidgetDetail->item(0, 1)->text(), QStringLiteral("Bob"));
    QCOMPARE(players->tableWidgetDetail->item(1, 1)->text(), QString::number(sung.scores.at(1)));
    QCOMPARE(players->tableWidgetDetail->item(2, 1)->text(), QStringLiteral("Tester - Round Song"));
    QTest::keyClicks(players->lineEditQuery, QStringLiteral("zz"));
    QCOMPARE(players->stackedWidgetResult->currentWidget()->objectName(), QStringLiteral("pageNoResult"));
    QVERIFY(players->tableWidgetDetail->isHidden());
}

VANTOR_TEST_MAIN(TestParty)
#include "tst_party_audio.moc"

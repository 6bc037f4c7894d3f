// The whole game on the test audio server: the main window with a song folder scanned by the
// track database, the songs played into a null sink of the test's own and player 1's microphone
// a mono pipe source of the test's own that sings the song's notes. Rounds started from the
// library, driven by the round's keys and ended to the score page or the library.

#include "common/AudioServer.h"
#include "common/InstrumentedBuild.h"
#include "common/TestMain.h"
#include "VoiceRig.h"

#include "appkit/Settings.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/round/SubtitlesWidget.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/voice/PlayerAudio.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackBase.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QAudioOutput>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

using namespace vantor::test;

namespace {

const int kGapMs = 6000;

// Escape on a score page that holds the round's scores asks before they go: answers Discard.
bool escapeDiscardingScores(Lumora *window)
{
    QTest::keyClick(window, Qt::Key_Escape);
    if (!QTest::qWaitFor([window] { return window->leaveQuestion() && window->leaveQuestion()->isVisible(); }, 10000))
        return false;
    for (QAbstractButton *button : window->leaveQuestion()->buttons())
        if (button->text() == QStringLiteral("Discard"))
            QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([window] { return !window->leaveQuestion() || !window->leaveQuestion()->isVisible(); },
                           10000);
}

} // namespace

class TestGame : public QObject {
    Q_OBJECT
    // Qt's media player (GStreamer) can end or silence a playing media when sinks come and go on
    // its server, as other tests' sinks do on the shared one: a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void wholeGame();
    void nextKey();
    void roundEnds_data();
    void roundEnds();
    void pauseKey();
    void modeKey();
    void restartKey();
    void gapKeys_data();
    void gapKeys();
    void roundWithMediaErrors();

private:
    // A track of the database by title, as the library hands it over.
    QSharedPointer<Track> track(const QString &title) const;
    QString pageName() const { return window->currentPage()->objectName(); }
    // The menu tune's target level (50 on, 0 off).
    int menuMusic() const { return window->jinglemaster->animation->endValue().toInt(); }
    SessionWidget *session() const { return window->ui->widgetSession; }

    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<voicerig::Devices> devices;
    std::unique_ptr<voicerig::PipeSinger> singer;
    QSharedPointer<Settings> settings;
    QString brokenSong;
    std::unique_ptr<Lumora> window;
};

void TestGame::initTestCase()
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
    singer = std::make_unique<voicerig::PipeSinger>(devices->fifo);
    singer->start();

    const QString songs = work->filePath(QStringLiteral("songs"));
    QVERIFY(!voicerig::writeRoundSong(songs + QStringLiteral("/round"), QStringLiteral("Round Song")).isEmpty());
    QVERIFY(!voicerig::writeRoundSong(songs + QStringLiteral("/gap"), QStringLiteral("Gap Song"), kGapMs).isEmpty());
    // Outside the song folder: a song whose audio is no audio.
    brokenSong = voicerig::writeRoundSong(work->filePath(QStringLiteral("broken")), QStringLiteral("Broken Song"));
    QVERIFY(!brokenSong.isEmpty());
    QFile junk(work->filePath(QStringLiteral("broken/song.wav")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    settings = Settings::forApplication(QStringLiteral("Lumora"));
    QVERIFY(settings);
    settings->setCustomSetting(QStringLiteral("tracks_dir"), songs);
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), true);
    settings->setCustomSettingBool(QStringLiteral("menu_music"), true);
    settings->setCustomSettingInt(QStringLiteral("volume"), 100);
    settings->setCustomSetting(QStringLiteral("output_device"), devices->outputSetting());
    settings->setCustomSetting(QStringLiteral("input_device_1"), devices->inputSetting());
    for (int n = 2; n <= 4; ++n)
        settings->setCustomSetting(QStringLiteral("input_device_%1").arg(n), QStringLiteral("None"));

    // One window for the whole test: its microphone stays open throughout.
    window = std::make_unique<Lumora>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(session()->players().at(0)->audio->hasInput(), 20000);
    QVERIFY(!session()->players().at(1)->audio->hasInput());
    QTRY_COMPARE_WITH_TIMEOUT(window->trackBase->countTracks(), 2, 30000);
}

void TestGame::cleanupTestCase()
{
    window.reset();
    singer.reset();
    devices.reset();
}

void TestGame::init()
{
    if (!window)
        QSKIP("no audio server");
    window->setPage(window->ui->pageLobby);
    singer->silence();
}

void TestGame::cleanup()
{
    if (window)
        session()->stop();
}

QSharedPointer<Track> TestGame::track(const QString &title) const
{
    const QVariantList rows = window->trackBase->selectTrackByTitle(title);
    return rows.isEmpty() ? nullptr : Track::fromMap(rows.first().toMap());
}

void TestGame::wholeGame()
{
    QCOMPARE(menuMusic(), 50);
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    QCOMPARE(pageName(), QStringLiteral("pageInventory"));
    QCOMPARE(menuMusic(), 0);
    // The title typed into the search box: its song is previewed and named in the title.
    Inventory *library = window->ui->widgetInventory;
    QLineEdit *search = library->ui->lineEditQuery;
    QTest::mouseClick(search, Qt::LeftButton);
    QTest::keyClicks(search, QStringLiteral("Round Song"));
    QTRY_VERIFY_WITH_TIMEOUT(library->previewedTrack() && library->previewedTrack()->title == QStringLiteral("Round Song"),
                             20000);
    QTRY_COMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Tester - Round Song"));
    window->inventoryPreview(nullptr, PlayMode::Karaoke);
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora"));

    // A round takes the stored volume and lasers state as it starts.
    settings->setCustomSettingInt(QStringLiteral("volume"), 73);
    settings->setCustomSettingBool(QStringLiteral("lasers_and_stuff"), true);
    const auto restore = qScopeGuard([this] {
        settings->setCustomSettingInt(QStringLiteral("volume"), 100);
        settings->setCustomSettingBool(QStringLiteral("lasers_and_stuff"), false);
    });
    QVERIFY(!window->ui->checkBoxLasersAndStuff->isChecked());
    QSignalSpy tones(window->jinglemaster, &Jinglemaster::assistNoteChanged);
    QSignalSpy starts(library, &Inventory::start);
    QTest::keyClick(search, Qt::Key_Return);
    QTRY_COMPARE(pageName(), QStringLiteral("pageSession"));
    QCOMPARE(session()->track()->title, QStringLiteral("Round Song"));
    QCOMPARE(session()->mode(), PlayMode::SongBars);
    QCOMPARE(session()->audioPlayer()->volume(), 0.73f);
    QVERIFY(window->ui->checkBoxLasersAndStuff->isChecked());
    QCOMPARE(menuMusic(), 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Round Song"));
    // Reports of the stopped preview come after the start; the round keeps its title.
    window->inventoryPreview(session()->track(), PlayMode::SongBars);
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Round Song"));
    QVERIFY(session()->isRunning());
    QVERIFY(!session()->showsMessage());

    singer->voice = voicerig::singTheSong(session()->notesWidget()->clock().startMs);
    QTRY_COMPARE_WITH_TIMEOUT(pageName(), QStringLiteral("pageScore"), 60000);
    singer->silence();
    // The assist tone followed the song's notes, A4 then C4, and fell silent at the end.
    QList<QPair<float, float>> heard;
    for (const QList<QVariant> &tone : tones)
        heard << qMakePair(tone.at(0).toFloat(), tone.at(1).toFloat());
    QVERIFY(heard.size() >= 3);
    QCOMPARE(heard.first(), qMakePair(440.0f, 1.0f));
    QVERIFY(qAbs(heard.at(1).first - 261.63f) < 0.01f);
    QCOMPARE(heard.last(), qMakePair(0.0f, 0.0f));
    QCOMPARE(menuMusic(), 0);
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora"));
    qInfo() << window->scorecard.toString();
    QCOMPARE(window->scorecard.participants(), (QList<int>{0}));
    QVERIFY2(window->scorecard.scores.at(0) >= (kInstrumentedBuild ? 1 : 240), qPrintable(window->scorecard.toString()));
    QCOMPARE(window->ui->widgetScore->scorecard.scores, window->scorecard.scores);

    // After the reveal the crown is player 1's alone.
    ScoresWidget *scores = window->ui->widgetScore;
    QTRY_VERIFY_WITH_TIMEOUT(scores->ui->labelOutcome->isVisible(), 20000);
    QCOMPARE(scores->ui->labelOutcome->text(), QStringLiteral("You win by default!"));
    QVERIFY(scores->crowns.at(0)->isVisible());
    QCOMPARE(scores->scoreLabels.at(0)->text(), QString::number(window->scorecard.scores.at(0)));
    for (int i = 1; i < 4; ++i)
        QVERIFY(!scores->crowns.at(i)->isVisible());

    QCOMPARE(starts.size(), 1);

    QSignalSpy searched(library->ui->listViewResult->model(), &QAbstractItemModel::modelReset);
    // The scores are not stored: leaving asks first, and Discard goes to the library.
    QVERIFY(escapeDiscardingScores(window.get()));
    QCOMPARE(pageName(), QStringLiteral("pageInventory"));
    QCOMPARE(menuMusic(), 0);
    // The library's Escape focuses the search box, clears it, and then leaves.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(pageName(), QStringLiteral("pageInventory"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    if (pageName() == QStringLiteral("pageInventory"))
        QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(pageName(), QStringLiteral("pageLobby"));
    QCOMPARE(search->text(), QString());
    QCOMPARE(menuMusic(), 50);
    // The search of the cleared text has run.
    QTRY_COMPARE(searched.size(), 1);
}

// N ends the round without a report and starts the library's next song, always in the notes view.
void TestGame::nextKey()
{
    // Both songs listed (the empty search, as the whole game left it): Start runs the one
    // search, which selects the top row.
    Inventory *library = window->ui->widgetInventory;
    QCOMPARE(library->ui->lineEditQuery->text(), QString());
    QSignalSpy searched(library->ui->listViewResult->model(), &QAbstractItemModel::modelReset);
    QTest::mouseClick(window->ui->pushButtonStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!searched.isEmpty() && library->previewedTrack()
                                 && library->ui->listViewResult->currentIndex().row() == 0,
                             20000);
    QCOMPARE(library->ui->labelResultCount->text(), QStringLiteral("Matches: 2"));
    QTest::mouseClick(library->ui->pushButtonStartKaraoke, Qt::LeftButton);
    QTRY_COMPARE(pageName(), QStringLiteral("pageSession"));
    QCOMPARE(session()->mode(), PlayMode::Karaoke);
    const QString first = session()->track()->title;
    QSignalSpy reports(session(), &SessionWidget::finished);
    QTest::keyClick(window.get(), Qt::Key_N);
    QTRY_VERIFY(session()->isRunning() && session()->track() && session()->track()->title != first);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
    QCOMPARE(session()->mode(), PlayMode::SongBars);
    QVERIFY(session()->notesWidget()->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - ") + session()->track()->title);
    QCOMPARE(reports.size(), 0);
}

void TestGame::roundEnds_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<int>>("scores");
    QTest::addColumn<bool>("finished");
    QTest::newRow("E: cheat scores, score page") << int(Qt::Key_E) << "pageScore" << QList<int>{1337, 420, 0, 0} << true;
    QTest::newRow("W: nobody sang, score page") << int(Qt::Key_W) << "pageScore" << QList<int>{0, 0, 0, 0} << true;
    QTest::newRow("Escape: library") << int(Qt::Key_Escape) << "pageInventory" << QList<int>{0, 0, 0, 0} << false;
}

void TestGame::roundEnds()
{
    QFETCH(int, key);
    QFETCH(QString, target);
    QFETCH(QList<int>, scores);
    QFETCH(bool, finished);
    QSignalSpy reports(session(), &SessionWidget::finished);
    window->inventoryStart(track(QStringLiteral("Round Song")), PlayMode::SongBars);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
    QTRY_COMPARE_WITH_TIMEOUT(session()->audioPlayer()->playbackState(), QMediaPlayer::PlayingState, 20000);
    QTest::keyClick(window.get(), Qt::Key(key));
    QTRY_COMPARE(pageName(), target);
    QVERIFY(!session()->isRunning());
    QCOMPARE(session()->audioPlayer()->playbackState(), QMediaPlayer::StoppedState);
    QCOMPARE(session()->scorecard().scores, scores);
    QCOMPARE(reports.size(), finished ? 1 : 0);
    if (target == QStringLiteral("pageScore")) {
        QCOMPARE(window->scorecard.scores, scores);
        QCOMPARE(window->ui->widgetScore->scorecard.scores, scores);
        // Nobody sang: the page says whose microphone stayed silent.
        if (scores.at(0) == 0) {
            QVERIFY(window->ui->widgetScore->ui->labelOutcome->isVisible());
            QCOMPARE(window->ui->widgetScore->ui->labelOutcome->text(), QStringLiteral("Player 1's microphone was silent"));
        }
        // Escape on the score page: the library, asking first when the round has scores to store.
        if (window->scorecard.participants().isEmpty())
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else
            QVERIFY(escapeDiscardingScores(window.get()));
        QCOMPARE(pageName(), QStringLiteral("pageInventory"));
    }
}

void TestGame::pauseKey()
{
    window->inventoryStart(track(QStringLiteral("Round Song")), PlayMode::SongBars);
    MediaPlayer *audio = session()->audioPlayer();
    QTRY_COMPARE_WITH_TIMEOUT(audio->playbackState(), QMediaPlayer::PlayingState, 20000);
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(session()->isPaused());
    QTRY_COMPARE_WITH_TIMEOUT(audio->playbackState(), QMediaPlayer::PausedState, 20000);
    // The views' clocks stand still while paused.
    const ViewClock &clock = session()->notesWidget()->clock();
    const double frozen = clock.shownClock;
    const qint64 pausedAt = roundNow();
    QTRY_VERIFY(roundNow() - pausedAt >= 300);
    QCOMPARE(clock.shownClock, frozen);
    QTest::keyClick(window.get(), Qt::Key_Space);
    QVERIFY(!session()->isPaused());
    QTRY_COMPARE(audio->playbackState(), QMediaPlayer::PlayingState);
    QTRY_VERIFY(clock.shownClock > frozen);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
}

void TestGame::modeKey()
{
    window->inventoryStart(track(QStringLiteral("Round Song")), PlayMode::SongBars);
    QVERIFY(session()->notesWidget()->isVisible());
    QVERIFY(!session()->subtitlesWidget()->isVisible());
    QTest::keyClick(window.get(), Qt::Key_M);
    QCOMPARE(session()->mode(), PlayMode::Karaoke);
    QVERIFY(!session()->notesWidget()->isVisible());
    QVERIFY(session()->subtitlesWidget()->isVisible());
    QTest::keyClick(window.get(), Qt::Key_M);
    QCOMPARE(session()->mode(), PlayMode::SongBars);
    QVERIFY(session()->notesWidget()->isVisible());
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
}

// R sings the same song again from its start, in the same mode, without a report or a jingle.
void TestGame::restartKey()
{
    QSignalSpy reports(session(), &SessionWidget::finished);
    window->inventoryStart(track(QStringLiteral("Round Song")), PlayMode::Karaoke);
    const QSharedPointer<Track> playing = session()->track();
    QTRY_COMPARE_WITH_TIMEOUT(session()->audioPlayer()->playbackState(), QMediaPlayer::PlayingState, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(session()->audioPlayer()->position() > 500, 20000);
    const qint64 firstStart = session()->notesWidget()->clock().startMs;
    QTest::keyClick(window.get(), Qt::Key_R);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
    QCOMPARE(session()->track(), playing);
    QCOMPARE(session()->mode(), PlayMode::Karaoke);
    QVERIFY(session()->isRunning());
    QVERIFY(session()->notesWidget()->clock().startMs > firstStart);
    QCOMPARE(window->windowTitle(), QStringLiteral("Vantor Lumora - Round Song"));
    QTRY_COMPARE_WITH_TIMEOUT(session()->audioPlayer()->playbackState(), QMediaPlayer::PlayingState, 20000);
    QVERIFY2(session()->audioPlayer()->position() < 2000,
             qPrintable(QString::number(session()->audioPlayer()->position())));
    QCoreApplication::processEvents();
    QCOMPARE(reports.size(), 0);
}

void TestGame::gapKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("G") << int(Qt::Key_G);
    QTest::newRow("S") << int(Qt::Key_S);
}

// G and S jump over the song's gap: the notes view lands on the gap at once, and the audio
// jumps there too (one step of thousands of ms between two reported positions).
void TestGame::gapKeys()
{
    QFETCH(int, key);
    window->inventoryStart(track(QStringLiteral("Gap Song")), PlayMode::SongBars);
    MediaPlayer *audio = session()->audioPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(audio->playbackState() == QMediaPlayer::PlayingState && audio->position() > 0, 20000);
    const ViewClock &clock = session()->notesWidget()->clock();
    QVERIFY2(clock.shownClock < kGapMs - 3000 && audio->position() < kGapMs - 3000,
             qPrintable(QStringLiteral("%1 %2").arg(clock.shownClock).arg(audio->position())));
    QList<qint64> positions{audio->position()};
    connect(audio, &MediaPlayer::positionChanged, this, [&positions](qint64 at) { positions << at; });
    QTest::keyClick(window.get(), Qt::Key(key));
    QVERIFY(clock.shownClock >= kGapMs);
    QTRY_VERIFY_WITH_TIMEOUT(positions.last() >= kGapMs - 100, 20000);
    disconnect(audio, &MediaPlayer::positionChanged, this, nullptr);
    qint64 largestStep = 0;
    for (int i = 1; i < positions.size(); ++i)
        largestStep = std::max(largestStep, positions.at(i) - positions.at(i - 1));
    QVERIFY2(largestStep > 2500, qPrintable(QString::number(largestStep)));
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
}

// A round whose audio cannot be decoded ends at once and says so, instead of scrolling its
// notes in silence; it reports no result.
void TestGame::roundWithMediaErrors()
{
    auto broken = QSharedPointer<Track>::create();
    broken->path = brokenSong;
    QSignalSpy reports(session(), &SessionWidget::finished);
    window->inventoryStart(broken, PlayMode::SongBars);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
    QTRY_VERIFY_WITH_TIMEOUT(!session()->isRunning(), 30000);
    QVERIFY(session()->audioPlayer()->errorCount > 0 || session()->audioPlayer()->mediaStatus() == QMediaPlayer::InvalidMedia);
    QVERIFY(session()->showsMessage());
    // A notice posted to the shown page appears once the window's events ran.
    const auto shown = [this] {
        QStringList texts;
        for (QLabel *label : session()->notices()->findChildren<QLabel *>())
            if (label->isVisibleTo(session()->notices()))
                texts << label->text();
        return texts;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shown().contains(QStringLiteral("The audio for the track was unreadable")),
                              qPrintable(shown().join(u'|')), 20000);
    QCOMPARE(reports.size(), 0);
    QCOMPARE(pageName(), QStringLiteral("pageSession"));
}

VANTOR_TEST_MAIN(TestGame)
#include "tst_game_audio.moc"

/*
 * Runs the game's main window: one stack of pages whose changes all go through setPage, which also
 * sets the title, the menu music and the keyboard focus. The constructor reads the settings,
 * creates the jingles and the shared track database, and wires every page's signals with queued,
 * unique connections, so each reaction runs later from the event loop. goBack, the close filter
 * and two non-blocking question boxes decide how pages are left, so a round's scores are never
 * dropped unasked. keyPressEvent holds the round's keys and the debug page runs SQL typed in its
 * editor.
 */
#include "karaoke/app/shell/Lumora.h"

#include "appkit/Constants.h"
#include "appkit/Settings.h"
#include "appkit/Utilities.h"
#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/pages/FileSettings.h"
#include "karaoke/app/shell/AboutWidget.h"
#include "karaoke/app/pages/HighscoresWidget.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/pages/PlayersWidget.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/HeaderWidget.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/library/Note.h"
#include "karaoke/library/SqlStatements.h"
#include "karaoke/library/Track.h"
#include "karaoke/library/TrackBase.h"
#include "karaoke/library/TrackTraverser.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

// Queued: a slot runs later from the event loop, not inside the sender's call. Unique: connecting
// the same pair again adds no second connection.
constexpr auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
// The read-only connection of the debug page, opened on first use and removed in the destructor.
const QString readOnlyConnection = QStringLiteral("lumora_debug_readonly");

} // namespace

Lumora::Lumora(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Lumora)
{
    ui->setupUi(this);
    ui->plainTextEditQuery->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    setWindowTitle(titleName() + windowTitleSuffix(this));
    // All zeros hide the track count labels until the database reports a sync.
    onSyncProgress(0, 0, 0, 0);

    const QList<HeaderWidget *> headers{ui->widgetHeader1, ui->widgetHeader2, ui->widgetHeader3,
                                        ui->widgetHeader4, ui->widgetHeader5, ui->widgetHeader6};
    for (HeaderWidget *header : headers) {
        connect(header, &HeaderWidget::goBack, this, &Lumora::goBack, queuedUnique);
        connect(header, &HeaderWidget::toggleFullscreen, this, &Lumora::onToggleButtonFullscreen, queuedUnique);
    }

    settings = Settings::forApplication(QStringLiteral("Lumora"));
    // Without settings the constructor stops here, leaving jinglemaster and trayIcon null; hence
    // the null checks on jinglemaster elsewhere.
    if (!settings) {
        qWarning() << "No settings while loading configurations";
        return;
    }
    const bool menuMusic = settings->getCustomSettingBool(QStringLiteral("menu_music"));
    const bool fullscreen = settings->getCustomSettingBool(QStringLiteral("fullscreen"));
    const bool lasers = settings->getCustomSettingBool(QStringLiteral("lasers_and_stuff"));
    const QString tracksDir = settings->getCustomSetting(QStringLiteral("tracks_dir"), QString()).trimmed();
    const QString outputDevice = settings->getCustomSetting(QStringLiteral("output_device"), QString()).trimmed();

    jinglemaster = new Jinglemaster(this, menuMusic);
    // The lobby says where its jingles and menu music play while their output is gone.
    connect(jinglemaster, &Jinglemaster::outputNotice, this, [this](int level, const QString &text) {
        // An empty text means the output is back, so the notices are cleared and hidden.
        if (text.isEmpty()) {
            ui->lobbyNotices->clear();
            ui->lobbyNotices->hide();
        } else {
            ui->lobbyNotices->post(level, text);
            ui->lobbyNotices->show();
        }
    });
    connect(ui->widgetInventory, &Inventory::goToSettings, this, &Lumora::showSettings, queuedUnique);

    trayIcon = new QSystemTrayIcon(this);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &Lumora::messageClicked, queuedUnique);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &Lumora::iconActivated, queuedUnique);

    // Set after jinglemaster exists, so the lobby's menu music starts at once.
    setPage(ui->pageLobby);
    const bool noTracksDir = tracksDir.isEmpty();

    trackBase = QSharedPointer<TrackBase>::create();
    trackBase->setSettings(settings);

    connect(ui->widgetInventory, &Inventory::start, this, &Lumora::inventoryStart, queuedUnique);
    connect(ui->widgetInventory, &Inventory::preview, this, &Lumora::inventoryPreview, queuedUnique);
    connect(ui->widgetFileSettings, &FileSettings::trackLocationChanged, trackBase.data(), &TrackBase::reopenDb,
            queuedUnique);
    connect(ui->widgetScore, &ScoresWidget::finish, this, &Lumora::onScoresFinish, queuedUnique);
    connect(ui->widgetHighscore, &HighscoresWidget::finish, this, &Lumora::onSubmitScoreFinish, queuedUnique);
    connect(ui->widgetSession, &SessionWidget::finished, this, &Lumora::playerFinished, queuedUnique);
    connect(ui->widgetSession, &SessionWidget::note, this, &Lumora::onNote, queuedUnique);
    connect(ui->widgetSession, &SessionWidget::refused, this, &Lumora::onRoundRefused, queuedUnique);
    connect(ui->widgetAudioSettings, &AudioSettings::outputChanged, jinglemaster, &Jinglemaster::onOutputChanged,
            queuedUnique);
    connect(ui->widgetAudioSettings, &AudioSettings::outputChanged, ui->widgetSession,
            &SessionWidget::onOutputChanged, queuedUnique);
    connect(ui->widgetAudioSettings, &AudioSettings::outputChanged, ui->widgetInventory,
            &Inventory::onOutputChanged, queuedUnique);
    connect(trackBase.data(), &TrackBase::syncProgress, this, &Lumora::onSyncProgress, queuedUnique);
    // Choices on the settings page take effect at once.
    connect(ui->widgetAudioSettings, &AudioSettings::inputChanged, ui->widgetSession, &SessionWidget::onInputChanged,
            queuedUnique);
    connect(ui->widgetAudioSettings, &AudioSettings::volumeChanged, ui->widgetInventory, &Inventory::setVolume,
            queuedUnique);
    connect(ui->widgetAudioSettings, &AudioSettings::menuMusicChanged, this, &Lumora::onMenuMusicChanged,
            queuedUnique);

    ui->widgetFileSettings->configure(trackBase, settings);
    ui->widgetAudioSettings->setSettings(settings);
    ui->widgetScore->settings = settings;
    ui->widgetSession->setSettings(settings);
    ui->widgetInventory->configure(settings, trackBase);
    ui->widgetHighscore->setTrackBase(trackBase);
    ui->widgetPlayers->setTrackBase(trackBase);

    ui->checkBoxLasersAndStuff->setChecked(lasers);
    // The stored device goes to each of the three audio users directly, as the settings page's
    // outputChanged would.
    jinglemaster->onOutputChanged(outputDevice);
    ui->widgetSession->onOutputChanged(outputDevice);
    ui->widgetInventory->onOutputChanged(outputDevice);

    // With no tracks directory the game opens on the settings page with a notice instead of the
    // lobby.
    if (noTracksDir) {
        ui->widgetFileSettings->setNotice(QStringLiteral("Please select tracks dir"));
        showSettings();
    }
    ui->pushButtonStart->setFocus();
    toggleFullscreen(fullscreen);
    // Closing the game (also the lasers mode's window) first asks about scores not submitted.
    window()->installEventFilter(this);

    // The first sync starts 300 ms later; the weak reference lets the timer do nothing if the
    // database was released meanwhile.
    QTimer::singleShot(300, this, [base = trackBase.toWeakRef()] {
        if (auto strong = base.toStrongRef())
            strong->synchronize();
    });
}

Lumora::~Lumora()
{
    delete ui;
    ui = nullptr;
    settings.reset();
    trackBase.reset();
    // The read-only connection is dropped after the database is released.
    QSqlDatabase::removeDatabase(readOnlyConnection);
}

QWidget *Lumora::currentPage() const
{
    return ui->stackedWidget->currentWidget();
}

void Lumora::setPage(QWidget *page)
{
    if (!page) {
        qDebug() << "Going nowhere";
        return;
    }
    // Leaving the library stops its preview by clearing it.
    if (currentPage() == ui->pageInventory)
        ui->widgetInventory->updatePreview({});
    ui->stackedWidget->setCurrentWidget(page);
    // Only the round and the library's preview name a song; they title the window themselves.
    if (page != ui->pageSession)
        setTitle(titleName());
    // Each page change decides whether the menu tune plays, from wantsMenuMusic.
    if (jinglemaster)
        jinglemaster->setMenuMusic(wantsMenuMusic(page));
    focusPage(page);
}

void Lumora::focusPage(QWidget *page)
{
    if (page == ui->pageLobby)
        ui->pushButtonStart->setFocus();
    else if (page == ui->pageSettings)
        ui->widgetFileSettings->ui->pushButtonLocate->setFocus();
    else if (page == ui->pageInventory)
        ui->widgetInventory->focusSearch();
}

// The target is the lobby unless a case below chooses otherwise. Order matters: the
// unstored-scores check comes before the score page's own exit, so that exit runs only when
// nothing is pending.
void Lumora::goBack(bool doClear)
{
    QWidget *page = currentPage();
    QWidget *target = ui->pageLobby;
    if (page == ui->pageLobby) {
        askToQuit();
        return;
    }
    if (holdsUnstoredScores()) {
        askToLeaveScores(false);
        return;
    }
    if (page == ui->pageScore) {
        onScoresFinish(false);
        return;
    }
    if (page == ui->pageSession) {
        ui->widgetSession->stop();
        target = ui->pageInventory;
    } else if (page == ui->pageHighscore) {
        target = ui->pageInventory;
    }
    // Escape on the library: the search box is focused, then cleared, before the page is left.
    if (page == ui->pageInventory && doClear && !ui->widgetInventory->escape())
        target = ui->pageInventory;
    // Arriving at the library moves its preview to the next track.
    if (target == ui->pageInventory)
        ui->widgetInventory->nextPreview();
    setPage(target);
}

void Lumora::onMenuMusicChanged(bool on)
{
    if (!jinglemaster)
        return;
    // The on/off state goes first, so setMenuMusic then acts on the new state for the page shown.
    jinglemaster->setEnabled(on);
    jinglemaster->setMenuMusic(wantsMenuMusic(currentPage()));
}

bool Lumora::wantsMenuMusic(QWidget *page) const
{
    return page == ui->pageLobby || page == ui->pageHighscore || page == ui->pagePlayers;
}

void Lumora::askToQuit()
{
    // One question at a time; a box already answered may still wait for its deletion.
    if (m_quitQuestion && m_quitQuestion->isVisible()) {
        m_quitQuestion->activateWindow();
        return;
    }
    // Parented to the top-level window, so it is centred over the wrapper in the lasers mode.
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Quit"), QStringLiteral("Quit the game?"),
                                QMessageBox::NoButton, window());
    QPushButton *quit = box->addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Keep playing"), QMessageBox::RejectRole);
    box->setDefaultButton(quit);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not blocking: the window keeps painting and the rounds' sound keeps flowing meanwhile.
    connect(box, &QMessageBox::finished, this, [box, quit] {
        if (box->clickedButton() == quit)
            QCoreApplication::quit();
    });
    m_quitQuestion = box;
    box->open();
}

bool Lumora::holdsUnstoredScores() const
{
    const QWidget *page = currentPage();
    return (page == ui->pageScore && ui->widgetScore->hasPending())
           || (page == ui->pageHighscore && ui->widgetHighscore->hasPending());
}

void Lumora::askToLeaveScores(bool closing)
{
    // While a question is already up, a later close request is added to it, so answering that box
    // also closes the game.
    m_closeAfterLeaving = m_closeAfterLeaving || closing;
    if (m_leaveQuestion && m_leaveQuestion->isVisible()) {
        m_leaveQuestion->activateWindow();
        return;
    }
    // A new box starts from this call's own wish to close.
    m_closeAfterLeaving = closing;
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Highscores"),
                                QStringLiteral("Submit the round's scores before leaving?"), QMessageBox::NoButton,
                                window());
    QPushButton *submit = box->addButton(QStringLiteral("Submit"), QMessageBox::AcceptRole);
    QPushButton *discard = box->addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(submit);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not blocking, as the quit question.
    connect(box, &QMessageBox::finished, this, [this, box, submit, discard] {
        // The flag is read and cleared in one step, so a later question does not inherit it.
        const bool closing = std::exchange(m_closeAfterLeaving, false);
        if (box->clickedButton() == submit) {
            // A failed submit keeps the page and cancels the close, the scores still waiting.
            if (!submitScoresAndLeave())
                return;
        } else if (box->clickedButton() == discard) {
            discardScoresAndLeave();
        } else {
            // Cancel or closing the box: the page stays and the game stays open.
            return;
        }
        if (closing)
            QTimer::singleShot(0, window(), &QWidget::close);
    });
    m_leaveQuestion = box;
    box->open();
}

bool Lumora::submitScoresAndLeave()
{
    HighscoresWidget *highscores = ui->widgetHighscore;
    // From the score page the round is first moved to the highscore page, so both starting pages
    // end in the same submit.
    if (currentPage() == ui->pageScore) {
        ScoresWidget *scores = ui->widgetScore;
        // A participant without a name keeps the page: the keyboard goes to that field.
        if (!scores->namesReady())
            return false;
        // The way the page's Submit goes: the highscore page with the round waiting, then stored.
        scores->release();
        onScoresFinish(true);
    }
    // Scores that could not be stored stay waiting on the highscore page, and so does the game.
    return currentPage() == ui->pageHighscore && highscores->submit();
}

void Lumora::discardScoresAndLeave()
{
    // Both branches let the page go without storing: the score page hands its round back and
    // returns to the library.
    if (currentPage() == ui->pageScore) {
        ui->widgetScore->release();
        onScoresFinish(false);
    } else if (currentPage() == ui->pageHighscore) {
        ui->widgetHighscore->discard();
    }
}

bool Lumora::eventFilter(QObject *watched, QEvent *event)
{
    // A close while scores are pending is refused and turned into the leave question with closing
    // set.
    if (watched == window() && event->type() == QEvent::Close && holdsUnstoredScores()) {
        event->ignore();
        askToLeaveScores(true);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString Lumora::titleName()
{
    return organizationName + QStringLiteral(" Lumora");
}

void Lumora::showSettings()
{
    // Passing through the library first means the second setPage leaves the library, which clears
    // its preview whichever page was shown.
    setPage(ui->pageInventory);
    setPage(ui->pageSettings);
    ui->widgetFileSettings->invoked();
    ui->widgetAudioSettings->invoked();
}

// Acts on the top-level window, which is the wrapper in the lasers mode.
void Lumora::toggleFullscreen(bool fs)
{
    // True gives a normal window and false full screen; the stored "fullscreen" setting is written
    // to match by onToggleButtonFullscreen.
    if (fs)
        window()->showNormal();
    else
        window()->showFullScreen();
}

void Lumora::onToggleButtonFullscreen()
{
    const bool was = window()->isFullScreen();
    if (was)
        window()->showNormal();
    else
        window()->showFullScreen();
    // The value stored is the state before the switch. Trace: full screen, so switch to normal,
    // store true; next start calls toggleFullscreen(true), showing a normal window again.
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), was);
}

float Lumora::noteFrequency(int pitch)
{
    // Pitch 0 is MIDI note 60. Example: pitch 0 gives 440 × 2^(-9/12) ≈ 261.6 Hz, and pitch 9
    // gives note 69, exactly 440 Hz.
    const int q = pitch + 60;
    return float(440.0 * std::pow(2.0, (q - 69) / 12.0));
}

void Lumora::onNote(QSharedPointer<Note> note)
{
    if (!jinglemaster)
        return;
    // No note: frequency and level 0 silence the assist tone.
    if (!note) {
        emit jinglemaster->assistNoteChanged(0.0f, 0.0f);
        return;
    }
    emit jinglemaster->assistNoteChanged(noteFrequency(note->pitch), 1.0f);
}

void Lumora::setTitle(const QString &text)
{
    window()->setWindowTitle(text + windowTitleSuffix(window()));
}

void Lumora::inventoryPreview(QSharedPointer<Track> track, PlayMode mode)
{
    Q_UNUSED(mode);
    // A late report of the stopped preview must not rename a running round.
    if (currentPage() != ui->pageInventory)
        return;
    if (track)
        setTitle(titleName() + QStringLiteral(" - ") + track->artist + QStringLiteral(" - ") + track->title);
    else
        setTitle(titleName());
}

void Lumora::inventoryStart(QSharedPointer<Track> track, PlayMode mode)
{
    if (!track) {
        qWarning() << "Track was null while starting, aborting...";
        return;
    }
    parseTrack(track);
    if (settings) {
        // The round's volume comes from the settings, 100 when none is stored.
        ui->widgetSession->setVolume(settings->getCustomSettingInt(QStringLiteral("volume"), 100));
        ui->checkBoxLasersAndStuff->setChecked(settings->getCustomSettingBool(QStringLiteral("lasers_and_stuff")));
    }
    ui->widgetSession->start(track, mode);
    setPage(ui->pageSession);
    // A refused track shows its reason, not its title.
    setTitle(ui->widgetSession->showsMessage() ? titleName() : titleName() + QStringLiteral(" - ") + track->title);
    if (jinglemaster)
        jinglemaster->playSelect();
}

void Lumora::onRoundRefused()
{
    // The song no longer plays: the title names the game alone.
    if (currentPage() == ui->pageSession && !ui->widgetSession->isRunning())
        setTitle(titleName());
}

void Lumora::playerFinished(bool hadErrors)
{
    setTitle(titleName());
    // A round that failed to play skips the scores and returns to the library.
    if (hadErrors) {
        qWarning() << "Track was unable to play due to errors";
        setPage(ui->pageInventory);
        return;
    }
    // The scorecard is kept on the window and handed to the score page.
    scorecard = ui->widgetSession->scorecard();
    qDebug() << scorecard.toString();
    // Every round that ran ends on the score page: the singers' scores, or which microphone
    // stayed silent.
    if (scorecard.participants().isEmpty())
        qDebug() << "Round had no participants";
    else
        qDebug() << "Round had participants, doing scores";
    setPage(ui->pageScore);
    ui->widgetScore->invoked(scorecard);
}

void Lumora::onScoresFinish(bool submitScores)
{
    qDebug() << "Scores pages finished with submit=" << submitScores;
    if (submitScores) {
        HighscoresWidget::Pending round;
        // Without a track the pending round carries no path or title, only mode and entries.
        if (const QSharedPointer<Track> track = ui->widgetSession->track()) {
            round.track = track->path;
            // With no artist the title is the track's title alone, otherwise "artist - title".
            round.title = track->artist.isEmpty() ? track->title : track->artist + QStringLiteral(" - ") + track->title;
        }
        // Any mode other than Karaoke is named "Song Bars".
        round.mode = ui->widgetSession->mode() == PlayMode::Karaoke ? QStringLiteral("Karaoke") : QStringLiteral("Song Bars");
        round.entries = ui->widgetScore->namedParticipants();
        // The page changes before showRound, so the round is shown on the visible page.
        setPage(ui->pageHighscore);
        ui->widgetHighscore->showRound(round);
        return;
    }
    ui->widgetInventory->nextPreview();
    setPage(ui->pageInventory);
}

void Lumora::onSubmitScoreFinish(bool submitScore)
{
    qDebug() << "Submit page finished with submit=" << submitScore;
    // Submitted or not, the highscore page returns to the library with the next preview.
    ui->widgetInventory->nextPreview();
    setPage(ui->pageInventory);
}

void Lumora::messageClicked()
{
    QMessageBox::information(nullptr, QStringLiteral("Systray"),
                             QStringLiteral("Sorry, I already gave what help I could.\nMaybe you should try asking a human?"),
                             QMessageBox::Ok);
}

void Lumora::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        qDebug() << "DCLICK";
        break;
    case QSystemTrayIcon::Trigger:
        qDebug() << "SCLICK";
        break;
    case QSystemTrayIcon::MiddleClick:
        qDebug() << "MCLICK";
        break;
    default:
        break;
    }
}

void Lumora::on_pushButtonSettingsScreen_clicked()
{
    showSettings();
    if (jinglemaster)
        jinglemaster->playSelect();
}

void Lumora::on_pushButtonStart_clicked()
{
    setPage(ui->pageInventory);
    ui->widgetInventory->query(ui->widgetInventory->ui->lineEditQuery->text());
    if (jinglemaster)
        jinglemaster->playSelect();
}

void Lumora::on_pushButtonHighscore_clicked()
{
    setPage(ui->pageHighscore);
    ui->widgetHighscore->showBest();
    if (jinglemaster)
        jinglemaster->playSelect();
}

void Lumora::on_pushButtonPlayers_clicked()
{
    setPage(ui->pagePlayers);
    ui->widgetPlayers->invoked();
    if (jinglemaster)
        jinglemaster->playSelect();
}

void Lumora::on_pushButtonQuit_clicked()
{
    QCoreApplication::quit();
}

void Lumora::on_pushButtonAbout_clicked()
{
    // Created with no parent, so it opens as a separate window.
    auto *about = new AboutWidget();
    about->show();
    if (jinglemaster)
        jinglemaster->playSelect();
}

void Lumora::on_checkBoxLasersAndStuff_toggled(bool checked)
{
    if (!settings) {
        qDebug() << "No settings while saving lasers and stuff";
        return;
    }
    settings->setCustomSettingBool(QStringLiteral("lasers_and_stuff"), checked);
}

// Pressing starts a 440 Hz assist tone at level 1; releasing sends level 0 at the same frequency.
void Lumora::on_pushButtonTone_pressed()
{
    if (jinglemaster)
        emit jinglemaster->assistNoteChanged(440.0f, 1.0f);
}

void Lumora::on_pushButtonTone_released()
{
    if (jinglemaster)
        emit jinglemaster->assistNoteChanged(440.0f, 0.0f);
}

void Lumora::onSyncProgress(int total, int partial, int parsed, int failed)
{
    // The labels show only once a sync has reported at least one track.
    ui->labelTracksLoadedTitle->setVisible(total >= 1);
    ui->labelTracksLoaded->setVisible(total >= 1);
    if (total > 0)
        ui->labelTracksLoaded->setText(syncProgressText(total, partial, parsed, failed));
}

void Lumora::on_pushButtonDebug_clicked()
{
    ui->plainTextEditQuery->setPlainText(settings->getCustomSetting(QStringLiteral("debug_query"), QString()));
    setPage(ui->pageDebug);
    // The visit repeats the stored text unasked, so it may only read.
    runQueryText(true);
    if (jinglemaster && jinglemaster->isEnabled())
        jinglemaster->playOnce(QStringLiteral("secret"));
}

void Lumora::on_pushButtonExecuteQuery_clicked()
{
    runQueryText(false);
}

void Lumora::runQueryText(bool readOnly)
{
    ui->plainTextEditResult->setPlainText(QStringLiteral("executing..."));
    QSqlDatabase db = QSqlDatabase::database();
    if (readOnly) {
        const QString path = db.databaseName();
        // The reader is created once and reused; database(name, false) returns it without opening.
        QSqlDatabase reader = QSqlDatabase::contains(readOnlyConnection)
                                  ? QSqlDatabase::database(readOnlyConnection, false)
                                  : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), readOnlyConnection);
        // It reopens only when the main database's file changed or the reader is closed, and
        // always with the SQLite driver's read-only option.
        if (reader.databaseName() != path || !reader.isOpen()) {
            reader.close();
            reader.setDatabaseName(path);
            reader.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            reader.open();
        }
        db = reader;
    }
    // Each ";"-separated part runs on its own, so one failing statement does not stop the others.
    const QStringList parts = ui->plainTextEditQuery->toPlainText().split(QLatin1Char(';'));
    QString output;
    for (const QString &part : parts) {
        settings->setCustomSetting(QStringLiteral("debug_query"), part);
        QSqlQuery query(db);
        // A non-empty returned text is the part's error, written to the output and the part
        // skipped.
        const QString error = prepareQuery(query, part);
        if (!error.isEmpty()) {
            output += error;
            continue;
        }
        const QVariantList rows = runQuery(query, {});
        // An empty result and a failed run give the same message.
        if (rows.isEmpty()) {
            output += QStringLiteral("Could not perform or empty result");
            continue;
        }
        output += QStringLiteral("\nRESULT:");
        for (const QVariant &row : rows) {
            output += QStringLiteral("\n--\n");
            const QVariantMap map = row.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                output += QStringLiteral("%1=%2\n").arg(it.key(), it.value().toString());
        }
    }
    ui->plainTextEditResult->setPlainText(output);
}

void Lumora::keyPressEvent(QKeyEvent *event)
{
    QWidget *page = currentPage();
    SessionWidget *session = ui->widgetSession;
    const bool round = page == ui->pageSession;
    // The round's keys return in any page, so they never reach the default handler outside a
    // round.
    switch (event->key()) {
    case Qt::Key_Space:
        if (round)
            session->pause(!session->isPaused());
        return;
    case Qt::Key_E:
    case Qt::Key_W:
        // E and W both end the round through win, E passing true and W false.
        if (round)
            session->win(event->key() == Qt::Key_E);
        return;
    case Qt::Key_M:
        if (round)
            session->nextMode();
        return;
    case Qt::Key_G:
    case Qt::Key_S:
        if (round)
            session->skipGap();
        return;
    case Qt::Key_R:
        // The same track and mode again; page, title and volume stay.
        if (round) {
            session->stop();
            // The session's own track and mode restart in place; setPage is not called, so page,
            // title and volume stay.
            session->start(session->track(), session->mode());
        }
        return;
    case Qt::Key_N:
        // The next track, in SongBars.
        if (round) {
            session->stop();
            ui->widgetInventory->nextPreview();
            ui->widgetInventory->startSongBars();
        }
        return;
    case Qt::Key_F:
    case Qt::Key_F11:
        // Same switch as the logo button, but this path stores no setting.
        if (window()->isFullScreen())
            window()->showNormal();
        else
            window()->showFullScreen();
        return;
    case Qt::Key_Escape:
        goBack(true);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (page == ui->pageDebug) {
            // Only Ctrl exactly: Ctrl with Shift, or a plain Enter, leave the editor to take the
            // key.
            if (event->modifiers() == Qt::ControlModifier)
                on_pushButtonExecuteQuery_clicked();
        } else if (page == ui->pageScore) {
            ui->widgetScore->returnPressed();
        } else if (page == ui->pageHighscore) {
            ui->widgetHighscore->returnPressed();
        }
        return;
    case Qt::Key_Up:
        if (page == ui->pageInventory)
            ui->widgetInventory->previousPreview();
        return;
    case Qt::Key_Down:
        if (page == ui->pageInventory)
            ui->widgetInventory->nextPreview();
        return;
    default:
        // Keys not handled here go to QWidget's default, which ignores them, so they propagate up;
        // the lasers-mode wrapper then hands them back only when they did not come from this
        // window.
        QWidget::keyPressEvent(event);
    }
}

#pragma once

#include "karaoke/app/round/PlayMode.h"
#include "karaoke/app/round/Scorecard.h"

#include <QMessageBox>
#include <QPointer>
#include <QSharedPointer>
#include <QSystemTrayIcon>
#include <QWidget>

class Jinglemaster;
class Settings;
class TrackBase;
struct Note;
class Track;
namespace Ui {
class Lumora;
}

// The game's main window: the stack of pages (lobby, settings, library, round, scores,
// highscores, players, debug), the flow between them and the window's keys. It owns the track
// database and the jingles. Main thread only.
class Lumora : public QWidget {
    Q_OBJECT
public:
    explicit Lumora(QWidget *parent = nullptr);
    ~Lumora() override;

    // The one way pages change.
    void setPage(QWidget *page);
    QWidget *currentPage() const;
    // The window's key handling, for a key that reached the lasers-mode wrapper.
    void handleKey(QKeyEvent *event) { keyPressEvent(event); }

    Ui::Lumora *ui = nullptr;
    QSharedPointer<TrackBase> trackBase;
    QSharedPointer<Settings> settings;
    QSystemTrayIcon *trayIcon = nullptr;
    // The last finished round's scores.
    Scorecard scorecard;
    Jinglemaster *jinglemaster = nullptr;

    // The assist tone of a note's pitch: middle C for pitch 0, one semitone per step.
    static float noteFrequency(int pitch);
    // The window's own size in a normal window.
    static QSize defaultSize() { return {923, 819}; }
    // The game's name in the window title, alone or before the song's.
    static QString titleName();
    // The box that asks before the game ends, while it is up.
    QMessageBox *quitQuestion() const { return m_quitQuestion; }
    // The box that asks about the round's scores not yet submitted, while it is up.
    QMessageBox *leaveQuestion() const { return m_leaveQuestion; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void goBack(bool doClear = false);
    void toggleFullscreen(bool fs);

public slots:
    void onNote(QSharedPointer<Note> note);
    void onToggleButtonFullscreen();
    void inventoryStart(QSharedPointer<Track> track, PlayMode mode);
    void inventoryPreview(QSharedPointer<Track> track, PlayMode mode);
    void onScoresFinish(bool submitScores);
    void onSubmitScoreFinish(bool submitScore);
    void playerFinished(bool hadErrors);
    // A round whose audio could not be played ended with its message.
    void onRoundRefused();
    void messageClicked();
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void showSettings();
    void on_pushButtonSettingsScreen_clicked();
    void on_pushButtonStart_clicked();
    void on_pushButtonHighscore_clicked();
    void on_pushButtonQuit_clicked();
    void on_pushButtonExecuteQuery_clicked();
    void on_pushButtonDebug_clicked();
    void onSyncProgress(int total, int partial, int parsed, int failed);
    // The Menu Music box on the settings page: the tune and the jingles follow at once.
    void onMenuMusicChanged(bool on);

private slots:
    void on_pushButtonAbout_clicked();
    void on_pushButtonPlayers_clicked();
    void on_checkBoxLasersAndStuff_toggled(bool checked);
    void on_pushButtonTone_pressed();
    void on_pushButtonTone_released();

private:
    // Pages over which the menu tune plays.
    bool wantsMenuMusic(QWidget *page) const;
    // Titles the top-level window, which is the wrapper in the lasers mode.
    void setTitle(const QString &text);
    // Back from the lobby: asks, without blocking, whether the game should end.
    void askToQuit();
    // Leaving the score or the highscore page, or closing the game, with the round's scores not
    // stored: asks, without blocking, whether to submit or discard them first.
    void askToLeaveScores(bool closing);
    // The current page holds a round's scores not yet stored.
    bool holdsUnstoredScores() const;
    // The leave question's answers on the current page; false when the page stays.
    bool submitScoresAndLeave();
    void discardScoresAndLeave();
    // Where the keyboard goes when a page is shown.
    void focusPage(QWidget *page);

    QPointer<QMessageBox> m_quitQuestion;
    QPointer<QMessageBox> m_leaveQuestion;
    // The game closes once the leave question is answered with Submit or Discard.
    bool m_closeAfterLeaving = false;
    // Runs the editor's statements, one per ";"-separated part; a read-only run cannot write.
    void runQueryText(bool readOnly);
};

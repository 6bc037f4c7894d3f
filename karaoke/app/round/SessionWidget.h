#pragma once

#include "karaoke/app/round/PausedSign.h"
#include "karaoke/app/round/PlayMode.h"
#include "karaoke/app/round/Scorecard.h"
#include "karaoke/app/round/SessionPlayer.h"
#include "karaoke/app/voice/Voicelet.h"
#include "karaoke/library/Track.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QWidget>

class MediaPlayer;
class NotesWidget;
class PlayerBadge;
class ProgressWidget;
class QStackedWidget;
class Settings;
class StatsWidget;
class SubtitlesWidget;
class VideoWidget;
namespace toast {
class NoticeStack;
}

// The page on which a song is sung: plays the track's video and audio, lays the notes or the
// lyrics view over the video with the statistics and progress overlays and one badge per
// player, counts each player's hits and at the end of the audio compiles the scorecard.
// Main thread only.
class SessionWidget : public QWidget {
    Q_OBJECT
public:
    explicit SessionWidget(QWidget *parent = nullptr);
    ~SessionWidget() override;

    // Begins a round; a null, unparsed or invalid track is refused with a message and
    // nothing plays.
    void start(QSharedPointer<Track> track, PlayMode mode);
    // Ends the round without a report and compiles the scorecard.
    void stop();
    // Ends the round at once (reporting `finished`), optionally as cheated.
    void win(bool cheat);
    void pause(bool paused);
    // Switches between the notes and the lyrics view.
    void nextMode();
    void setSettings(QSharedPointer<Settings> settings);
    // A text shows the message page with it; an empty text shows the round.
    void showMessage(const QString &text);
    void setPlayersActive(bool active);
    void updateMode();

    const Scorecard &scorecard() const { return m_scorecard; }
    QSharedPointer<Track> track() const { return m_track; }
    PlayMode mode() const { return m_mode; }
    bool isRunning() const { return m_running; }
    bool isPaused() const { return m_paused; }
    const QList<QSharedPointer<SessionPlayer>> &players() const { return m_players; }
    NotesWidget *notesWidget() const { return m_notesWidget; }
    SubtitlesWidget *subtitlesWidget() const { return m_subtitlesWidget; }
    ProgressWidget *progressWidget() const { return m_progressWidget; }
    StatsWidget *statsWidget() const { return m_statsWidget; }
    MediaPlayer *audioPlayer() const { return m_audioPlayer; }
    MediaPlayer *videoPlayer() const { return m_videoPlayer; }
    toast::NoticeStack *notices() const { return m_notices; }
    // Over the round: which player's microphone is gone and what stands in, or that none opened.
    toast::NoticeStack *deviceNotices() const { return m_deviceNotices; }
    bool showsMessage() const;
    // The sign shown over a paused round.
    PausedSign *pausedSign() const { return m_pausedSign; }

signals:
    void finished(bool hadErrors);
    void note(QSharedPointer<Note> note);
    // The round's audio could not be played: the round ended with a message, no report.
    void refused();

public slots:
    void setVolume(int volume);
    void skipGap();
    void onVoicelet(QSharedPointer<Voicelet> voicelet);
    void onOutputChanged(QString name);
    // A microphone chosen for a player (index 0..3) on the settings page: the next round uses it.
    void onInputChanged(int player, QString name);

private slots:
    void onFinish();
    void onEndOfMedia();
    // The round's audio cannot be played: the round ends with a message.
    void onAudioUnreadable();
    void onVoiceHeard(int player, bool hit);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool refuse(const QSharedPointer<Track> &track);
    // Where the "Paused" sign goes in a view of that size: off the lyrics' lines or the note bars.
    PausedSign::Place pausedSignPlace(const QSize &view) const;
    // Opens a player's microphone; its earlier notice goes, a new one is shown over the round.
    void setupInput(int player, const QString &name);
    void onInputNotice(int player, int level, const QString &text);
    void showInputNotices();
    // Says, while a round plays, which chosen microphones deliver no sound.
    void showSilenceNotices();
    // A badge shows only for a player with a microphone chosen.
    void showBadges();
    // The badges' row follows the width: right of the statistics' labels while there is room,
    // narrower and then further left in a narrow window, never cut.
    void placeBadges();

    QStackedWidget *m_stack = nullptr;
    QWidget *m_sessionPage = nullptr;
    QWidget *m_messagePage = nullptr;
    toast::NoticeStack *m_notices = nullptr;
    toast::NoticeStack *m_deviceNotices = nullptr;
    // Player index (outputNotice for the song's output) -> notice level and text.
    QMap<int, QPair<int, QString>> m_inputNotices;
    static constexpr int outputNotice = -1;
    // Player index + silenceNotice: that player's microphone delivers no sound.
    static constexpr int silenceNotice = 4;
    // How long the notice that a device is back stays.
    static constexpr int backNoticeMs = 6000;
    MediaPlayer *m_videoPlayer = nullptr;
    MediaPlayer *m_audioPlayer = nullptr;
    VideoWidget *m_videoWidget = nullptr;
    NotesWidget *m_notesWidget = nullptr;
    SubtitlesWidget *m_subtitlesWidget = nullptr;
    StatsWidget *m_statsWidget = nullptr;
    ProgressWidget *m_progressWidget = nullptr;
    PausedSign *m_pausedSign = nullptr;
    QSharedPointer<Settings> m_settings;
    QSharedPointer<Track> m_track;
    QList<QSharedPointer<SessionPlayer>> m_players;
    QList<QSharedPointer<PlayerBadge>> m_badges;
    Scorecard m_scorecard;
    PlayMode m_mode = PlayMode::SongBars;
    bool m_running = false;
    bool m_finishPending = true;
    bool m_paused = false;
    // Ends of the current round's audio well short of its length, each answered by playing on.
    int m_earlyEnds = 0;
    static constexpr int maxEarlyEnds = 2;
    static constexpr qint64 earlyEndMarginMs = 1000;
    // How far a paused media may stand from the round's clock and resume where it stands.
    static constexpr qint64 resumeDriftMs = 300;
};

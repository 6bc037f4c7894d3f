#include "karaoke/app/round/SessionWidget.h"

#include "appkit/Settings.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/StackedLayout.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/playback/VideoWidget.h"
#include "karaoke/app/round/NotesWidget.h"
#include "karaoke/app/round/PausedSign.h"
#include "karaoke/app/round/PlayerBadge.h"
#include "karaoke/app/round/ProgressWidget.h"
#include "karaoke/app/round/StatsWidget.h"
#include "karaoke/app/round/SubtitlesWidget.h"
#include "karaoke/app/toast/NoticeData.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/voice/PlayerAudio.h"

#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
}

SessionWidget::SessionWidget(QWidget *parent) : QWidget(parent)
{
    qRegisterMetaType<PlayMode>("PlayMode");
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_messagePage = new QWidget;
    auto *messageLayout = new QVBoxLayout(m_messagePage);
    messageLayout->setContentsMargins(10, 10, 10, 10);
    messageLayout->addStretch(1);
    m_notices = new toast::NoticeStack(m_messagePage);
    messageLayout->addWidget(m_notices);
    messageLayout->addStretch(1);
    m_notices->post(toast::Info, QStringLiteral("Something happened :'("));

    m_sessionPage = new QWidget;
    QPalette palette = m_sessionPage->palette();
    palette.setColor(QPalette::Window, Qt::darkGray);
    m_sessionPage->setPalette(palette);
    m_sessionPage->setAutoFillBackground(true);
    auto *stacked = new StackedLayout(m_sessionPage);
    m_videoWidget = new VideoWidget;
    m_notesWidget = new NotesWidget;
    m_statsWidget = new StatsWidget;
    m_progressWidget = new ProgressWidget;
    m_subtitlesWidget = new SubtitlesWidget;
    m_pausedSign = new PausedSign(QStringLiteral("Paused"), [this](const QSize &view) { return pausedSignPlace(view); });
    m_pausedSign->setObjectName(QStringLiteral("labelPaused"));
    m_pausedSign->hide();
    for (QWidget *w : std::initializer_list<QWidget *>{m_videoWidget, m_notesWidget, m_statsWidget, m_progressWidget,
                                                       m_subtitlesWidget, m_pausedSign}) {
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        stacked->addWidget(w);
    }
    // Device notices lie over the round's top edge, below the players' badges; the round stays
    // playable beneath.
    auto *deviceLayer = new QWidget;
    deviceLayer->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *deviceLayout = new QVBoxLayout(deviceLayer);
    deviceLayout->setContentsMargins(10, badgeStyle.height + 10, 10, 10);
    m_deviceNotices = new toast::NoticeStack(deviceLayer);
    m_deviceNotices->setObjectName(QStringLiteral("deviceNotices"));
    deviceLayout->addWidget(m_deviceNotices);
    deviceLayout->addStretch(1);
    stacked->addWidget(deviceLayer);
    m_stack->addWidget(m_messagePage);
    m_stack->addWidget(m_sessionPage);
    m_stack->setCurrentWidget(m_sessionPage);

    m_videoPlayer = new MediaPlayer(true, false, this);
    m_audioPlayer = new MediaPlayer(false, true, this);
    m_videoPlayer->setVideoSink(m_videoWidget->videoSink);

    connect(m_notesWidget, &NotesWidget::voiceHeard, this, &SessionWidget::onVoiceHeard, queuedUnique);
    connect(m_notesWidget, &NotesWidget::note, this, &SessionWidget::note, queuedUnique);
    // Only the audio's end ends a round: a shorter video must not cut the song.
    connect(m_audioPlayer, &MediaPlayer::endOfMedia, this, &SessionWidget::onEndOfMedia, queuedUnique);
    connect(m_audioPlayer, &MediaPlayer::invalidMedia, this, &SessionWidget::onAudioUnreadable, queuedUnique);
    // The song's output that is gone, and what stands in, is said over the round.
    connect(m_audioPlayer, &MediaPlayer::outputStandIn, this, [this](const QString &chosen, const QString &standIn) {
        if (chosen.isEmpty())
            onInputNotice(outputNotice, toast::Info, QString());
        else if (standIn.isEmpty())
            onInputNotice(outputNotice, toast::Error, tr("The output \"%1\" is gone and there is no other output.").arg(chosen));
        else
            onInputNotice(outputNotice, toast::Warning,
                          tr("The output \"%1\" is gone; the song plays on \"%2\" instead.").arg(chosen, standIn));
    });
    // The round's own audio tells the progress bar the song's length.
    connect(m_audioPlayer, &MediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (m_track && duration > 0)
            m_track->mediaDuration = duration;
    });

    for (int i = 0; i < 4; ++i) {
        auto player = QSharedPointer<SessionPlayer>::create();
        player->index = i;
        player->audio = QSharedPointer<PlayerAudio>::create();
        m_players.append(player);
        connect(player->audio.data(), &PlayerAudio::inputStatus, this,
                [this, i](int level, const QString &text) { onInputNotice(i, level, text); });
        connect(player->audio.data(), &PlayerAudio::silenceChanged, this, &SessionWidget::showSilenceNotices);
        auto badge = QSharedPointer<PlayerBadge>(new PlayerBadge(player, this), &QObject::deleteLater);
        m_badges.append(badge);
    }
    placeBadges();
    showBadges();
    updateMode();
}

SessionWidget::~SessionWidget()
{
    // The players' inputs outlive this body: they report nothing more here.
    for (const auto &player : std::as_const(m_players))
        disconnect(player->audio.data(), nullptr, this, nullptr);
    m_badges.clear();
    // The players go before the video widget whose sink they feed.
    delete m_videoPlayer;
    delete m_audioPlayer;
    m_videoPlayer = m_audioPlayer = nullptr;
}

bool SessionWidget::showsMessage() const
{
    return m_stack->currentWidget() == m_messagePage;
}

void SessionWidget::setSettings(QSharedPointer<Settings> settings)
{
    m_settings = settings;
    if (!m_settings) {
        qWarning() << "No settings while configuring inuts";
        return;
    }
    setVolume(m_settings->getCustomSettingInt(QStringLiteral("volume"), 0));
    for (int n = 0; n < 4; ++n) {
        const QString name = m_settings->getCustomSetting(QStringLiteral("input_device_%1").arg(n + 1), QString());
        connect(m_players.at(n)->audio.data(), &PlayerAudio::voicelet, this, &SessionWidget::onVoicelet, queuedUnique);
        setupInput(n, name);
    }
}

void SessionWidget::setupInput(int player, const QString &name)
{
    if (m_inputNotices.remove(player) > 0)
        showInputNotices();
    m_players.at(player)->audio->setupInput(player, name);
    showBadges();
    showSilenceNotices();
}

void SessionWidget::showBadges()
{
    for (int i = 0; i < m_badges.size() && i < m_players.size(); ++i)
        m_badges.at(i)->setVisible(m_players.at(i)->audio->hasChoice());
}

void SessionWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBadges();
}

void SessionWidget::placeBadges()
{
    const BadgeStyle &s = badgeStyle;
    const int count = int(m_badges.size());
    if (count == 0)
        return;
    const auto rowWidth = [&](int badge) { return count * badge + (count - 1) * s.spacing; };
    // Narrowest a badge gets before the row moves left: the widest player label still fits.
    const QFontMetrics metrics(s.nameFont);
    int label = 0;
    for (int i = 0; i < count; ++i)
        label = std::max(label, metrics.horizontalAdvance(QStringLiteral("%1:Unknown").arg(i)));
    const int narrowest = std::min(s.width, label + 2 * (s.textMargin + 2 * s.frameWidth));
    const int available = width();
    int left = 4 * overlayStyle.labelWidth;
    int badge = std::clamp((available - left - (count - 1) * s.spacing) / count, narrowest, s.width);
    if (left + rowWidth(badge) > available) {
        left = std::max(0, available - rowWidth(badge));
        if (rowWidth(badge) > available)
            badge = std::max(1, (available - (count - 1) * s.spacing) / count);
    }
    for (int i = 0; i < count; ++i)
        m_badges.at(i)->setGeometry(left + i * (badge + s.spacing), 0, badge, s.height);
}

void SessionWidget::showSilenceNotices()
{
    bool changed = false;
    for (int i = 0; i < m_players.size(); ++i) {
        const PlayerAudio &audio = *m_players.at(i)->audio;
        const bool say = m_running && !showsMessage() && audio.hasInput() && audio.isSilent() && !audio.isGone();
        const int key = silenceNotice + i;
        if (say) {
            const QString text = tr("Player %1's microphone \"%2\" delivers no sound.")
                                     .arg(i + 1)
                                     .arg(audio.inputDescription());
            if (m_inputNotices.value(key).second != text) {
                m_inputNotices.insert(key, qMakePair(int(toast::Warning), text));
                changed = true;
            }
        } else if (m_inputNotices.remove(key) > 0) {
            changed = true;
        }
    }
    if (changed)
        showInputNotices();
}

void SessionWidget::onInputNotice(int player, int level, const QString &text)
{
    if (text.isEmpty())
        m_inputNotices.remove(player);
    else
        m_inputNotices.insert(player, qMakePair(level, text));
    showInputNotices();
    // That a device is back needs saying only for a while.
    if (level == toast::Success && !text.isEmpty()) {
        QTimer::singleShot(backNoticeMs, this, [this, player, text] {
            if (m_inputNotices.value(player).second == text) {
                m_inputNotices.remove(player);
                showInputNotices();
            }
        });
    }
}

void SessionWidget::showInputNotices()
{
    if (m_inputNotices.isEmpty()) {
        m_deviceNotices->clear();
        return;
    }
    int level = toast::Info;
    QStringList texts;
    for (const auto &notice : std::as_const(m_inputNotices)) {
        level = qMax(level, notice.first);
        texts.append(notice.second);
    }
    m_deviceNotices->post(level, texts.join(QLatin1Char('\n')));
}

bool SessionWidget::refuse(const QSharedPointer<Track> &track)
{
    if (!track) {
        qWarning() << "null track detected, ignoring";
        showMessage(QStringLiteral("Please select a track to play"));
        return true;
    }
    if (!track->parsed) {
        qWarning() << "Trying to play unparsed track" << track->title << ", aborting";
        showMessage(QStringLiteral("There was an error with the track"));
        return true;
    }
    if (!track->valid) {
        qWarning() << "Trying to play track with error" << track->title << track->error << ", aborting";
        showMessage(track->error);
        return true;
    }
    return false;
}

void SessionWidget::start(QSharedPointer<Track> track, PlayMode mode)
{
    m_running = true;
    for (const auto &player : m_players) {
        player->heard = false;
        player->active = false;
        player->voiced = false;
        player->hits = 0;
        player->lastHitMs = player->nameFlashMs = roundNow();
        player->name = QStringLiteral("Unknown");
    }
    m_track = track;
    m_mode = mode;
    // The track is checked before anything plays: a refused start leaves both players stopped.
    if (refuse(track)) {
        m_paused = false;
        m_pausedSign->hide();
        m_videoPlayer->stop();
        m_audioPlayer->stop();
        return;
    }
    m_scorecard.cheated = false;
    m_finishPending = true;
    m_earlyEnds = 0;
    m_notesWidget->setTrack(track);
    m_statsWidget->setTrack(track);
    m_progressWidget->setTrack(track);
    m_subtitlesWidget->setTrack(track);
    // A song without a readable video shows its background; the video of an earlier round
    // is let go, so that neither it nor its last frame shows.
    if (track->videoReadable && track->videoUrl.isValid()) {
        m_videoWidget->showVideo();
        m_videoPlayer->prepare(track->videoUrl);
    } else {
        m_videoPlayer->prepare(QUrl());
        m_videoWidget->showPicture(track->backgroundReadable ? QImage(track->background_path) : QImage());
    }
    m_audioPlayer->prepare(track->audioUrl);
    pause(false);
    setPlayersActive(true);
    showMessage(QString());
    updateMode();
    showSilenceNotices();
}

void SessionWidget::stop()
{
    m_running = false;
    m_pausedSign->hide();
    m_finishPending = false;
    m_videoPlayer->stop();
    m_audioPlayer->stop();
    m_notesWidget->setTrack(nullptr);
    m_statsWidget->setTrack(nullptr);
    m_progressWidget->setTrack(nullptr);
    m_subtitlesWidget->setTrack(nullptr);
    setPlayersActive(false);
    m_scorecard.scores = {0, 0, 0, 0};
    for (int i = 0; i < m_players.size() && i < m_scorecard.scores.size(); ++i)
        m_scorecard.scores[i] = m_players.at(i)->hits;
    if (m_scorecard.cheated) {
        m_scorecard.scores[0] = 1337;
        m_scorecard.scores[1] = 420;
    }
    for (int i = 0; i < m_players.size() && i < m_scorecard.voiced.size(); ++i) {
        m_scorecard.voiced[i] = m_players.at(i)->voiced;
        m_scorecard.microphones[i] = m_players.at(i)->audio->hasInput();
    }
    showMessage(QStringLiteral("No track selected"));
    showSilenceNotices();
}

void SessionWidget::onFinish()
{
    if (m_finishPending) {
        // The assist tone goes before the score page is built, not after it.
        if (m_notesWidget->currentNote())
            emit note(nullptr);
        // Only the audio decides: the video is an optional background.
        const int errors = m_audioPlayer->errorCount;
        qWarning() << "Finishing with" << errors << "errors";
        m_finishPending = false;
        emit finished(errors > 0);
    }
    stop();
}

void SessionWidget::onAudioUnreadable()
{
    // Reported for the audio of this round only: a song that cannot be heard cannot be sung.
    if (!m_running || !m_finishPending)
        return;
    qWarning() << "The audio of" << (m_track ? m_track->title : QString()) << "could not be played";
    stop();
    showMessage(QStringLiteral("The audio for the track was unreadable"));
    emit refused();
}

void SessionWidget::onEndOfMedia()
{
    // The report is queued: one left from the previous round's media must not end a round
    // whose audio has just been loaded.
    if (m_audioPlayer->mediaStatus() != QMediaPlayer::EndOfMedia)
        return;
    // Under load the GStreamer backend can end a stream that has barely begun. The round's
    // clock tells where the song stands: an end well short of the audio's length is not the
    // song's end, and the audio plays on from there, in step with the notes. A few times at
    // most, so that audio really shorter than its stated length still ends the round.
    if (m_running && m_track) {
        ViewClock clock = m_notesWidget->clock();
        clock.advance(m_track.data());
        const qint64 at = qMax(qint64(clock.shownClock), m_audioPlayer->position());
        const qint64 duration = m_audioPlayer->duration();
        if (duration > 0 && at < duration - earlyEndMarginMs && m_earlyEnds < maxEarlyEnds) {
            ++m_earlyEnds;
            qWarning() << "The round's audio ended early at" << at << "of" << duration << "ms, playing on";
            m_audioPlayer->setPosition(at);
            if (!m_paused)
                m_audioPlayer->play();
            return;
        }
    }
    onFinish();
}

void SessionWidget::win(bool cheat)
{
    if (cheat)
        m_scorecard.cheated = true;
    onFinish();
}

void SessionWidget::onVoiceHeard(int player, bool hit)
{
    if (player < 0 || player >= m_players.size())
        return;
    SessionPlayer &record = *m_players.at(player);
    if (hit && record.active) {
        ++record.hits;
        record.lastHitMs = roundNow();
    }
    if (!record.heard)
        record.heard = true;
}

void SessionWidget::onVoicelet(QSharedPointer<Voicelet> voicelet)
{
    if (!m_running || m_paused || !voicelet)
        return;
    if (voicelet->player >= 0 && voicelet->player < m_players.size() && m_players.at(voicelet->player)->active)
        m_players.at(voicelet->player)->voiced = true;
    m_notesWidget->voiceletAdded(voicelet);
}

void SessionWidget::pause(bool paused)
{
    const bool resumed = m_paused && !paused && m_running;
    m_paused = paused;
    // A media paused in step with the round resumes where it stands; one the round left behind
    // (paused while it still loaded) joins the round's clock. The jump is made once it plays: a
    // seek in a paused pipeline drops the sound queued for the output (a player still loading
    // applies the seek once it has loaded).
    const qint64 clock = resumed ? qMax<qint64>(0, qint64(m_notesWidget->clock().shownClock)) : -1;
    for (MediaPlayer *player : {m_videoPlayer, m_audioPlayer}) {
        if (paused) {
            player->pause();
        } else if (!player->source().isEmpty()) {
            player->play();
            if (clock >= 0 && qAbs(player->position() - clock) > resumeDriftMs)
                player->setPosition(clock);
        }
    }
    m_pausedSign->setVisible(paused && m_running);
    m_notesWidget->setPaused(paused);
    m_statsWidget->setPaused(paused);
    m_progressWidget->setPaused(paused);
    m_subtitlesWidget->setPaused(paused);
}

PausedSign::Place SessionWidget::pausedSignPlace(const QSize &view) const
{
    // A few pixels between the sign and what it must leave uncovered.
    constexpr int gap = 6;
    const int width = view.width();
    // Just above the lyrics' lines.
    if (m_mode == PlayMode::Karaoke)
        return {QRect(0, 0, width, m_subtitlesWidget->linesTop(view.height()) - gap), Qt::AlignHCenter | Qt::AlignBottom};
    // Above or below the note bars, where there is more room.
    const QRectF bars = m_notesWidget->barsRect();
    if (bars.isEmpty())
        return {QRect(QPoint(0, 0), view), Qt::AlignCenter};
    const int above = int(std::floor(bars.top())) - gap;
    const int belowTop = int(std::ceil(bars.bottom())) + gap;
    if (above >= view.height() - belowTop)
        return {QRect(0, 0, width, above), Qt::AlignHCenter | Qt::AlignBottom};
    return {QRect(0, belowTop, width, view.height() - belowTop), Qt::AlignHCenter | Qt::AlignTop};
}

void SessionWidget::nextMode()
{
    m_mode = m_mode != PlayMode::Karaoke ? PlayMode::Karaoke : PlayMode::SongBars;
    updateMode();
}

void SessionWidget::updateMode()
{
    m_notesWidget->setVisible(m_mode == PlayMode::SongBars);
    m_subtitlesWidget->setVisible(m_mode == PlayMode::Karaoke);
}

void SessionWidget::skipGap()
{
    const qint64 skipped = m_notesWidget->gapSkip();
    qWarning() << "Skipping gap to " << skipped;
    // Every view and both media move to where the notes view's clock now stands.
    const double clock = m_notesWidget->clock().shownClock;
    m_subtitlesWidget->clock().skipTo(clock, m_track.data());
    m_progressWidget->clock().skipTo(clock, m_track.data());
    m_statsWidget->clock().skipTo(clock, m_track.data());
    m_audioPlayer->setPosition(qint64(clock));
    if (!m_videoPlayer->source().isEmpty())
        m_videoPlayer->setPosition(qint64(clock));
}

void SessionWidget::setVolume(int volume)
{
    m_audioPlayer->setVolume(volume);
}

void SessionWidget::onOutputChanged(QString name)
{
    qDebug() << "session widget output changed to" << name;
    m_audioPlayer->onOutputChanged(name);
}

void SessionWidget::onInputChanged(int player, QString name)
{
    if (player < 0 || player >= m_players.size())
        return;
    setupInput(player, name);
}

void SessionWidget::showMessage(const QString &text)
{
    if (!text.isEmpty()) {
        m_notices->post(toast::Info, text, QString());
        m_stack->setCurrentWidget(m_messagePage);
    } else {
        m_notices->clear();
        m_stack->setCurrentWidget(m_sessionPage);
    }
}

void SessionWidget::setPlayersActive(bool active)
{
    for (const auto &player : m_players)
        player->active = active;
}

void SessionWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_F11:
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
        break;
    case Qt::Key_M:
        nextMode();
        break;
    case Qt::Key_Escape:
        QApplication::quit();
        break;
    case Qt::Key_Enter:
        skipGap();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

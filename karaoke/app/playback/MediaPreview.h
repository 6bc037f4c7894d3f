#pragma once

#include "karaoke/library/Track.h"

#include <QSharedPointer>
#include <QWidget>

class AspectLabel;
class MediaPlayer;
class QStackedWidget;
class StackedLayout;
class UnifiedVideoPreview;
namespace toast {
class NoticeStack;
}

// The preview area of the library page: a notice, or a song's video (or its background
// picture) while the song's audio plays. Main thread only; background pictures are read on a
// worker thread.
class MediaPreview : public QWidget {
    Q_OBJECT
public:
    explicit MediaPreview(QWidget *parent = nullptr);
    ~MediaPreview() override;

    // A non-empty text shows as a notice; an empty one brings up the video page.
    void showMessage(const QString &text);
    void stop();
    // Plays the track's audio with its video or background; an invalid track shows its error.
    void preview(QSharedPointer<Track> track);
    // The length of the previewed audio in milliseconds, 0 until its media has loaded.
    qint64 audioDuration() const;

signals:
    void finished(bool atEnd = true);
    void durationChanged(qint64 duration);

public slots:
    void setVolume(int volume);
    void onOutputChanged(const QString &name);
    void finish(bool atEnd = true);
    // The audio's end: finished(true), unless it came well before the audio's length.
    void onEndOfMedia();
    void onDurationChanged(qint64 duration);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QStackedWidget *stack = nullptr;
    QWidget *videoPage = nullptr;
    StackedLayout *videoLayout = nullptr;
    QWidget *messagePage = nullptr;
    toast::NoticeStack *notices = nullptr;
    MediaPlayer *videoPlayer = nullptr;
    MediaPlayer *audioPlayer = nullptr;
    AspectLabel *imageLabel = nullptr;
    UnifiedVideoPreview *videoPreview = nullptr;
    bool active = false;
    // Counts previews and stops: a picture read for an earlier one is not shown.
    quint64 previews = 0;
    // Ends of the current preview's audio well before its length, each answered by playing
    // it again.
    int earlyEnds = 0;
    static constexpr int maxEarlyEnds = 2;
};

#pragma once

#include "editor/PeldProject.h"

#include <QWidget>

class TrackHeaderWidget;
class WaveformView;

// One track row: the header beside the waveform view; passes the view's signals on.
class TrackWidget : public QWidget {
    Q_OBJECT
public:
    explicit TrackWidget(QWidget *parent = nullptr);

    void setTrack(const AudioTrackPtr &track);
    // Lets go of the track, quietly: for a row on its way out.
    void releaseTrack();

    TrackHeaderWidget *header = nullptr;
    WaveformView *view = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // A mouse button went down anywhere in the row.
    void activated();
    void cursorMoved(qint64 sample);
    void selectionChanged(qint64 begin, qint64 end);
    void viewRangeChanged(qint64 begin, qint64 end);
};

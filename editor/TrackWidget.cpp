/*
 * Lays out one track row as a fixed-width header beside a waveform view that takes the remaining
 * width, and re-emits the view's cursor, selection and range signals under the row's own name.
 * setTrack passes one track to both halves, and releaseTrack clears both while their signals are
 * blocked. An event filter on the row's children turns any mouse press or double click inside the
 * row into activated.
 */
#include "editor/TrackWidget.h"

#include "editor/TrackHeaderWidget.h"
#include "editor/WaveformView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TrackWidget::TrackWidget(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header = new TrackHeaderWidget(this);
    view = new WaveformView(this);
    // The stretch factors 0 and 1 give all extra width to the view; the header keeps its fixed
    // width.
    layout->addWidget(header, 0);
    layout->addWidget(view, 1);
    setMinimumHeight(80);
    // Children that take their presses themselves still make the row the current one.
    for (QWidget *w : std::initializer_list<QWidget *>{header, view, header->muteButton, header->soloButton,
                                                      header->nameLabel, header->nameEdit})
        w->installEventFilter(this);
    connect(view, &WaveformView::cursorMoved, this, &TrackWidget::cursorMoved);
    connect(view, &WaveformView::selectionChanged, this, &TrackWidget::selectionChanged);
    connect(view, &WaveformView::viewRangeChanged, this, &TrackWidget::viewRangeChanged);
}

void TrackWidget::setTrack(const AudioTrackPtr &track)
{
    header->setTrack(track);
    view->setTrack(track);
}

void TrackWidget::releaseTrack()
{
    // While the blockers live, clearing the track emits nothing from the header or the view,
    // including the viewRangeChanged that the view's setTrack can trigger. Both blockers release
    // when the function returns.
    const QSignalBlocker blockHeader(header);
    const QSignalBlocker blockView(view);
    header->setTrack(nullptr);
    view->setTrack(nullptr);
}

bool TrackWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The filter only signals. It never consumes the event, so buttons, the name field and the
    // view still receive the press.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        emit activated();
    return QWidget::eventFilter(watched, event);
}

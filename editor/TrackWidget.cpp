#include "editor/TrackWidget.h"

#include "editor/TrackHeaderWidget.h"
#include "editor/WaveformView.h"

#include <QHBoxLayout>

TrackWidget::TrackWidget(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header = new TrackHeaderWidget(this);
    view = new WaveformView(this);
    layout->addWidget(header, 0);
    layout->addWidget(view, 1);
    setMinimumHeight(80);
    connect(view, &WaveformView::cursorMoved, this, &TrackWidget::cursorMoved);
    connect(view, &WaveformView::selectionChanged, this, &TrackWidget::selectionChanged);
    connect(view, &WaveformView::viewRangeChanged, this, &TrackWidget::viewRangeChanged);
}

void TrackWidget::setTrack(const AudioTrackPtr &track)
{
    header->setTrack(track);
    view->setTrack(track);
}

#pragma once

// What a view really shows: the regions of the paint events it receives, and its pixels in the
// window's backing store (not a fresh rendering, as QWidget::grab makes).

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>

class RepaintWatch : public QObject {
public:
    explicit RepaintWatch(QWidget *view) : view(view) { view->installEventFilter(this); }

    QList<QRegion> regions;

    // The view's pixels as the window shows them.
    QImage onScreen() const
    {
        QWidget *top = view->window();
        const QPoint at = view->mapTo(top, QPoint(0, 0));
        return top->screen()
            ->grabWindow(top->winId(), at.x(), at.y(), view->width(), view->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The view drawn afresh, whole.
    QImage rendered() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == view && event->type() == QEvent::Paint)
            regions.append(static_cast<QPaintEvent *>(event)->region());
        return false;
    }

private:
    QWidget *view;
};

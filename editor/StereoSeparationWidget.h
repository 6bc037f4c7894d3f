#pragma once

#include <QImage>
#include <QList>
#include <QWidget>

// The stereo strip: one column per sample pair with its mid and side points, scrolling from
// right to left (oldest column at the left edge). Main thread only.
class StereoSeparationWidget : public QWidget {
    Q_OBJECT
public:
    explicit StereoSeparationWidget(QWidget *parent = nullptr);

    // A fresh image of the widget's size in device pixels, cleared to the background.
    void reset();
    // right holds at least as many samples as left.
    void pushSamples(const QList<float> &left, const QList<float> &right);

    const QImage &picture() const { return image; }
    int nextColumn() const { return writeColumn; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage image;
    int writeColumn = 0;
};

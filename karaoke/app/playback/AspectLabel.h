#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>

// A label that shows a picture scaled to its size with the aspect ratio kept. A quick scaling
// shows at once; the smooth one is made on a worker thread and replaces it when it comes.
// Main thread only.
class AspectLabel : public QLabel {
    Q_OBJECT
public:
    explicit AspectLabel(QWidget *parent = nullptr);

    QPixmap scaledPixmap() const;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The picture, with a copy of it already scaled smoothly (made off this thread) that is
    // shown as long as it fits the label: the window thread then scales nothing.
    void setImage(const QImage &image, const QImage &fitted = QImage());
    // The size a picture of that size is shown at in a label of that size.
    static QSize fittedSize(QSize picture, QSize label);
    // A smooth copy of the picture at that size, in the format a pixmap takes without converting.
    static QImage smoothlyScaled(const QImage &picture, QSize size);
    static QImage displayFormat(const QImage &picture);

public slots:
    void setPixmap(const QPixmap &pixmap);
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the source fitted to the current size.
    void fit();

    QPixmap sourcePixmap;
    // sourcePixmap smoothly scaled to the size last fitted (null while that is being made).
    QImage fittedImage;
    // Counts fittings: a smooth scaling made for an earlier one is not shown.
    quint64 fittings = 0;
};

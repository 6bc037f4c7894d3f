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

    void setImage(const QImage &image);

public slots:
    void setPixmap(const QPixmap &pixmap);
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the source fitted to the current size.
    void fit();

    QPixmap sourcePixmap;
    QImage sourceImage;
    // Counts fittings: a smooth scaling made for an earlier one is not shown.
    quint64 fittings = 0;
};

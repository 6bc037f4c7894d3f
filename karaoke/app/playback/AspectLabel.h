#pragma once

#include <QLabel>
#include <QPixmap>

// A label that shows a picture scaled to its size with the aspect ratio kept.
class AspectLabel : public QLabel {
    Q_OBJECT
public:
    explicit AspectLabel(QWidget *parent = nullptr);

    QPixmap scaledPixmap() const;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

public slots:
    void setPixmap(const QPixmap &pixmap);
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap sourcePixmap;
};

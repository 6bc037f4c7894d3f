#pragma once

#include <QFont>
#include <QImage>
#include <QTimer>
#include <QWidget>

// The small About window: grey television noise with the credit line scrolling down over it.
// Paced by a 16 ms timer. F flips full screen; Escape or a click closes it. Main thread.
class AboutWidget : public QWidget {
    Q_OBJECT
public:
    AboutWidget();
    ~AboutWidget() override;

    static constexpr int creditPointSize = 15;
    // Space kept free left and right of the credit line, in pixels.
    static constexpr int creditMargin = 8;

    // One step of the noise generator: the grey value, and the state moved on.
    static int nextNoise(quint32 &state);

    qint64 startMs = 0;
    qint64 elapsedMs = 0;
    QImage noise;
    quint32 noiseState = 167;
    QFont creditFont;
    float scrollOffset = 0.0f;
    QString creditText;
    QTimer frameTimer;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Sizes the credit font so that the whole line fits the window's width.
    void fitCreditFont();
};

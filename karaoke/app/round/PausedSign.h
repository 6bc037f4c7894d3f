#pragma once

#include <QLabel>
#include <QRect>

#include <functional>

// The sign over a paused round: its text in large white letters, drawn inside the part of the
// view that the round leaves free (above the lyrics, beside the note bars) and made smaller when
// that part is small. It lies over the whole view but asks its layout for no room, so it never
// holds the page's least size. Main thread only.
class PausedSign : public QLabel {
    Q_OBJECT
public:
    // Where the text may go in a view of a given size, and the side it leans against.
    struct Place {
        QRect area;
        Qt::Alignment alignment = Qt::AlignCenter;
    };
    using Placement = std::function<Place(const QSize &view)>;

    explicit PausedSign(const QString &text, Placement placement, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {0, 0}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    // The letters' size when there is room for them.
    static constexpr int pixelSize = 72;
    static constexpr int smallestPixelSize = 12;
    // The font of the text in an area of that size.
    QFont fontFor(const QSize &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Placement m_placement;
};

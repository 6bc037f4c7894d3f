/*
 * Paints track rows from the QSharedPointer<Track> in the display role. The cover square sits at
 * the left, with the title in the top half and the artist and year in the bottom half of the space
 * to its right. Padding, fonts and corners come from the shared trackListStyle. A selected row is
 * filled with the highlight, and its text colour is adjusted to stay readable on it. The cover
 * pixmap is loaded into the track itself on first paint, so every view of that shared track reuses
 * it. Rows holding anything else get the default look and size.
 */
#include "karaoke/app/models/TrackListDelegate.h"

#include "appkit/Utilities.h"
#include "karaoke/app/drawing/GameStyles.h"
#include "karaoke/app/drawing/Painting.h"
#include "karaoke/library/Track.h"
#include "style/ColorMath.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace {
// Text against its background, as the style asks of every text role.
constexpr float minimumContrast = 4.5f;
} // namespace

TrackListDelegate::TrackListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

TrackListDelegate::~TrackListDelegate() = default;

void TrackListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    const QSharedPointer<Track> track = value.canConvert<QSharedPointer<Track>>() ? value.value<QSharedPointer<Track>>()
                                                                                  : QSharedPointer<Track>();
    if (!track) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const TrackListStyle &style = trackListStyle;
    painter->save();
    setSmoothRenderHints(painter);

    QRect item = option.rect;
    const int h = item.height();
    QRect cover(item.x(), item.y(), h, h);
    // For h = 50 (the size hint), the title band is the top 25 pixels and the detail band the 25
    // below, both starting 50 to the right, before the padding inset.
    QRect title(item.x() + h, item.y(), item.width() - h, h - h / 2);
    QRect detail(item.x() + h, item.y() + h / 2, item.width() - h, h - h / 2);
    const int p = style.padding;
    item.adjust(1, 1, -1, -1);
    title.adjust(p, p, -p, -p);
    detail.adjust(p, p, -p, -p);
    cover.adjust(p, p, -p, -p);

    const bool selected = option.state & QStyle::State_Selected;
    const QBrush brush = selected ? option.palette.highlight() : option.palette.window();
    QColor textColour = selected ? option.palette.highlightedText().color() : option.palette.buttonText().color();
    painter->eraseRect(item);
    if (selected) {
        // The previewed row stands out on the highlight, its text readable there.
        painter->fillRect(item, brush);
        textColour = ensureContrast(brush.color(), textColour, minimumContrast);
    }
    // With no corner radius the frame is not drawn; the selected fill above still shows.
    if (style.cornerRadius > 0) {
        painter->setPen(QPen(textColour, 1));
        painter->setBrush(brush);
        paintRoundedRect(*painter, item, style.cornerRadius, style.cornerRadius);
    }
    painter->setPen(textColour);

    const QString titleText = painter->fontMetrics().elidedText(track->title, Qt::ElideRight, title.width());
    painter->setFont(style.titleFont);
    painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter, titleText);

    int artistSpace = detail.width();
    if (track->year > 0) {
        const QString yearText = QStringLiteral("(%1)").arg(track->year);
        const int yearWidth = painter->fontMetrics().horizontalAdvance(yearText);
        const int artistWidth = painter->fontMetrics().horizontalAdvance(track->artist);
        // The year is drawn only for a positive year, and only when it and the full artist name
        // fit side by side. Otherwise the artist gets the whole width and the year is left out.
        if (yearWidth + artistWidth < detail.width()) {
            painter->setFont(style.countFont);
            painter->drawText(detail, Qt::AlignRight | Qt::AlignVCenter, yearText);
            // The artist is then elided to the width left of the year.
            artistSpace -= yearWidth;
        }
    }
    const QString artistText = painter->fontMetrics().elidedText(track->artist, Qt::ElideRight, artistSpace);
    painter->setFont(style.detailFont);
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter, artistText);

    if (track->coverPixmap.isNull() && !track->cover.isEmpty()) {
        // A failed load leaves it null, so the next paint tries again.
        const QString directory = QFileInfo(track->path).canonicalPath();
        track->coverPixmap.load(directory + QDir::separator() + track->cover);
    }
    // A track with no cover file, or one that failed to load, leaves the cover square empty.
    if (!track->coverPixmap.isNull())
        painter->drawPixmap(cover, track->coverPixmap);
    painter->restore();
}

QSize TrackListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Tracks get a fixed 200 x 50, the height from which the bands above are divided.
    if (index.data(Qt::DisplayRole).canConvert<QSharedPointer<Track>>())
        return QSize(200, 50);
    return QStyledItemDelegate::sizeHint(option, index);
}

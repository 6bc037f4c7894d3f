/*
 * Draws category rows as icon tiles. paint() takes the QSharedPointer<Category> from the display
 * role, frames the item in a rounded rectangle, draws the icon in the square at its left, and lays
 * a half-transparent band with the name across the lower two fifths. sizeHint() gives such rows a
 * fixed 70 x 70. Rows whose display value is not a category get the default look and size in both
 * methods.
 */
#include "karaoke/app/models/CategoryListDelegate.h"

#include "karaoke/app/drawing/Painting.h"
#include "karaoke/app/models/Category.h"

#include <QPainter>

CategoryListDelegate::CategoryListDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

CategoryListDelegate::~CategoryListDelegate() = default;

void CategoryListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant value = index.data(Qt::DisplayRole);
    // Any other value, or a row holding no category, gives a null pointer and the default painting
    // below.
    const QSharedPointer<Category> category = value.canConvert<QSharedPointer<Category>>()
                                                  ? value.value<QSharedPointer<Category>>()
                                                  : QSharedPointer<Category>();
    if (!category) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QRect item = option.rect;
    const int h = item.height();
    QRect icon(item.x(), item.y(), h, h);
    // The band covers the bottom two fifths of the row: for h = 70 it starts 42 down and is 28
    // high, before the 3-pixel inset.
    QRect label(item.x(), item.y() + 3 * h / 5, item.width(), h - 3 * h / 5);
    item.adjust(1, 1, -1, -1);
    label.adjust(3, 3, -3, -3);
    icon.adjust(3, 3, -3, -3);

    const bool selected = option.state & QStyle::State_Selected;
    const QBrush brush = selected ? option.palette.highlight() : option.palette.window();
    const QColor textColour = selected ? option.palette.highlightedText().color()
                                       : option.palette.buttonText().color();
    painter->eraseRect(item);
    painter->setPen(QPen(textColour, 1));
    painter->setBrush(brush);
    paintRoundedRect(*painter, item, 3, 3);

    painter->drawPixmap(icon, category->icon);

    QColor band = option.palette.window().color();
    band.setAlpha(127);
    painter->setPen(Qt::NoPen);
    painter->fillRect(label, band);
    painter->setPen(option.palette.windowText().color());
    painter->drawText(label, Qt::AlignCenter, category->name);
    painter->restore();
}

QSize CategoryListDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(Qt::DisplayRole).canConvert<QSharedPointer<Category>>())
        return QSize(70, 70);
    return QStyledItemDelegate::sizeHint(option, index);
}

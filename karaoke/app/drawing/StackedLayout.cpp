/*
 * Stacks every item over the same rectangle, the size hints being the largest of the items' hints.
 * The layout owns its items, deleting them when destroyed; takeAt hands one back to the caller.
 */
#include "karaoke/app/drawing/StackedLayout.h"

#include <algorithm>

StackedLayout::StackedLayout(QWidget *parent)
    : QLayout(parent)
{
}

StackedLayout::~StackedLayout()
{
    // Items still held are deleted here; an item taken out by takeAt is the caller's.
    qDeleteAll(items);
    items.clear();
}

void StackedLayout::addItem(QLayoutItem *item) { items.append(item); }

QLayoutItem *StackedLayout::itemAt(int index) const
{
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem *StackedLayout::takeAt(int index)
{
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int StackedLayout::count() const { return int(items.size()); }

void StackedLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    for (QLayoutItem *item : std::as_const(items))
        item->setGeometry(rect);
}

QSize StackedLayout::sizeHint() const
{
    // Starting from 0×0, an empty layout asks for no space.
    QSize size(0, 0);
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->sizeHint());
    return size;
}

QSize StackedLayout::minimumSize() const
{
    QSize size(0, 0);
    for (const QLayoutItem *item : items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

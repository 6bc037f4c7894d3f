/*
 * Helpers for main-window toolbars. setupButton turns a button into a fixed-size icon button.
 * moveIntoScrollingToolbar moves a row of buttons into a new scroll area that scrolls sideways and
 * grows by a scroll bar's height only while the bar is needed. The caller owns the returned area,
 * which has no parent yet, and must insert it into a layout.
 */
#include "appkit/Toolbar.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QIcon>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>

void setupButton(const QPair<QSize, QSize> &sizes, QAbstractButton *button, const QString &iconPath,
                 const QString &toolTip)
{
    // A null button is ignored.
    if (!button)
        return;
    button->setIcon(QIcon(iconPath));
    button->setIconSize(sizes.first);
    button->setFixedSize(sizes.second);
    button->setToolTip(toolTip);
    button->setText(QString());
}

QScrollArea *moveIntoScrollingToolbar(QBoxLayout *row)
{
    auto *host = new QWidget();
    auto *hostLayout = new QHBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(row->spacing());

    // takeAt(0) returns null once the row is empty, which ends the loop.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            hostLayout->addWidget(widget);
            delete item;
        } else if (item->spacerItem()) {
            delete item;
            hostLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        } else if (QLayout *nested = item->layout()) {
            // A nested layout is its own layout item, so it is moved rather than deleted. It is
            // reparented to null first so the new layout can adopt it.
            nested->setParent(nullptr);
            hostLayout->addLayout(nested);
        } else {
            // Any other item kind is dropped.
            delete item;
        }
    }

    host->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    int minimumWidth = 0;
    const int count = hostLayout->count();
    // The spacer counts toward the item count but not toward the width. Three 32-pixel buttons and
    // one spacer with spacing 4 give 96 + 4 * 3 = 108.
    for (int i = 0; i < count; ++i) {
        QLayoutItem *item = hostLayout->itemAt(i);
        if (!item->spacerItem())
            minimumWidth += item->minimumSize().width();
    }
    minimumWidth += hostLayout->spacing() * qMax(0, count - 1);
    // With this minimum, the resizable host stops shrinking at the buttons' width, and the area
    // scrolls instead of squeezing them.
    host->setMinimumWidth(qMax(0, minimumWidth));

    auto *area = new QScrollArea();
    area->setWidget(host);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    // Without this, the area and its viewport would paint their own background behind the buttons.
    area->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; } QScrollArea > .QWidget { background: transparent; }"));
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const int baseHeight = host->sizeHint().height();
    area->setFixedHeight(baseHeight);
    QScrollBar *bar = area->horizontalScrollBar();
    // A range maximum of 1 or more means the content is wider than the viewport, so the bar shows.
    // Adding its height keeps the bar from covering the buttons.
    QObject::connect(bar, &QScrollBar::rangeChanged, area, [area, bar, baseHeight](int, int max) {
        area->setFixedHeight(max >= 1 ? baseHeight + bar->sizeHint().height() : baseHeight);
    });
    return area;
}

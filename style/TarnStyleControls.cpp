/*
 * Paints the control elements of a Qt widget style. drawControl dispatches each ControlElement to
 * a dedicated helper, hands some to the base style or to QCommonStyle, and draws a few small ones
 * inline: header sections, splitter handles, size grips and dock titles. Each helper first casts
 * the generic QStyleOption to its concrete option type and returns without painting if the cast
 * fails. Most helpers bracket their work with painter save/restore, so transforms, clips, pens and
 * render hints set while drawing do not reach the caller. Busy progress bars also start or advance
 * a per-widget animation kept by the private object d, and determinate bars stop it.
 */
#include "style/StyleDrawing.h"
#include "style/TarnProgressStyleAnimation.h"
#include "style/TarnStyle.h"
#include "style/TarnStylePrivate.h"

#include <QComboBox>
#include <QCommonStyle>
#include <QMainWindow>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <QWidget>

namespace {

// Semi-transparent line colours. The toolbar border code uses the two shades, and the tab shape
// code uses the contrast line as a faint inner highlight.
const QColor lightShade(102, 102, 102, 90);
const QColor darkShade(0, 0, 0, 60);
const QColor innerContrastLine(255, 255, 255, 30);

} // namespace

// Every case returns, so no element is painted by two paths. Sub-elements requested through
// proxy() can be overridden by a proxy style.
void TarnStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                            const QWidget *widget) const
{
    switch (element) {
    case CE_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // The bevel is painted first so the label lands on top. The label uses a copy of the
            // option whose rect is replaced by SE_PushButtonContents, which leaves the caller's
            // option unchanged.
            proxy()->drawControl(CE_PushButtonBevel, button, painter, widget);
            QStyleOptionButton label = *button;
            label.rect = subElementRect(SE_PushButtonContents, button, widget);
            proxy()->drawControl(CE_PushButtonLabel, &label, painter, widget);
        }
        return;
    case CE_PushButtonLabel:
        drawPushButtonLabel(option, painter, widget);
        return;
    case CE_TabBarTabShape:
        drawTabShape(option, painter, widget);
        return;
    // These elements are painted entirely by baseStyle().
    case CE_ProgressBarGroove:
    case CE_ProgressBarLabel:
    case CE_MenuBarEmptyArea:
    case CE_RubberBand:
    case CE_ComboBoxLabel:
        baseStyle()->drawControl(element, option, painter, widget);
        return;
    case CE_ProgressBarContents:
        drawProgressContents(option, painter, widget);
        return;
    case CE_MenuItem:
        drawMenuItem(option, painter, widget);
        return;
    // Menu margins and the empty menu area paint nothing here.
    case CE_MenuHMargin:
    case CE_MenuVMargin:
    case CE_MenuEmptyArea:
        return;
    case CE_MenuBarItem:
        drawMenuBarItem(option, painter, widget);
        return;
    // The base style renders the header section once into an offscreen image. That image is stored
    // in QPixmapCache, and later paints with the same key only blit it.
    case CE_HeaderSection: {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (!header)
            return;
        // The section position and orientation are appended to the key, so sections that differ
        // only in those produce different cache entries.
        const QString key = styleCacheKey(QStringLiteral("headersection"), option, option->rect.size())
                            + QString::number(-header->position) + QString::number(-int(header->orientation));
        QPixmap cached;
        if (!QPixmapCache::find(key, &cached)) {
            // The premultiplied ARGB image is cleared to transparent, so any pixels the base style
            // leaves untouched stay see-through when blitted.
            QImage image(option->rect.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter imagePainter(&image);
            QStyleOptionHeader local = *header;
            // The image's coordinates start at 0,0. Without moving the rect, the base style would
            // draw at the widget offset and partly or wholly outside the image.
            local.rect.moveTopLeft(QPoint(0, 0));
            baseStyle()->drawControl(element, &local, &imagePainter, widget);
            imagePainter.end();
            cached = QPixmap::fromImage(image);
            QPixmapCache::insert(key, cached);
        }
        painter->drawPixmap(option->rect.topLeft(), cached);
        return;
    }
    case CE_Splitter: {
        const QRect r = option->rect;
        // Degenerate handles of one pixel or less in either direction are skipped.
        if (r.width() <= 1 || r.height() <= 1)
            return;
        const QPoint c = r.center();
        // Offsets -6, -3, 0, 3, 6 and 9 give six dots 3 px apart around the centre. They form a
        // column at x = centre+1 when State_Horizontal is set, and a row on the centre line
        // otherwise.
        for (int offset = -6; offset <= 9; offset += 3) {
            if (option->state & State_Horizontal)
                drawGripDot(painter, c.x() + 1, c.y() + offset);
            else
                drawGripDot(painter, c.x() + offset, c.y());
        }
        return;
    }
    case CE_SizeGrip: {
        painter->save();
        const QPoint c = option->rect.center();
        // Tests a 6×6 lattice of candidate dots 3 px apart. Left to right, a dot shows when i >
        // -j, for example i=3, j=0 shows but i=-3, j=0 does not, which gives 21 dots in a
        // bottom-right triangle. Right to left, the rule j > i gives 15 dots.
        for (int i = -6; i <= 9; i += 3) {
            for (int j = -6; j <= 9; j += 3) {
                const bool shown = option->direction == Qt::RightToLeft ? j > i : i > -j;
                if (shown)
                    drawGripDot(painter, c.x() + i, c.y() + j);
            }
        }
        painter->restore();
        return;
    }
    case CE_ToolBar:
        drawToolBar(option, painter, widget);
        return;
    // The dock title is elided on the right to the width of SE_DockWidgetTitleBarText, then drawn
    // left-aligned and vertically centred with mnemonics. An empty title draws nothing.
    case CE_DockWidgetTitle: {
        const auto *dock = qstyleoption_cast<const QStyleOptionDockWidget *>(option);
        if (!dock)
            return;
        painter->save();
        const QRect titleRect = subElementRect(SE_DockWidgetTitleBarText, option, widget);
        if (!dock->title.isEmpty()) {
            const QString title = painter->fontMetrics().elidedText(dock->title, Qt::ElideRight, titleRect.width());
            proxy()->drawItemText(painter, titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                                  dock->palette, dock->state & State_Enabled, title, QPalette::WindowText);
        }
        painter->restore();
        return;
    }
    default:
        // The qualified call runs QCommonStyle's own drawControl on the object common() returns,
        // skipping any override of it.
        common()->QCommonStyle::drawControl(element, option, painter, widget);
        return;
    }
}

// Centres the icon and text as one group. The group width is the icon width plus the text width
// plus a 2 px gap, the icon starts half that width left of centre, and the text is left-aligned
// just past the icon. Without an icon the text is simply centred.
void TarnStyle::drawPushButtonLabel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!button)
        return;
    QRect textRect = button->rect;
    // Whether shortcut underlines show follows SH_UnderlineShortcut for this button.
    int flags = Qt::AlignVCenter | (styleHint(SH_UnderlineShortcut, button, widget) ? Qt::TextShowMnemonic
                                                                                       : Qt::TextHideMnemonic);
    if (!button->icon.isNull()) {
        const QIcon::Mode mode = !(button->state & State_Enabled) ? QIcon::Disabled
                                 : (button->state & State_HasFocus) ? QIcon::Active
                                                                     : QIcon::Normal;
        const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
        const QPixmap pixmap = button->icon.pixmap(button->iconSize, mode, state);
        // Pixmap sizes are in device pixels, so dividing by the ratio gives the logical size. For
        // example, a 32×32 pixmap at ratio 2 lays out as 16×16. A zero ratio falls back to 1 so
        // the division is defined.
        const qreal ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
        const int pw = qRound(pixmap.width() / ratio);
        const int ph = qRound(pixmap.height() / ratio);
        int w = pw;
        if (!button->text.isEmpty())
            w += button->fontMetrics.boundingRect(button->rect, flags, button->text).width() + 2;
        // Example: rect x=0, width 100, icon width 16 and text width 40 give w=58 and point.x = 50
        // − 29 = 21. The text rect then shifts by 21+16 = 37, starting right after the icon.
        QPoint point(button->rect.x() + button->rect.width() / 2 - w / 2,
                     button->rect.y() + button->rect.height() / 2 - ph / 2);
        // Right to left, the point moves by the icon width before visualPos mirrors it within the
        // rect. The text rect is shifted left by point.x()+2 instead of right.
        if (button->direction == Qt::RightToLeft)
            point.rx() += pw;
        painter->drawPixmap(visualPos(button->direction, button->rect, point), pixmap);
        if (button->direction == Qt::RightToLeft)
            textRect.translate(-point.x() - 2, 0);
        else
            textRect.translate(point.x() + pw, 0);
        if (!button->text.isEmpty())
            flags |= Qt::AlignLeft;
    } else {
        flags |= Qt::AlignHCenter;
    }
    if (button->features & QStyleOptionButton::HasMenu)
        textRect.setRight(textRect.right() - proxy()->pixelMetric(PM_MenuButtonIndicator, button, widget));
    proxy()->drawItemText(painter, textRect, flags, button->palette, button->state & State_Enabled, button->text,
                          QPalette::ButtonText);
    if (button->state & State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Only the base QStyleOption part is copied (state, palette, direction and so on). The
        // rect is then replaced with the push button focus rect.
        focus.QStyleOption::operator=(*button);
        focus.rect = subElementRect(SE_PushButtonFocusRect, button, widget);
        proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
}

// Only the four Rounded shapes are drawn here; other shapes go to QCommonStyle. Every rounded tab
// is drawn as a north tab, and a painter transform maps it to its real side.
void TarnStyle::drawTabShape(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    if (!tab)
        return;
    if (tab->shape != QTabBar::RoundedNorth && tab->shape != QTabBar::RoundedSouth
        && tab->shape != QTabBar::RoundedWest && tab->shape != QTabBar::RoundedEast) {
        common()->QCommonStyle::drawControl(CE_TabBarTabShape, option, painter, widget);
        return;
    }
    painter->save();
    const bool selected = tab->state & State_Selected;
    const bool onlyOne = tab->position == QStyleOptionTab::OnlyOneTab;
    const bool lastTab = tab->position == QStyleOptionTab::End;
    const int overlap = pixelMetric(PM_TabBarTabOverlap, option, widget);
    // Every tab except the last or only one is widened by the tab overlap on its right, so it runs
    // under its neighbour. An end tab has nothing to overlap.
    QRect rect = option->rect.adjusted(0, 0, (onlyOne || lastTab) ? 0 : overlap, 0);
    QTransform turn;
    bool flip = false;
    switch (tab->shape) {
    // The three steps combine into a vertical mirror, y → height−1−y. For example, with height 24,
    // y=0 maps to 23, so the tab's open base faces up.
    case QTabBar::RoundedSouth:
        turn.rotate(180);
        turn.translate(0, -rect.height() + 1);
        turn.scale(-1, 1);
        painter->setTransform(turn, true);
        break;
    case QTabBar::RoundedWest:
        // Rotating by 270 and mirroring x combine into a transpose, (x, y) → (y, x).
        turn.rotate(180 + 90);
        turn.scale(-1, 1);
        flip = true;
        painter->setTransform(turn, true);
        break;
    case QTabBar::RoundedEast:
        // Combines into (x, y) → (width−1−y, x), using the rect's width from before the swap
        // below.
        turn.rotate(90);
        turn.translate(0, -rect.width() + 1);
        flip = true;
        painter->setTransform(turn, true);
        break;
    default:
        break;
    }
    // After a transpose the north drawing code needs a rect with swapped position and size to
    // cover the rotated area.
    if (flip)
        rect = QRect(rect.y(), rect.x(), rect.height(), rect.width());
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The half-pixel shift puts 1 px antialiased lines on pixel centres, so they stay sharp.
    painter->translate(0.5, 0.5);
    const QColor frame = tabFrameColor(option->palette);
    const QColor outline = outlineColor(option->palette);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    QPen outlinePen(outline.lighter(110), 1);
    // Selected tabs get a lighter fill and an outline painted with a gradient brush. Unselected
    // tabs are darker, stay flat down to 85% of the height, then darken further at the bottom.
    if (selected) {
        fill.setColorAt(0, frame.lighter(104));
        fill.setColorAt(1, frame);
        QLinearGradient outlineGradient(rect.topLeft(), rect.bottomLeft());
        outlineGradient.setColorAt(1, outline);
        outlinePen = QPen(QBrush(outlineGradient), 1);
    } else {
        fill.setColorAt(0, frame.darker(108));
        fill.setColorAt(0.85, frame.darker(108));
        fill.setColorAt(1, frame.darker(116));
    }
    // Unselected tabs start 2 px lower so they look shorter. The shape runs 3 px past the bottom,
    // and the clip below ends 2–3 px above it, so the rounded lower corners are cut off and the
    // tab looks open at its base.
    const QRect drawRect = rect.adjusted(0, selected ? 0 : 2, 0, 3);
    painter->setPen(outlinePen);
    painter->save();
    painter->setClipRect(rect.adjusted(-1, -1, 1, selected ? -2 : -3));
    painter->setBrush(fill);
    painter->drawRoundedRect(drawRect.adjusted(0, 0, -1, -1), 2.0, 2.0);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(innerContrastLine);
    // The inner contrast line sits one pixel inside the outline and is clipped the same way.
    painter->drawRoundedRect(drawRect.adjusted(1, 1, -2, -1), 2.0, 2.0);
    painter->restore();
    // Selected tabs get a translucent frame-coloured strip near the bottom plus single contrast
    // pixels at the lower corners, so they blend into the pane below.
    if (selected) {
        QColor strip = frame;
        strip.setAlpha(100);
        painter->fillRect(rect.left() + 1, rect.bottom() - 1, rect.width() - 2, rect.bottom() - 1, strip);
        painter->fillRect(QRect(rect.bottomRight() + QPoint(0, -1), QSize(1, 1)), innerContrastLine);
        painter->fillRect(QRect(rect.bottomLeft() + QPoint(0, -1), QSize(1, 1)), innerContrastLine);
        painter->fillRect(QRect(rect.bottomRight() + QPoint(-1, -1), QSize(1, 1)), innerContrastLine);
    }
    painter->restore();
}

// Fills the progress bar in proportion to its value, or fully with moving stripes when busy. Busy
// means minimum and maximum are both 0.
void TarnStyle::drawProgressContents(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
    if (!bar)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    const bool busy = bar->minimum == 0 && bar->maximum == 0;
    const bool complete = bar->progress == bar->maximum;
    const bool vertical = !(bar->state & State_Horizontal);
    QRect rect = bar->rect;
    // Vertical bars are drawn as horizontal ones. Width and height swap, and the transform maps
    // (x, y) to (h−1−y, x−1), so distance along the bar becomes screen y.
    if (vertical) {
        rect = QRect(rect.left(), rect.top(), rect.height(), rect.width());
        QTransform turn;
        turn.translate(rect.height() - 1, -1);
        turn.rotate(90);
        painter->setTransform(turn, true);
    }
    const qint64 minimum = bar->minimum;
    const qint64 maximum = bar->maximum;
    const qint64 progress = bar->progress;
    // The fill width is (progress − minimum) × width / (maximum − minimum), using 64-bit values
    // and a divisor of at least 1. For example, min 0, max 200, progress 50 and width 120 give 30
    // px. A progress below the minimum gives 0.
    const int fillWidth = busy ? rect.width()
                               : std::max(0, int(double(std::max(progress, minimum) - minimum) * rect.width()
                                                 / double(std::max<qint64>(1, maximum - minimum))));
    // Vertical bars count as reversed, which puts the fill at the right end of the rotated space,
    // that is, growing up from the bottom. invertedAppearance toggles whichever direction applies.
    bool reverse = vertical || bar->direction == Qt::RightToLeft;
    if (bar->invertedAppearance)
        reverse = !reverse;
    const QColor highlight = bar->palette.color(QPalette::Active, QPalette::Highlight);
    QColor outline = outlineColor(bar->palette);
    // The border uses whichever is darker by qGray: the palette outline or the darkened highlight.
    if (qGray(highlight.darker(140).rgb()) < qGray(outline.rgb()))
        outline = highlight.darker(140);

    QRect progressBar;
    // A reversed fill is anchored to the right edge. When the bar is not full, two 1 px lines mark
    // the leading edge: a faint shadow two pixels out and a dark highlight line one pixel out.
    if (!busy) {
        if (reverse)
            progressBar.setRect(rect.right() - fillWidth - 1, rect.top(), fillWidth + 2, rect.height() - 1);
        else
            progressBar.setRect(rect.left(), rect.top(), fillWidth - 1, rect.height() - 1);
        if (!complete) {
            const int inner = reverse ? progressBar.left() : progressBar.right();
            const int step = reverse ? -1 : 1;
            painter->setPen(cosmeticPen(QColor(0, 0, 0, 35)));
            painter->drawLine(inner + 2 * step, progressBar.top() + 1, inner + 2 * step, progressBar.bottom());
            painter->setPen(cosmeticPen(highlight.darker(140)));
            painter->drawLine(inner + step, progressBar.top() + 1, inner + step, progressBar.bottom());
        }
    } else {
        progressBar.setRect(rect.left(), rect.top(), rect.width() - 1, rect.height() - 1);
    }
    // There is no fill to paint at or below the minimum.
    if (!busy && progress <= minimum) {
        painter->restore();
        return;
    }
    painter->save();
    QRect barShape = progressBar;
    // For partial bars, the shape is pushed 2 px past its leading edge and clipped 1 px past it.
    // This cuts off the rounded corners there and leaves a square end against the edge lines.
    if (!busy && !complete) {
        QRect clip = progressBar.adjusted(-1, -1, -1, 1);
        if (reverse) {
            clip = progressBar.adjusted(1, -1, 1, 1);
            clip.setLeft(clip.left() - 2);
            barShape.setLeft(barShape.left() - 2);
        } else {
            clip.setRight(clip.right() + 2);
            barShape.setRight(barShape.right() + 2);
        }
        painter->setClipRect(clip);
    }
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, highlight.lighter(120));
    gradient.setColorAt(1, highlight);
    painter->setPen(cosmeticPen(outline));
    painter->setBrush(gradient);
    painter->drawRoundedRect(barShape, 2, 2);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QColor(255, 255, 255, 50));
    painter->drawRoundedRect(progressBar.adjusted(1, 1, -1, -1), 1, 1);
    painter->restore();

    if (!busy) {
        // A determinate bar needs no animation, so any animation running for this widget is
        // stopped.
        d->stopAnimation(widget);
        painter->restore();
        return;
    }
    // Busy bars get translucent diagonal stripes 9 px wide, repeating every 22 px. The animation
    // step modulo 22 shifts them by less than one period, so they scroll without a visible jump.
    QColor stripe = highlight.lighter(120);
    stripe.setAlpha(120);
    painter->setPen(QPen(stripe, 9.0));
    painter->setClipRect(progressBar.adjusted(1, 1, -1, -1));
    int offset = 0;
    if (auto *running = qobject_cast<TarnProgressStyleAnimation *>(d->animation(widget))) {
        offset = running->animationStep() % 22;
    } else {
        // The first busy paint starts an animation for this widget and draws the stripes
        // unshifted. const_cast is needed because the animation takes a non-const widget.
        auto *animation = new TarnProgressStyleAnimation(d->animationFps, const_cast<QWidget *>(widget));
        d->startAnimation(animation);
    }
    // Stripes begin one bar-height left of the fill so the first slanted line already covers the
    // left edge. Each line rises from below the bottom to above the top over one bar-height
    // horizontally.
    for (int x = progressBar.left() - rect.height(); x < rect.right(); x += 22)
        painter->drawLine(x + offset, progressBar.bottom() + 1, x + rect.height() + offset, progressBar.top() - 2);
    painter->restore();
}

// QCommonStyle paints the item into a rect inset 1 px at the top and 3 px at the bottom, over a
// window-coloured background. A pressed item then gets a highlight box whose lower part is a
// square rect and whose top is rounded.
void TarnStyle::drawMenuBarItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item)
        return;
    painter->save();
    QStyleOptionMenuItem adjusted = *item;
    adjusted.rect = item->rect.adjusted(0, 1, 0, -3);
    painter->fillRect(option->rect, option->palette.window());
    common()->QCommonStyle::drawControl(CE_MenuBarItem, &adjusted, painter, widget);
    // The highlight box covers the label QCommonStyle already painted, so the text is drawn again
    // in HighlightedText, or in Text when disabled.
    if ((option->state & State_Selected) && (option->state & State_Sunken)) {
        const QColor highlight = option->palette.highlight().color();
        painter->setBrush(highlight);
        painter->setPen(cosmeticPen(highlight.darker(125)));
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->drawRect(option->rect.adjusted(0, 5, -1, -1));
        painter->drawRoundedRect(option->rect.adjusted(0, 0, -1, -1), 2, 2);
        int flags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine;
        if (!styleHint(SH_UnderlineShortcut, option, widget))
            flags |= Qt::TextHideMnemonic;
        const bool enabled = option->state & State_Enabled;
        proxy()->drawItemText(painter, adjusted.rect, flags, option->palette, enabled, item->text,
                              enabled ? QPalette::HighlightedText : QPalette::Text);
    } else {
        // Items that are not pressed get a bottom separator mixed from the darkened window colour
        // and the lightened outline.
        painter->setPen(mergedColors(option->palette.window().color().darker(120),
                                     outlineColor(option->palette).lighter(140), 60));
        painter->drawLine(option->rect.bottomLeft(), option->rect.bottomRight());
    }
    painter->restore();
}

// Separators draw optional text and a line after it. Other items draw, in order: the selection
// frame, a check indicator or sunken icon panel, the icon, the label, the shortcut and a submenu
// arrow.
void TarnStyle::drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (!item)
        return;
    painter->save();
    const QColor highlightedOutline = highlightedOutlineColor(option->palette);
    const QColor highlight = option->palette.highlight().color();
    const QRect r = item->rect;
    const bool rtl = item->direction == Qt::RightToLeft;
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        int textWidth = 0;
        if (!item->text.isEmpty()) {
            painter->setFont(item->font);
            proxy()->drawItemText(painter, r.adjusted(5, 0, -5, 0), Qt::AlignLeft | Qt::AlignVCenter, item->palette,
                                  item->state & State_Enabled, item->text, QPalette::Text);
            textWidth = item->fontMetrics.horizontalAdvance(item->text) + 5;
        }
        painter->setPen(highlight);
        const int y = r.center().y();
        // Right to left, the line stops before the text on the right side. Left to right, it
        // starts after the text.
        if (rtl)
            painter->drawLine(r.left() + 5, y, r.right() - 5 - textWidth, y);
        else
            painter->drawLine(r.left() + 5 + textWidth, y, r.right() - 5, y);
        painter->restore();
        return;
    }
    const bool enabled = item->state & State_Enabled;
    const bool selected = (item->state & State_Selected) && enabled;
    // The top and bottom lines stop one pixel short of each end, so the corners are not drawn
    // twice by the side lines.
    if (selected) {
        painter->fillRect(r, highlight);
        painter->setPen(highlightedOutline);
        painter->drawLine(r.left() + 1, r.bottom(), r.right() - 1, r.bottom());
        painter->drawLine(r.left() + 1, r.top(), r.right() - 1, r.top());
        painter->drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
    }
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    const bool checkable = item->checkType != QStyleOptionMenuItem::NotCheckable;
    const bool checked = item->checked;
    // The check column is at least 20 px in menus. In combo box popups it is 0 unless the item has
    // an icon.
    int checkColumn = std::max(item->maxIconWidth, 20);
    if (combo)
        checkColumn = item->icon.isNull() ? 0 : item->maxIconWidth;
    if (!combo) {
        // The indicator is 14×14 px, 7 px from the leading edge, and mirrored right to left.
        const QRect indicator = visualRect(item->direction, r, QRect(r.left() + 7, r.center().y() - 6, 14, 14));
        if (checkable) {
            // Exclusive items show a 6×6 filled dot (14 minus 4 on each side) when checked or
            // pressed. Its colour is Text when disabled, HighlightedText when selected and
            // ButtonText otherwise.
            if (item->checkType & QStyleOptionMenuItem::Exclusive) {
                if (checked || (item->state & State_Sunken)) {
                    painter->setRenderHint(QPainter::Antialiasing, true);
                    painter->setPen(Qt::NoPen);
                    const QPalette::ColorRole role = !enabled   ? QPalette::Text
                                                     : selected ? QPalette::HighlightedText
                                                                : QPalette::ButtonText;
                    painter->setBrush(item->palette.brush(item->palette.currentColorGroup(), role));
                    painter->drawEllipse(QRectF(indicator.adjusted(4, 4, -4, -4)));
                    painter->setRenderHint(QPainter::Antialiasing, false);
                }
            } else if (item->icon.isNull()) {
                QStyleOptionButton box;
                box.QStyleOption::operator=(*item);
                box.rect = indicator;
                if (checked)
                    box.state |= State_On;
                proxy()->drawPrimitive(PE_IndicatorCheckBox, &box, painter, widget);
            }
        }
    }
    if (!item->icon.isNull()) {
        const QRect cell = visualRect(item->direction, r, QRect(r.x() + 4, r.y(), checkColumn, r.height()));
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Active : QIcon::Normal;
        // Combo popups use the combo's icon size; menus use the square PM_SmallIconSize.
        const int side = combo ? combo->iconSize().height() : proxy()->pixelMetric(PM_SmallIconSize, option, widget);
        const QSize iconSize = combo ? combo->iconSize() : QSize(side, side);
        const QPixmap pixmap = item->icon.pixmap(iconSize, mode, checked ? QIcon::On : QIcon::Off);
        painter->setPen(item->palette.text().color());
        if (checkable && checked) {
            QStyleOption sunken(*item);
            sunken.rect = cell;
            sunken.state |= State_Sunken;
            // On a selected item, the sunken panel's button colour is a 50% mix of the window
            // colour and the highlight.
            if (selected)
                sunken.palette.setBrush(QPalette::Button,
                                        mergedColors(item->palette.window().color(), highlight, 50));
            proxy()->drawPrimitive(PE_PanelButtonCommand, &sunken, painter, widget);
        }
        // The pixmap is centred in the cell at its logical size, its device size divided by the
        // pixel ratio.
        const qreal ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
        QRect target(QPoint(0, 0), (QSizeF(pixmap.size()) / ratio).toSize());
        target.moveCenter(cell.center());
        painter->drawPixmap(target.topLeft(), pixmap);
    }
    const QColor textColor = selected ? item->palette.highlightedText().color() : item->palette.text().color();
    const QColor disabledColor = item->palette.text().color();
    painter->setPen(textColor);
    // The text starts 7 px past the check column and is inset 8 px top and bottom. It also loses
    // the reserved shortcut width and 14 px more. For example, width 200, column 20 and reserve 40
    // give 200 − 27 − 40 − 14 = 119 px.
    const QRect textRect = visualRect(item->direction, r,
                                      QRect(r.x() + checkColumn + 7, r.y() + 8,
                                            r.width() - (checkColumn + 7) - item->reservedShortcutWidth - 14,
                                            r.height() - 16));
    int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextDontClip | Qt::TextSingleLine | Qt::AlignLeft;
    if (!styleHint(SH_UnderlineShortcut, item, widget))
        flags |= Qt::TextHideMnemonic;
    QString label = item->text;
    // Etched text is drawn twice: once in the light colour offset by (1, 1), then in the disabled
    // colour on top.
    const bool etch = !enabled && !selected && proxy()->styleHint(SH_EtchDisabledText, option, widget);
    auto drawText = [&](const QRect &rect, const QString &text) {
        if (etch) {
            painter->setPen(item->palette.light().color());
            painter->drawText(rect.translated(1, 1), flags, text);
            painter->setPen(disabledColor);
        }
        painter->drawText(rect, flags, text);
    };
    // Text after a tab character is the shortcut. It is drawn from the label area's right edge to
    // the item's right edge, and the label keeps only the part before the tab.
    const int tab = label.indexOf(QLatin1Char('\t'));
    if (tab >= 0) {
        const QString shortcut = label.mid(tab + 1);
        label = label.left(tab);
        const QRect shortcutRect = visualRect(
            item->direction, r, QRect(QPoint(textRect.right(), textRect.top()), QPoint(r.right(), textRect.bottom())));
        drawText(shortcutRect, shortcut);
    }
    QFont font = item->font;
    // The font is pinned to the point size it actually resolves to. Default items are shown in
    // bold.
    font.setPointSizeF(QFontInfo(item->font).pointSizeF());
    if (item->menuItemType == QStyleOptionMenuItem::DefaultItem)
        font.setBold(true);
    painter->setFont(font);
    drawText(textRect, label);
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        // The arrow is a square of (height−4)/2 px, 3 px from the trailing edge and vertically
        // centred. For example, height 24 gives a 10 px square starting 7 px down.
        const int dim = (r.height() - 4) / 2;
        const QRect arrowRect = visualRect(item->direction, r,
                                           QRect(r.left() + r.width() - 3 - dim, r.top() + r.height() / 2 - dim / 2,
                                                 dim, dim));
        QStyleOptionMenuItem arrow = *item;
        arrow.rect = arrowRect;
        // The arrow's state is reset to enabled or none, dropping selection flags. Selected items
        // instead recolour WindowText for contrast.
        arrow.state = enabled ? State_Enabled : State_None;
        if (selected)
            arrow.palette.setColor(QPalette::WindowText, item->palette.highlightedText().color());
        proxy()->drawPrimitive(rtl ? PE_IndicatorArrowLeft : PE_IndicatorArrowRight, &arrow, painter, widget);
    }
    painter->restore();
}

// Paints toolbars only when there is no widget or the widget's parent is a QMainWindow. The
// gradient runs down for horizontal bars and across for vertical ones, then shade lines mark the
// edges according to the dock area and the bar's position in its line.
void TarnStyle::drawToolBar(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionToolBar *>(option);
    if (!bar)
        return;
    if (widget && !qobject_cast<const QMainWindow *>(widget->parentWidget()))
        return;
    const QRect r = option->rect;
    const QColor window = option->palette.window().color();
    QLinearGradient gradient;
    if (bar->state & State_Horizontal)
        gradient = QLinearGradient(r.left(), r.top(), r.left(), r.bottom());
    else
        gradient = QLinearGradient(r.left(), r.center().y(), r.right(), r.center().y());
    gradient.setColorAt(0, window.lighter(104));
    gradient.setColorAt(1, window);
    painter->fillRect(r, gradient);
    // The pen is saved by hand and restored at the end, since this helper does not call painter
    // save/restore.
    const QPen previous = painter->pen();
    auto line = [painter](const QColor &color, QPoint a, QPoint b) {
        painter->setPen(color);
        painter->drawLine(a, b);
    };
    const auto position = bar->positionOfLine;
    const bool end = position == QStyleOptionToolBar::End;
    const bool middleOrEnd = position == QStyleOptionToolBar::Middle || end;
    const bool onlyOne = position == QStyleOptionToolBar::OnlyOne;
    const bool beginning = position == QStyleOptionToolBar::Beginning;
    switch (bar->toolBarArea) {
    case Qt::TopToolBarArea:
        // In the top area, the last or only line gets a doubled bottom edge (dark above light).
        // Other lines get a single dark bottom line, and every line gets a light top line.
        if (end || onlyOne) {
            line(lightShade, r.bottomLeft(), r.bottomRight());
            line(darkShade, r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1));
        } else {
            line(darkShade, r.bottomLeft(), r.bottomRight());
        }
        line(lightShade, r.topLeft(), r.topRight());
        break;
    case Qt::BottomToolBarArea:
        // In the bottom area, the first or only line gets a doubled bottom edge and the last line
        // a doubled top edge. The remaining edges get single lines.
        if (middleOrEnd)
            line(darkShade, r.bottomLeft(), r.bottomRight());
        if (beginning || onlyOne) {
            line(darkShade, r.bottomLeft() - QPoint(0, 1), r.bottomRight() - QPoint(0, 1));
            line(lightShade, r.bottomLeft(), r.bottomRight());
        }
        if (end) {
            line(darkShade, r.topLeft(), r.topRight());
            line(lightShade, r.topLeft() + QPoint(0, 1), r.topRight() + QPoint(0, 1));
        } else {
            line(lightShade, r.topLeft(), r.topRight());
        }
        break;
    case Qt::LeftToolBarArea:
        // In the left area, the last line gets a doubled right edge, other lines a single dark
        // one. Middle and end lines also get a light left edge.
        if (middleOrEnd)
            line(lightShade, r.topLeft(), r.bottomLeft());
        if (end) {
            line(darkShade, r.topRight() - QPoint(1, 0), r.bottomRight() - QPoint(1, 0));
            line(lightShade, r.topRight(), r.bottomRight());
        } else {
            line(darkShade, r.topRight(), r.bottomRight());
        }
        break;
    case Qt::RightToolBarArea:
        // In the right area, the last or only line gets a doubled left edge, other lines a single
        // light one. Middle and end lines also get a dark right edge.
        if (middleOrEnd)
            line(darkShade, r.topRight(), r.bottomRight());
        if (end || onlyOne) {
            line(darkShade, r.topLeft(), r.bottomLeft());
            line(lightShade, r.topLeft() + QPoint(1, 0), r.bottomLeft() + QPoint(1, 0));
        } else {
            line(lightShade, r.topLeft(), r.bottomLeft());
        }
        break;
    default:
        break;
    }
    painter->setPen(previous);
}

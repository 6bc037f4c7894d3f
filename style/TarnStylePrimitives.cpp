/*
 * Paints this style's primitive elements. drawPrimitive switches on the element and either paints
 * it directly with QPainter or forwards it to helpers and other elements. Composite cases re-enter
 * through proxy(), so a wrapping style still sees the inner element. Push-button panels are drawn
 * through paintCached, with a key built from the default flag, the option and the size. Arrow
 * indicators come from one image recoloured with the window-text colour and rotated per direction.
 * Elements with no case go to QCommonStyle, and a few frame elements go to baseStyle().
 */
#include "style/StyleDrawing.h"
#include "style/TarnStyle.h"
#include "style/TarnStylePrivate.h"

#include <QCommonStyle>
#include <qdrawutil.h>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyleOption>
#include <QWidget>

namespace {

// Faint white line drawn one pixel inside an outline to give a raised edge; push buttons and the
// tab-widget frame use it.
const QColor innerContrastLine(255, 255, 255, 30);
// Low-alpha black line drawn one pixel below the top edge of line edits.
const QColor topShadow(0, 0, 0, 18);
const QString arrowImage = QStringLiteral(":/icons/arrow.png");

} // namespace

// Flat buttons that are not pressed paint nothing, except an enabled default one, which gets a
// black outline with clipped corners built from four lines and four corner points. Every other
// button is painted in local coordinates starting at (0,0) and placed at rect's top-left.
void TarnStyle::drawPanelButtonCommand(const QStyleOption *option, QPainter *painter, const QWidget *) const
{
    const QRect rect = option->rect;
    // State_On counts as pressed, so checked toggle buttons use the pressed look.
    const bool down = option->state & (State_Sunken | State_On);
    bool isDefault = false;
    bool flat = false;
    if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
        // A disabled default button is drawn like an ordinary one.
        isDefault = (button->features & QStyleOptionButton::DefaultButton) && (option->state & State_Enabled);
        flat = button->features & QStyleOptionButton::Flat;
    }
    if (flat && !down) {
        if (isDefault) {
            const QRect r = rect.adjusted(0, 1, 0, -1);
            painter->save();
            painter->setPen(QPen(Qt::black));
            painter->drawLine(r.left() + 2, r.top(), r.right() - 2, r.top());
            painter->drawLine(r.left(), r.top() + 2, r.left(), r.bottom() - 2);
            painter->drawLine(r.right(), r.top() + 2, r.right(), r.bottom() - 2);
            painter->drawLine(r.left() + 2, r.bottom(), r.right() - 2, r.bottom());
            painter->drawPoint(r.right() - 1, r.bottom() - 1);
            painter->drawPoint(r.right() - 1, r.top() + 1);
            painter->drawPoint(r.left() + 1, r.bottom() - 1);
            painter->drawPoint(r.left() + 1, r.top() + 1);
            painter->restore();
        }
        return;
    }
    // Hover, down and focus all come from option, so they can only change the key through the
    // option passed here. The prefix separates default buttons, e.g. "pushbutton-1".
    const QString key = styleCacheKey(QStringLiteral("pushbutton-%1").arg(isDefault ? 1 : 0), option, rect.size());
    paintCached(painter, rect.topLeft(), rect.size(), key, [&](QPainter *p) {
        // The rect loses one pixel at the top and right so the half-pixel shift below puts the 1px
        // outline on pixel centres; an 80x24 button gives r at (0,1) sized 79x23.
        const QRect r = QRect(QPoint(0, 0), rect.size()).adjusted(0, 1, -1, 0);
        QColor button = buttonColor(option->palette);
        const QColor highlighted = highlightedOutlineColor(option->palette);
        // Focus and default both switch the outline to the highlighted colour.
        const QColor darkOutline = (option->state & State_HasFocus) || isDefault ? highlighted : outlineColor(option->palette);
        if (isDefault)
            button = mergedColors(button, highlighted.lighter(130), 90);
        p->setRenderHint(QPainter::Antialiasing, true);
        // The (0.5, -0.5) shift pairs with the one-pixel top inset above, keeping the outline
        // inside the cached image.
        p->translate(0.5, -0.5);
        QBrush fill;
        if (down) {
            // Pressed buttons get a flat darker fill instead of the gradient.
            fill = button.darker(110);
        } else {
            const bool hover = (option->state & State_Enabled) && (option->state & State_MouseOver);
            // Hover uses the plain button colour; otherwise the gradient starts from a colour
            // darkened to 104%.
            fill = QBrush(directionalGradient(QRect(QPoint(0, 0), rect.size()), hover ? button : button.darker(104)));
        }
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        // Fill first with no pen, then the outline, then the faint inner line one pixel in, all
        // with the same 6px radius.
        p->drawRoundedRect(r, 6, 6);
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen((option->state & State_Enabled) ? darkOutline : darkOutline.lighter(115), 1));
        p->drawRoundedRect(r, 6, 6);
        p->setPen(QPen(innerContrastLine, 1));
        p->drawRoundedRect(r.adjusted(1, 1, -1, -1), 6, 6);
    });
}

// Draws nothing unless option is a QStyleOptionButton. It paints the box, then an inner square for
// the partial state or a check-mark path when on; NoChange is tested first, so it wins over On.
void TarnStyle::drawCheckBoxIndicator(const QStyleOption *option, QPainter *painter) const
{
    if (!qstyleoption_cast<const QStyleOptionButton *>(option))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Half-pixel shift plus the one-pixel shrink keeps the 1px border crisp and inside
    // option->rect.
    painter->translate(0.5, 0.5);
    const QRect rect = option->rect.adjusted(0, 0, -1, -1);
    const QPalette &palette = option->palette;
    const QColor base = palette.base().color();
    // Pressed fill blends the base colour with the window-text colour.
    const QColor pressed = mergedColors(base, palette.windowText().color(), 85);
    if (option->state & State_Sunken) {
        painter->setBrush(pressed);
    } else {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        // The top 15% fades from a darker base, giving an inset look.
        gradient.setColorAt(0, base.darker(115));
        gradient.setColorAt(0.15, base);
        gradient.setColorAt(1, base);
        painter->setBrush(gradient);
    }
    // The highlighted border appears only after a keyboard focus change, not on mouse focus.
    const bool keyboardFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    painter->setPen(QPen(keyboardFocus ? highlightedOutlineColor(palette) : outlineColor(palette).lighter(110), 1));
    painter->drawRect(rect);
    const QColor check = palette.text().color().darker(120);
    if (option->state & State_NoChange) {
        // The partial-state square is inset 3px and uses translucent versions of the check colour.
        const QRect inner = rect.adjusted(3, 3, -3, -3);
        QLinearGradient gradient(inner.topLeft(), inner.bottomLeft());
        QColor top = check;
        top.setAlpha(80);
        QColor bottom = check;
        bottom.setAlpha(140);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        QColor pen = check;
        pen.setAlpha(180);
        painter->setBrush(gradient);
        painter->setPen(QPen(pen, 1));
        painter->drawRect(inner);
    } else if (option->state & State_On) {
        painter->setPen(QPen(check, 1.8));
        painter->setBrush(Qt::NoBrush);
        // Together these move the check by (-0.8, 0.5); with the earlier shift it sits at (-0.3,
        // 1.0) from the option rect.
        painter->translate(-1, 0.5);
        painter->translate(0.2, 0);
        QPainterPath path;
        // For a 13x13 option rect, rect is 12x12 at (0,0), so the check runs through (5,6), (6,9)
        // and (9.5,3).
        path.moveTo(rect.left() + 5, rect.top() + rect.height() / 2.0);
        path.lineTo(rect.left() + rect.width() / 2.0, rect.top() + rect.height() - 3);
        path.lineTo(rect.left() + rect.width() - 2.5, rect.top() + 3);
        painter->drawPath(path);
    }
    painter->restore();
}

// A null option draws nothing. Every case returns on its own, and nested elements go through
// proxy() rather than calling this method directly.
void TarnStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    if (!option)
        return;
    const QPalette &palette = option->palette;
    const QRect rect = option->rect;
    switch (element) {
    case PE_Frame:
        // Combo-box popup containers are drawn as a raised menu panel instead of a plain frame.
        if (widget && widget->inherits("QComboBoxPrivateContainer")) {
            QStyleOption copy = *option;
            copy.state |= State_Raised;
            proxy()->drawPrimitive(PE_PanelMenu, &copy, painter, widget);
            return;
        }
        painter->save();
        painter->setPen(outlineColor(palette).lighter(108));
        // Shrinking by one keeps the 1px rectangle's right and bottom edges inside rect.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    case PE_FrameDefaultButton:
    // These two elements are left blank.
    case PE_FrameStatusBarItem:
        return;
    case PE_FrameDockWidget:
    case PE_FrameMenu:
    case PE_FrameWindow:
    case PE_FrameTabBarBase:
        baseStyle()->drawPrimitive(element, option, painter, widget);
        return;
    case PE_FrameFocusRect: {
        const auto *focus = qstyleoption_cast<const QStyleOptionFocusRect *>(option);
        if (!focus)
            return;
        QRectF target;
        QPointF shift;
        // Push buttons get the focus ring over the whole widget, with the same inset and shift as
        // the button panel so the two line up; it shows without a keyboard focus change. Other
        // widgets show it only after one.
        if (qobject_cast<const QPushButton *>(widget)) {
            target = QRectF(widget->rect()).adjusted(0, 1, -1, 0);
            shift = QPointF(0.5, -0.5);
        } else {
            if (!(option->state & State_KeyboardFocusChange))
                return;
            target = QRectF(rect).adjusted(0, 0, -1, -1);
            shift = QPointF(0.5, 0.5);
        }
        QColor outline = highlightedOutlineColor(palette);
        // The outline is at alpha 80 and the fill at alpha 30, both taken from the highlighted
        // outline colour.
        outline.setAlpha(80);
        QColor fill = highlightedOutlineColor(palette);
        fill.setAlpha(30);
        QLinearGradient gradient(target.topLeft(), target.bottomLeft());
        gradient.setColorAt(0, fill.lighter(160));
        gradient.setColorAt(1, fill);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(shift);
        painter->setPen(QPen(outline.darker(120), 1));
        painter->setBrush(gradient);
        painter->drawRoundedRect(target, 6, 6);
        painter->restore();
        return;
    }
    case PE_FrameGroupBox: {
        const QPixmap frame(QStringLiteral(":/icons/groupbox.png"));
        // The frame starts below the title row: the larger of the radio indicator height and the
        // font height, plus 3. A metric of 13 and a font height of 16 give top = 19.
        const int top = std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget), option->fontMetrics.height()) + 3;
        const QRect target = rect.adjusted(0, top, 0, 0);
        // 6px margins keep the image's corners unscaled while its edges and middle stretch.
        qDrawBorderPixmap(painter, target, QMargins(6, 6, 6, 6), frame);
        return;
    }
    case PE_FrameLineEdit: {
        const bool focused = option->state & State_HasFocus;
        const QColor highlighted = highlightedOutlineColor(palette);
        const QRect r = rect.adjusted(0, 0, -1, -1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        // Without focus the border is the highlighted colour darkened to 160%.
        painter->setPen(cosmeticPen(focused ? highlighted : highlighted.darker(160)));
        painter->setBrush(palette.base());
        painter->drawRoundedRect(r, 2, 2);
        if (focused) {
            QColor glow = highlighted;
            glow.setAlpha(40);
            painter->setPen(glow);
            painter->setBrush(Qt::NoBrush);
            // The focus glow is a translucent second outline one pixel inside the border.
            painter->drawRoundedRect(QRectF(r).adjusted(1, 1, -2, -2), 1.7, 1.7);
        }
        painter->setPen(topShadow);
        // The shadow stops 2px short of each end to stay inside the rounded corners.
        painter->drawLine(QPoint(r.left() + 2, r.top() + 1), QPoint(r.right() - 2, r.top() + 1));
        painter->restore();
        return;
    }
    case PE_FrameTabWidget: {
        painter->save();
        QColor fill = tabFrameColor(palette);
        fill.setAlpha(100);
        // The translucent fill is drawn for any option; the outline is drawn only when option is a
        // tab-widget frame.
        painter->fillRect(rect.adjusted(0, 0, -1, -1), fill);
        if (const auto *frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame *>(option)) {
            QRect r = rect.adjusted(0, 0, -1, -1);
            // Except for south-shaped tabs, a faint line runs along the bottom and the outline is
            // raised one pixel above it.
            if (frame->shape != QTabBar::RoundedSouth) {
                painter->setPen(QColor(0, 0, 0, 15));
                painter->drawLine(r.bottomLeft(), r.bottomRight());
                r.adjust(0, 0, 0, -1);
            }
            painter->setPen(outlineColor(palette));
            painter->drawRect(r);
            painter->setPen(innerContrastLine);
            painter->drawRect(r.adjusted(1, 1, -1, -1));
        }
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand:
        drawPanelButtonCommand(option, painter, widget);
        return;
    case PE_PanelButtonTool:
        // A panel is skipped only for an auto-raise button that is neither enabled nor on.
        if ((option->state & (State_Enabled | State_On)) || !(option->state & State_AutoRaise)) {
            // Dock-widget title buttons show a panel only while hovered.
            if (widget && widget->inherits("QDockWidgetTitleButton")) {
                if (option->state & State_MouseOver)
                    proxy()->drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
            } else {
                proxy()->drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
            }
        }
        return;
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight: {
        // Rects narrower or shorter than 2px draw nothing.
        if (rect.width() < 2 || rect.height() < 2)
            return;
        // Up uses the image unrotated; down, left and right turn it by 180, -90 and 90 degrees.
        const int rotation = element == PE_IndicatorArrowUp     ? 0
                             : element == PE_IndicatorArrowDown ? 180
                             : element == PE_IndicatorArrowLeft ? -90
                                                                : 90;
        const QPixmap arrow = colorizedImage(arrowImage, palette.windowText().color(), rotation);
        if (arrow.isNull())
            return;
        // s is the smallest of the image and rect sides, and the other side keeps the image's
        // ratio with integer division. A 16x10 image in a 12x20 rect gives s = 10 and a size of
        // 10x6.
        const int s = std::min({arrow.width(), arrow.height(), rect.width(), rect.height()});
        QSize size;
        if (arrow.width() > arrow.height())
            size = QSize(s, s * arrow.height() / arrow.width());
        else
            size = QSize(s * arrow.width() / arrow.height(), s);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect.center());
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(target, arrow);
        painter->restore();
        return;
    }
    case PE_IndicatorBranch:
        // Only items with children get an arrow: down when open, right when closed.
        if (option->state & State_Children)
            proxy()->drawPrimitive((option->state & State_Open) ? PE_IndicatorArrowDown : PE_IndicatorArrowRight,
                                   option, painter, widget);
        return;
    case PE_IndicatorButtonDropDown:
        proxy()->drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
        return;
    case PE_IndicatorItemViewItemCheck: {
        QStyleOptionButton button;
        // Copying just the base fields into a button option lets drawCheckBoxIndicator's cast
        // succeed; hover is cleared so item checks never show a hover state.
        button.QStyleOption::operator=(*option);
        button.state &= ~State_MouseOver;
        proxy()->drawPrimitive(PE_IndicatorCheckBox, &button, painter, widget);
        return;
    }
    case PE_IndicatorCheckBox:
        drawCheckBoxIndicator(option, painter);
        return;
    case PE_IndicatorDockWidgetResizeHandle: {
        QStyleOption copy = *option;
        // Toggles State_Horizontal, then draws the handle as a splitter.
        copy.state ^= State_Horizontal;
        proxy()->drawControl(CE_Splitter, &copy, painter, widget);
        return;
    }
    case PE_IndicatorHeaderArrow: {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (!header || header->sortIndicator == QStyleOptionHeader::None)
            return;
        // SortUp draws the arrow unrotated and any other indicator turns it by 180 degrees.
        const int rotation = header->sortIndicator == QStyleOptionHeader::SortUp ? 0 : 180;
        const QPixmap arrow = colorizedImage(arrowImage, palette.windowText().color(), rotation);
        // Drawn at half the image size, centred on rect and lifted one pixel.
        QRect target(QPoint(0, 0), QSize(arrow.width() / 2, arrow.height() / 2));
        target.moveCenter(rect.center());
        target.translate(0, -1);
        painter->drawPixmap(target, arrow);
        return;
    }
    case PE_IndicatorRadioButton: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // Centre is offset by (1,1); a 6.5 radius gives a 13px circle.
        const QPointF centre = QRectF(rect).center() + QPointF(1, 1);
        painter->setBrush((option->state & State_Sunken) ? mergedColors(palette.base().color(), palette.windowText().color(), 85)
                                                         : palette.base().color());
        const bool keyboardFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
        painter->setPen(QPen(keyboardFocus ? highlightedOutlineColor(palette) : palette.window().color().darker(150), 1));
        painter->drawEllipse(centre, 6.5, 6.5);
        if (option->state & State_On) {
            QColor dot = palette.text().color().darker(120);
            // The dot's pen uses alpha 200 and its fill alpha 180.
            dot.setAlpha(200);
            painter->setPen(QPen(dot, 1));
            dot.setAlpha(180);
            painter->setBrush(dot);
            painter->drawEllipse(centre, 2.8, 2.8);
        }
        painter->restore();
        return;
    }
    case PE_IndicatorToolBarHandle: {
        const QPoint c = rect.center();
        if (option->state & State_Horizontal) {
            // Horizontal handles get rows at y = -8, -5, -2, 1, 4 and 7, with columns at x = -3
            // and 0: twelve dots. The vertical branch mirrors this with x from -6 to 9.
            for (int y = -8; y <= 7; y += 3)
                for (int x : {-3, 0})
                    drawGripDot(painter, c.x() + x, c.y() + y);
        } else {
            for (int x = -6; x <= 9; x += 3)
                for (int y : {-3, 0})
                    drawGripDot(painter, c.x() + x, c.y() + y);
        }
        return;
    }
    case PE_IndicatorToolBarSeparator: {
        painter->save();
        const QColor light = palette.window().color().lighter(110);
        const QColor line = highlightedOutlineColor(palette);
        if (option->state & State_Horizontal) {
            const int x = rect.center().x();
            painter->setPen(line);
            // Both separator lines stop 6px short of each end, and the lighter line sits one pixel
            // beside the highlighted one.
            painter->drawLine(x, rect.bottom() - 6, x, rect.top() + 6);
            painter->setPen(light);
            painter->drawLine(x + 1, rect.bottom() - 6, x + 1, rect.top() + 6);
        } else {
            const int y = rect.center().y();
            painter->setPen(line);
            painter->drawLine(rect.left() + 6, y, rect.right() - 6, y);
            painter->setPen(light);
            painter->drawLine(rect.left() + 6, y + 1, rect.right() - 6, y + 1);
        }
        painter->restore();
        return;
    }
    case PE_PanelScrollAreaCorner: {
        painter->save();
        QColor pen = outlineColor(palette);
        pen.setAlpha(180);
        painter->setPen(pen);
        painter->setBrush(palette.window());
        painter->drawRect(rect);
        painter->restore();
        return;
    }
    case PE_IndicatorTabClose: {
        // The close icon is fetched once and kept in d, so later calls reuse it.
        if (d->tabCloseIcon.isNull())
            d->tabCloseIcon = standardIcon(SP_DialogCloseButton, option, widget);
        // The hover panel is painted before the icon so the icon stays on top.
        if ((option->state & State_Enabled) && (option->state & State_MouseOver))
            proxy()->drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
        const QPixmap pixmap = d->tabCloseIcon.pixmap(QSize(16, 16), QIcon::Normal, QIcon::On);
        proxy()->drawItemPixmap(painter, rect, Qt::AlignCenter, pixmap);
        return;
    }
    case PE_PanelMenu: {
        painter->save();
        painter->setPen(QColor(32, 32, 32));
        painter->setBrush(palette.base().color().lighter(108));
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    default:
        // The qualified call runs QCommonStyle's own implementation, so it does not dispatch back
        // into this override.
        common()->QCommonStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
}

/*
 * Draws the complex controls this style paints itself: spin box, combo box, scroll bar, slider,
 * dial, group box and title bar. drawComplexControl picks the helper for each. Spin box, combo box
 * and the slider's groove and handle are painted through paintCached into coordinates whose origin
 * is the part's top-left, so the spin and combo helpers move the option's rect to that origin
 * before asking proxy() for sub-control rectangles. Parts built from other primitives, such as
 * line-edit frames, command buttons, check boxes and focus rects, go back through
 * proxy()->drawPrimitive, so this style's own primitives draw them.
 */
#include "style/StyleDrawing.h"
#include "style/TarnStyle.h"

#include <QAbstractSpinBox>
#include <QCommonStyle>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>

namespace {

// Translucent white, alpha 30, traced just inside edges to give a lit inner rim. It is used on
// spin box buttons, the scroll bar handle and line buttons, and the slider's filled groove and
// handle. It also tints a hovered spin box button.
const QColor innerContrastLine(255, 255, 255, 30);
// Faint black line drawn just under the top edge of the spin box frame.
const QColor topShadow(0, 0, 0, 18);

} // namespace

void TarnStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                   const QWidget *widget) const
{
    switch (control) {
    case CC_SpinBox:
        drawSpinBox(option, painter, widget);
        return;
    case CC_ComboBox:
        drawComboBox(option, painter, widget);
        return;
    case CC_ScrollBar:
        drawScrollBar(option, painter, widget);
        return;
    case CC_Slider:
        drawSlider(option, painter, widget);
        return;
    // The dial goes to the free drawDial with the slider option. If the cast fails, nothing is
    // drawn.
    case CC_Dial:
        if (const auto *dial = qstyleoption_cast<const QStyleOptionSlider *>(option))
            drawDial(dial, painter);
        return;
    case CC_GroupBox:
        drawGroupBox(option, painter, widget);
        return;
    case CC_TitleBar:
        drawTitleBar(option, painter, widget);
        return;
    default:
        // Unlisted controls get QCommonStyle's drawing through a qualified call, which skips
        // Fusion's override while still running on the Fusion object.
        common()->QCommonStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
}

void TarnStyle::drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
    if (!spin)
        return;
    // The picture is handed to paintCached with a key built from the option and size, drawn at the
    // origin and placed at the control's top-left.
    const QString key = styleCacheKey(QStringLiteral("spinbox"), spin, spin->rect.size());
    paintCached(painter, spin->rect.topLeft(), spin->rect.size(), key, [&](QPainter *p) {
        // R is the whole control at the origin; r trims one pixel off its top and bottom for the
        // frame.
        const QRect R(QPoint(0, 0), spin->rect.size());
        const QRect r = R.adjusted(0, 1, 0, -1);
        const QPalette &palette = spin->palette;
        const QColor button = buttonColor(palette);
        const QColor gradientStop = button;
        const QColor outline = outlineColor(palette);
        const QColor highlighted = highlightedOutlineColor(palette);
        QColor arrowColor = palette.windowText().color();
        arrowColor.setAlpha(220);
        const bool enabled = spin->state & State_Enabled;
        const bool hover = enabled && (spin->state & State_MouseOver);
        const bool sunken = spin->state & State_Sunken;
        const bool focus = spin->state & State_HasFocus;
        // Compared with ==, not as a bit test, so each flag is true only when that button alone is
        // the active sub-control.
        const bool upActive = spin->activeSubControls == SC_SpinBoxUp;
        const bool downActive = spin->activeSubControls == SC_SpinBoxDown;
        // A copy whose rect is moved to the origin, so U and D come out in the same coordinates as
        // R.
        QStyleOptionSpinBox local = *spin;
        local.rect = R;
        const QRect U = proxy()->subControlRect(CC_SpinBox, &local, SC_SpinBoxUp, widget);
        const QRect D = proxy()->subControlRect(CC_SpinBox, &local, SC_SpinBoxDown, widget);
        const bool upEnabled = spin->stepEnabled & QAbstractSpinBox::StepUpEnabled;
        const bool downEnabled = spin->stepEnabled & QAbstractSpinBox::StepDownEnabled;

        if (spin->frame) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing, true);
            // The half-pixel shift puts one-pixel antialiased lines on pixel centres so they stay
            // sharp.
            p->translate(0.5, 0.5);
            p->setPen(Qt::NoPen);
            p->setBrush(palette.base());
            p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
            p->setPen(topShadow);
            p->drawLine(QPoint(r.left() + 2, r.top() + 1), QPoint(r.right() - 2, r.top() + 1));
            // B runs from 2 px above the up button to 2 px below the bottom of the down button.
            // Its height grows by D.height() plus 4, so it covers both buttons when D sits
            // directly under U.
            const QRect B = U.adjusted(0, -2, 0, D.height() + 2);
            // A hovered spin box gets the plain button colour; otherwise the colour is
            // darker(104).
            const QLinearGradient gradient = directionalGradient(B, hover ? button : button.darker(104));
            p->save();
            // Redrawing the same rounded rect while clipped to B gives only the button column the
            // gradient, keeping the frame's rounded corners. The base fill stays everywhere else.
            p->setClipRect(B);
            p->setPen(Qt::NoPen);
            p->setBrush(gradient);
            p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
            p->setPen(innerContrastLine);
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(r.adjusted(1, 1, -2, -2), 2, 2);
            p->restore();
            // A pressed, enabled button is filled with darker(110); a merely hovered one takes the
            // translucent rim colour. U's fill reaches one pixel higher and D's one pixel lower so
            // they meet the frame.
            if (upEnabled && upActive) {
                if (sunken)
                    p->fillRect(U.adjusted(0, -1, 0, 0), gradientStop.darker(110));
                else if (hover)
                    p->fillRect(U.adjusted(0, -1, 0, 0), innerContrastLine);
            }
            if (downEnabled && downActive) {
                if (sunken)
                    p->fillRect(D.adjusted(0, 0, 0, 1), gradientStop.darker(110));
                else if (hover)
                    p->fillRect(D.adjusted(0, 0, 0, 1), innerContrastLine);
            }
            p->setBrush(Qt::NoBrush);
            // The outline uses the highlighted outline colour at full strength with focus and
            // darker(160) without it.
            p->setPen(focus ? highlighted : highlighted.darker(160));
            p->drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
            // Focus adds a second highlight ring at alpha 40, one pixel inside the outline.
            if (focus) {
                QColor glow = palette.highlight().color();
                glow.setAlpha(40);
                p->setPen(glow);
                p->drawRoundedRect(QRectF(r).adjusted(1, 1, -2, -2), 1.7, 1.7);
            }
            p->restore();
        }
        // The separator sits on the buttons' inner edge: U's left side in left-to-right layout,
        // U's right side in right-to-left. It is drawn whenever buttons are shown, whether or not
        // there is a frame.
        if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
            p->setPen(outline);
            const int x = spin->direction == Qt::RightToLeft ? U.right() : U.left();
            p->drawLine(x, U.top() - 1, x, D.bottom() + 1);
        }
        // Pressed shading for up: a dark line on D's top, one on U's inner left and one on the row
        // above U. For down: lines on D's inner left and top, plus a lighter one on the row below
        // D.
        if (upActive && sunken) {
            p->setPen(gradientStop.darker(130));
            p->drawLine(D.left() + 1, D.top(), D.right(), D.top());
            p->drawLine(U.left() + 1, U.top(), U.left() + 1, U.bottom());
            p->drawLine(U.left() + 1, U.top() - 1, U.right(), U.top() - 1);
        } else if (downActive && sunken) {
            p->setPen(gradientStop.darker(130));
            p->drawLine(D.left() + 1, D.top(), D.left() + 1, D.bottom() + 1);
            p->drawLine(D.left() + 1, D.top(), D.right(), D.top());
            p->setPen(gradientStop.darker(110));
            p->drawLine(D.left() + 1, D.bottom() + 1, D.right(), D.bottom() + 1);
        }
        // The arrow for a step that is not allowed, such as at the range limit without wrapping,
        // is merged with the button colour at weight 50.
        const QColor disabledColor = mergedColors(arrowColor, palette.button().color(), 50);
        const QColor upColor = upEnabled ? arrowColor : disabledColor;
        const QColor downColor = downEnabled ? arrowColor : disabledColor;
        if (spin->buttonSymbols == QAbstractSpinBox::PlusMinus) {
            // Plus is a 5 px horizontal bar from c.x()-1 to c.x()+3, crossed by a 5 px vertical
            // bar at c.x()+1, so both centre one pixel right of the button centre. Minus is the
            // horizontal bar alone.
            QPoint c = U.center();
            p->setPen(upColor);
            p->drawLine(c.x() - 1, c.y(), c.x() + 3, c.y());
            p->drawLine(c.x() + 1, c.y() - 2, c.x() + 1, c.y() + 2);
            c = D.center();
            p->setPen(downColor);
            p->drawLine(c.x() - 1, c.y(), c.x() + 3, c.y());
        } else if (spin->buttonSymbols == QAbstractSpinBox::UpDownArrows) {
            // Both arrows use the same half-size helper, rotated 0 for up and 180 for down.
            p->setRenderHint(QPainter::SmoothPixmapTransform, true);
            drawHalfSizeArrow(p, U, upColor, 0, 1, 1);
            drawHalfSizeArrow(p, D, downColor, 180, 1, 1);
        }
    });
}

void TarnStyle::drawComboBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    // The painter state is saved for the whole call and restored on both exits, including a failed
    // cast.
    painter->save();
    const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
    if (!combo) {
        painter->restore();
        return;
    }
    // Focus counts only when it arrived by keyboard. State_On, set while the popup is shown, is
    // what makes the box look pressed.
    const bool focus = (combo->state & State_HasFocus) && (combo->state & State_KeyboardFocusChange);
    const bool sunken = combo->state & State_On;
    const bool enabled = combo->state & State_Enabled;
    QString key = styleCacheKey(QStringLiteral("combobox"), combo, combo->rect.size());
    // Sunken, editable and enabled are appended so that each combination gets a distinct key. For
    // example, an open, editable, enabled box ends in -sunken-editable-enabled.
    if (sunken)
        key += QLatin1String("-sunken");
    if (combo->editable)
        key += QLatin1String("-editable");
    if (enabled)
        key += QLatin1String("-enabled");
    paintCached(painter, combo->rect.topLeft(), combo->rect.size(), key, [&](QPainter *p) {
        const QRect R(QPoint(0, 0), combo->rect.size());
        QStyleOptionComboBox local = *combo;
        local.rect = R;
        const QRect A = proxy()->subControlRect(CC_ComboBox, &local, SC_ComboBoxArrow, widget);
        // An editable box is a line-edit frame over the whole box plus a button panel showing only
        // behind the arrow.
        if (combo->editable) {
            QStyleOptionFrame frame;
            frame.QStyleOption::operator=(*combo);
            frame.rect = R;
            // State_KeyboardFocusChange is forced on so that PE_FrameLineEdit sees it however
            // focus came. While pressed, hover is cleared so the pressed look is drawn.
            frame.state = (combo->state & (State_Enabled | State_MouseOver | State_HasFocus)) | State_KeyboardFocusChange;
            if (sunken) {
                frame.state |= State_Sunken;
                frame.state &= ~State_MouseOver;
            }
            proxy()->drawPrimitive(PE_FrameLineEdit, &frame, p, widget);
            p->save();
            // The panel is widened 6 px toward the text but clipped to the arrow rect plus one
            // pixel, so its inner end is cut off. For example, with A.left() at 100 the panel
            // starts at 94, but only x ≥ 100 is painted.
            p->setClipRect(A.adjusted(0, 0, 1, 0));
            QStyleOptionFrame panel = frame;
            if (combo->direction == Qt::RightToLeft)
                panel.rect.setRight(A.right() + 6);
            else
                panel.rect.setLeft(A.left() - 6);
            proxy()->drawPrimitive(PE_PanelButtonCommand, &panel, p, widget);
            p->restore();
            // The divider between text and arrow uses the highlight colour with keyboard focus, or
            // the outline lightened by lighter(110) otherwise.
            p->setPen(cosmeticPen(focus ? combo->palette.highlight().color() : outlineColor(combo->palette).lighter(110)));
            // Pressed, the divider loses two pixels at each end instead of one. In right-to-left
            // layout it also shifts from A.right()-1 to A.right().
            if (!sunken) {
                const int x = combo->direction == Qt::RightToLeft ? A.right() - 1 : A.left();
                p->drawLine(x, A.top() + 1, x, A.bottom() - 1);
            } else {
                const int x = combo->direction == Qt::RightToLeft ? A.right() : A.left();
                p->drawLine(x, A.top() + 2, x, A.bottom() - 2);
            }
        } else {
            // A non-editable box is one command-button panel over the whole box, with hover
            // cleared while pressed.
            QStyleOptionButton button;
            button.QStyleOption::operator=(*combo);
            button.rect = R;
            button.state = combo->state & (State_Enabled | State_MouseOver | State_HasFocus | State_KeyboardFocusChange);
            if (sunken) {
                button.state |= State_Sunken;
                button.state &= ~State_MouseOver;
            }
            proxy()->drawPrimitive(PE_PanelButtonCommand, &button, p, widget);
        }
        // The arrow points down (rotation 180), in the button text colour at alpha 220.
        if (combo->subControls & SC_ComboBoxArrow) {
            QColor arrow = combo->palette.buttonText().color();
            arrow.setAlpha(220);
            drawHalfSizeArrow(p, A, arrow, 180, 1, 1);
        }
    });
    painter->restore();
}

void TarnStyle::drawScrollBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    // The scroll bar is not cached: it is painted straight onto painter in widget coordinates,
    // using sub-control rects for the option as given.
    painter->save();
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!bar) {
        painter->restore();
        return;
    }
    // Two notions of direction are used. Orientation decides the gradients and one-pixel insets,
    // while the State_Horizontal flag decides which edge each line button marks and which way its
    // arrow turns.
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const bool vertical = !horizontal;
    const bool stateHorizontal = bar->state & State_Horizontal;
    const bool rtl = bar->direction == Qt::RightToLeft;
    const QRect S = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSubLine, widget);
    const QRect A = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarAddLine, widget);
    const QRect K = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    const QRect G = proxy()->subControlRect(CC_ScrollBar, bar, SC_ScrollBarGroove, widget);
    const QRect rect = bar->rect;
    const QColor button = buttonColor(bar->palette);
    const QColor gradientStart = button.lighter(118);
    const QColor gradientStop = button;
    QColor alphaOutline = outlineColor(bar->palette);
    alphaOutline.setAlpha(180);
    QColor arrowColor = bar->palette.windowText().color();
    arrowColor.setAlpha(220);

    // Gradients run across the bar: top to bottom for a horizontal bar, left to right for a
    // vertical one.
    auto across = [horizontal](const QRect &r) {
        return horizontal ? QLinearGradient(r.center().x(), r.top(), r.center().x(), r.bottom())
                          : QLinearGradient(r.left(), r.center().y(), r.right(), r.center().y());
    };
    QLinearGradient groove = across(rect);
    // The groove is darker(107) at both edges and darker(105) between 10% and 90%, giving a
    // slightly darker rim.
    groove.setColorAt(0, button.darker(107));
    groove.setColorAt(0.1, button.darker(105));
    groove.setColorAt(0.9, button.darker(105));
    groove.setColorAt(1, button.darker(107));
    QLinearGradient normal = across(K);
    normal.setColorAt(0, button.lighter(108));
    normal.setColorAt(1, button);
    QLinearGradient highlightedGradient = across(K);
    highlightedGradient.setColorAt(0, gradientStart.darker(102));
    highlightedGradient.setColorAt(1, gradientStop.lighter(102));
    // The pressed colour is the two handle gradient ends merged at weight 40.
    const QColor pressed = mergedColors(gradientStart, gradientStop, 40);

    // The groove fill covers the whole bar rect. An outline follows on the top edge of a
    // horizontal bar or the left edge of a vertical one, then a faint alpha-40 frame just inside
    // the groove, clipped 3 px short at its bottom.
    if (bar->subControls & SC_ScrollBarGroove) {
        painter->fillRect(rect, groove);
        painter->setPen(alphaOutline);
        if (horizontal)
            painter->drawLine(rect.topLeft(), rect.topRight());
        else
            painter->drawLine(rect.topLeft(), rect.bottomLeft());
        painter->save();
        painter->setClipRect(G.adjusted(1, 0, -1, -3));
        QColor faint = alphaOutline;
        faint.setAlpha(40);
        painter->setPen(faint);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(G.adjusted(1, 0, -1, -1));
        painter->restore();
    }
    if (bar->subControls & SC_ScrollBarSlider) {
        const bool active = bar->activeSubControls & SC_ScrollBarSlider;
        QPen pen(alphaOutline, 0);
        pen.setCosmetic(true);
        painter->setPen(pen);
        QBrush brush(normal);
        // The pressed and hover looks both need the handle to be the active sub-control.
        if ((bar->state & State_Sunken) && active)
            brush = pressed;
        else if ((bar->state & State_MouseOver) && active)
            brush = QBrush(highlightedGradient);
        painter->setBrush(brush);
        // The handle rect is grown one pixel left and down when horizontal, and up and right when
        // vertical.
        painter->drawRect(horizontal ? K.adjusted(-1, 0, 0, 1) : K.adjusted(0, -1, 1, 0));
        painter->setPen(innerContrastLine);
        painter->drawRect(K.adjusted(vertical ? 1 : 0, horizontal ? 1 : 0, -1, -1));
    }
    // A line button: its fill, the line across the bar on its side facing the groove, its inner
    // contrast frame and its arrow.
    auto drawLineButton = [&](const QRect &rect, const QBrush &brush, int edge, const QRect &inner, int rotation,
                              const QRect &arrowAt, int dx, int dy) {
        // The fill is inset one pixel from the left of a vertical bar or the top of a horizontal
        // one, leaving the bar outline visible. The edge line spans the handle's cross extent
        // taken from K.
        painter->setPen(Qt::NoPen);
        painter->setBrush(brush);
        painter->drawRect(rect.adjusted(vertical ? 1 : 0, horizontal ? 1 : 0, 0, 0));
        painter->setPen(QPen(alphaOutline, 1));
        if (!stateHorizontal)
            painter->drawLine(K.left(), edge, K.right(), edge);
        else
            painter->drawLine(edge, K.top(), edge, K.bottom());
        painter->setBrush(Qt::NoBrush);
        painter->setPen(innerContrastLine);
        painter->drawRect(inner);
        drawHalfSizeArrow(painter, arrowAt, arrowColor, rotation, dx, dy);
    };
    if (bar->subControls & SC_ScrollBarSubLine) {
        const bool active = bar->activeSubControls & SC_ScrollBarSubLine;
        QBrush brush(normal);
        // Pressed and active gives flat gradientStop; active alone gives the highlighted gradient.
        // Hover is not tested separately.
        if (active && (bar->state & State_Sunken))
            brush = gradientStop;
        else if (active)
            brush = QBrush(highlightedGradient);
        // The edge facing the groove is the bottom when vertical, the right in left-to-right and
        // the left in right-to-left. The arrow turns 0 (up) when vertical, -90 in left-to-right
        // and 90 in right-to-left.
        const int edge = !stateHorizontal ? S.bottom() : rtl ? S.left() : S.right();
        drawLineButton(S, brush, edge,
                       S.adjusted(vertical ? 1 : 0, horizontal ? 1 : 0, horizontal ? -2 : -1, horizontal ? -1 : -2),
                       !stateHorizontal ? 0 : rtl ? 90 : -90, S.translated(horizontal ? -2 : -1, 0), 2, 1);
    }
    if (bar->subControls & SC_ScrollBarAddLine) {
        const bool active = bar->activeSubControls & SC_ScrollBarAddLine;
        QBrush brush(normal);
        // When active but not pressed, this button takes the merged pressed colour rather than the
        // highlighted gradient.
        if (active && (bar->state & State_Sunken))
            brush = gradientStop;
        else if (active)
            brush = pressed;
        // The groove-facing edge is the top when vertical, the left in left-to-right and the right
        // in right-to-left. The arrow turns 180 (down), 90 or -90 to match.
        const int edge = !stateHorizontal ? A.top() : rtl ? A.right() : A.left();
        drawLineButton(A, brush, edge, A.adjusted(1, 1, -1, -1), !stateHorizontal ? 180 : rtl ? -90 : 90,
                       A.translated(-1, 1), 2, 0);
    }
    painter->restore();
}

void TarnStyle::drawSlider(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (!slider)
        return;
    // Brush and pen are put back by hand at the end; the clipped and tickmark steps use save and
    // restore of their own.
    const QBrush oldBrush = painter->brush();
    const QPen oldPen = painter->pen();
    const QRect G = proxy()->subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect H = proxy()->subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const bool ticksAbove = slider->tickPosition & QSlider::TicksAbove;
    const bool ticksBelow = slider->tickPosition & QSlider::TicksBelow;
    const QPalette &palette = slider->palette;
    const QColor activeHighlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor handleShadow(0, 0, 0, 10);
    const bool keyboardFocus = (slider->state & State_HasFocus) && (slider->state & State_KeyboardFocusChange);
    const QColor sliderOutline = keyboardFocus ? highlightedOutlineColor(palette) : outlineColor(palette);
    const QColor button = buttonColor(palette);

    if ((slider->subControls & SC_SliderGroove) && G.isValid()) {
        QColor grooveColor;
        // The groove keeps the button's hue and saturation and scales its value by 0.9; for
        // example, value 200 gives 180.
        grooveColor.setHsv(button.hue(), std::min(255, button.saturation()), std::min(255, int(button.value() * 0.9)));
        const QString key = styleCacheKey(QStringLiteral("slider_groove"), slider, G.size());
        const QRect P(QPoint(0, 0), G.size());
        // One gradient across the groove in cache coordinates P, shared by the plain and the
        // filled groove pictures.
        const QLinearGradient geometry = horizontal ? QLinearGradient(P.center().x(), P.top(), P.center().x(), P.bottom())
                                                    : QLinearGradient(P.left(), P.center().y(), P.right(), P.center().y());
        paintCached(painter, G.topLeft(), G.size(), key, [&](QPainter *p) {
            p->setRenderHint(QPainter::Antialiasing, true);
            p->translate(0.5, 0.5);
            QLinearGradient gradient = geometry;
            gradient.setColorAt(0, grooveColor.darker(110));
            gradient.setColorAt(1, grooveColor.lighter(110));
            p->setPen(cosmeticPen(sliderOutline));
            p->setBrush(gradient);
            p->drawRoundedRect(P.adjusted(1, 1, -2, -2), 1, 1);
        });
        const QString blueKey = key + QLatin1String("_blue");
        // C is the groove from its start to the handle. Horizontal: G.left() up to H.left(), or
        // H.right() to the end when upsideDown. Vertical: down to H.top(), or from H.bottom() when
        // upsideDown. For example, G.left() = 10 and H.left() = 60 give width 50.
        QRect C;
        if (horizontal)
            C = slider->upsideDown ? QRect(H.right(), G.top(), G.right() - H.right(), G.height())
                                   : QRect(G.left(), G.top(), H.left() - G.left(), G.height());
        else
            C = slider->upsideDown ? QRect(G.left(), H.bottom(), G.width(), G.bottom() - H.bottom())
                                   : QRect(G.left(), G.top(), G.width(), H.top() - G.top());
        painter->save();
        // The filled groove is painted at full groove size but clipped to C plus one pixel, so it
        // shows only up to the handle. IntersectClip also keeps any clip already on painter.
        painter->setClipRect(C.adjusted(0, 0, 1, 1), Qt::IntersectClip);
        paintCached(painter, G.topLeft(), G.size(), blueKey, [&](QPainter *p) {
            // The outline is whichever of the darker(140) highlight and the slider outline is
            // darker by qGray.
            const QColor grooveOutline = qGray(activeHighlight.darker(140).rgb()) < qGray(sliderOutline.rgb())
                                             ? activeHighlight.darker(140)
                                             : sliderOutline;
            p->setRenderHint(QPainter::Antialiasing, true);
            p->translate(0.5, 0.5);
            QLinearGradient gradient = geometry;
            gradient.setColorAt(0, activeHighlight);
            gradient.setColorAt(1, activeHighlight.lighter(130));
            p->setPen(cosmeticPen(grooveOutline));
            p->setBrush(gradient);
            p->drawRoundedRect(P.adjusted(1, 1, -2, -2), 1, 1);
            p->setPen(innerContrastLine);
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(P.adjusted(2, 2, -3, -3), 1, 1);
        });
        painter->restore();
    }

    if (slider->subControls & SC_SliderTickmarks) {
        painter->save();
        painter->setPen(sliderOutline);
        const int tickSize = proxy()->pixelMetric(PM_SliderTickmarkOffset, option, widget);
        const int available = proxy()->pixelMetric(PM_SliderSpaceAvailable, slider, widget);
        const int length = proxy()->pixelMetric(PM_SliderLength, slider, widget);
        qint64 interval = slider->tickInterval;
        // With no tick interval, singleStep is used unless one step lands under 3 px apart in the
        // available space; then pageStep is used. A value still not positive becomes 1. For
        // example, range 0–1000 over 200 px puts one step at about 0 px, so pageStep wins.
        if (interval <= 0) {
            interval = slider->singleStep;
            if (sliderPositionFromValue(slider->minimum, slider->maximum, int(std::min<qint64>(interval, INT_MAX)),
                                        available)
                    - sliderPositionFromValue(slider->minimum, slider->maximum, 0, available)
                < 3)
                interval = slider->pageStep;
        }
        if (interval <= 0)
            interval = 1;
        const QRect r = slider->rect;
        // span is the travel of the handle's leading edge; adding length/2 places each tick under
        // the handle's centre.
        const int span = (horizontal ? r.width() : r.height()) - length;
        const qint64 last = qint64(slider->maximum) + 1;
        // Walked in 64 bits: a slider that ends at INT_MAX still ends.
        for (qint64 v = slider->minimum; v <= last; v += interval) {
            // With interval 1 the walk would reach max+1 and draw the maximum twice, so it stops
            // there. With larger intervals, a value landing exactly on max+1 is clamped to the
            // maximum and drawn. For example, 0–9 by 5 gives ticks at 0, 5 and 9, while 0–10 by 3
            // gives only 0, 3, 6 and 9.
            if (v == last && interval == 1)
                break;
            const int value = int(std::min<qint64>(v, slider->maximum));
            const int pos = sliderPositionFromValue(slider->minimum, slider->maximum, value, span, slider->upsideDown)
                            + length / 2;
            // End ticks start 1 px from the edge and inner ticks 2 px, so end ticks are one pixel
            // longer.
            const int extra = (value == slider->minimum || value == slider->maximum) ? 1 : 2;
            if (horizontal) {
                if (ticksAbove)
                    painter->drawLine(pos, r.top() + extra, pos, r.top() + tickSize);
                if (ticksBelow)
                    painter->drawLine(pos, r.bottom() - extra, pos, r.bottom() - tickSize);
            } else {
                if (ticksAbove)
                    painter->drawLine(r.left() + extra, pos, r.left() + tickSize, pos);
                if (ticksBelow)
                    painter->drawLine(r.right() - extra, pos, r.right() - tickSize, pos);
            }
        }
        painter->restore();
    }

    if (slider->subControls & SC_SliderHandle) {
        const QString key = styleCacheKey(QStringLiteral("slider_handle"), slider, H.size());
        // The handle is a translucent shadow slab under the button gradient, in a rounded rect
        // outlined in highlight with keyboard focus. An inner rim follows, then faint shadow lines
        // along the bottom, the right side and their corner.
        paintCached(painter, H.topLeft(), H.size(), key, [&](QPainter *p) {
            const QRect P(QPoint(0, 0), H.size());
            const QRect r = P.adjusted(1, 1, -2, -2);
            const QLinearGradient gradient = directionalGradient(
                P.adjusted(2, 2, -2, -2), button, horizontal ? GradientDirection::TopDown : GradientDirection::FromLeft);
            p->setRenderHint(QPainter::Antialiasing, true);
            p->translate(0.5, 0.5);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(0, 0, 0, 40));
            p->drawRect(r.adjusted(-1, 2, 1, -2));
            p->setBrush(gradient);
            p->setPen(QPen(keyboardFocus ? highlightedOutlineColor(palette) : outlineColor(palette), 1));
            p->drawRoundedRect(r, 2, 2);
            p->setBrush(Qt::NoBrush);
            p->setPen(innerContrastLine);
            p->drawRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
            p->setPen(handleShadow);
            p->drawLine(QPoint(r.left() + 2, r.bottom() + 1), QPoint(r.right() - 2, r.bottom() + 1));
            p->drawLine(QPoint(r.right() + 1, r.bottom() - 3), QPoint(r.right() + 1, r.top() + 4));
            p->drawLine(QPoint(r.right() - 1, r.bottom()), QPoint(r.right() + 1, r.bottom() - 2));
        });
    }
    painter->setBrush(oldBrush);
    painter->setPen(oldPen);
}

void TarnStyle::drawGroupBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    painter->save();
    const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
    if (!box) {
        painter->restore();
        return;
    }
    if (box->subControls & SC_GroupBoxFrame) {
        QStyleOptionFrame frame;
        // Only the base QStyleOption part is copied, so features and line widths are carried over
        // by hand.
        frame.QStyleOption::operator=(*box);
        frame.features = box->features;
        frame.lineWidth = box->lineWidth;
        frame.midLineWidth = box->midLineWidth;
        frame.rect = proxy()->subControlRect(CC_GroupBox, box, SC_GroupBoxFrame, widget);
        proxy()->drawPrimitive(PE_FrameGroupBox, &frame, painter, widget);
    }
    const QRect label = proxy()->subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget);
    if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
        painter->setPen(QPen(box->palette.windowText(), 1));
        // AlignLeft is ORed onto the box's own alignment. Mnemonics are hidden unless the style
        // hint asks for underlined shortcuts.
        int flags = int(box->textAlignment) | Qt::TextShowMnemonic | Qt::AlignLeft;
        if (!proxy()->styleHint(SH_UnderlineShortcut, option, widget))
            flags |= Qt::TextHideMnemonic;
        proxy()->drawItemText(painter, label, flags, box->palette, box->state & State_Enabled, box->text,
                              QPalette::NoRole);
        // The focus rect sits 2 px out on each side and 1 px above and below the label, and is
        // drawn only along with the label.
        if (box->state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(*box);
            focus.rect = label.adjusted(-2, -1, 2, 1);
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
        }
    }
    if (box->subControls & SC_GroupBoxCheckBox) {
        QStyleOptionButton check;
        // The check box takes the group box's state flags, so its checked look comes from the
        // box's state.
        check.QStyleOption::operator=(*box);
        check.rect = proxy()->subControlRect(CC_GroupBox, box, SC_GroupBoxCheckBox, widget);
        proxy()->drawPrimitive(PE_IndicatorCheckBox, &check, painter, widget);
    }
    painter->restore();
}

void TarnStyle::drawTitleBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const
{
    painter->save();
    const auto *bar = qstyleoption_cast<const QStyleOptionTitleBar *>(option);
    if (!bar) {
        painter->restore();
        return;
    }
    // Fusion's title bar, except that the shade buttons show the style's arrow image.
    QStyleOptionTitleBar rest = *bar;
    // Fusion, through baseStyle(), draws everything except the shade buttons; those are drawn on
    // top afterwards.
    rest.subControls &= ~(SC_TitleBarShadeButton | SC_TitleBarUnshadeButton);
    baseStyle()->drawComplexControl(CC_TitleBar, &rest, painter, widget);
    const bool shadeable = bar->titleBarFlags & Qt::WindowShadeButtonHint;
    const bool minimised = bar->titleBarState & Qt::WindowMinimized;
    const bool active = bar->titleBarState & State_Active;
    for (SubControl button : {SC_TitleBarShadeButton, SC_TitleBarUnshadeButton}) {
        // Shade shows only while the window is not minimised and unshade only while it is; both
        // need WindowShadeButtonHint.
        const bool shown = shadeable && (button == SC_TitleBarShadeButton ? !minimised : minimised);
        if (!(bar->subControls & button) || !shown)
            continue;
        const QRect rect = proxy()->subControlRect(CC_TitleBar, bar, button, widget);
        if (!rect.isValid())
            continue;
        // Hover and pressed looks need this button to be the active sub-control.
        const bool hover = (bar->activeSubControls & button) && (bar->state & State_MouseOver);
        const bool sunken = (bar->activeSubControls & button) && (bar->state & State_Sunken);
        drawMdiButtonFrame(painter, bar, rect, hover, sunken);
        // The arrow is white when the active test passes and black otherwise, and unshade turns it
        // 180 degrees. It is drawn 5 px in from the sides and 7 px in from the top and bottom.
        const QPixmap arrow = colorizedImage(QStringLiteral(":/icons/arrow.png"), active ? Qt::white : Qt::black,
                                             button == SC_TitleBarUnshadeButton ? 180 : 0);
        painter->drawPixmap(rect.adjusted(5, 7, -5, -7), arrow);
    }
    painter->restore();
}

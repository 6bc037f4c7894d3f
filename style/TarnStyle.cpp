/*
 * Implements TarnStyle as a QProxyStyle over Fusion, or over QCommonStyle when Fusion cannot be
 * created. Most overrides start from QCommonStyle's implementation through a qualified,
 * non-virtual call, which skips Fusion's own overrides. They then adjust geometry, metrics, sizes
 * and hints. Title-bar sub-controls are the exception and go to the base style virtually. Widget
 * polish and unpolish are paired on the same widget tests: each attribute, gesture or hint one
 * sets, the other reverses.
 */
#include "style/TarnStyle.h"

#include "style/TarnStylePrivate.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCommonStyle>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QSplitterHandle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWizard>

// Q_INIT_RESOURCE has to run outside any namespace, hence a file-level function. Each construction
// of the style registers the resource bundle.
static void initialiseStyleBundle()
{
    Q_INIT_RESOURCE(style);
}

namespace {

// The proxy style takes ownership of whichever style is returned.
QStyle *fusionBase()
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("fusion")))
        return fusion;
    return new QCommonStyle;
}

// Viewports of scroll areas and tab widget stacks, and their direct children, are recognised by
// Qt's internal object names. Polish stops them filling their background, so what lies behind
// shows through.
bool hasTransparentViewport(const QWidget *widget)
{
    const QString name = widget->objectName();
    if (name == QLatin1String("qt_scrollarea_viewport") || name == QLatin1String("qt_tabwidget_stackedwidget"))
        return true;
    const QWidget *parent = widget->parentWidget();
    return parent && parent->objectName() == QLatin1String("qt_scrollarea_viewport");
}

// These widgets get WA_Hover so they receive hover events; dock separators are matched by class
// name.
bool takesHover(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
           || qobject_cast<const QProgressBar *>(widget) || qobject_cast<const QScrollBar *>(widget)
           || qobject_cast<const QSplitterHandle *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
           || qobject_cast<const QAbstractSpinBox *>(widget) || widget->inherits("QDockSeparator")
           || widget->inherits("QDockWidgetSeparator");
}

} // namespace

TarnStyle::TarnStyle()
    : QProxyStyle(fusionBase())
    , d(new TarnStylePrivate(this))
{
    setObjectName(QStringLiteral("TarnStyle"));
    initialiseStyleBundle();
}

TarnStyle::~TarnStyle()
{
    // The private part is owned by this style.
    delete d;
}

QCommonStyle *TarnStyle::common() const
{
    // The base is either the Fusion style or a QCommonStyle, both derived from QCommonStyle, which
    // this cast relies on.
    return static_cast<QCommonStyle *>(baseStyle());
}

void TarnStyle::polish(QPalette &palette)
{
    // The qualified call runs QCommonStyle's polish, not Fusion's.
    common()->QCommonStyle::polish(palette);
}

void TarnStyle::polish(QApplication *application)
{
    common()->QCommonStyle::polish(application);
}

void TarnStyle::unpolish(QApplication *application)
{
    common()->QCommonStyle::unpolish(application);
}

void TarnStyle::polish(QWidget *widget)
{
    common()->QCommonStyle::polish(widget);
    if (hasTransparentViewport(widget))
        widget->setAutoFillBackground(false);
    if (takesHover(widget))
        widget->setAttribute(Qt::WA_Hover);
    // Left-button drags on a scroll area's viewport become kinetic scrolling.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // Only line edits without hints get the no-prediction hint, so any hints the application
        // set are kept.
        if (edit->inputMethodHints() == Qt::ImhNone)
            edit->setInputMethodHints(Qt::ImhNoPredictiveText);
    }
}

void TarnStyle::unpolish(QWidget *widget)
{
    common()->QCommonStyle::unpolish(widget);
    if (hasTransparentViewport(widget))
        widget->setAutoFillBackground(true);
    if (takesHover(widget))
        widget->setAttribute(Qt::WA_Hover, false);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        QScroller::ungrabGesture(area->viewport());
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // Cleared only while the hint is still the one polish set.
        if (edit->inputMethodHints() == Qt::ImhNoPredictiveText)
            edit->setInputMethodHints(Qt::ImhNone);
    }
}

// The enabled flag is ignored. The text is drawn with the role's brush at the current pen width,
// and the caller's pen is restored afterwards. NoRole keeps the current pen.
void TarnStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool,
                             const QString &text, QPalette::ColorRole textRole) const
{
    if (text.isEmpty())
        return;
    const QPen previous = painter->pen();
    if (textRole != QPalette::NoRole)
        painter->setPen(QPen(palette.brush(textRole), previous.widthF()));
    painter->drawText(rect, flags, text);
    painter->setPen(previous);
}

QPalette TarnStyle::standardPalette() const
{
    // Brushes set without a group apply to all three groups. So the group-wide Dark and Shadow
    // must be set before their Disabled overrides; swapping the order would erase those overrides.
    QPalette palette = QStyle::standardPalette();
    const QColor window(239, 235, 231);
    palette.setBrush(QPalette::Active, QPalette::Highlight, QColor(48, 140, 198));
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QColor(145, 141, 126));
    palette.setBrush(QPalette::Disabled, QPalette::Highlight, QColor(145, 141, 126));
    palette.setBrush(QPalette::Disabled, QPalette::Text, QColor(190, 190, 190));
    palette.setBrush(QPalette::Window, window);
    palette.setBrush(QPalette::Mid, window.darker(130));
    palette.setBrush(QPalette::Light, window.lighter(150));
    palette.setBrush(QPalette::Active, QPalette::Base, QColor(Qt::white));
    palette.setBrush(QPalette::Inactive, QPalette::Base, QColor(Qt::white));
    palette.setBrush(QPalette::Disabled, QPalette::Base, window);
    palette.setBrush(QPalette::Midlight, window.darker(130).lighter(110));
    palette.setBrush(QPalette::Dark, window.darker(150));
    palette.setBrush(QPalette::Disabled, QPalette::Dark, QColor(209, 200, 191).darker(110));
    palette.setBrush(QPalette::Button, window);
    palette.setBrush(QPalette::Shadow, window.darker(150).darker(135));
    palette.setBrush(QPalette::Disabled, QPalette::Shadow, QColor(209, 200, 191).darker(110).darker(135).lighter(150));
    palette.setBrush(QPalette::HighlightedText, QColor(Qt::white));
    return palette;
}

QRect TarnStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    QRect rect = common()->QCommonStyle::subElementRect(element, option, widget);
    switch (element) {
    // A QPushButton's focus rectangle is its whole option rectangle; for other widgets the base
    // rectangle loses one pixel at top and bottom.
    case SE_PushButtonFocusRect:
        if (qobject_cast<const QPushButton *>(widget))
            return option->rect;
        rect.adjust(0, 1, 0, -1);
        return rect;
    case SE_ProgressBarGroove:
    case SE_ProgressBarContents:
    case SE_ProgressBarLabel:
        // Groove, contents and label each cover the whole bar rectangle.
        return option->rect;
    case SE_DockWidgetTitleBarText:
        // The title text gets a 4-pixel margin on its leading edge: left for left-to-right, right
        // for right-to-left.
        if (qstyleoption_cast<const QStyleOptionDockWidget *>(option)) {
            if (option->direction == Qt::RightToLeft)
                rect.setRight(rect.right() - 4);
            else
                rect.setLeft(rect.left() + 4);
        }
        return rect;
    default:
        return rect;
    }
}

QStyle::SubControl TarnStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                    const QPoint &position, const QWidget *widget) const
{
    return common()->QCommonStyle::hitTestComplexControl(control, option, position, widget);
}

QRect TarnStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                                const QWidget *widget) const
{
    QRect rect = common()->QCommonStyle::subControlRect(control, option, subControl, widget);
    switch (control) {
    case CC_SpinBox: {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (!spin)
            return rect;
        // The buttons are 14 pixels wide, against the right frame edge shifted 2 pixels outward,
        // and split the height at its middle. For a 100 x 30 box with frame 3: x is 85, up is (85,
        // 3, 14, 12), down is (85, 15, 14, 12) and the edit field is (3, 3, 80, 24). Without
        // buttons, both button rectangles are null and the edit field fills the inside of the
        // frame.
        const int frame = spin->frame ? pixelMetric(PM_SpinBoxFrameWidth, spin, widget) : 0;
        const QRect r = spin->rect;
        const int buttonWidth = 14;
        const int x = r.width() - frame - buttonWidth + 2;
        const bool noButtons = spin->buttonSymbols == QAbstractSpinBox::NoButtons;
        const int middle = r.height() / 2;
        switch (subControl) {
        case SC_SpinBoxUp:
            rect = noButtons ? QRect() : QRect(x, frame, buttonWidth, middle - frame);
            break;
        case SC_SpinBoxDown:
            rect = noButtons ? QRect() : QRect(x, middle, buttonWidth, r.height() - middle - frame);
            break;
        case SC_SpinBoxEditField:
            if (noButtons)
                rect = QRect(frame, frame, r.width() - 2 * frame, r.height() - 2 * frame);
            else
                rect = QRect(frame, frame, x - frame - std::max(frame - 1, 0), r.height() - 2 * frame);
            break;
        case SC_SpinBoxFrame:
            rect = r;
            break;
        default:
            break;
        }
        // Computed for left-to-right, then mirrored for right-to-left layouts.
        return visualRect(spin->direction, spin->rect, rect);
    }
    case CC_ComboBox: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (!combo)
            return rect;
        const QRect r = combo->rect;
        switch (subControl) {
        case SC_ComboBoxArrow:
            // The arrow column is the rightmost 19 pixels and reaches 2 pixels beyond the top and
            // bottom.
            rect = QRect(r.right() - 18, r.top() - 2, 19, r.height() + 4);
            break;
        case SC_ComboBoxEditField:
            // The edit field keeps 2 pixels on the left and clears the arrow on the right. A
            // non-editable box indents its text 2 more pixels and moves it by (1, 1) while pressed
            // or open.
            rect = QRect(r.left() + 2, r.top() + 2, r.width() - 23, r.height() - 4);
            if (!combo->editable) {
                rect.adjust(2, 0, 0, 0);
                if (combo->state & (State_Sunken | State_On))
                    rect.translate(1, 1);
            }
            break;
        default:
            break;
        }
        return visualRect(combo->direction, combo->rect, rect);
    }
    case CC_Slider: {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!slider)
            return rect;
        const int tickSize = pixelMetric(PM_SliderTickmarkOffset, option, widget);
        const bool horizontal = slider->orientation == Qt::Horizontal;
        const bool above = slider->tickPosition & QSlider::TicksAbove;
        const bool below = slider->tickPosition & QSlider::TicksBelow;
        int shift = 0;
        // Ticks on one side only shift the handle and groove by the tick offset (4 here), away
        // from that side. With ticks on both sides or none, they stay centred.
        if (above && !below)
            shift = tickSize;
        else if (below && !above)
            shift = -tickSize;
        if (subControl == SC_SliderHandle) {
            const int length = pixelMetric(PM_SliderLength, option, widget);
            const int thickness = pixelMetric(PM_SliderThickness, option, widget);
            const QRect r = slider->rect;
            if (horizontal) {
                // Only the size and the cross-axis position are set; the position along the groove
                // keeps the base style's value.
                rect.setWidth(length);
                rect.setHeight(thickness);
                rect.moveTop(r.top() + (r.height() - thickness) / 2 + shift);
            } else {
                rect.setHeight(length);
                rect.setWidth(thickness);
                rect.moveLeft(r.left() + (r.width() - thickness) / 2 + shift);
            }
        } else if (subControl == SC_SliderGroove) {
            // The groove is a 7-pixel band centred across the slider and running its full length.
            const int thickness = 7;
            const QRect r = slider->rect;
            if (horizontal)
                rect = QRect(r.left(), r.top() + (r.height() - thickness) / 2 + shift, r.width(), thickness);
            else
                rect = QRect(r.left() + (r.width() - thickness) / 2 + shift, r.top(), thickness, r.height());
        }
        return rect;
    }
    case CC_GroupBox: {
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box)
            return rect;
        // The title row is as tall as the taller of the radio indicator (14 here) and the font.
        const int textHeight = std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                        box->fontMetrics.height());
        const QRect r = box->rect;
        switch (subControl) {
        case SC_GroupBoxFrame:
            return r;
        case SC_GroupBoxContents:
            // The contents start 6 pixels below the title row, with 3-pixel margins elsewhere.
            return r.adjusted(3, textHeight + 6, -3, -3);
        case SC_GroupBoxCheckBox:
        case SC_GroupBoxLabel: {
            const bool checkable = box->subControls & SC_GroupBoxCheckBox;
            const int indicatorWidth = pixelMetric(PM_IndicatorWidth, option, widget);
            const int indicatorHeight = pixelMetric(PM_IndicatorHeight, option, widget);
            const QSize textSize = box->fontMetrics.boundingRect(box->text).size() + QSize(2, 2);
            if (subControl == SC_GroupBoxCheckBox) {
                // The check box is centred on the label when the label is taller, else it sits 1
                // pixel from the top. The label follows the indicator plus 5 pixels when the box
                // is checkable.
                const int y = textSize.height() > indicatorHeight ? (textSize.height() - indicatorHeight) / 2 + 1 : 1;
                rect = QRect(r.left() + 1, r.top() + y, indicatorWidth, indicatorHeight);
            } else {
                rect = QRect(QPoint(r.left() + (checkable ? indicatorWidth + 5 : 0), r.top() + 1), textSize);
            }
            return visualRect(box->direction, box->rect, rect);
        }
        default:
            return rect;
        }
    }
    case CC_TitleBar:
        // Title-bar geometry comes from the base style's own virtual implementation.
        return baseStyle()->subControlRect(control, option, subControl, widget);
    default:
        return rect;
    }
}

int TarnStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // Fixed metrics for this style; anything not listed comes from QCommonStyle. subControlRect
    // and sizeFromContents read several of them back: spin frame 3, tick offset 4, indicator 14,
    // and slider length and thickness 48.
    switch (metric) {
    case PM_ButtonDefaultIndicator:
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_MenuPanelWidth:
    case PM_MenuBarPanelWidth:
    case PM_MenuBarVMargin:
    case PM_MenuBarHMargin:
    case PM_ScrollView_ScrollBarSpacing:
        return 0;
    case PM_DefaultFrameWidth:
    case PM_TabBarTabOverlap:
    case PM_ToolBarItemSpacing:
    case PM_DockWidgetTitleMargin:
        return 1;
    case PM_TabBarBaseOverlap:
    case PM_HeaderMargin:
    case PM_ToolBarFrameWidth:
    case PM_ToolBarItemMargin:
    case PM_ToolTipLabelFrameWidth:
    case PM_DockWidgetTitleBarButtonMargin:
        return 2;
    case PM_SpinBoxFrameWidth:
    case PM_TextCursorWidth:
        return 3;
    case PM_SliderTickmarkOffset:
    case PM_DockWidgetHandleExtent:
    case PM_SplitterWidth:
        return 4;
    case PM_MenuBarItemSpacing:
        return 6;
    case PM_ToolBarHandleExtent:
        return 9;
    case PM_TabBarTabVSpace:
        return 12;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 14;
    case PM_SmallIconSize:
    case PM_ButtonIconSize:
        return 16;
    case PM_TabCloseIndicatorWidth:
    case PM_TabCloseIndicatorHeight:
        return 20;
    case PM_ListViewIconSize:
        return 24;
    case PM_TitleBarHeight:
        return 32;
    case PM_ScrollBarSliderMin:
        return 36;
    case PM_ScrollBarExtent:
    case PM_SliderThickness:
    case PM_SliderLength:
    case PM_MessageBoxIconSize:
        return 48;
    case PM_MaximumDragDistance:
    case PM_SubMenuOverlap:
        return -1;
    default:
        return common()->QCommonStyle::pixelMetric(metric, option, widget);
    }
}

QSize TarnStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                  const QWidget *widget) const
{
    QSize result = common()->QCommonStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_PushButton:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            // A button with text is at least 80 pixels wide; an icon taller than 16 pixels takes 2
            // pixels off the height.
            if (!button->text.isEmpty() && result.width() < 80)
                result.setWidth(80);
            if (!button->icon.isNull() && button->iconSize.height() > 16)
                result.rheight() -= 2;
        }
        break;
    case CT_CheckBox:
    case CT_RadioButton:
        result.rheight() += 1;
        break;
    case CT_ToolButton:
        result += QSize(2, 2);
        break;
    case CT_ComboBox:
        result += QSize(2, 4);
        break;
    case CT_LineEdit:
        result.rheight() += 4;
        break;
    case CT_SpinBox:
        result.rheight() -= 3;
        break;
    case CT_SizeGrip:
        result += QSize(4, 4);
        break;
    case CT_MenuBarItem:
        result += QSize(8, 5);
        break;
    case CT_GroupBox:
        // Without an option, no room is added for the title.
        if (option)
            result += QSize(10, std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                                         option->fontMetrics.height())
                                    + 3);
        break;
    case CT_MdiControls:
        // 20 pixels for each button present and 19 pixels high; without a complex option all three
        // buttons are assumed, giving 60 x 19.
        if (const auto *complex = qstyleoption_cast<const QStyleOptionComplex *>(option)) {
            int width = 0;
            for (SubControl button : {SC_MdiMinButton, SC_MdiNormalButton, SC_MdiCloseButton})
                if (complex->subControls & button)
                    width += 20;
            result = QSize(width, 19);
        } else {
            result = QSize(60, 19);
        }
        break;
    case CT_MenuItem:
        // The width grows by 20 for a shortcut tab, 12 for a submenu arrow, or the extra width
        // bold text needs for a default item. It then grows by the icon column (at least 12) plus
        // 25, then by 12, with a floor of 120. A 100-pixel item with a tab and 16-pixel icons
        // gives 100 + 20 + 41 + 12 = 173.
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            int w = result.width();
            if (item->text.contains(QLatin1Char('\t'))) {
                w += 20;
            } else if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
                w += 12;
            } else if (item->menuItemType == QStyleOptionMenuItem::DefaultItem) {
                QFont bold = item->font;
                bold.setBold(true);
                w += QFontMetrics(bold).horizontalAdvance(item->text)
                     - QFontMetrics(item->font).horizontalAdvance(item->text);
            }
            w += std::max(item->maxIconWidth, 12) + 25;
            result.setWidth(w);
            if (item->menuItemType == QStyleOptionMenuItem::Separator) {
                // A separator takes a text line's height only when it carries text.
                if (!item->text.isEmpty())
                    result.setHeight(item->fontMetrics.height());
            } else if (!item->icon.isNull()) {
                // An item with an icon in a combo box popup is at least the combo's icon height
                // plus 2.
                if (const auto *combo = qobject_cast<const QComboBox *>(widget))
                    result.setHeight(std::max(combo->iconSize().height() + 2, result.height()));
            }
            result.setWidth(std::max(result.width() + 12, 120));
        }
        break;
    default:
        break;
    }
    return result;
}

int TarnStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                         QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_EtchDisabledText:
    case SH_ScrollBar_MiddleClickAbsolutePosition:
    case SH_Slider_SnapToValue:
    case SH_PrintDialog_RightAlignButtons:
    case SH_FontDialog_SelectAssociatedText:
    case SH_MenuBar_AltKeyNavigation:
    case SH_ComboBox_ListMouseTracking:
    case SH_Menu_MouseTracking:
    case SH_MenuBar_MouseTracking:
    case SH_ItemView_ChangeHighlightOnFocus:
    case SH_TitleBar_NoBorder:
    case SH_Slider_StopMouseOverSlider:
    case SH_TitleBar_AutoRaise:
    case SH_ItemView_ShowDecorationSelected:
    case SH_ItemView_ArrowKeysNavigateIntoChildren:
        return 1;
    case SH_MainWindow_SpaceBelowMenuBar:
    case SH_Menu_AllowActiveAndDisabled:
    case SH_ScrollView_FrameOnlyAroundContents:
    case SH_ToolBox_SelectedPageTitleBold:
    case SH_RubberBand_Mask:
    case SH_DialogButtonBox_ButtonsHaveIcons:
    case SH_MessageBox_CenterButtons:
        return 0;
    case SH_WizardStyle:
        return QWizard::ClassicStyle;
    case SH_Menu_SubMenuPopupDelay:
        return 225;
    case SH_MessageBox_TextInteractionFlags:
        return Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse;
    case SH_ComboBox_Popup:
        // Non-editable combo boxes use the popup list form; editable ones, and options that are
        // not combo boxes, get 0.
        if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option))
            return !combo->editable;
        return 0;
    case SH_Table_GridLineColor:
        // The grid colour is returned as an RGB value packed into the int; with no option the
        // result is 0.
        return option ? int(option->palette.window().color().darker(120).rgb()) : 0;
    case SH_WindowFrame_Mask:
        // Cuts the top corners into steps, removing 5, 3, 2, 1 and 1 pixels from each end of the
        // first five rows. option must be non-null whenever a mask is requested, because its
        // rectangle is read.
        if (auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returnData)) {
            QRegion region(option->rect);
            const QRect r = option->rect;
            const int cuts[5] = {5, 3, 2, 1, 1};
            for (int row = 0; row < 5; ++row) {
                region -= QRect(r.left(), r.top() + row, cuts[row], 1);
                region -= QRect(r.right() - cuts[row] + 1, r.top() + row, cuts[row], 1);
            }
            mask->region = region;
            return 1;
        }
        return common()->QCommonStyle::styleHint(hint, option, widget, returnData);
    default:
        return common()->QCommonStyle::styleHint(hint, option, widget, returnData);
    }
}

QPixmap TarnStyle::standardPixmap(StandardPixmap pixmap, const QStyleOption *option, const QWidget *widget) const
{
    // This and the pass-throughs below use QCommonStyle's pixmaps, icons, generated icon states
    // and layout spacing, not Fusion's.
    return common()->QCommonStyle::standardPixmap(pixmap, option, widget);
}

QIcon TarnStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    return common()->QCommonStyle::standardIcon(icon, option, widget);
}

QPixmap TarnStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap, const QStyleOption *option) const
{
    return common()->QCommonStyle::generatedIconPixmap(mode, pixmap, option);
}

int TarnStyle::layoutSpacing(QSizePolicy::ControlType first, QSizePolicy::ControlType second,
                             Qt::Orientation orientation, const QStyleOption *option, const QWidget *widget) const
{
    return common()->QCommonStyle::layoutSpacing(first, second, orientation, option, widget);
}

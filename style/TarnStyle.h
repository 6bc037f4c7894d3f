/*
 * Declares the application's widget style, a QProxyStyle that overrides the hooks Qt asks a style
 * for: drawing, metrics, hints, palette, icons and polish. The public overrides pick per element
 * among the private draw helpers. For example, drawComplexControl in TarnStyleComplex.cpp switches
 * on the control, hands each listed control to its helper and sends the rest to common().
 * Per-style state lives behind d, which is also reachable from outside through privatePart().
 */
#pragma once

#include <QProxyStyle>

// Needed only as the return type of common(), so a forward declaration is enough here.
class QCommonStyle;
// Only held through the pointer d, so the full type is not needed in this header.
class TarnStylePrivate;

// The product's widget style: Qt's Fusion look with its own metrics, images, polish rules and
// drawing departures. Built over Qt's "fusion" style object, whose own calls reach this style
// through proxy(); answers said to be the common style's come from QCommonStyle's
// implementation on that object. GUI thread only.
class TarnStyle : public QProxyStyle {
    Q_OBJECT
public:
    TarnStyle();
    ~TarnStyle() override;

    // Qt calls the palette and application overloads when the style is installed on the
    // application, and the widget overload for each widget that receives the style. The unpolish
    // overloads are called when the style is taken away again.
    void polish(QPalette &palette) override;
    void polish(QApplication *application) override;
    void polish(QWidget *widget) override;
    void unpolish(QApplication *application) override;
    void unpolish(QWidget *widget) override;

    // Qt routes item text drawing for many controls through this hook; drawGroupBox calls it
    // through proxy() for its label.
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    QPalette standardPalette() const override;

    // Entry points Qt calls for every element. Each chooses between this style's own drawing and
    // the Fusion or common implementation.
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option,
                         const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    // Hit testing and sub-control rectangles define where the complex-control helpers draw, since
    // those helpers ask proxy()->subControlRect for every part.
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     const QPoint &position, const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    QPixmap standardPixmap(StandardPixmap pixmap, const QStyleOption *option = nullptr,
                           const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap, const QStyleOption *option) const override;
    int layoutSpacing(QSizePolicy::ControlType first, QSizePolicy::ControlType second, Qt::Orientation orientation,
                      const QStyleOption *option = nullptr, const QWidget *widget = nullptr) const override;

    // Returns d itself, not a copy, so anything changed through it is seen by this style's later
    // calls.
    TarnStylePrivate *privatePart() const { return d; }

private:
    // The common style's implementations, run on the Fusion object so that they call back
    // into this style through proxy().
    QCommonStyle *common() const;
    // Per-element helpers. The complex-control ones from drawSpinBox to drawTitleBar are called
    // from drawComplexControl, and each draws nothing when the option is not its own option
    // subtype.
    void drawPanelButtonCommand(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawCheckBoxIndicator(const QStyleOption *option, QPainter *painter) const;
    void drawPushButtonLabel(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawMenuItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawMenuBarItem(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawTabShape(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawProgressContents(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawToolBar(const QStyleOption *option, QPainter *painter, const QWidget *widget) const;
    void drawSpinBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawComboBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawScrollBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawSlider(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawGroupBox(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;
    void drawTitleBar(const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const;

    // State shared by all of this style's hooks and handed out by privatePart().
    TarnStylePrivate *d;
};

#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <cstdint>

class TarnStyle;

// The product's look: the widget style, dark or light mode, the accent and the palette built
// from them, the font files and font, the cursor flash time and the window icon kind.
// StyleManager::applyStyle installs it application-wide (GUI thread).
class AppStyle {
public:
    AppStyle();
    virtual ~AppStyle();
    AppStyle(const AppStyle &) = delete;
    AppStyle &operator=(const AppStyle &) = delete;

    // Registers the shared resource bundles (icons, fonts, images); repeating it is harmless.
    void registerResources();
    // The window icon of iconKind: 0 agent, 1 remote, 2 hub, 3 vell; any other kind is empty.
    QIcon windowIcon() const;
    // 0 dark, anything else but 1 dark too; 1 light.
    static QPalette buildPalette(int mode, const QColor &accent);

    // Owned by the application once installed; never deleted here.
    TarnStyle *style;
    int mode = 0;
    QPalette palette;
    QColor accent;
    QStringList fonts;
    QString fontFamily;
    int32_t pointSize = 10;
    int32_t cursorFlashTime = 500;
    bool resourcesLoaded = false;
    int8_t iconKind = 0;
};

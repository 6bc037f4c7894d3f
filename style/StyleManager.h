#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class AppStyle;

// Installs an AppStyle application-wide: resources, window icon, fonts, style, palette,
// semantic palette and cursor flash time. GUI thread only.
class StyleManager {
public:
    void applyStyle(AppStyle &appStyle);
    // Adds the font files to the application font database; a file that fails is reported and
    // the others still load.
    void loadFonts(const QStringList &paths);
    // A copy of the font with the family becomes the application font.
    void setApplicationFont(const QString &family, const QFont &font);

    bool verbose = false;
};

/*
 * Installs an AppStyle across a QApplication and sets up the fonts it needs. applyStyle runs in a
 * fixed order: resources, window icon, font files, style, application font, palette, a semantic
 * palette built from that same palette and accent, then the cursor flash time. Font files are
 * added before the family is applied so the family can resolve to them.
 */
#include "style/StyleManager.h"

#include "appkit/ThisPointerGuard.h"
#include "style/AppStyle.h"
#include "style/SemanticPalette.h"
#include "style/TarnStyle.h"

#include <QApplication>
#include <QDebug>
#include <QFontDatabase>
#include <QPointer>
#include <QWidget>

namespace {

// Family names the look asks for, and the shipped families that stand for them.
const struct {
    const char *requested;
    const char *shipped;
} familySubstitutes[] = {{"Vantor Dosis", "Dosis"}};

} // namespace

void StyleManager::applyStyle(AppStyle &appStyle)
{
    ThisPointerGuard guard(this);
    ThisPointerGuard styleGuard(&appStyle);
    if (verbose)
        qDebug() << "Applying style app-wide";
    // Only a widget application is styled. Any other application returns silently; only a missing
    // application is reported.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (!QCoreApplication::instance())
            qWarning() << "ERROR: No application found while applying styles";
        return;
    }
    appStyle.registerResources();
    // The active window's updates are paused during the changes. If that window is destroyed
    // meanwhile, the QPointer becomes null and the re-enable is skipped.
    QPointer<QWidget> frozen = QApplication::activeWindow();
    if (frozen)
        frozen->setUpdatesEnabled(false);
    QApplication::setWindowIcon(appStyle.windowIcon());
    loadFonts(QStringList(appStyle.fonts));
    QFont font = QApplication::font();
    if (appStyle.pointSize > 0)
        font.setPointSize(appStyle.pointSize);
    QApplication::setStyle(appStyle.style);
    setApplicationFont(appStyle.fontFamily, font);
    QApplication::setPalette(appStyle.palette);
    SemanticPalette::publish(appStyle.accent,
                             SemanticPalette::fromPalette(appStyle.palette, appStyle.accent, appStyle.mode == 0));
    QApplication::setCursorFlashTime(appStyle.cursorFlashTime);
    if (frozen)
        frozen->setUpdatesEnabled(true);
}

void StyleManager::loadFonts(const QStringList &paths)
{
    ThisPointerGuard guard(this);
    // Sets QT_QPA_FONTDIR for the whole process before any font is added.
    qputenv("QT_QPA_FONTDIR", "/");
    for (const QString &path : paths) {
        const int id = QFontDatabase::addApplicationFont(path);
        // A negative id means the file failed to load; the loop goes on with the remaining files.
        if (id < 0)
            qWarning().noquote() << "ERROR: Could not load font for " + path + "( " + QString::number(id) + " )";
    }
}

void StyleManager::setApplicationFont(const QString &family, const QFont &font)
{
    ThisPointerGuard guard(this);
    // A substitution is registered only for families in the table; any other family is applied as
    // given.
    for (const auto &substitute : familySubstitutes)
        if (family == QLatin1String(substitute.requested))
            QFont::insertSubstitution(family, QString::fromLatin1(substitute.shipped));
    QFont applied(font);
    applied.setFamily(family);
    QApplication::setFont(applied);
}

/*
 * Starts the application: it names the organisation and application, sets the window icon and
 * opens the settings store, then warns without blocking when no system tray exists. It applies the
 * application style, shows the main window and runs the event loop. Afterwards it destroys the
 * window, the style, the settings and the application in that order, and hands the loop's exit
 * code to media::exitProcess.
 */
#include "appkit/Constants.h"
#include "appkit/Settings.h"
#include "appkit/Utilities.h"
#include "media/ProcessExit.h"
#include "style/AppStyle.h"
#include "style/StyleManager.h"
#include "tracker/app/Kelt.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(organizationName);
    QCoreApplication::setOrganizationDomain(organizationDomain);
    auto *app = new QApplication(argc, argv);
    QCoreApplication::setApplicationName(organizationName + QStringLiteral(" Kelt"));
    QApplication::setWindowIcon(QIcon(logoPath()));
    QSharedPointer<Settings> settings = Settings::forApplication(QStringLiteral("Kelt"));

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Never blocks start-up: the box stays beside the window until the user closes it.
        const QString title = QCoreApplication::translate("Kelt", "System Tray");
        const QString text =
            QCoreApplication::translate("Kelt", "System tray not available. Some features may be limited.");
        qWarning().noquote() << title + QStringLiteral(":") << text;
        auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::NoButton);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Left out of the last-window count, so closing the box never quits the application, and
        // an open box never keeps it running after the main window closes.
        box->setAttribute(Qt::WA_QuitOnClose, false);
        box->setModal(false);
        box->show();
    }

    auto *appStyle = new AppStyle();
    StyleManager styleManager;
    styleManager.applyStyle(*appStyle);
    qDebug().noquote() << "Style:" << QApplication::style()->metaObject()->className();
    QGuiApplication::setQuitOnLastWindowClosed(true);

    auto *window = new Kelt();
    window->setWindowTitle(QStringLiteral("Vantor Kelt") + windowTitleSuffix(window));
    window->show();
    const int code = app->exec();

    // Widgets and the style go while the QApplication still exists, because Qt widgets must not
    // outlive it.
    delete window;
    delete appStyle;
    // Settings written in the last seconds are still pending: write them before the fast exit.
    settings->flush();
    settings.reset();
    delete app;
    media::exitProcess(code);
}

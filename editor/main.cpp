/*
 * Starts the Peld editor: registers its resources, names the organisation and application, prefers
 * the Fusion style, shows one Peld window backed by the Peld.ini settings store and runs the event
 * loop, then tears the window and application down explicitly before ending the process with the
 * loop's exit code.
 */
#include "appkit/Constants.h"
#include "appkit/Settings.h"
#include "appkit/Utilities.h"
#include "editor/Peld.h"
#include "editor/PeldResources.h"
#include "media/ProcessExit.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QStyle>
#include <QStyleFactory>

int main(int argc, char **argv)
{
    registerPeldResources();
    QCoreApplication::setOrganizationName(organizationName);
    QCoreApplication::setOrganizationDomain(organizationDomain);
    auto *app = new QApplication(argc, argv);
    QCoreApplication::setApplicationName(applicationBaseName + QStringLiteral(" Peld"));
    QApplication::setWindowIcon(QIcon(logoPath()));
    // When the Fusion style cannot be created, the platform default stays in use; the next line
    // logs whichever style is active.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("fusion")))
        QApplication::setStyle(fusion);
    qDebug().noquote() << "Style:" << QApplication::style()->metaObject()->className() << QApplication::style()->name();
    QApplication::setQuitOnLastWindowClosed(true);

    auto *window = new Peld();
    window->setSettings(QSharedPointer<Settings>::create(QString(), QString(), QString(), QStringLiteral("Peld.ini")));
    window->setWindowTitle(QStringLiteral("Vantor Peld") + windowTitleSuffix(window));
    window->show();
    const int code = app->exec();

    // Deleting the window releases the settings store, which writes its pending changes.
    delete window;
    // The application object goes after the window, since Qt widgets must not outlive
    // QApplication.
    delete app;
    // Qt 6.4's PulseAudio teardown can crash at exit: end without static destructors.
    media::exitProcess(code);
}

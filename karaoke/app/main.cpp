#include "appkit/Constants.h"
#include "appkit/Settings.h"
#include "appkit/Utilities.h"
#include "karaoke/app/playback/FrameWorker.h"
#include "karaoke/app/shell/LaserWrapper.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "media/DeviceNode.h"
#include "media/ProcessExit.h"
#include "media/StreamGraveyard.h"
#include "style/AppStyle.h"
#include "style/StyleManager.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStyle>
#include <QSystemTrayIcon>

int main(int argc, char **argv)
{
    registerLumoraResources();
    QCoreApplication::setOrganizationName(organizationName);
    QCoreApplication::setOrganizationDomain(organizationDomain);
    auto *app = new QApplication(argc, argv);
    QCoreApplication::setApplicationName(organizationName + QStringLiteral(" Lumora"));
    auto look = std::make_unique<AppStyle>();
    look->registerResources();
    QApplication::setWindowIcon(QIcon(logoPath()));
    QSharedPointer<Settings> settings = Settings::forApplication(QStringLiteral("Lumora"));

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Shown without blocking: start-up goes on where there is no tray.
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("System Tray"),
                                    QStringLiteral("System tray not available. Some features may be limited."),
                                    QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        // The game ends with its main window, also while this box is still up.
        box->setAttribute(Qt::WA_QuitOnClose, false);
        box->show();
    }

    StyleManager().applyStyle(*look);
    qDebug().noquote() << "Style:" << QApplication::style()->metaObject()->className();
    QApplication::setQuitOnLastWindowClosed(true);

    QWidget *window = nullptr;
    const bool lasers = settings && settings->getCustomSettingBool(QStringLiteral("lasers_and_stuff"));
    if (settings)
        qDebug() << "Laser mode:" << lasers;
    if (lasers) {
        qDebug() << "Starting LASER-LUMORA mode";
        window = new LaserWrapper();
    } else {
        qDebug() << "Starting LUMORA mode";
        window = new Lumora();
    }
    window->setWindowTitle(QStringLiteral("Vantor Lumora") + windowTitleSuffix(window));
    window->show();
    const int code = app->exec();

    // Deleting the window releases the track database and writes the settings.
    delete window;
    // The window's audio outputs and inputs tear their streams down on their own threads: none
    // is still doing so, and no released stream is deleted, while the application goes.
    media::audio::DeviceNode::finishDisposed(10000);
    media::audio::StreamGraveyard::finish(5000);
    // No video frame is converted while the application and its graphics go.
    FrameWorkerThreads::finish();
    look.reset();
    settings.reset();
    delete app;
    // Qt 6.4's PulseAudio teardown can crash at exit: end without static destructors.
    media::exitProcess(code);
}

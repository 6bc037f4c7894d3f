#include "karaoke/app/shell/LaserWrapper.h"

#include "karaoke/app/drawing/StackedLayout.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/shell/FancyBackground.h"
#include "karaoke/app/shell/Lumora.h"

#include <QApplication>
#include <QKeyEvent>

LaserWrapper::LaserWrapper()
{
    // A normal window as large as the plain main window; set before the main window may show it.
    resize(Lumora::defaultSize());
    auto *layout = new StackedLayout(this);

    background = new FancyBackground(this);
    qDebug() << "Adding fancy bg";
    background->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(background);

    mainWindow = new Lumora(this);
    qDebug() << "Adding main window";
    mainWindow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(mainWindow);

    if (mainWindow->jinglemaster)
        connect(mainWindow->jinglemaster, &Jinglemaster::audioBuffer, background, &FancyBackground::onAudioBuffer,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

LaserWrapper::~LaserWrapper() = default;

void LaserWrapper::keyPressEvent(QKeyEvent *event)
{
    // A key the main window ignores propagates back here: hand it over only once.
    QWidget *focus = QApplication::focusWidget();
    const bool fromMainWindow = focus && (focus == mainWindow || mainWindow->isAncestorOf(focus));
    if (mainWindow && !fromMainWindow)
        mainWindow->handleKey(event);
    else
        event->ignore();
}

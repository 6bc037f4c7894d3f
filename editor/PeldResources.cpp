#include "editor/PeldResources.h"

#include <QtCore/qglobal.h>

// Resource initialisers live outside any namespace.
static void initialisePeldBundles()
{
    Q_INIT_RESOURCE(vantor_icons);
    Q_INIT_RESOURCE(vantor_images);
}

void registerPeldResources()
{
    initialisePeldBundles();
}

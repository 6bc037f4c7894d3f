/*
 * Registers the icon, font and image Qt resource bundles by running Q_INIT_RESOURCE for each from
 * one static function kept outside any namespace.
 */
#include "karaoke/app/shell/LumoraResources.h"

#include <QtCore/qglobal.h>

// Resource initialisers live outside any namespace.
static void initialiseLumoraBundles()
{
    Q_INIT_RESOURCE(vantor_icons);
    Q_INIT_RESOURCE(vantor_fonts);
    Q_INIT_RESOURCE(vantor_images);
}

void registerLumoraResources()
{
    initialiseLumoraBundles();
}

/*
 * Creates a KeltDriver for the key "keltdriver", in any case, with the argument as its folder.
 */
#include "KeltDriverPlugin.h"

#include "KeltDriver.h"

QObject *KeltDriverPlugin::create(const QString &key, const QString &argument)
{
    if (key.compare(QStringLiteral("keltdriver"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new KeltDriver(argument);
}

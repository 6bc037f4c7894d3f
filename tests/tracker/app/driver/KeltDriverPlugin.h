#pragma once

// A generic plugin loaded into the kelt binary by the start-up test with Qt's own
// "-plugin keltdriver:<folder>" option. It reads the steps to take from <folder>/driver.ini,
// drives the program from inside with real key and mouse events once its event loop runs, and
// writes what it saw, one "key=value" line at a time, to <folder>/report.txt. Main thread only.

#include <QGenericPlugin>

class KeltDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "keltdriver.json")
public:
    QObject *create(const QString &key, const QString &argument) override;
};

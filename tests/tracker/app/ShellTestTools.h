#pragma once

#include "appkit/Settings.h"

#include <QDir>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>

// A test's own working directory with a fresh tracker store, Kelt.ini, in it.
struct TrackerStore {
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    QSharedPointer<Settings> settings;

    TrackerStore()
    {
        QDir::setCurrent(dir.path());
        settings.reset(new Settings(QString(), QString(), QString(), dir.filePath(QStringLiteral("Kelt.ini"))));
    }
    ~TrackerStore()
    {
        settings.reset();
        QDir::setCurrent(previous);
    }
    bool has(const QString &key) const { return settings->store()->contains(key); }
};

#pragma once

// What the main window's tests share: a temporary working directory (Kelt.ini) and home with
// a desktop folder, the tracker's store there, and a window that is shown and active.

#include "appkit/Settings.h"
#include "tracker/app/Kelt.h"

#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

struct KeltTestHome {
    QTemporaryDir work;
    QString home;
    QSharedPointer<Settings> store;

    // Call from initTestCase: moves the process into the directory and opens the store.
    bool enter()
    {
        if (!work.isValid())
            return false;
        home = QDir(work.path()).filePath(QStringLiteral("home"));
        if (!QDir().mkpath(QDir(home).filePath(QStringLiteral("Desktop"))))
            return false;
        qputenv("HOME", home.toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DESKTOP_DIR");
        if (!QDir::setCurrent(work.path()))
            return false;
        store = Settings::forApplication(QStringLiteral("Kelt"));
        return store
               && QFileInfo(store->fileName()).absolutePath() == QFileInfo(work.path()).absoluteFilePath();
    }
    // Call from init: every test starts without stored settings.
    void reset()
    {
        store->store()->clear();
        store->flush();
    }
};

inline std::unique_ptr<Kelt> makeKeltWindow()
{
    auto window = std::make_unique<Kelt>();
    window->activateWindow();
    return window;
}

inline bool activateKelt(Kelt *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 20000);
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

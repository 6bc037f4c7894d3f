#pragma once

#include <QIcon>
#include <QString>
#include <functional>

// A job that must finish before the process may end.
struct ShutdownTask {
    QIcon icon;
    QString id;
    QString category;
    QString title;
    QString detail;
    std::function<void()> action;
};

#pragma once

#include <QList>
#include <QString>

// One jingle: its name and its samples, one float per frame in -1..+1.
struct JingleSample {
    QString name;
    QList<float> data;
};

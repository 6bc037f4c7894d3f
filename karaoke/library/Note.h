#pragma once

#include <QChar>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// One note line of a song text file; line breaks are notes of kind '-'.
struct Note {
    int index = 0;
    QChar kind = QLatin1Char(' ');
    int start = 0;
    int length = 0;
    int pitch = 0;
    QString word;
    QString text;

    bool isLineBreak() const { return kind == QLatin1Char('-'); }
};

Q_DECLARE_METATYPE(QSharedPointer<Note>)

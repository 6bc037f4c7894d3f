#pragma once

#include <QMetaType>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>

// One song category read from a category file: name, description, query and icon.
class Category {
public:
    QString name;
    QString description;
    QString query;
    QString iconPath;
    QPixmap icon; // 128 x 128
};

Q_DECLARE_METATYPE(QSharedPointer<Category>)

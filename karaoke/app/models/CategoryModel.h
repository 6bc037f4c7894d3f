#pragma once

#include "karaoke/app/models/Category.h"

#include <QAbstractListModel>
#include <QDir>
#include <QList>

// The song categories compiled into the game (":/text/categories/*.cat"), read once when the
// model is made. A file must hold four sections separated by "###": name, description, query
// and icon path; any other file is skipped with a warning. Main thread only.
class CategoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    CategoryModel();
    ~CategoryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void load();

    QDir dir;
    QList<QSharedPointer<Category>> categories;
};

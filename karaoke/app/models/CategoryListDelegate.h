#pragma once

#include <QStyledItemDelegate>

// Paints a song category: its icon in a rounded frame with the name on a band below.
class CategoryListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CategoryListDelegate(QObject *parent = nullptr);
    ~CategoryListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

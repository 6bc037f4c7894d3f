#pragma once

#include <QStyledItemDelegate>

// Paints a row of the track list: cover on the left, title above, artist and year below.
class TrackListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackListDelegate(QObject *parent = nullptr);
    ~TrackListDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

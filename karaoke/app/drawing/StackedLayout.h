#pragma once

#include <QLayout>
#include <QList>

// A layout that gives every item the whole area, later items on top (a video under its
// overlays). Owns its items.
class StackedLayout : public QLayout {
    Q_OBJECT
public:
    explicit StackedLayout(QWidget *parent = nullptr);
    ~StackedLayout() override;

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    QList<QLayoutItem *> items;
};

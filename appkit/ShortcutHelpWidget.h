#pragma once

#include "appkit/HoldShortcutEntry.h"
#include "appkit/ShortcutEntry.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QTableView;
class QVBoxLayout;
class ShortcutFilterProxyModel;
class ShortcutModel;

// Keyboard help window: a filter box above the table of shortcuts; Escape closes it.
class ShortcutHelpWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutHelpWidget(QWidget *parent = nullptr);

    void setShortcuts(const QList<ShortcutEntry> &entries, const QList<HoldShortcutEntry> &holdEntries);
    // Shades the rows of the context, then shows, raises and activates the window.
    void showForContext(const QString &context);

    ShortcutModel *model() const { return shortcutModel; }
    ShortcutFilterProxyModel *proxy() const { return proxyModel; }

    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QPlainTextEdit *plainTextEditFilter = nullptr;
    QTableView *tableViewKeyboardShortcuts = nullptr;

private slots:
    void on_plainTextEditFilter_textChanged();

private:
    void retranslateUi();

    ShortcutModel *shortcutModel = nullptr;
    ShortcutFilterProxyModel *proxyModel = nullptr;
};

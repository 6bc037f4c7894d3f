/*
 * Builds the keyboard help window by hand: a filter label and one-line edit above a table that
 * shows a ShortcutModel through a ShortcutFilterProxyModel. Text typed in the edit becomes a
 * case-insensitive expression on the proxy, and showForContext marks the rows of one context
 * before bringing the window forward. Callers fill the model with setShortcuts, then call
 * showForContext each time the window is opened.
 */
#include "appkit/ShortcutHelpWidget.h"

#include "appkit/ShortcutFilterProxyModel.h"
#include "appkit/ShortcutModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

ShortcutHelpWidget::ShortcutHelpWidget(QWidget *parent) : QWidget(parent)
{
    // An object name already set by a caller or a subclass is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ShortcutHelpWidget"));
    resize(633, 520);

    verticalLayout = new QVBoxLayout(this);
    // connectSlotsByName at the end of the constructor finds children by object name. The name
    // "plainTextEditFilter" is what links the edit's textChanged signal to
    // on_plainTextEditFilter_textChanged, so renaming either one breaks the filter silently.
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    label->setMinimumSize(0, 28);
    label->setBaseSize(0, 28);
    horizontalLayout->addWidget(label);

    plainTextEditFilter = new QPlainTextEdit(this);
    plainTextEditFilter->setObjectName(QStringLiteral("plainTextEditFilter"));
    plainTextEditFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    plainTextEditFilter->setMinimumSize(0, 28);
    // The maximum height equals the minimum, so the edit stays one 28-pixel line tall while it
    // grows in width.
    plainTextEditFilter->setMaximumSize(16777215, 28);
    horizontalLayout->addWidget(plainTextEditFilter);
    verticalLayout->addLayout(horizontalLayout);

    tableViewKeyboardShortcuts = new QTableView(this);
    tableViewKeyboardShortcuts->setObjectName(QStringLiteral("tableViewKeyboardShortcuts"));
    QSizePolicy tablePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch gives the table all the vertical space the filter row does not use.
    tablePolicy.setVerticalStretch(1);
    tableViewKeyboardShortcuts->setSizePolicy(tablePolicy);
    verticalLayout->addWidget(tableViewKeyboardShortcuts);

    // retranslateUi writes into the label, so it must come after the label is created.
    retranslateUi();

    shortcutModel = new ShortcutModel(this);
    proxyModel = new ShortcutFilterProxyModel(this);
    proxyModel->setSourceModel(shortcutModel);
    tableViewKeyboardShortcuts->setModel(proxyModel);

    // The columns follow ShortcutModel's order: Name, Details, Context, Shortcut. Details takes
    // the spare width, and the other three fit their contents.
    QHeaderView *header = tableViewKeyboardShortcuts->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);

    // Escape closes the window, wherever its focus is.
    auto *closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // This must stay the last step, after every child with an on_<name>_<signal> slot exists and
    // has its object name.
    QMetaObject::connectSlotsByName(this);
}

void ShortcutHelpWidget::retranslateUi()
{
    setWindowTitle(QCoreApplication::translate("ShortcutHelpWidget", "Keyboard Shortcuts"));
    label->setText(QCoreApplication::translate("ShortcutHelpWidget", "Filter"));
}

void ShortcutHelpWidget::setShortcuts(const QList<ShortcutEntry> &entries,
                                      const QList<HoldShortcutEntry> &holdEntries)
{
    // Each of these two calls resets the model on its own, so the view is rebuilt twice.
    shortcutModel->setShortcuts(entries);
    shortcutModel->setHoldShortcuts(holdEntries);
}

void ShortcutHelpWidget::showForContext(const QString &context)
{
    // setActiveContext only stores the name, and announceAllChanged makes the view fetch the
    // shading again. Without it, already painted rows would keep the old colours.
    shortcutModel->setActiveContext(context);
    shortcutModel->announceAllChanged();
    show();
    raise();
    activateWindow();
}

void ShortcutHelpWidget::on_plainTextEditFilter_textChanged()
{
    // Typing "ctrl" keeps rows whose name or details contain "Ctrl" in any case. Clearing the edit
    // gives an empty pattern, which shows every row again.
    proxyModel->setFilterRegularExpression(
        QRegularExpression(plainTextEditFilter->toPlainText(), QRegularExpression::CaseInsensitiveOption));
}

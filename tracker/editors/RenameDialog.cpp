/*
 * Builds the rename dialog's widgets in code and turns a click on Rename into an accepted run that
 * leaves the typed text in name. setupUi puts a label, the line edit and the button in one row.
 * The constructor then retitles the dialog, makes it modal and wires the button to finishRename,
 * which stores the text before accept() so the opener can read name once exec() returns.
 */
#include "tracker/editors/RenameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

void Ui_RenameDialog::setupUi(QDialog *dialog)
{
    // An object name that is already set is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("RenameDialog"));
    dialog->resize(343, 92);
    dialog->setWindowTitle(QStringLiteral("Form"));

    horizontalLayout = new QHBoxLayout(dialog);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    label = new QLabel(QStringLiteral("Name"), dialog);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout->addWidget(label);
    lineEditName = new QLineEdit(dialog);
    lineEditName->setObjectName(QStringLiteral("lineEditName"));
    horizontalLayout->addWidget(lineEditName);
    pushButtonRename = new QPushButton(QStringLiteral("Rename"), dialog);
    pushButtonRename->setObjectName(QStringLiteral("pushButtonRename"));
    horizontalLayout->addWidget(pushButtonRename);
    QMetaObject::connectSlotsByName(dialog);
}

RenameDialog::RenameDialog(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("Rename Node"));
    setModal(true);
    connect(ui.pushButtonRename, &QPushButton::clicked, this, &RenameDialog::finishRename);
}

RenameDialog::~RenameDialog() = default;

void RenameDialog::finishRename()
{
    name = ui.lineEditName->text();
    accept();
}

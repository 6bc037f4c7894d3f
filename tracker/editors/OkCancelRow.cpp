/*
 * Builds the dialogs' OK/Cancel row: both buttons are parented to the dialog, the row's layout
 * goes into the dialog's layout, and the clicks are wired to the dialog's accept and reject.
 */
#include "tracker/editors/OkCancelRow.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

OkCancelRow OkCancelRow::add(QDialog *dialog, QVBoxLayout *dialogLayout)
{
    OkCancelRow row;
    row.layout = new QHBoxLayout();
    row.layout->setObjectName(QStringLiteral("horizontalLayout_2"));
    // The expanding spacer comes first, so the two buttons sit at the right end of the row.
    row.layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row.ok = new QPushButton(QStringLiteral("OK"), dialog);
    row.ok->setObjectName(QStringLiteral("pushButtonOK"));
    row.layout->addWidget(row.ok);
    row.cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    row.cancel->setObjectName(QStringLiteral("pushButtonCancel"));
    row.layout->addWidget(row.cancel);
    dialogLayout->addLayout(row.layout);
    QObject::connect(row.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(row.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

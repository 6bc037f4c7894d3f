#include "tracker/editors/PatternDialog.h"

#include "tracker/editors/ClampingSpinBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_PatternDialog::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("PatternDialog"));
    dialog->resize(325, 161);
    dialog->setWindowTitle(QStringLiteral("New Pattern"));

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    label = new QLabel(QStringLiteral("Name"), dialog);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout->addWidget(label);
    lineEditPatternName = new QLineEdit(dialog);
    lineEditPatternName->setObjectName(QStringLiteral("lineEditPatternName"));
    horizontalLayout->addWidget(lineEditPatternName);
    verticalLayout->addLayout(horizontalLayout);

    horizontalLayoutLength = new QHBoxLayout();
    horizontalLayoutLength->setObjectName(QStringLiteral("horizontalLayoutLength"));
    labelLength = new QLabel(QStringLiteral("Length"), dialog);
    labelLength->setObjectName(QStringLiteral("labelLength"));
    horizontalLayoutLength->addWidget(labelLength);
    spinBoxLength = new ClampingSpinBox(dialog);
    spinBoxLength->setObjectName(QStringLiteral("spinBoxLength"));
    spinBoxLength->setMinimum(1);
    spinBoxLength->setMaximum(9999);
    spinBoxLength->setValue(16);
    horizontalLayoutLength->addWidget(spinBoxLength);
    verticalLayout->addLayout(horizontalLayoutLength);

    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pushButtonOK = new QPushButton(QStringLiteral("OK"), dialog);
    pushButtonOK->setObjectName(QStringLiteral("pushButtonOK"));
    horizontalLayout_2->addWidget(pushButtonOK);
    pushButtonCancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    horizontalLayout_2->addWidget(pushButtonCancel);
    verticalLayout->addLayout(horizontalLayout_2);

    QObject::connect(pushButtonOK, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(pushButtonCancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QMetaObject::connectSlotsByName(dialog);
}

PatternDialog::PatternDialog(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
}

PatternDialog::~PatternDialog() = default;

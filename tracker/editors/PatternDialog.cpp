/*
 * Builds the new-pattern dialog in code: a name row and a length row between two expanding
 * spacers, with an OK/Cancel row below. Every created widget and layout is kept in
 * Ui_PatternDialog, so the opener can preset and read the name and length directly. Signal wiring
 * for the buttons is left to OkCancelRow and connectSlotsByName.
 */
#include "tracker/editors/PatternDialog.h"

#include "tracker/editors/ClampingSpinBox.h"
#include "tracker/editors/OkCancelRow.h"
#include "tracker/engine/song/Pattern.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_PatternDialog::setupUi(QDialog *dialog)
{
    // A name the caller already set is kept.
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("PatternDialog"));
    dialog->resize(325, 161);
    dialog->setWindowTitle(QStringLiteral("New Pattern"));

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    // This spacer and the one after the length row take the spare height, keeping the two input
    // rows centred.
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
    // The ClampingSpinBox is held through a QSpinBox pointer, so readers use only the QSpinBox
    // interface.
    spinBoxLength = new ClampingSpinBox(dialog);
    spinBoxLength->setObjectName(QStringLiteral("spinBoxLength"));
    // A minimum of 1 keeps a zero-length pattern from being entered; 16 is the preset length.
    spinBoxLength->setMinimum(1);
    spinBoxLength->setMaximum(Pattern::maxLength);
    spinBoxLength->setValue(16);
    horizontalLayoutLength->addWidget(spinBoxLength);
    verticalLayout->addLayout(horizontalLayoutLength);

    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The returned layout and buttons are copied into the ui fields so they can be reached like
    // the other widgets.
    const OkCancelRow buttons = OkCancelRow::add(dialog, verticalLayout);
    horizontalLayout_2 = buttons.layout;
    pushButtonOK = buttons.ok;
    pushButtonCancel = buttons.cancel;
    // Connects any dialog slots named on_<object>_<signal> to the widgets created above.
    QMetaObject::connectSlotsByName(dialog);
}

PatternDialog::PatternDialog(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
}

PatternDialog::~PatternDialog() = default;

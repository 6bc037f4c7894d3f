/*
 * Builds the node picker: a label and combo box between two expanding spacers, above an OK/Cancel
 * row. It also keeps a name-to-node map that the combo box lists. setNodes rebuilds the map and
 * the box together, skipping null nodes. selectedNode looks up the box's current text in that map.
 * selectNode only logs the name it receives.
 */
#include "tracker/editors/SelectNodeDialog.h"

#include "tracker/editors/OkCancelRow.h"
#include "tracker/engine/song/Node.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_SelectNodeDialog::setupUi(QDialog *dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QStringLiteral("SelectNodeDialog"));
    dialog->resize(400, 300);
    dialog->setWindowTitle(QStringLiteral("Form"));

    verticalLayout = new QVBoxLayout(dialog);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addItem(new QSpacerItem(20, 102, QSizePolicy::Minimum, QSizePolicy::Expanding));

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    label = new QLabel(QStringLiteral("Node:"), dialog);
    label->setObjectName(QStringLiteral("label"));
    horizontalLayout->addWidget(label);
    comboBoxNodes = new QComboBox(dialog);
    comboBoxNodes->setObjectName(QStringLiteral("comboBoxNodes"));
    comboBoxNodes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    horizontalLayout->addWidget(comboBoxNodes);
    verticalLayout->addLayout(horizontalLayout);

    verticalLayout->addItem(new QSpacerItem(20, 102, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The button row is kept in the ui fields so that setNodes can later disable OK.
    const OkCancelRow buttons = OkCancelRow::add(dialog, verticalLayout);
    horizontalLayout_2 = buttons.layout;
    pushButtonOK = buttons.ok;
    pushButtonCancel = buttons.cancel;
    // Called after every widget exists, so that slots following the naming rule find their
    // children by object name.
    QMetaObject::connectSlotsByName(dialog);
}

SelectNodeDialog::SelectNodeDialog(QWidget *parent) : QDialog(parent)
{
    ui.setupUi(this);
}

SelectNodeDialog::~SelectNodeDialog() = default;

void SelectNodeDialog::setNodes(const QList<std::shared_ptr<kelt::Node>> &list)
{
    // Clearing first means names from an earlier call cannot be picked or returned.
    nodes.clear();
    for (const std::shared_ptr<kelt::Node> &node : list)
        if (node)
            nodes.insert(node->name, node);
    ui.comboBoxNodes->clear();
    // QMap keys come out sorted, so the list is in ascending name order whatever order the nodes
    // arrived in.
    ui.comboBoxNodes->addItems(nodes.keys());
    // The first name is picked, also when the box shows a text while empty (which would
    // otherwise leave it at none).
    if (!nodes.isEmpty())
        ui.comboBoxNodes->setCurrentIndex(0);
    // Nothing to pick: only Cancel does something.
    ui.pushButtonOK->setEnabled(!nodes.isEmpty());
}

std::shared_ptr<kelt::Node> SelectNodeDialog::selectedNode() const
{
    // QMap::value returns an empty pointer for a text that names no entry, such as an empty box.
    return nodes.value(ui.comboBoxNodes->currentText());
}

void SelectNodeDialog::selectNode(QString name)
{
    qDebug() << "Selected node " << name;
}

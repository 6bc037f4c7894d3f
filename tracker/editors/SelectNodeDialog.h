#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <memory>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kelt {
class Node;
}

// The widgets of the node picker, built in code.
struct Ui_SelectNodeDialog {
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QComboBox *comboBoxNodes = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pushButtonOK = nullptr;
    QPushButton *pushButtonCancel = nullptr;

    void setupUi(QDialog *dialog);
};

// Offers nodes by name in a combo box. The opener sets the title, fills the picker with
// setNodes, runs it modally and takes selectedNode after an accepted run.
class SelectNodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit SelectNodeDialog(QWidget *parent);
    ~SelectNodeDialog() override;

    // Maps every node under its name (a later node of the same name wins) and lists the
    // names in ascending order.
    void setNodes(const QList<std::shared_ptr<kelt::Node>> &list);
    // The node named by the combo box's current text; null when there is none.
    std::shared_ptr<kelt::Node> selectedNode() const;

    Ui_SelectNodeDialog ui;
    QMap<QString, std::shared_ptr<kelt::Node>> nodes;

public slots:
    void selectNode(QString name);
};

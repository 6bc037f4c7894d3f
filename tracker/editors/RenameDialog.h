#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The widgets of the rename dialog, built in code.
struct Ui_RenameDialog {
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QLineEdit *lineEditName = nullptr;
    QPushButton *pushButtonRename = nullptr;

    void setupUi(QDialog *dialog);
};

// Asks for a node's new name. The opener sets `name` and the line edit before exec() and
// reads `name` after an accepted run; Escape or the close button reject it.
class RenameDialog : public QDialog {
    Q_OBJECT
public:
    explicit RenameDialog(QWidget *parent);
    ~RenameDialog() override;

    Ui_RenameDialog ui;
    QString name;

public slots:
    // Takes the line edit's text as the name and accepts.
    void finishRename();
};

#pragma once

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

// The widgets of the pattern dialog, built in code.
struct Ui_PatternDialog {
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QLabel *label = nullptr;
    QLineEdit *lineEditPatternName = nullptr;
    QHBoxLayout *horizontalLayoutLength = nullptr;
    QLabel *labelLength = nullptr;
    QSpinBox *spinBoxLength = nullptr;
    QHBoxLayout *horizontalLayout_2 = nullptr;
    QPushButton *pushButtonOK = nullptr;
    QPushButton *pushButtonCancel = nullptr;

    void setupUi(QDialog *dialog);
};

// Asks for a pattern's name and length (1..9999). The opener sets the window title, the
// name and the length, runs it modally and reads both widgets after an accepted run.
class PatternDialog : public QDialog {
    Q_OBJECT
public:
    explicit PatternDialog(QWidget *parent);
    ~PatternDialog() override;

    Ui_PatternDialog ui;
};

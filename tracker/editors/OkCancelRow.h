#pragma once

class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The bottom row of the editors' small dialogs: a spacer, "OK" (accepts) and "Cancel"
// (rejects), neither made the default button.
struct OkCancelRow {
    QHBoxLayout *layout = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;

    // Appends the row, as "horizontalLayout_2" with "pushButtonOK" and "pushButtonCancel", to
    // the dialog's layout.
    static OkCancelRow add(QDialog *dialog, QVBoxLayout *dialogLayout);
};

#pragma once

#include <QSpinBox>

// A spin box that takes a typed number outside its range and clamps it to the nearest end
// when editing finishes (a plain QSpinBox refuses the keystroke or falls back to the
// previous value).
class ClampingSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit ClampingSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    // The number in the text without prefix and suffix; false when the text is no number.
    bool typedNumber(const QString &input, qlonglong &number) const;
};

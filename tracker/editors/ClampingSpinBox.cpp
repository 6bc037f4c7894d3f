/*
 * A spin box that corrects a typed number outside its range to the nearest bound instead of
 * refusing it. typedNumber strips the prefix and suffix and parses the rest in the display base.
 * validate marks out-of-range numbers Intermediate so typing can go on, and fixup replaces them
 * with the clamped value. Text that is not a number is left to QSpinBox's own handling.
 */
#include "tracker/editors/ClampingSpinBox.h"

#include <algorithm>

ClampingSpinBox::ClampingSpinBox(QWidget *parent) : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

bool ClampingSpinBox::typedNumber(const QString &input, qlonglong &number) const
{
    QString text = input;
    if (!prefix().isEmpty() && text.startsWith(prefix()))
        text.remove(0, prefix().size());
    if (!suffix().isEmpty() && text.endsWith(suffix()))
        text.chop(suffix().size());
    text = text.trimmed();
    // Ten digits and a sign at most, so the number fits comfortably.
    if (text.isEmpty() || text.size() > 11)
        return false;
    bool ok = false;
    number = text.toLongLong(&ok, displayIntegerBase());
    return ok;
}

QValidator::State ClampingSpinBox::validate(QString &input, int &pos) const
{
    qlonglong number = 0;
    if (!typedNumber(input, number))
        return QSpinBox::validate(input, pos);
    // For example, with range 1 to 999, typing 1500 is Intermediate here, and fixup then turns it
    // into "999".
    if (number < minimum() || number > maximum())
        return QValidator::Intermediate;
    return QSpinBox::validate(input, pos);
}

void ClampingSpinBox::fixup(QString &input) const
{
    qlonglong number = 0;
    if (!typedNumber(input, number)) {
        QSpinBox::fixup(input);
        return;
    }
    const qlonglong clamped = std::clamp<qlonglong>(number, minimum(), maximum());
    // The clamped value lies within the int range of minimum and maximum, so the cast cannot
    // overflow.
    input = prefix() + textFromValue(int(clamped)) + suffix();
}

#pragma once

// Answers modal dialogs with real key events: each step waits for the next modal widget that
// was not answered before and types into its focus widget. Keys reach shortcuts (mnemonics,
// Esc) as a user's would.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

class ModalKeys : public QObject {
public:
    struct Step {
        QString text;                         // typed first (after Ctrl+A when replace is set)
        QList<QKeyCombination> keys;          // then these
        bool replace = false;
        std::function<void(QWidget *)> peek;  // sees the widget before the keys
        std::function<void()> after;          // runs once the keys were pressed
    };

    ModalKeys()
    {
        clock.start();
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, &ModalKeys::poll);
        timer.start();
    }

    // Presses keys on the next modal widget.
    ModalKeys &press(QList<QKeyCombination> keys, std::function<void(QWidget *)> peek = {})
    {
        steps.append({QString(), keys, false, std::move(peek), {}});
        return *this;
    }
    // Replaces the focused text field's content with text and presses Return.
    ModalKeys &type(const QString &text, std::function<void(QWidget *)> peek = {})
    {
        steps.append({text, {QKeyCombination(Qt::Key_Return)}, true, std::move(peek), {}});
        return *this;
    }

    // Runs the action right after the last step's keys, before the answered dialog's caller
    // goes on: what happens between a dialog's answer and its use.
    ModalKeys &then(std::function<void()> action)
    {
        if (!steps.isEmpty())
            steps.last().after = std::move(action);
        return *this;
    }

    bool done() const { return steps.isEmpty(); }
    int answered = 0;
    QStringList titles; // window titles of the answered widgets

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog that nobody answers must not block the test for ever.
        if (clock.elapsed() > 120000 && modal) {
            modal->close();
            return;
        }
        if (steps.isEmpty() || !modal || !modal->isVisible() || modal == last)
            return;
        // Mnemonics and shortcuts reach only the active window: answer once the dialog is it.
        if (QApplication::activeWindow() != modal) {
            modal->activateWindow();
            return;
        }
        const Step step = steps.takeFirst();
        last = modal;
        ++answered;
        titles.append(modal->windowTitle());
        // Answered from a posted call, not from the timer: a dialog the keys open (a question
        // of the file dialog) runs its own loop, in which the timer must fire again.
        QMetaObject::invokeMethod(
            this, [this, step, dialog = QPointer<QWidget>(modal)] { answer(step, dialog); }, Qt::QueuedConnection);
    }

    void answer(const Step &step, QWidget *modal)
    {
        if (!modal)
            return;
        if (step.peek)
            step.peek(modal);
        // The dialog's own focus child (its file name field, its default button).
        QWidget *target = modal->focusWidget();
        if (!target)
            target = modal;
        QString text = step.text;
        // A file dialog changes folders while a path is typed: go to the folder, type the name.
        if (auto *dialog = qobject_cast<QFileDialog *>(modal); dialog && QFileInfo(text).isAbsolute()) {
            dialog->setDirectory(QFileInfo(text).absolutePath());
            text = QFileInfo(text).fileName();
            if (auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                edit->setFocus();
                target = edit;
            }
        }
        if (step.replace)
            QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        if (!text.isEmpty())
            QTest::keyClicks(target, text);
        // A completer's popup would take the keys meant for the field.
        if (auto *edit = qobject_cast<QLineEdit *>(target); edit && edit->completer() && edit->completer()->popup())
            edit->completer()->popup()->hide();
        for (const QKeyCombination &key : step.keys) {
            QPointer<QWidget> alive(target);
            if (!alive)
                break;
            QTest::keyClick(target, key.key(), key.keyboardModifiers());
        }
        if (step.after)
            step.after();
    }

    QList<Step> steps;
    QPointer<QWidget> last;
    QTimer timer;
    QElapsedTimer clock;
};

#pragma once

// Helpers of the editor window tests: answering modal dialogs on their real widgets, generated
// WAV files and project snapshots.

#include "appkit/Settings.h"
#include "editor/Peld.h"
#include "editor/PeldProject.h"

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <memory>

namespace windowtest {

// A new editor window, shown and active; with a settings store on "Peld.ini" in the working
// directory when asked.
inline std::unique_ptr<Peld> showWindow(bool withSettings, bool show = true)
{
    auto window = std::make_unique<Peld>();
    if (withSettings)
        window->setSettings(
            QSharedPointer<Settings>::create(QString(), QString(), QString(), QStringLiteral("Peld.ini")));
    if (show) {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
    }
    return window;
}

// A key typed into the window's focused widget (the window itself without one). A closed dialog
// may leave no window active; window shortcuts need this one active.
inline void pressKey(Peld &window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QApplication::activeWindow() != &window) {
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    QWidget *target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == &window ? target : &window, Qt::Key(key), modifiers);
}

// A wheel turn over a widget as the platform delivers it: what the widget leaves goes on to its
// parents (a sent event would stay with the widget).
inline void wheelOver(QWidget *widget, const QPoint &pos, int delta)
{
    QWheelEvent wheel(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
}

// A right click as the platform delivers it, through the window, so that it also asks for the
// widget's context menu.
inline void rightClick(QWidget *widget, const QPoint &pos)
{
    QWidget *window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, widget->mapTo(window, pos));
}

// Waits for a modal widget of type T and hands it to the action once; keeps polling until then.
// Destroying the answerer stops it.
class Answerer {
public:
    explicit Answerer(std::function<bool(QWidget *)> action)
    {
        clock.start();
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, action] {
            QWidget *modal = QApplication::activeModalWidget();
            // A dialog that cannot be answered fails the test instead of blocking it.
            if (clock.elapsed() > 60000) {
                timer.stop();
                if (modal)
                    modal->close();
                return;
            }
            if (!modal || !modal->isVisible() || busy)
                return;
            busy = true;
            if (action(modal)) {
                timer.stop();
                done = true;
            }
            busy = false;
        });
        timer.start();
    }
    bool answered() const { return done; }

private:
    QTimer timer;
    QElapsedTimer clock;
    bool done = false;
    bool busy = false;
};

struct BoxSeen {
    QString title;
    QString text;
    QStringList buttons;
    QString defaultButton;
    QString escapeButton;
};

// Answers the next message box by clicking the button with that text.
inline std::unique_ptr<Answerer> answerBox(const QString &buttonText, BoxSeen *seen = nullptr)
{
    return std::make_unique<Answerer>([buttonText, seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box)
            return false;
        if (seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->buttons.clear();
            for (QAbstractButton *b : box->buttons())
                seen->buttons << b->text();
            seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            seen->escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
        }
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == buttonText) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    });
}

struct DialogSeen {
    QString title;
    QStringList filters;
    QString directory;
    // The name the dialog offered in its name field.
    QString name;
};

// Answers the next file dialog by typing the name into its name field in the folder and pressing
// Return; an empty name cancels the dialog with Escape.
inline std::unique_ptr<Answerer> answerFileDialog(const QString &folder, const QString &name,
                                                 DialogSeen *seen = nullptr, std::function<void()> after = {})
{
    auto recorded = std::make_shared<bool>(false);
    return std::make_unique<Answerer>([folder, name, seen, recorded, after](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog)
            return false;
        // What the dialog showed when it opened, before anything was typed.
        if (seen && !*recorded) {
            *recorded = true;
            seen->title = dialog->windowTitle();
            seen->filters = dialog->nameFilters();
            seen->directory = dialog->directory().absolutePath();
            auto *offered = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            seen->name = offered ? offered->text() : QString();
        }
        if (name.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return true;
        }
        // A typed path makes the dialog change folders as it goes: type only the name.
        const QFileInfo chosen(QDir(folder).filePath(name));
        dialog->setDirectory(chosen.absolutePath());
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit)
            return false;
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, chosen.fileName());
        // The completer's popup would take the Return key.
        if (QCompleter *completer = edit->completer(); completer && completer->popup())
            completer->popup()->hide();
        QTest::keyClick(edit, Qt::Key_Return);
        // Answered once the dialog took the name; otherwise the next tick types it again.
        if (dialog->isVisible())
            return false;
        // What happens between the dialog's answer and its use.
        if (after)
            after();
        return true;
    });
}

struct FailureSeen {
    QString title;
    QString text;
};

// Answers the next warning box (a box without the question buttons) with its default button.
inline std::unique_ptr<Answerer> answerFailureBox(FailureSeen *seen)
{
    return std::make_unique<Answerer>([seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box || box->icon() != QMessageBox::Warning || box->buttons().size() != 1)
            return false;
        seen->title = box->windowTitle();
        seen->text = box->text();
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        return true;
    });
}

// A 16-bit PCM WAV file of interleaved samples.
inline bool writeWav(const QString &path, const QList<qint16> &samples, int channels, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = quint32(samples.size() * 2);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(rate) << quint32(rate * channels * 2)
        << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (qint16 s : samples)
        out << s;
    return out.status() == QDataStream::Ok;
}

// Everything a command could change, for before/after comparisons.
inline QString describe(const PeldProjectPtr &p)
{
    if (!p)
        return QStringLiteral("null");
    const TimelineState &t = p->timeline;
    QString text = QStringLiteral("rate %1 cursor %2 play %3 sel %4..%5 loop %6..%7 %8 view %9..%10 tainted %11 "
                                  "counter %12")
                       .arg(t.sampleRate)
                       .arg(t.cursor.position)
                       .arg(t.play.position)
                       .arg(t.selectionStart)
                       .arg(t.selectionEnd)
                       .arg(t.loopStart)
                       .arg(t.loopEnd)
                       .arg(t.looping)
                       .arg(t.viewStart)
                       .arg(t.viewEnd)
                       .arg(p->tainted)
                       .arg(p->trackCounter);
    for (const AudioTrackPtr &track : p->tracks)
        text += QStringLiteral(" [%1 %2ch %3 m%4 s%5]")
                    .arg(track->name)
                    .arg(track->channelCount)
                    .arg(track->length())
                    .arg(track->muted)
                    .arg(track->solo);
    return text;
}

} // namespace windowtest

// The pattern, rename and node picker dialogs driven by key and mouse events.
#include "common/TestMain.h"
#include "tracker/editors/PatternDialog.h"
#include "tracker/editors/RenameDialog.h"
#include "tracker/editors/SelectNodeDialog.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Song.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>
#include <functional>

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void forms_data();
    void forms();
    void patternLengthClamps_data();
    void patternLengthClamps();
    void patternDialogButtons_data();
    void patternDialogButtons();
    void renameAccepts_data();
    void renameAccepts();
    void renameRejectKeepsName_data();
    void renameRejectKeepsName();
    void pickerListsNamesOnceAndReturnsLastInserted();
    void emptyPickerGivesNoNode();
    void pickerCancelRejects();

private:
    // Opens the dialog without blocking, runs the action and returns the result it ended with.
    static int finish(QDialog &dialog, const std::function<void()> &action);
};

// Uses open() rather than exec() so the action runs against the shown dialog while the test keeps
// control. The spy is checked before waiting because the action may already have closed the
// dialog. Returns -1 when the window never shows or no result arrives within 10 s, and no test
// expects that value.
int TestDialogs::finish(QDialog &dialog, const std::function<void()> &action)
{
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.open();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return -1;
    action();
    if (finished.isEmpty() && !finished.wait(10000))
        return -1;
    // The first argument of finished is the result code, Accepted or Rejected.
    return finished.takeFirst().at(0).toInt();
}

// One row per dialog: its class, object name, size, title, its children by object name, and the
// text each child shows. An empty text skips the text check for that child.
void TestDialogs::forms_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("pattern") << "pattern" << "PatternDialog" << QSize(325, 161) << "New Pattern"
                             << QStringList{"label", "lineEditPatternName", "labelLength", "spinBoxLength",
                                            "pushButtonOK", "pushButtonCancel"}
                             << QStringList{"Name", "", "Length", "", "OK", "Cancel"};
    QTest::newRow("rename") << "rename" << "RenameDialog" << QSize(343, 92) << "Rename Node"
                            << QStringList{"label", "lineEditName", "pushButtonRename"}
                            << QStringList{"Name", "", "Rename"};
    QTest::newRow("select node") << "select" << "SelectNodeDialog" << QSize(400, 300) << "Form"
                                 << QStringList{"label", "comboBoxNodes", "pushButtonOK", "pushButtonCancel"}
                                 << QStringList{"Node:", "", "OK", "Cancel"};
}

void TestDialogs::forms()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QFETCH(QStringList, children);
    QFETCH(QStringList, texts);

    // The dialog is made a child of this widget so that deleting it through the parent can be
    // checked at the end.
    QWidget editor;
    QDialog *dialog = nullptr;
    if (kind == "pattern")
        dialog = new PatternDialog(&editor);
    else if (kind == "rename")
        dialog = new RenameDialog(&editor);
    else
        dialog = new SelectNodeDialog(&editor);

    QCOMPARE(dialog->parent(), &editor);
    QCOMPARE(dialog->objectName(), objectName);
    QCOMPARE(dialog->size(), size);
    QCOMPARE(dialog->windowTitle(), title);
    // Of the three dialogs, only the rename dialog is modal.
    QCOMPARE(dialog->isModal(), kind == "rename");
    for (int i = 0; i < children.size(); ++i) {
        QWidget *child = dialog->findChild<QWidget *>(children.at(i));
        QVERIFY2(child, qPrintable(children.at(i)));
        // Line edits and spin boxes also have a text property, but their rows give an empty text,
        // so they are only checked to exist.
        const QVariant text = child->property("text");
        if (!texts.at(i).isEmpty())
            QCOMPARE(text.toString(), texts.at(i));
        // None of the buttons is a default button.
        if (auto *button = qobject_cast<QPushButton *>(child))
            QVERIFY(!button->isDefault());
    }
    if (auto *pattern = qobject_cast<PatternDialog *>(dialog)) {
        // Pattern lengths run from 1 to 9999 and start at 16.
        QCOMPARE(pattern->ui.spinBoxLength->minimum(), 1);
        QCOMPARE(pattern->ui.spinBoxLength->maximum(), 9999);
        QCOMPARE(pattern->ui.spinBoxLength->value(), 16);
    }
    if (auto *rename = qobject_cast<RenameDialog *>(dialog))
        QVERIFY(rename->name.isEmpty());
    // The editor takes its dialog with it.
    QPointer<QDialog> guard(dialog);
    // The dialog is found as the editor's child and deleted; the guard going null shows it was the
    // dialog made above.
    delete editor.findChild<QDialog *>();
    QVERIFY(guard.isNull());
}

// Each row gives the typed text and the length the spin box ends with. Input below the range ends
// at 1 and input above it ends at 9999, as with "0" and "123456".
void TestDialogs::patternLengthClamps_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("length");
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("too long") << "10000" << 9999;
    QTest::newRow("far too long") << "123456" << 9999;
    QTest::newRow("in range") << "64" << 64;
    QTest::newRow("highest") << "9999" << 9999;
}

void TestDialogs::patternLengthClamps()
{
    QFETCH(QString, typed);
    QFETCH(int, length);
    QWidget editor;
    PatternDialog dialog(&editor);
    dialog.setWindowTitle(QStringLiteral("Edit Pattern"));
    const int result = finish(dialog, [&] {
        QSpinBox *spin = dialog.ui.spinBoxLength;
        spin->setFocus();
        // Selecting the default 16 first makes the typed digits replace it rather than add to it.
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        // Clicking OK commits the typed text and accepts the dialog.
        QTest::mouseClick(dialog.ui.pushButtonOK, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dialog.ui.spinBoxLength->value(), length);
}

void TestDialogs::patternDialogButtons_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "ok" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("close button") << "close" << int(QDialog::Rejected);
}

// Every way out, whether it accepts or rejects, leaves the typed name and the set length in the
// fields and hides the dialog.
void TestDialogs::patternDialogButtons()
{
    QFETCH(QString, how);
    QFETCH(int, result);
    QWidget editor;
    PatternDialog dialog(&editor);
    // Set before opening, so the check after closing shows the length stays at 32 while only the
    // name is edited.
    dialog.ui.lineEditPatternName->setText(QStringLiteral("01"));
    dialog.ui.spinBoxLength->setValue(32);
    const int got = finish(dialog, [&] {
        dialog.ui.lineEditPatternName->setFocus();
        dialog.ui.lineEditPatternName->selectAll();
        QTest::keyClicks(dialog.ui.lineEditPatternName, QStringLiteral("verse"));
        if (how == "ok")
            QTest::mouseClick(dialog.ui.pushButtonOK, Qt::LeftButton);
        else if (how == "cancel")
            QTest::mouseClick(dialog.ui.pushButtonCancel, Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
    });
    QCOMPARE(got, result);
    QCOMPARE(dialog.ui.lineEditPatternName->text(), QStringLiteral("verse"));
    QCOMPARE(dialog.ui.spinBoxLength->value(), 32);
    QVERIFY(!dialog.isVisible());
}

void TestDialogs::renameAccepts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("new name by click") << "Lead" << false;
    QTest::newRow("new name by Enter") << "Bass line" << true;
    QTest::newRow("empty") << "" << false;
}

// Delete removes the old name, which is already selected, so the line holds only what is typed. An
// empty line is still accepted and empties the name.
void TestDialogs::renameAccepts()
{
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QWidget view;
    RenameDialog dialog(&view);
    dialog.name = QStringLiteral("Saw");
    dialog.ui.lineEditName->setText(dialog.name);
    dialog.ui.lineEditName->selectAll();
    const int result = finish(dialog, [&] {
        dialog.ui.lineEditName->setFocus();
        QTest::keyClick(dialog.ui.lineEditName, Qt::Key_Delete);
        QTest::keyClicks(dialog.ui.lineEditName, typed);
        if (byEnter)
            QTest::keyClick(dialog.ui.lineEditName, Qt::Key_Return);
        else
            QTest::mouseClick(dialog.ui.pushButtonRename, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // On accept, name takes the text of the line.
    QCOMPARE(dialog.name, typed);
}

void TestDialogs::renameRejectKeepsName_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close button") << false;
}

// Rejecting leaves name at "Saw" even though the line now reads "Saw two".
void TestDialogs::renameRejectKeepsName()
{
    QFETCH(bool, escape);
    QWidget view;
    RenameDialog dialog(&view);
    dialog.name = QStringLiteral("Saw");
    dialog.ui.lineEditName->setText(dialog.name);
    const int result = finish(dialog, [&] {
        dialog.ui.lineEditName->setFocus();
        // Nothing is selected here, so the typed words go after the existing text.
        QTest::keyClicks(dialog.ui.lineEditName, QStringLiteral(" two"));
        if (escape)
            QTest::keyClick(dialog.ui.lineEditName, Qt::Key_Escape);
        else
            dialog.close();
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(dialog.name, QStringLiteral("Saw"));
}

// Two nodes share the name "Lead". The combo lists each name once, in alphabetical order, and
// picking "Lead" returns the node added later, the noise.
void TestDialogs::pickerListsNamesOnceAndReturnsLastInserted()
{
    auto song = Song::createDefault(16);
    auto first = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Saw"), QPointF());
    auto drum = std::make_shared<kelt::Node>(song, QStringLiteral("Beat"), QStringLiteral("Drum"), QPointF());
    auto second = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Noise"), QPointF());
    song->graph()->addNode(first);
    song->graph()->addNode(drum);
    song->graph()->addNode(second);

    QWidget sequencer;
    SelectNodeDialog dialog(&sequencer);
    dialog.setWindowTitle(QStringLiteral("Select Node to add"));
    dialog.setNodes(song->graph()->nodes());
    QComboBox *combo = dialog.ui.comboBoxNodes;
    QStringList listed;
    for (int i = 0; i < combo->count(); ++i)
        listed << combo->itemText(i);
    QCOMPARE(listed, (QStringList{"Beat", "Lead", "Output"}));
    // nodes also holds three entries, one for each listed name.
    QCOMPARE(dialog.nodes.size(), 3);

    const int result = finish(dialog, [&] {
        combo->setFocus();
        // The combo starts on "Beat", so one step down reaches "Lead".
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentText(), QStringLiteral("Lead"));
        QTest::mouseClick(dialog.ui.pushButtonOK, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(dialog.selectedNode(), second);

    // Filling again replaces the earlier names.
    dialog.setNodes({drum});
    QCOMPARE(combo->count(), 1);
    // With one name left, that name is current and its node is returned without any choice being
    // made.
    QCOMPARE(dialog.selectedNode(), drum);
}

void TestDialogs::emptyPickerGivesNoNode()
{
    QWidget sequencer;
    SelectNodeDialog dialog(&sequencer);
    dialog.setNodes({});
    // Nothing to pick: OK does nothing, so it is off; Cancel closes.
    QVERIFY(!dialog.ui.pushButtonOK->isEnabled());
    const int result = finish(dialog, [&] {
        QTest::mouseClick(dialog.ui.pushButtonOK, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.ui.pushButtonCancel, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    // Rejecting an empty picker leaves no current text and no selected node.
    QCOMPARE(dialog.ui.comboBoxNodes->currentText(), QString());
    QVERIFY(!dialog.selectedNode());
    // Filled again, OK is back.
    auto song = Song::createDefault(16);
    dialog.setNodes(song->graph()->nodes());
    QVERIFY(dialog.ui.pushButtonOK->isEnabled());
}

// Cancel rejects even when there are nodes to pick from.
void TestDialogs::pickerCancelRejects()
{
    auto song = Song::createDefault(16);
    QWidget sequencer;
    SelectNodeDialog dialog(&sequencer);
    dialog.setNodes(song->graph()->nodes());
    const int result = finish(dialog, [&] { QTest::mouseClick(dialog.ui.pushButtonCancel, Qt::LeftButton); });
    QCOMPARE(result, int(QDialog::Rejected));
}

VANTOR_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"

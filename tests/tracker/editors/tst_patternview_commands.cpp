// Pattern commands, lanes and the context menu of the pattern editor, with the dialog and the
// message boxes answered as a user would.
#include "PatternViewFixture.h"
#include "common/LogCatcher.h"
#include "common/TestMain.h"
#include "tracker/editors/PatternDialog.h"
#include "tracker/engine/song/SequencerTrack.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace patternfixture;

namespace {

// What the dialog showed when it opened: its title, proposed name and proposed length.
struct Proposal {
    QString title;
    QString name;
    int length = 0;
};

// Reads the dialog's proposal into *seen, then types name (unless null) and length (unless 0)
// and presses OK, or Cancel when cancel is set.
std::function<void(QWidget *)> answerDialog(Proposal *seen, const QString &name, int length = 0, bool cancel = false)
{
    // Captures by value, so seen must stay valid until the modal runs. A failed QVERIFY only
    // returns from this lambda.
    return [=](QWidget *w) {
        auto *dialog = qobject_cast<PatternDialog *>(w);
        QVERIFY(dialog);
        if (seen)
            *seen = {dialog->windowTitle(), dialog->ui.lineEditPatternName->text(), dialog->ui.spinBoxLength->value()};
        if (cancel) {
            QTest::mouseClick(dialog->ui.pushButtonCancel, Qt::LeftButton);
            return;
        }
        // A null name keeps the proposal as it is; a non-null one replaces all of the field's
        // text.
        if (!name.isNull()) {
            dialog->ui.lineEditPatternName->selectAll();
            QTest::keyClicks(dialog->ui.lineEditPatternName, name);
        }
        if (length > 0)
            dialog->ui.spinBoxLength->setValue(length);
        QTest::mouseClick(dialog->ui.pushButtonOK, Qt::LeftButton);
    };
}

// Keeps the box's title and text in *seen and presses the button.
std::function<void(QWidget *)> answerBox(QStringList *seen, QMessageBox::StandardButton button)
{
    return [=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        if (seen)
            *seen << box->windowTitle() << box->text();
        // The requested button must exist on the box, or the check fails without clicking
        // anything.
        QAbstractButton *b = box->button(button);
        QVERIFY(b);
        b->click();
    };
}

QStringList patternNames(const kelt::Node &node)
{
    QStringList names;
    // Names are listed in the node's pattern order, so a test also checks where a new pattern was
    // appended.
    for (const auto &p : node.patterns)
        names << p->name;
    return names;
}

} // namespace

class TestPatternViewCommands : public QObject {
    Q_OBJECT
private slots:
    void newPatternProposal();
    void newPatternDuplicateReopens();
    void copyProposals_data();
    void copyProposals();
    void copyOwnsItsRows();
    void editProperties();
    void deletePattern_data();
    void deletePattern();
    void lanesAndMenu();
    void withoutNodeOrPattern();
};

void TestPatternViewCommands::newPatternProposal()
{
    Fixture f;
    f.tb303->patterns.first()->name = QStringLiteral("01");
    // With "01" and "00" taken, the proposed name becomes "02".
    f.tb303->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), f.tb303, 16));
    // The proposed length follows ticksPerStep, so 12 here.
    f.song->sequencer()->position.ticksPerStep = 12;
    f.show(f.tb303);
    QSignalSpy updated(f.view, &PatternView::updatePatterns);
    QSignalSpy navigate(f.view, &PatternView::navigateApp);

    Proposal seen;
    ModalScript script({answerDialog(&seen, QString())});
    // Ctrl+Return opens the New Pattern dialog; a null name accepts the proposal.
    QTest::keyClick(f.view, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(script.done());
    QCOMPARE(seen.title, QStringLiteral("New Pattern"));
    QCOMPARE(seen.name, QStringLiteral("02"));
    QCOMPARE(seen.length, 12);
    QCOMPARE(patternNames(*f.tb303), (QStringList{"01", "00", "02"}));
    const auto created = f.tb303->patterns.last();
    QCOMPARE(created->length, 12);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(navigate.count(), 1);
    // navigateApp names the node and the new pattern by unique ID.
    QCOMPARE(navigate.first().at(0).toString(),
             QStringLiteral("pattern(%1, %2)").arg(f.tb303->uniqueID, created->uniqueID));
    QVERIFY(f.song->tainted);

    // Without a sequencer the proposed length is 16.
    f.song->setSequencer(nullptr);
    // This dialog is cancelled, so the pattern count stays at 3.
    ModalScript again({answerDialog(&seen, QString(), 0, true)});
    // Command 0 is New, the same as Ctrl+Return.
    f.view->runPatternCommand(0);
    QCOMPARE(seen.name, QStringLiteral("03"));
    QCOMPARE(seen.length, 16);
    QCOMPARE(f.tb303->patterns.size(), 3);
}

void TestPatternViewCommands::newPatternDuplicateReopens()
{
    Fixture f;
    f.show(f.tb303);
    vantor::test::LogCatcher log;
    Proposal first;
    Proposal second;
    QStringList box;
    // Three modals are answered in order: the dialog with a taken name, the warning box, then the
    // reopened dialog.
    ModalScript script({answerDialog(&first, QStringLiteral("00")), answerBox(&box, QMessageBox::Ok),
                        answerDialog(&second, QStringLiteral("Lead"))});
    f.view->runPatternCommand(0);
    QVERIFY(script.done());
    QCOMPARE(box, (QStringList{"Pattern exists for new", "A pattern already exists with the name you selected"}));
    QVERIFY(log.contains(QStringLiteral("Pattern already exists for new")));
    // The dialog comes back with the same proposal.
    QCOMPARE(second.name, first.name);
    QCOMPARE(first.name, QStringLiteral("01"));
    QCOMPARE(patternNames(*f.tb303), (QStringList{"00", "Lead"}));
}

void TestPatternViewCommands::copyProposals_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("proposal");

    // Trailing digits are dropped, "Copy of " is prefixed, and a two-digit counter is appended
    // that skips names already taken.
    QTest::newRow("digits dropped") << QStringList{"Bass 03"} << "Copy of Bass 00";
    QTest::newRow("copy of a copy") << QStringList{"Copy of Bass 00"} << "Copy of Bass 01";
    QTest::newRow("only digits") << QStringList{"07"} << "Copy of 07 00";
    QTest::newRow("taken names skipped") << QStringList{"Lead", "Copy of Lead 00", "Copy of Lead 01"}
                                         << "Copy of Lead 02";
}

void TestPatternViewCommands::copyProposals()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, proposal);

    Fixture f;
    f.tb303->patterns.first()->name = existing.first();
    for (int i = 1; i < existing.size(); ++i)
        f.tb303->addPattern(std::make_shared<Pattern>(existing.at(i), f.tb303, 16));
    f.show(f.tb303);
    Proposal seen;
    ModalScript script({answerDialog(&seen, QString(), 0, true)});
    // Ctrl+Shift+Return opens Copy Pattern. The dialog is cancelled, so no pattern is added.
    QTest::keyClick(f.view, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(script.done());
    QCOMPARE(seen.title, QStringLiteral("Copy Pattern"));
    QCOMPARE(seen.name, proposal);
    QCOMPARE(f.tb303->patterns.size(), existing.size());
}

void TestPatternViewCommands::copyOwnsItsRows()
{
    Fixture f;
    const auto source = f.tb303->patterns.first();
    source->length = 20;
    source->lanes = 3;
    f.show(f.tb303);
    f.put(0, 1, 0x40);
    f.put(5, 1, 0x50);
    QSignalSpy updated(f.view, &PatternView::updatePatterns);
    // Length 4 is typed in the dialog, but a copy keeps the source's length of 20.
    ModalScript script({answerDialog(nullptr, QStringLiteral("Dup"), 4)});
    f.view->runPatternCommand(1);
    QVERIFY(script.done());
    QCOMPARE(f.tb303->patterns.size(), 2);
    const auto copy = f.tb303->patterns.last();
    QCOMPARE(copy->name, QStringLiteral("Dup"));
    QCOMPARE(copy->length, 20); // the dialog's length is not used for a copy
    QCOMPARE(copy->lanes, 3);
    QVERIFY(copy->uniqueID != source->uniqueID);
    QCOMPARE(copy->rows.size(), source->rows.size());
    QVERIFY(!copy->row(1));
    QCOMPARE(copy->row(5)->at(1), quint32(0x50));
    // The copy holds its own row objects: writing 0x77 into it leaves the source's 0x40.
    QVERIFY(copy->row(0) != source->row(0));
    (*copy->row(0))[1] = 0x77;
    QCOMPARE(source->row(0)->at(1), quint32(0x40));
    QCOMPARE(updated.count(), 1);
}

void TestPatternViewCommands::editProperties()
{
    Fixture f;
    f.tb303->addPattern(std::make_shared<Pattern>(QStringLiteral("Other"), f.tb303, 16));
    const auto edited = f.tb303->patterns.first();
    edited->length = 32;
    // The cursor starts at tick 30 of 32. Shrinking the pattern to 8 must move the cursor to tick
    // 7 at once.
    f.show(f.tb303, 30, 3);
    QCOMPARE(f.view->cursor->tick, 30);

    // Its own name is accepted; the shorter length bounds the cursor at once.
    Proposal seen;
    QSignalSpy navigate(f.view, &PatternView::navigateApp);
    ModalScript script({answerDialog(&seen, QString(), 8)});
    // Ctrl+Backspace opens Edit Pattern with the current name and length.
    QTest::keyClick(f.view, Qt::Key_Backspace, Qt::ControlModifier);
    QVERIFY(script.done());
    QCOMPARE(seen.title, QStringLiteral("Edit Pattern"));
    QCOMPARE(seen.name, QStringLiteral("00"));
    QCOMPARE(seen.length, 32);
    QCOMPARE(edited->length, 8);
    QCOMPARE(f.view->cursor->tick, 7);
    QVERIFY(f.song->tainted);
    QCOMPARE(navigate.count(), 1);
    // Typing at tick 7 edits inside the new length without growing the pattern.
    QTest::keyClick(f.view, Qt::Key_5);
    QCOMPARE(edited->length, 8);

    // Another pattern's name is refused and the dialog opens again.
    QStringList box;
    ModalScript clash({answerDialog(nullptr, QStringLiteral("Other")), answerBox(&box, QMessageBox::Ok),
                       answerDialog(nullptr, QString(), 0, true)});
    // Command 2 is Edit. A clash with "Other" reopens the dialog, which is then cancelled, so the
    // name stays "00".
    f.view->runPatternCommand(2);
    QVERIFY(clash.done());
    QCOMPARE(box.value(0), QStringLiteral("Pattern exists for edit"));
    QCOMPARE(edited->name, QStringLiteral("00"));
}

void TestPatternViewCommands::deletePattern_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestPatternViewCommands::deletePattern()
{
    QFETCH(int, answer);
    QFETCH(bool, deleted);

    Fixture f;
    const auto doomed = f.tb303->patterns.first();
    const auto kept = std::make_shared<Pattern>(QStringLiteral("01"), f.tb303, 16);
    f.tb303->addPattern(kept);
    // The track plays the doomed pattern at 0 and 32 and the kept one at 16, so the test can check
    // that only matching entries are removed.
    f.song->sequencer()->addTrack(f.tb303);
    const auto track = f.song->sequencer()->tracks.last();
    track->setPattern(0, doomed);
    track->setPattern(16, kept);
    track->setPattern(32, doomed);
    f.show(f.tb303);
    QVERIFY(f.view->pattern == doomed);

    QStringList box;
    ModalScript script({answerBox(&box, QMessageBox::StandardButton(answer))});
    // The menu is rebuilt from the current state before its actions are searched.
    f.view->updateContextMenu();
    QAction *remove = nullptr;
    for (QAction *a : f.view->contextMenu->actions())
        if (a->text() == QLatin1String("&Remove Pattern..."))
            remove = a;
    QVERIFY(remove && remove->isEnabled());
    QSignalSpy updated(f.view, &PatternView::updatePatterns);
    remove->trigger();
    QVERIFY(script.done());
    QCOMPARE(box, (QStringList{"Delete Pattern", "Would you like to delete this pattern?"}));
    // The window's choosers follow a removal.
    QCOMPARE(updated.count(), deleted ? 1 : 0);
    QCOMPARE(f.tb303->patterns.contains(doomed), !deleted);
    // After a deletion the view holds no pattern but keeps the node.
    QCOMPARE(bool(f.view->pattern), !deleted);
    QCOMPARE(f.view->node, f.tb303);
    QCOMPARE(f.song->tainted, deleted);
    // The entries that played it go with it; others stay.
    QCOMPARE(bool(track->entries.value(0)), !deleted);
    QCOMPARE(bool(track->entries.value(32)), !deleted);
    QVERIFY(track->entries.value(16) && track->entries.value(16)->pattern == kept);
}

void TestPatternViewCommands::lanesAndMenu()
{
    Fixture f;
    const auto pattern = f.suzu->patterns.first();
    f.show(f.suzu);
    auto menuState = [&] {
        f.view->updateContextMenu();
        QStringList state;
        for (QAction *a : f.view->contextMenu->actions())
            state << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "+" : "0"));
        return state;
    };
    QCOMPARE(menuState(), (QStringList{"&Add Lane+", "&Remove Lane+", "-", "&New Pattern...+",
                                       "&Pattern Properties...+", "&Remove Pattern...+", "&Copy Pattern...+", "-"}));
    QCOMPARE(f.view->contextMenu->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QCOMPARE(f.view->contextMenu->actions().at(6)->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter));

    // The Suzu pattern starts with one lane: Ctrl+Plus makes 2, and two Ctrl+Minus presses take it
    // to 0.
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(pattern->lanes, 2);
    QCOMPARE(f.song->taintedBy, QStringLiteral("addLane"));
    QTest::keyClick(f.view, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(pattern->lanes, 0);
    QCOMPARE(f.song->taintedBy, QStringLiteral("removeLane"));
    // At zero lanes, Remove Lane is disabled.
    QCOMPARE(menuState().at(1), QStringLiteral("&Remove Lane0"));

    QStringList box;
    ModalScript minimum({answerBox(&box, QMessageBox::Ok)});
    // The key still runs the command at zero lanes, which shows a box and leaves the count
    // unchanged.
    QTest::keyClick(f.view, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(minimum.done());
    QCOMPARE(box, (QStringList{"Min lanes", "Can't remove more lanes from this pattern"}));
    QCOMPARE(pattern->lanes, 0);

    // 255 is the upper bound: Add Lane is disabled, and Ctrl+Plus only shows the Max lanes box.
    pattern->lanes = 255;
    QCOMPARE(menuState().at(0), QStringLiteral("&Add Lane0"));
    box.clear();
    ModalScript maximum({answerBox(&box, QMessageBox::Ok)});
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(maximum.done());
    QCOMPARE(box, (QStringList{"Max lanes", "Can't add more lanes to this pattern"}));
    QCOMPARE(pattern->lanes, 255);

    // The lane keys also clear the selection.
    QTest::keyClick(f.view, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(f.view->selectionActive);
    QTest::keyClick(f.view, Qt::Key_Minus, Qt::ControlModifier);
    QVERIFY(!f.view->selectionActive);
    QCOMPARE(pattern->lanes, 254);
}

void TestPatternViewCommands::withoutNodeOrPattern()
{
    Fixture f;
    vantor::test::LogCatcher log;
    // The fixture has not shown a node, so New only logs and opens no dialog.
    f.view->runPatternCommand(0);
    QVERIFY(log.contains(QStringLiteral("No selected node")));
    // An unknown pattern name still selects the node. The view is then left with no pattern and a
    // 16-tick cursor.
    f.view->selectPattern(f.tb303->uniqueID, QStringLiteral("no such pattern"));
    QCOMPARE(f.view->node, f.tb303);
    QVERIFY(!f.view->pattern);
    QCOMPARE(f.view->cursor->tickCount, 16);
    f.view->runPatternCommand(2);
    QVERIFY(log.contains(QStringLiteral("No selected pattern to edit, copy or delete")));
    f.view->updateContextMenu();
    QStringList enabled;
    for (QAction *a : f.view->contextMenu->actions())
        if (a->isEnabled() && !a->isSeparator())
            enabled << a->text();
    // With a node but no pattern, New is the only enabled action.
    QCOMPARE(enabled, QStringList{"&New Pattern..."});
    // Without a song the menu is empty.
    f.view->setSong(nullptr);
    QVERIFY(f.view->contextMenu->actions().isEmpty());
    QVERIFY(!f.song->tainted);
}

VANTOR_TEST_MAIN(TestPatternViewCommands)
#include "tst_patternview_commands.moc"

// The editors inside the tracker's main window, offscreen: the node and pattern choosers and the
// pattern editor after a node or a pattern is removed, the sequencer's add-track offers while a
// connection scope listens, pasting damaged clipboard blocks, Ctrl++ as a main keyboard types
// it, and the monospaced grid font.

#include "KeltTestTools.h"
#include "common/ModalKeys.h"
#include "common/TestMain.h"

#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/editors/ConnectionScope.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternBlock.h"
#include "tracker/editors/PatternCursor.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SelectNodeDialog.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/Schema.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/ViewTheme.h"

#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QStackedWidget>
#include <QtTest>

#include <algorithm>

#include <memory>

namespace {

using NodePtr = std::shared_ptr<kelt::Node>;

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    return texts;
}

QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

NodePtr addNode(Kelt &window, const QString &type, QPointF pos)
{
    // Through the node view, as the add-node menu does: the window hears of it.
    window.form()->pageNodes->addNode(pos, type);
    return window.currentSong()->graph()->nodes().last();
}

// Takes the node's sequencer track away (as removing the track in the sequencer does).
void dropTrack(const std::shared_ptr<Song> &song, const NodePtr &node)
{
    auto &tracks = song->sequencer()->tracks;
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [&](const auto &t) { return t->node.lock() == node; }),
                 tracks.end());
}

// The names of the song's own nodes that no track plays, in graph order.
QStringList untrackedNames(const std::shared_ptr<Song> &song)
{
    QStringList names;
    for (const NodePtr &node : song->graph()->nodes()) {
        if (node->tap)
            continue;
        bool tracked = false;
        for (const auto &track : song->sequencer()->tracks)
            tracked = tracked || track->node.lock() == node;
        if (!tracked)
            names << node->name;
    }
    return names;
}

// Right-clicks the node view at pos and runs the entry text of the menu that opens.
bool runNodeViewMenu(Kelt &window, QPoint pos, QMenu *menu, const QString &text)
{
    NodeView *view = window.form()->pageNodes;
    QCursor::setPos(view->mapToGlobal(pos));
    QTest::mousePress(view, Qt::RightButton, {}, pos);
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 20000))
        return false;
    QAction *action = menuAction(menu, text);
    menu->hide();
    QTest::mouseRelease(view, Qt::RightButton, {}, pos);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// Pixels of the pattern editor below its header row that differ from the background, the line
// after the tick column aside: the row numbers and cells drawn.
int drawnRowPixels(PatternView *view, const std::shared_ptr<Song> &song)
{
    const QImage image = view->grab().toImage();
    const QRgb background = song->theme->background.rgb();
    const int top = view->tickMargins.top() + view->charHeight + view->tickMargins.bottom() + 2;
    const int line = view->tickMargins.left() + view->tickMargins.right() + view->tickColumnChars * view->charWidth;
    int drawn = 0;
    for (int y = top; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += std::abs(x - line) > 1 && image.pixel(x, y) != background;
    return drawn;
}

// Every row of the pattern as a comparable value (absent rows as a marker).
QList<QList<qint64>> snapshot(const Pattern &pattern)
{
    QList<QList<qint64>> rows;
    for (const auto &row : pattern.rows) {
        QList<qint64> values{-1};
        if (row)
            values = QList<qint64>(row->cbegin(), row->cend());
        rows.append(values);
    }
    rows.append({pattern.length, pattern.lanes});
    return rows;
}

void offer(const PatternBlock &block)
{
    auto *data = new QMimeData();
    data->setData(PatternBlock::mimeType, block.write());
    QApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace

class TestKeltEditors : public QObject {
    Q_OBJECT

    KeltTestHome place;

private slots:
    void initTestCase() { QVERIFY(place.enter()); }
    void init() { place.reset(); }
    void cleanupTestCase() { place.store.reset(); }

    // A node deleted from its menu leaves neither chooser nor pattern editor behind: the editor
    // shows nothing, and notes typed there go nowhere and change nothing.
    void deletedNodeLeavesTheEditors()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const auto song = window->currentSong();
        const NodePtr saw = addNode(*window, QStringLiteral("Saw"), QPointF(300, 300));
        QVERIFY(comboTexts(ui->comboBoxNode).contains(QStringLiteral("Saw")));

        // Picked in the chooser, the saw's pattern is edited with typed notes.
        window->navigate(QStringLiteral("pattern"));
        ui->comboBoxNode->setCurrentIndex(ui->comboBoxNode->findData(saw->uniqueID));
        QCOMPARE(ui->pagePatterns->node, saw);
        QCOMPARE(ui->pagePatterns->pattern, saw->patterns.first());
        QVERIFY(drawnRowPixels(ui->pagePatterns, song) > 0);
        song->untaint(QStringLiteral("test"));
        QTest::keyClick(ui->pagePatterns, Qt::Key_Q);
        QVERIFY(song->tainted);
        const auto before = snapshot(*saw->patterns.first());

        // "&Delete" from the node's menu.
        window->navigate(QStringLiteral("node"));
        QVERIFY(runNodeViewMenu(*window, QPoint(300, 300), ui->pageNodes->nodeMenu, QStringLiteral("&Delete")));
        QVERIFY(!song->graph()->nodes().contains(saw));
        QVERIFY(!comboTexts(ui->comboBoxNode).contains(QStringLiteral("Saw")));
        QCOMPARE(ui->comboBoxPattern->count(), 0);
        QVERIFY(!ui->pagePatterns->node);
        QVERIFY(!ui->pagePatterns->pattern);

        window->navigate(QStringLiteral("pattern"));
        QCOMPARE(window->labelPatternInfo->text(), QStringLiteral("<i>No node selected</i>"));
        QCOMPARE(drawnRowPixels(ui->pagePatterns, song), 0);
        song->untaint(QStringLiteral("test"));
        for (Qt::Key key : {Qt::Key_Q, Qt::Key_Z, Qt::Key_1, Qt::Key_Period, Qt::Key_Delete})
            QTest::keyClick(ui->pagePatterns, key);
        QVERIFY2(!song->tainted, qPrintable(song->taintedBy));
        QCOMPARE(snapshot(*saw->patterns.first()), before);
    }

    // After the shown node is deleted the node chooser reads empty, as the editor is; picking any
    // node in it, the first one too, shows that node's first pattern.
    void chooserAfterDeletedNode_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("first node (Output)") << int(Qt::Key_Home);
        QTest::newRow("last node") << int(Qt::Key_End);
    }
    void chooserAfterDeletedNode()
    {
        QFETCH(int, key);
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const auto song = window->currentSong();
        const NodePtr saw = addNode(*window, QStringLiteral("Saw"), QPointF(300, 300));
        const NodePtr amp = addNode(*window, QStringLiteral("Amp"), QPointF(500, 200));
        window->navigate(QStringLiteral("pattern"));
        ui->comboBoxNode->setCurrentIndex(ui->comboBoxNode->findData(saw->uniqueID));
        QCOMPARE(ui->pagePatterns->node, saw);

        window->navigate(QStringLiteral("node"));
        QVERIFY(runNodeViewMenu(*window, QPoint(300, 300), ui->pageNodes->nodeMenu, QStringLiteral("&Delete")));
        window->navigate(QStringLiteral("pattern"));
        QVERIFY(!ui->pagePatterns->node);
        QCOMPARE(ui->comboBoxNode->currentIndex(), -1);
        QCOMPARE(ui->comboBoxNode->currentText(), QString());
        QCOMPARE(ui->comboBoxPattern->count(), 0);

        const auto nodes = song->graph()->nodes();
        const NodePtr chosen = key == Qt::Key_Home ? nodes.first() : nodes.last();
        QCOMPARE(nodes.first()->name, QStringLiteral("Output"));
        QCOMPARE(nodes.last(), amp);
        QVERIFY(ui->comboBoxNode->isVisible());
        ui->comboBoxNode->setFocus();
        QTest::keyClick(ui->comboBoxNode, Qt::Key(key));
        QCOMPARE(ui->comboBoxNode->currentText(), chosen->name);
        QCOMPARE(ui->pagePatterns->node, chosen);
        QCOMPARE(ui->pagePatterns->pattern, chosen->patterns.first());
        QCOMPARE(ui->comboBoxPattern->currentData().toString(), chosen->patterns.first()->uniqueID);
        QVERIFY2(window->labelPatternInfo->text().startsWith(QStringLiteral("<b>Node:</b> ") + chosen->name),
                 qPrintable(window->labelPatternInfo->text()));
    }

    // "&Remove Pattern..." takes the pattern out of the pattern chooser; the editor shows what
    // the chooser shows.
    void removedPatternLeavesTheChooser()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const NodePtr saw = addNode(*window, QStringLiteral("Saw"), QPointF(300, 300));
        const auto doomed = saw->patterns.first();
        const auto kept = std::make_shared<Pattern>(QStringLiteral("01"), saw, 16);
        saw->addPattern(kept);
        window->navigate(QStringLiteral("pattern(%1, %2)").arg(saw->uniqueID, doomed->uniqueID));
        QCOMPARE(comboTexts(ui->comboBoxPattern), (QStringList{"00", "01"}));
        QCOMPARE(ui->pagePatterns->pattern, doomed);

        ui->pagePatterns->updateContextMenu();
        QAction *remove = menuAction(ui->pagePatterns->contextMenu, QStringLiteral("&Remove Pattern..."));
        QVERIFY(remove && remove->isEnabled());
        ModalKeys keys;
        keys.press({QKeyCombination(Qt::Key_Y)});
        remove->trigger();
        QVERIFY(keys.done());
        QCOMPARE(keys.titles, QStringList{QStringLiteral("Delete Pattern")});
        QCOMPARE(saw->patterns, QList<std::shared_ptr<Pattern>>{kept});
        QCOMPARE(comboTexts(ui->comboBoxPattern), QStringList{QStringLiteral("01")});
        QCOMPARE(ui->comboBoxPattern->currentData().toString(), kept->uniqueID);
        QCOMPARE(ui->pagePatterns->pattern, kept);
    }

    // While a connection's scope listens, its tap node is offered neither by the sequencer's
    // add-track menu nor by its node picker; the song's own nodes without a track are.
    void scopeTapIsNoTrack()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const auto song = window->currentSong();
        const NodePtr output = song->graph()->nodes().first();
        output->setPos(QPointF(700, 300));
        const NodePtr saw = addNode(*window, QStringLiteral("Saw"), QPointF(300, 300));
        QVERIFY(song->graph()->connect(saw, output).ok);
        ui->pageNodes->updateCables();

        window->navigate(QStringLiteral("node"));
        QVERIFY(runNodeViewMenu(*window, QPoint(500, 300), ui->pageNodes->connectionMenu, QStringLiteral("&Scope")));
        QVERIFY(ui->pageNodes->connectionScope);
        const NodePtr tap = ui->pageNodes->connectionScope->scopeNode;
        QVERIFY(tap && tap->tap);
        QVERIFY(song->graph()->nodes().contains(tap));
        dropTrack(song, saw);
        const QStringList own = untrackedNames(song);
        QVERIFY(own.contains(saw->name));

        window->navigate(QStringLiteral("sequencer"));
        SequencerView *sequencer = ui->pageSequencer;
        QTest::keyClick(sequencer, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(sequencer->addTrackMenu->isVisible(), 20000);
        QStringList offered = menuTexts(sequencer->addTrackMenu);
        sequencer->addTrackMenu->hide();
        offered.removeAll(QStringLiteral("Add Track"));
        QCOMPARE(offered, own);

        QStringList picked;
        ModalKeys keys;
        keys.press({QKeyCombination(Qt::Key_Escape)}, [&picked](QWidget *modal) {
            if (auto *picker = qobject_cast<SelectNodeDialog *>(modal))
                picked = comboTexts(picker->ui.comboBoxNodes);
        });
        const qsizetype tracks = song->sequencer()->tracks.size();
        QTest::keyClick(sequencer, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
        QVERIFY(keys.done());
        QCOMPARE(keys.titles, QStringList{QStringLiteral("Select Node to add")});
        // The picker lists the names in ascending order.
        QStringList sorted = own;
        sorted.sort();
        QCOMPARE(picked, sorted);
        QCOMPARE(song->sequencer()->tracks.size(), tracks);
        ui->pageNodes->connectionScope->detach();
    }

    void pasteChecksEveryColumn_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("pasted");
        // The wrapping column: its destination lies past every field, exactly 2^32 above node
        // field 1, and its type -1 is what the checks give for "no field here".
        QTest::newRow("unknown type wrapping onto a field") << "wrap" << false;
        QTest::newRow("unknown type past the column") << "past" << false;
        QTest::newRow("type 0 on a field") << "zero" << false;
        QTest::newRow("real types") << "valid" << true;
    }

    // Ctrl+V in the pattern editor with a block another program could offer: a column whose
    // type is no real one refuses the whole paste, and nothing is written or marked changed.
    void pasteChecksEveryColumn()
    {
        QFETCH(QString, shape);
        QFETCH(bool, pasted);
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const auto song = window->currentSong();
        const NodePtr suzu = addNode(*window, QStringLiteral("Kagura Suzu"), QPointF(300, 300));
        const auto pattern = suzu->patterns.first();
        pattern->lanes = 1;
        window->navigate(QStringLiteral("pattern(%1, %2)").arg(suzu->uniqueID, pattern->uniqueID));
        QCOMPARE(ui->pagePatterns->pattern, pattern);
        const Schema::Ptr schema = suzu->processor()->schema();
        const qint64 n = schema->nodeParameters.size();
        const qint64 t = schema->trackParameters.size();
        QVERIFY(n >= 2 && t >= 2);
        const auto type = [&](int i) { return qint32(schema->nodeParameters.at(i)->valueType); };

        PatternBlock block;
        block.source = suzu->processor()->uniqueID();
        block.rowCount = 1;
        block.headers.append({QStringLiteral("a"), type(0), true, 0, 0});
        if (shape == QLatin1String("wrap")) {
            // n + (column - 1) * t + index == 2^32 + 1, with index inside the lane.
            const qint64 rest = (qint64(1) << 32) + 1 - n;
            const qint32 index = qint32(rest % t);
            const qint32 column = qint32((rest - index) / t + 1);
            QVERIFY(column > 1);
            block.headers.append({QStringLiteral("b"), -1, false, index, column});
        } else if (shape == QLatin1String("past")) {
            block.headers.append({QStringLiteral("b"), -1, true, qint32(n), 0});
        } else if (shape == QLatin1String("zero")) {
            block.headers = {{QStringLiteral("b"), 0, true, 1, 0}};
        } else {
            block.headers.append({QStringLiteral("b"), type(1), true, 1, 0});
        }
        for (qsizetype i = 0; i < block.headers.size(); ++i)
            block.cells.append({true, i == 0 ? quint32(0x12) : 0xDEADBEEF & 0x7F});
        offer(block);

        const auto before = snapshot(*pattern);
        song->untaint(QStringLiteral("test"));
        ui->pagePatterns->moveTick(2);
        ui->pagePatterns->moveDigit(0);
        QTest::keyClick(ui->pagePatterns, Qt::Key_V, Qt::ControlModifier);
        if (!pasted) {
            QCOMPARE(snapshot(*pattern), before);
            QVERIFY(!song->tainted);
        } else {
            QVERIFY(pattern->row(2));
            QCOMPARE(pattern->row(2)->at(0), quint32(0x12));
            QCOMPARE(pattern->row(2)->at(1), quint32(0xDEADBEEF & 0x7F));
            QVERIFY(song->tainted);
        }
    }

    void ctrlPlusAsTyped_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = Qt::ControlModifier;
        // What xdotool's ctrl+plus and ctrl+equal give on a US layout, and the keypad's plus.
        QTest::newRow("ctrl shift plus") << int(Qt::Key_Plus) << (ctrl | int(Qt::ShiftModifier));
        QTest::newRow("ctrl equal") << int(Qt::Key_Equal) << ctrl;
        QTest::newRow("keypad ctrl plus") << int(Qt::Key_Plus) << (ctrl | int(Qt::KeypadModifier));
    }

    // Ctrl++ adds a lane in the pattern editor (the pattern information follows; Ctrl+- takes it
    // away again) and opens the node picker in the sequencer.
    void ctrlPlusAsTyped()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const auto song = window->currentSong();
        const NodePtr saw = addNode(*window, QStringLiteral("Saw"), QPointF(300, 300));
        const auto pattern = saw->patterns.first();
        window->navigate(QStringLiteral("pattern(%1, %2)").arg(saw->uniqueID, pattern->uniqueID));
        const int lanes = pattern->lanes;
        const auto lanesShown = [&](int n) {
            return window->labelPatternInfo->text().contains(QStringLiteral("<b>Lanes:</b> %1<br>").arg(n));
        };
        QVERIFY2(lanesShown(lanes), qPrintable(window->labelPatternInfo->text()));
        QTest::keyClick(ui->pagePatterns, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pattern->lanes, lanes + 1);
        QVERIFY2(lanesShown(lanes + 1), qPrintable(window->labelPatternInfo->text()));
        QTest::keyClick(ui->pagePatterns, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(pattern->lanes, lanes);
        QVERIFY2(lanesShown(lanes), qPrintable(window->labelPatternInfo->text()));
        QTest::keyClick(ui->pagePatterns, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pattern->lanes, lanes + 1);

        // The picker adds the node chosen, then shows again (a second node has no track yet)
        // until it is cancelled.
        const NodePtr second = addNode(*window, QStringLiteral("Saw"), QPointF(400, 400));
        dropTrack(song, saw);
        dropTrack(song, second);
        window->navigate(QStringLiteral("sequencer"));
        const qsizetype tracks = song->sequencer()->tracks.size();
        QPointer<QWidget> picker;
        bool shownAgain = false;
        QTimer again;
        again.setInterval(10);
        connect(&again, &QTimer::timeout, this, [&] {
            if (!picker || !picker->isVisible() || QApplication::activeModalWidget() != picker)
                return;
            again.stop();
            shownAgain = true;
            QTest::keyClick(picker->focusWidget() ? picker->focusWidget() : picker.data(), Qt::Key_Escape);
        });
        ModalKeys keys;
        keys.press({QKeyCombination(Qt::Key_Return)}, [&picker](QWidget *modal) { picker = modal; })
            .then([&again] { again.start(); });
        QTest::keyClick(ui->pageSequencer, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(keys.done());
        QVERIFY(shownAgain);
        QCOMPARE(keys.titles, QStringList{QStringLiteral("Select Node to add")});
        QCOMPARE(song->sequencer()->tracks.size(), tracks + 1);
    }

    // The pattern and sequencer grids, laid out by the advance of "M", draw in the theme's
    // monospaced font: every character takes that advance.
    void gridsDrawInAMonospacedFont()
    {
        auto window = makeKeltWindow();
        QVERIFY(activateKelt(window.get()));
        Ui::Kelt *ui = window->form();
        const auto song = window->currentSong();
        window->navigate(QStringLiteral("pattern"));
        window->navigate(QStringLiteral("sequencer"));
        QTRY_VERIFY(ui->pagePatterns->charWidth > 0 && ui->pageSequencer->charSize.width() > 0);
        const QFont fonts[] = {ui->pagePatterns->font, ui->pageSequencer->font};
        const int widths[] = {ui->pagePatterns->charWidth, ui->pageSequencer->charSize.width()};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(fonts[i].family(), song->theme->textFont.family());
            QVERIFY2(QFontInfo(fonts[i]).fixedPitch(), qPrintable(QFontInfo(fonts[i]).family()));
            const QFontMetrics metrics(fonts[i]);
            for (const QString &text : {QStringLiteral("."), QStringLiteral("0"), QStringLiteral("F"),
                                        QStringLiteral("i"), QStringLiteral("#")})
                QCOMPARE(metrics.horizontalAdvance(text), widths[i]);
        }
    }
};

VANTOR_TEST_MAIN(TestKeltEditors)

#include "tst_kelt_editors.moc"

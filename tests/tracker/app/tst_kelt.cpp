// The tracker's main window, offscreen, in a temporary working directory (Kelt.ini) and home:
// its pages and toolbar, navigation, stored state, song files answered through the real dialogs
// by typed keys, failing saves, and the window toggles.

#include "KeltTestTools.h"
#include "common/ModalKeys.h"
#include "common/ProcessMemory.h"
#include "common/ShortOfRoom.h"
#include "common/TestMain.h"

#include "appkit/Settings.h"
#include "appkit/ShortcutHelpWidget.h"
#include "appkit/ShortcutModel.h"
#include "tracker/app/ChannelWidget.h"
#include "tracker/app/ConfigurationEditor.h"
#include "tracker/app/Kelt.h"
#include "tracker/app/KeltForm.h"
#include "tracker/app/MixerView.h"
#include "tracker/app/SongInfoEditor.h"
#include "tracker/app/SongInfoModel.h"
#include "tracker/app/TrackerTransport.h"
#include "tracker/editors/NodeView.h"
#include "tracker/editors/PatternCursor.h"
#include "tracker/editors/PatternView.h"
#include "tracker/editors/SequencerView.h"
#include "tracker/editors/SessionSelector.h"
#include "tracker/engine/player/KeltContext.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/processors/Schema.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/SequencerTrack.h"
#include "tracker/engine/song/Song.h"
#include "tracker/engine/song/SongFile.h"
#include "tracker/engine/song/Entry.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Registers DisplayMode with the meta-type system, so the argument a QSignalSpy records from
// changeDisplayMode can be read back with value<DisplayMode>() in navigation.
Q_DECLARE_METATYPE(DisplayMode)

namespace {

// Thin wrappers over the shared test tools, so every test builds its window and brings it to the
// front the same way; activate returns false when the window could not be made active, which
// callers wrap in QVERIFY.
std::unique_ptr<Kelt> makeWindow() { return makeKeltWindow(); }
bool activate(Kelt *window) { return activateKelt(window); }

// Item texts in list order, for comparing a chooser's contents with a QStringList; an empty combo
// gives an empty list.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

// Node names in the graph's own order, the order the node chooser is expected to list them in.
QStringList nodeNames(const std::shared_ptr<Song> &song)
{
    QStringList names;
    for (const auto &node : song->graph()->nodes())
        names.append(node->name);
    return names;
}

// Adds nodes with full patterns: a song file far larger than a new song's.
void fillSong(const std::shared_ptr<Song> &song)
{
    // 40 nodes of 8 patterns each, every pattern 64 rows of three values: 40 × 8 × 64 = 20480
    // rows, which is what makes this song's file several times a new song's (failingSave checks it
    // is more than four times larger).
    for (int i = 0; i < 40; ++i) {
        auto node = std::make_shared<kelt::Node>(song, QStringLiteral("Node %1").arg(i), QStringLiteral("Osc"),
                                                 QPointF(50 * i, 50 * i));
        for (int p = 0; p < 8; ++p) {
            auto pattern = std::make_shared<Pattern>(QStringLiteral("P%1").arg(p), node, 64);
            // Cleared first so the 64 appends below leave exactly 64 rows, whatever the
            // constructor put there.
            pattern->rows.clear();
            for (int r = 0; r < 64; ++r)
                pattern->rows.append(std::make_shared<Row>(Row{quint32(r * 7 + p), quint32(i), quint32(r * 13 + i)}));
            node->addPattern(pattern);
        }
        song->graph()->addNode(node);
    }
}

// Saves a song with its own tempo (16 TPB, 189 BPM, 8 TPS) at `path` and opens it in the window
// through the Open dialog.
bool openTimedSong(Kelt *window, const QString &path)
{
    // A song whose timing differs from a new song's, so tests can tell whether the window shows
    // the file's numbers or the stored ones.
    auto saved = Song::createDefault(16);
    Position &p = saved->sequencer()->position;
    p.ticksPerBeat = 16;
    p.beatsPerMinute = 189;
    p.ticksPerStep = 8;
    // updateNumbers derives the tick length from these; by the formula checked in
    // openShowsTheSongsTiming, 44100 × 60 / (16 × 189) = 875 samples per tick.
    p.updateNumbers();
    // Either failure returns false before any dialog answer is queued, so the caller's QVERIFY
    // fails without a modal left waiting for keys.
    if (!saveSong(saved, path) || !activate(window))
        return false;
    // load() shows the Open dialog modally; the path queued here answers it, and done() is what
    // the caller gets back to check that the answer was used.
    ModalKeys open;
    open.type(path);
    window->load();
    return open.done();
}

} // namespace

// Every test builds its own window; the working directory, home and settings come from
// KeltTestHome, entered once and reset before each test function and data row.
class TestKelt : public QObject {
    Q_OBJECT

    KeltTestHome place;
    // A reference to the fixture's settings store, so tests can preset values before building a
    // window and read afterwards what the window stored.
    QSharedPointer<Settings> &store = place.store;

private slots:
    // enter() must succeed once before any window is built; init's reset() then gives each test,
    // and each of its data rows, fresh stored settings.
    void initTestCase() { QVERIFY(place.enter()); }
    void init() { place.reset(); }
    // Drops this object's share of the store at the end; the fixture itself goes with the test
    // object.
    void cleanupTestCase() { store.reset(); }

    // The page stack, the buttons, the choosers and the window shortcuts after construction.
    void startState()
    {
        auto window = makeWindow();
        Ui::Kelt *ui = window->form();
        QStackedWidget *stack = ui->stackedWidgetMain;
        // Four pages in a fixed order: the sequencer and pattern editors sit inside splitters, so
        // the stack holds the splitters at indexes 1 and 2 rather than the editors, and
        // navigation's expected page indexes rely on this order.
        QCOMPARE(stack->count(), 4);
        QCOMPARE(stack->widget(0), static_cast<QWidget *>(ui->pageNodes));
        QCOMPARE(stack->widget(1), static_cast<QWidget *>(window->splitterSequencer));
        QCOMPARE(stack->widget(2), static_cast<QWidget *>(window->splitterPatterns));
        QCOMPARE(stack->widget(3), static_cast<QWidget *>(ui->pageMixer));
        QVERIFY(window->splitterSequencer->isAncestorOf(ui->pageSequencer));
        QVERIFY(window->splitterPatterns->isAncestorOf(ui->pagePatterns));
        QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(ui->pageNodes));
        // The nodes page is the start page and its button is checked; the group is exclusive, so
        // only one of its four page buttons can be checked at a time.
        QVERIFY(ui->pushButtonNodes->isChecked());
        QVERIFY(window->buttonGroupPages->exclusive());
        QCOMPARE(window->buttonGroupPages->buttons().size(), 4);
        // The audio toggle starts unchecked and the player is not running: no sound until the user
        // switches it on.
        QVERIFY(!ui->toggleButtonAudio->isChecked());
        QVERIFY(!window->keltPlayer()->status.running);
        QVERIFY(!ui->widgetDebug->isVisible());
        // The size used when no geometry is stored; storedState and mixerStripReachable expect the
        // same 1506 × 825.
        QCOMPARE(window->size(), QSize(1506, 825));
        QVERIFY(window->sessionSelector() && window->sessionSelector()->isHidden());
        QCOMPARE(window->sessionSelector()->settings, store);

        QStringList ticks;
        // Each entry's data must equal the number in its text, so currentData() can be read as the
        // ticks per step directly.
        for (int i = 0; i < window->comboBoxTicksPerStep->count(); ++i) {
            QCOMPARE(window->comboBoxTicksPerStep->itemData(i).toInt(),
                     window->comboBoxTicksPerStep->itemText(i).toInt());
            ticks.append(window->comboBoxTicksPerStep->itemText(i));
        }
        QCOMPARE(ticks, QString("1 2 4 8 12 16 24 32 48 64 96 128 192 256").split(' '));
        // 16 ticks per step is the start value, the one the other tests begin stepping from.
        QCOMPARE(window->comboBoxTicksPerStep->currentData().toInt(), 16);
        QCOMPARE(window->comboBoxBaseOctave->count(), 10);
        // Ten octaves to choose from, the fifth (index 4) chosen at start.
        QCOMPARE(window->comboBoxBaseOctave->currentIndex(), 4);
        QCOMPARE(comboTexts(ui->comboBoxNode), nodeNames(window->currentSong()));

        // Icon buttons: no text, fixed 30 x 30, an icon from the bundle.
        for (QPushButton *b : {ui->pushButtonLoad, ui->pushButtonSave, ui->pushButtonClear, ui->pushButtonConfig,
                               ui->pushButtonPatterns, ui->pushButtonNodes, ui->pushButtonSequencer,
                               ui->pushButtonMixer, ui->pushButtonInfo, ui->toggleButtonAudio, ui->toggleButtonXRay,
                               ui->toggleButtonFullscreen, ui->pushButtonArrange, ui->pushButtonZoomToFit}) {
            QVERIFY2(b->text().isEmpty(), qPrintable(b->objectName()));
            QCOMPARE(b->size(), QSize(30, 30));
            QVERIFY2(!b->icon().pixmap(24, 24).isNull(), qPrintable(b->objectName()));
        }

        QStringList keys;
        // Only the window's direct children are counted, so shortcuts owned by the pages are not;
        // each must be window-wide, and their creation order must match the list below.
        for (QShortcut *s : window->findChildren<QShortcut *>(Qt::FindDirectChildrenOnly)) {
            QCOMPARE(s->context(), Qt::WindowShortcut);
            keys.append(s->key().toString());
        }
        QCOMPARE(keys, QString("F1 F2 F3 F4 F5 F6 F8 F11 Ctrl+S Ctrl+O Alt+B").split(' '));
    }

    // For each destination, which page-specific toolbar controls are visible: the graph buttons on
    // the node page, the node and pattern choosers on the pattern page, the step chooser on the
    // sequencer page, none of them on the mixer.
    void displayModes_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("graphButtons");
        QTest::addColumn<bool>("choosers");
        QTest::addColumn<bool>("ticksPerStep");
        QTest::newRow("nodes") << "node" << true << false << false;
        QTest::newRow("pattern") << "pattern" << false << true << false;
        QTest::newRow("sequencer") << "sequencer" << false << false << true;
        QTest::newRow("mixer") << "mixer" << false << false << false;
    }
    void displayModes()
    {
        QFETCH(QString, destination);
        QFETCH(bool, graphButtons);
        QFETCH(bool, choosers);
        QFETCH(bool, ticksPerStep);
        auto window = makeWindow();
        Ui::Kelt *ui = window->form();
        window->navigate(destination);
        QCOMPARE(ui->pushButtonArrange->isVisible(), graphButtons);
        QCOMPARE(ui->pushButtonZoomToFit->isVisible(), graphButtons);
        QCOMPARE(ui->comboBoxNode->isVisible(), choosers);
        QCOMPARE(ui->comboBoxPattern->isVisible(), choosers);
        QCOMPARE(window->comboBoxTicksPerStep->isVisible(), ticksPerStep);
    }

    void toolbarScrollsWhenNarrow()
    {
        auto window = makeWindow();
        QScrollArea *area = window->scrollAreaToolbar;
        QVERIFY(area);
        // The area's height with no horizontal scroll bar; narrowing to 400 px must show the bar
        // and grow the area by exactly the bar's height, so the bar does not cover the buttons,
        // and widening must shrink it back.
        const int base = area->height();
        // Layout settles after events are processed offscreen, hence waits with a timeout instead
        // of a single check.
        QTRY_VERIFY_WITH_TIMEOUT(area->horizontalScrollBar()->maximum() == 0, 20000);
        window->resize(400, 600);
        QTRY_VERIFY_WITH_TIMEOUT(area->horizontalScrollBar()->maximum() > 0, 20000);
        QCOMPARE(area->height(), base + area->horizontalScrollBar()->sizeHint().height());
        window->resize(1800, 825);
        QTRY_COMPARE_WITH_TIMEOUT(area->height(), base, 20000);
    }

    // Every control of a mixer strip can be seen: at the window's first size the whole strip
    // lies inside the mixer's visible area, and in a small window scrolling brings its lowest
    // control into view.
    void mixerStripReachable_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("withoutScrolling");
        QTest::newRow("first size") << QSize() << true;
        QTest::newRow("small") << QSize(700, 420) << false;
    }
    void mixerStripReachable()
    {
        QFETCH(QSize, size);
        QFETCH(bool, withoutScrolling);
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        if (size.isValid())
            window->resize(size);
        else
            QCOMPARE(window->size(), QSize(1506, 825));
        window->navigate(QStringLiteral("mixer"));
        MixerView *mixer = window->form()->pageMixer;
        QScrollArea *area = mixer->form()->scrollAreaChannels;
        ChannelWidget *strip = nullptr;
        // The last visible strip found wins, as the loop assigns each visible candidate in turn;
        // the wait retries until layout has shown at least one.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto strips = mixer->form()->widgetChannels->findChildren<ChannelWidget *>(
                    QString(), Qt::FindDirectChildrenOnly);
                for (ChannelWidget *candidate : strips)
                    if (candidate->isVisible())
                        strip = candidate;
                return strip != nullptr;
            }(),
            20000);
        // A resize reaches the widget later, so the size is waited for before anything is
        // measured.
        QTRY_VERIFY_WITH_TIMEOUT(!size.isValid() || window->size() == size, 20000);
        // The lowest control of the strip as it is laid out now.
        QWidget *lowest = nullptr;
        // Picks the child with the greatest bottom edge among those visible within the strip;
        // isVisibleTo ignores whether the strip itself is shown yet.
        for (QWidget *child : strip->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(strip) && (!lowest || child->geometry().bottom() > lowest->geometry().bottom()))
                lowest = child;
        QVERIFY(lowest);
        // The volume box must be the lowest control, so bringing it into view proves the whole
        // strip can be reached.
        QCOMPARE(lowest, static_cast<QWidget *>(strip->form()->spinBoxVolume));
        QWidget *viewport = area->viewport();
        auto inView = [&] {
            // Maps the control's top-left into viewport coordinates; inView is true only when the
            // whole rectangle fits, so a partly hidden control counts as out of view.
            const QRect rect(lowest->mapTo(viewport, QPoint(0, 0)), lowest->size());
            return viewport->rect().contains(rect);
        };
        if (withoutScrolling) {
            const auto stripInView = [&] {
                return viewport->rect().contains(QRect(strip->mapTo(viewport, QPoint(0, 0)), strip->size()));
            };
            QTRY_VERIFY_WITH_TIMEOUT(stripInView(), 20000);
            QVERIFY(inView());
            // At the first size there must be nothing to scroll at all, not merely the strip
            // happening to sit inside the visible area.
            QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        } else {
            // In the small window the bar must be shown with a range, and the control must start
            // out of view, or scrolling would prove nothing.
            QTRY_VERIFY2_WITH_TIMEOUT(area->verticalScrollBar()->isVisible() && area->verticalScrollBar()->maximum() > 0,
                                      qPrintable(QStringLiteral("viewport %1, row %2").arg(viewport->height()).arg(mixer->form()->scrollAreaWidgetContents->height())),
                                      20000);
            QVERIFY(!inView());
            QScrollBar *bar = area->verticalScrollBar();
            // Scroll with the bar's own keys, as the user would with a focused bar.
            bar->setFocus();
            // End moves a focused scroll bar to its maximum, which must bring the volume box fully
            // into view.
            QTest::keyClick(bar, Qt::Key_End);
            QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(inView(), 20000);
        }
    }

    // A stored geometry without width is ignored and the default size used; the full-screen row
    // leaves the size unchecked through an invalid expectedSize; x-ray alone keeps the default
    // size.
    void storedState_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<bool>("xRay");
        QTest::addColumn<QSize>("expectedSize");
        QTest::newRow("geometry") << QRect(40, 50, 900, 600) << false << false << QSize(900, 600);
        QTest::newRow("width 0") << QRect(40, 50, 0, 600) << false << false << QSize(1506, 825);
        QTest::newRow("full screen") << QRect() << true << false << QSize();
        QTest::newRow("x-ray") << QRect() << false << true << QSize(1506, 825);
    }
    void storedState()
    {
        QFETCH(QRect, geometry);
        QFETCH(bool, fullScreen);
        QFETCH(bool, xRay);
        QFETCH(QSize, expectedSize);
        // A null rect stores no geometry, so those rows start from whatever reset() left.
        if (!geometry.isNull())
            store->setCustomSettingRect(QStringLiteral("kelt_window_geometry"), geometry);
        store->setCustomSettingBool(QStringLiteral("kelt_full_screen"), fullScreen);
        store->setCustomSettingBool(QStringLiteral("kelt_x_ray_mode"), xRay);
        // Flushed before the window is built, since the window reads these values while it is
        // constructed.
        store->flush();
        auto window = makeWindow();
        Ui::Kelt *ui = window->form();
        QCOMPARE(window->isFullScreen(), fullScreen);
        QCOMPARE(ui->toggleButtonFullscreen->isChecked(), fullScreen);
        QCOMPARE(ui->toggleButtonXRay->isChecked(), xRay);
        // X-ray mode must reach the debug panel and each of the three editors' own flags.
        QCOMPARE(ui->widgetDebug->isVisible(), xRay);
        QCOMPARE(ui->pageSequencer->xRayMode, xRay);
        QCOMPARE(ui->pagePatterns->xray, xRay);
        QCOMPARE(ui->pageNodes->xray, xRay);
        if (expectedSize.isValid())
            QCOMPARE(window->size(), expectedSize);
    }

    // page is the stack index (nodes 0, sequencer 1, patterns 2, mixer 3) and mode the DisplayMode
    // the window announces, compared as an int; rows with %1 and %2 get the lead node's and its
    // fourth pattern's IDs, and "pattern(a)b)" names no node, so the pattern page opens with
    // nothing chosen.
    void navigation_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("nodeChosen");    // "" none, "lead" the fixture node, "keep"
        QTest::addColumn<QString>("patternChosen"); // "" none, "P3", "keep"
        QTest::newRow("nodes") << "nodes" << 0 << "pushButtonNodes" << 2 << "keep" << "keep";
        QTest::newRow("node") << "node" << 0 << "pushButtonNodes" << 2 << "keep" << "keep";
        QTest::newRow("patterns") << "patterns" << 2 << "pushButtonPatterns" << 1 << "keep" << "keep";
        QTest::newRow("sequencer") << "sequencer" << 1 << "pushButtonSequencer" << 0 << "keep" << "keep";
        QTest::newRow("mixer") << "mixer" << 3 << "pushButtonMixer" << 3 << "keep" << "keep";
        QTest::newRow("pattern(N)") << "pattern(%1)" << 2 << "pushButtonPatterns" << 1 << "lead" << "";
        QTest::newRow("pattern(N, P)") << "pattern(%1, %2)" << 2 << "pushButtonPatterns" << 1 << "lead" << "P3";
        QTest::newRow("pattern(N,P)") << "pattern(%1,%2)" << 2 << "pushButtonPatterns" << 1 << "lead" << "P3";
        QTest::newRow("pattern(a)b)") << "pattern(a)b)" << 2 << "pushButtonPatterns" << 1 << "" << "";
    }
    void navigation()
    {
        QFETCH(QString, destination);
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(int, mode);
        QFETCH(QString, nodeChosen);
        QFETCH(QString, patternChosen);
        auto window = makeWindow();
        Ui::Kelt *ui = window->form();
        auto song = window->currentSong();
        // A node with five 16-row patterns, P0 to P4, so both a chosen pattern and the chooser's
        // whole list can be checked.
        auto lead = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Osc"), QPointF(300, 300));
        for (int i = 0; i < 5; ++i)
            lead->addPattern(std::make_shared<Pattern>(QStringLiteral("P%1").arg(i), lead, 16));
        song->graph()->addNode(lead);
        // Starting from the mixer makes every other destination a change of page; the mixer row
        // still expects exactly one changeDisplayMode.
        window->navigate(QStringLiteral("mixer"));
        // Fills the choosers with the lead node before the snapshots below, so the "keep" rows
        // compare against a list that already holds it.
        window->updatePatterns();
        const int nodeBefore = ui->comboBoxNode->currentIndex();
        const QStringList patternsBefore = comboTexts(ui->comboBoxPattern);
        // QString::replace works in place, so destination itself changes; the "%2" replace does
        // nothing for rows with only "%1".
        if (destination.contains(QLatin1String("%1")))
            destination = destination.replace(QLatin1String("%1"), lead->uniqueID)
                              .replace(QLatin1String("%2"), lead->patterns[3]->uniqueID);

        QSignalSpy modes(window.get(), &Kelt::changeDisplayMode);
        // Navigation sets the choosers without emitting currentTextChanged, so the handlers meant
        // for a user's choice do not run; both spies must stay at zero.
        QSignalSpy nodeSignals(ui->comboBoxNode, &QComboBox::currentTextChanged);
        QSignalSpy patternSignals(ui->comboBoxPattern, &QComboBox::currentTextChanged);
        window->navigate(destination);
        QCOMPARE(ui->stackedWidgetMain->currentIndex(), page);
        QVERIFY(window->findChild<QPushButton *>(button)->isChecked());
        QCOMPARE(modes.size(), 1);
        // The signal's only argument, read through the registered meta-type.
        QCOMPARE(int(modes.first().first().value<DisplayMode>()), mode);
        QCOMPARE(nodeSignals.size(), 0);
        QCOMPARE(patternSignals.size(), 0);
        if (nodeChosen == QLatin1String("keep")) {
            QCOMPARE(ui->comboBoxNode->currentIndex(), nodeBefore);
            QCOMPARE(comboTexts(ui->comboBoxPattern), patternsBefore);
        } else if (nodeChosen == QLatin1String("lead")) {
            QCOMPARE(ui->comboBoxNode->currentData().toString(), lead->uniqueID);
            QCOMPARE(comboTexts(ui->comboBoxPattern), QString("P0 P1 P2 P3 P4").split(' '));
            QCOMPARE(ui->pagePatterns->node, lead);
            // pattern(N) chooses the node only: the pattern chooser lists its patterns with none
            // selected and the editor holds no pattern.
            if (patternChosen.isEmpty()) {
                QCOMPARE(ui->comboBoxPattern->currentIndex(), -1);
                QVERIFY(!ui->pagePatterns->pattern);
            } else {
                QCOMPARE(ui->comboBoxPattern->currentText(), patternChosen);
                QCOMPARE(ui->pagePatterns->pattern, lead->patterns[3]);
            }
        } else {
            // A destination that names no valid node leaves both choosers empty and the
            // placeholder text in the info label.
            QCOMPARE(ui->comboBoxNode->currentIndex(), -1);
            QCOMPARE(ui->comboBoxPattern->count(), 0);
            QCOMPARE(window->labelPatternInfo->text(), QStringLiteral("<i>No node selected</i>"));
        }
    }

    void unknownDestinationChangesNothing()
    {
        auto window = makeWindow();
        Ui::Kelt *ui = window->form();
        window->navigate(QStringLiteral("mixer"));
        QSignalSpy modes(window.get(), &Kelt::changeDisplayMode);
        // ignoreMessage fails the test unless exactly this warning is printed; "Nodes" is refused
        // although "nodes" works, so destinations are matched with their case.
        QTest::ignoreMessage(QtWarningMsg, "Unknown destination: \"Nodes\"");
        window->navigate(QStringLiteral("Nodes"));
        QCOMPARE(ui->stackedWidgetMain->currentWidget(), static_cast<QWidget *>(ui->pageMixer));
        QVERIFY(ui->pushButtonMixer->isChecked());
        QCOMPARE(modes.size(), 0);
    }

    void sequencerPatternListLabels()
    {
        auto window = makeWindow();
        auto song = window->currentSong();
        auto lead = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Osc"), QPointF(300, 300));
        // 70 patterns, more than the list has keys for: item 0 is the bold, unselectable node
        // header, then keys run from [0] so that P10 gets [a] and P61 gets [Z], 62 keyed patterns
        // in all; from P62 on no key is shown.
        for (int i = 0; i < 70; ++i)
            lead->addPattern(std::make_shared<Pattern>(QStringLiteral("P%1").arg(i), lead, 16));
        song->graph()->addNode(lead);
        song->sequencer()->addTrack(lead);
        // The cursor on the last track, the one just added for the lead, decides which node's
        // patterns the list shows.
        song->sequencer()->position.cursorColumn = song->sequencer()->tracks.size() - 1;
        window->navigate(QStringLiteral("sequencer"));
        QListWidget *list = window->listWidgetSequencerPatterns;
        QCOMPARE(list->count(), 71);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Lead"));
        QCOMPARE(list->item(0)->flags(), Qt::NoItemFlags);
        QVERIFY(list->item(0)->font().bold());
        QCOMPARE(list->item(1)->text(), QStringLiteral("[0] P0"));
        QCOMPARE(list->item(11)->text(), QStringLiteral("[a] P10"));
        QCOMPARE(list->item(62)->text(), QStringLiteral("[Z] P61"));
        QCOMPARE(list->item(63)->text(), QStringLiteral("P62"));
        QCOMPARE(list->item(70)->text(), QStringLiteral("P69"));

        // A cursor outside the track list leaves the list empty.
        song->sequencer()->position.cursorColumn = 99;
        window->updateSequencerPatternList();
        QCOMPARE(list->count(), 0);
    }

    // Expected label text per value type: bytes and words in hex, switches as OFF or ON; the
    // "neutral" row passes 0xffffffff only as a marker, replaced in the test by the parameter's
    // own neutral value, which must read "(empty)".
    void patternInfoValues_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("byte 10") << int(ValueType::Byte) << 10u << "0x0A";
        QTest::newRow("word 4096") << int(ValueType::Word) << 4096u << "0x1000";
        QTest::newRow("switch 256") << int(ValueType::Switch) << 256u << "OFF";
        QTest::newRow("switch 1") << int(ValueType::Switch) << 1u << "ON";
        QTest::newRow("byte neutral") << int(ValueType::Byte) << 0xffffffffu << "<i>(empty)</i>";
    }
    void patternInfoValues()
    {
        QFETCH(int, type);
        QFETCH(quint32, value);
        QFETCH(QString, shown);
        auto window = makeWindow();
        auto song = window->currentSong();
        // The first processor with a node parameter of that type.
        std::shared_ptr<kelt::Node> node;
        int valueIndex = -1;
        ParameterSchema::Ptr parameter;
        // Builds a throwaway node of every registered processor type until one has a parameter of
        // the wanted type among its first 64; the first match fixes both the node and the value
        // index.
        for (const QString &typeID : ProcessorFactory::instance().typeIDs()) {
            auto candidate = std::make_shared<kelt::Node>(song, QStringLiteral("N"), typeID, QPointF(200, 200));
            // Types whose node yields no processor or no schema are skipped.
            Schema::Ptr schema = candidate->processor() ? candidate->processor()->schema() : nullptr;
            if (!schema)
                continue;
            // The inner loop stops at the first match, and the outer loop breaks right after, so a
            // later type never replaces it.
            for (int i = 0; i < 64 && valueIndex < 0; ++i) {
                ParameterSchema::Ptr p = schema->parameter(i);
                if (p && int(p->valueType) == type) {
                    valueIndex = i;
                    parameter = p;
                }
            }
            if (valueIndex >= 0) {
                node = candidate;
                break;
            }
        }
        QVERIFY2(node, "no processor has a parameter of this type");
        if (value == 0xffffffffu)
            value = parameter->neutral;
        // Guards the table itself: a row expecting "(empty)" must really hold the neutral value.
        QVERIFY(value == parameter->neutral || shown != QLatin1String("<i>(empty)</i>"));
        auto pattern = std::make_shared<Pattern>(QStringLiteral("Main"), node, 16);
        node->addPattern(pattern);
        song->graph()->addNode(node);
        // A row of valueIndex + 1 zeros with the value at valueIndex, stored as row 2 of a 16-row
        // pattern; the cursor is then put on tick 2 and that index, so the label describes exactly
        // this cell.
        Row row(valueIndex + 1, 0);
        row[valueIndex] = value;
        pattern->rows.resize(16);
        pattern->rows[2] = std::make_shared<Row>(row);
        window->navigate(QStringLiteral("pattern(%1,%2)").arg(node->uniqueID, pattern->uniqueID));
        PatternView *view = window->form()->pagePatterns;
        QVERIFY(view->cursor);
        view->cursor->tick = 2;
        view->cursor->valueIndex = valueIndex;
        view->cursor->column = 0;
        // Called directly, because the cursor was moved by assignment without any event that would
        // refresh the label.
        window->updatePatternInfo();
        const QString text = window->labelPatternInfo->text();
        QVERIFY2(text.contains(QStringLiteral("<hr><b>Value:</b> ") + shown + QStringLiteral("<br>")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("<b>Column:</b> Node params<br>")), qPrintable(text));
        // A Default line must appear exactly when the parameter's default differs from its neutral
        // value.
        QCOMPARE(text.contains(QStringLiteral("<b>Default:</b>")), parameter->defaultValue != parameter->neutral);
    }

    void patternInfoLaneAndEscapedNames()
    {
        auto window = makeWindow();
        auto song = window->currentSong();
        // Node and pattern names holding markup: the rich-text label must show them escaped, as
        // text, and contain no img element.
        auto node = std::make_shared<kelt::Node>(song, QStringLiteral("<img src=\"/etc/hostname\">"),
                                                 QStringLiteral("Osc"), QPointF(300, 300));
        auto pattern = std::make_shared<Pattern>(QStringLiteral("<b>bold</b>"), node, 16);
        // Three lanes with the cursor in column 2 must read "Lane: 2 / 3".
        pattern->lanes = 3;
        node->addPattern(pattern);
        song->graph()->addNode(node);
        window->navigate(QStringLiteral("pattern(%1,%2)").arg(node->uniqueID, pattern->uniqueID));
        PatternView *view = window->form()->pagePatterns;
        view->cursor->column = 2;
        window->updatePatternInfo();
        const QString text = window->labelPatternInfo->text();
        QVERIFY2(text.contains(QStringLiteral("<b>Lane:</b> 2 / 3<br>")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("&lt;img src=&quot;/etc/hostname&quot;&gt;")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("<img")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt;")), qPrintable(text));
    }

    // The questions on Clear and on closing, answered with keys.
    void unsavedChangesQuestion_data()
    {
        // Alt+A, Escape and Return all abort, since the box's escape and default buttons are both
        // Abort; only Alt+D discards and lets Clear replace the song.
        QTest::addColumn<QList<QKeyCombination>>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("abort") << QList<QKeyCombination>{QKeyCombination(Qt::ALT, Qt::Key_A)} << false;
        QTest::newRow("escape") << QList<QKeyCombination>{QKeyCombination(Qt::Key_Escape)} << false;
        QTest::newRow("return") << QList<QKeyCombination>{QKeyCombination(Qt::Key_Return)} << false;
        QTest::newRow("discard") << QList<QKeyCombination>{QKeyCombination(Qt::ALT, Qt::Key_D)} << true;
    }
    void unsavedChangesQuestion()
    {
        QFETCH(QList<QKeyCombination>, answer);
        QFETCH(bool, replaced);
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        auto before = window->currentSong();
        // Tainted by hand so Clear has something to ask about.
        before->taint(QStringLiteral("test"));
        QString title, text;
        QStringList buttons;
        ModalKeys keys;
        // Runs while the box is open, capturing its title, text and buttons for the checks after
        // clear() returns.
        keys.press(answer, [&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                buttons.append(b->text());
            QCOMPARE(box->escapeButton()->text(), QStringLiteral("&Abort"));
            QCOMPARE(box->defaultButton()->text(), QStringLiteral("&Abort"));
        });
        // clear() returns whether the song was replaced.
        QCOMPARE(window->clear(), replaced);
        QCOMPARE(keys.answered, 1);
        QCOMPARE(title, QStringLiteral("Unsaved Changes"));
        QCOMPARE(text, QStringLiteral("The file has been changed since the last save. Do you want to proceed "
                                      "without saving changes?"));
        // Sorted so the check does not depend on the order the box lays its buttons out in.
        buttons.sort();
        QCOMPARE(buttons, QString("&Abort &Discard &Save").split(' '));
        QCOMPARE(window->currentSong() != before, replaced);
        // The page stack is enabled again however the question was answered.
        QVERIFY(window->form()->stackedWidgetMain->isEnabled());
    }

    // A new song, at start-up and after Clear, holds nothing of the user's: Clear and closing ask
    // nothing until it is changed.
    void untouchedNewSongAsksNothing()
    {
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        QVERIFY(!window->currentSong()->tainted);
        ModalKeys none;
        // Two Clears with no answers queued: a question would go unanswered and answered would no
        // longer be 0.
        QVERIFY(window->clear());
        QVERIFY(window->clear());
        QVERIFY(!window->currentSong()->tainted);
        QCOMPARE(none.answered, 0);
        // Once changed, it asks.
        window->currentSong()->graph()->nodes().first()->setMute(true);
        ModalKeys keys;
        keys.press({QKeyCombination(Qt::Key_Escape)});
        QVERIFY(!window->close());
        QCOMPARE(keys.answered, 1);
        // Unmuting does not untaint, so the song is untainted explicitly before the close that
        // must ask nothing.
        window->currentSong()->graph()->nodes().first()->setMute(false);
        window->currentSong()->untaint(QStringLiteral("test"));
        QVERIFY(window->close());
        QCOMPARE(keys.answered, 1);
    }

    // A song saved at 140 BPM, 16 ticks per beat and 8 ticks per step, opened where the stored
    // numbers are 120, 16 and 16: the transport shows the timing the song plays at and stores
    // nothing; one BPM more keeps the song's position; new songs keep the stored timing; the
    // song plays from its start.
    void openShowsTheSongsTiming()
    {
        // Stored timing deliberately unlike the file's 140 BPM and 8 ticks per step, so each shown
        // value can be traced to the file or the store.
        store->setCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), 120);
        store->setCustomSettingInt(QStringLiteral("kelt_ticks_per_beat"), 16);
        store->setCustomSettingInt(QStringLiteral("kelt_beats_per_step"), 16);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("fast.kelt"));
        {
            auto saved = Song::createDefault(16);
            Position &p = saved->sequencer()->position;
            p.ticksPerBeat = 16;
            p.beatsPerMinute = 140;
            p.ticksPerStep = 8;
            p.updateNumbers();
            // 44100 × 60 / (16 × 140) = 2646000 / 2240 = 1181.25, which becomes 1181.
            QCOMPARE(p.samplesPerTick, 1181);
            // The end at tick 64 and the play position at tick 21, both in samples; after opening,
            // the play position must be back at the sequence start, not at tick 21.
            p.sequenceEnd.sample = 64 * 1181;
            p.playPos.sample = 21 * 1181;
            QVERIFY(saveSong(saved, path));
        }
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        TrackerTransport::Form *bar = window->form()->transportWidget->form();
        const auto timing = [&] { return window->currentSong()->sequencer()->position; };
        const int startTicksPerBeat = timing().ticksPerBeat;
        QCOMPARE(startTicksPerBeat, 16);
        // Clear on the untouched start song asks nothing and keeps the start ticks per beat.
        QVERIFY(window->clear());
        QCOMPARE(timing().ticksPerBeat, startTicksPerBeat);

        ModalKeys keys;
        keys.type(path);
        window->load();
        QVERIFY(keys.done());
        QCOMPARE(keys.answered, 1);
        // A copy, so later changes to the live position do not alter this snapshot.
        const Position opened = timing();
        QCOMPARE(opened.samplesPerTick, 1181);
        QCOMPARE(bar->spinBoxBPM->value(), 140);
        QCOMPARE(bar->spinBoxTPB->value(), 16);
        QCOMPARE(bar->spinBoxTPS->value(), 8);
        QCOMPARE(opened.beatsPerMinute, 140);
        QCOMPARE(opened.ticksPerBeat, 16);
        QCOMPARE(opened.ticksPerStep, 8);
        // The step chooser follows the song's 8, although 16 is stored.
        QCOMPARE(window->comboBoxTicksPerStep->currentData().toInt(), 8);
        // What the player plays at.
        QCOMPARE(window->keltPlayer()->context->samplesPerTick(), 1181);
        QCOMPARE(window->keltPlayer()->context->ticksPerStep(), 8);
        // From the song's start.
        QCOMPARE(opened.playPos.sample, opened.sequenceBegin.sample);
        QVERIFY(!window->currentSong()->tainted);
        // Nothing stored that the user did not change.
        QCOMPARE(store->getCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), -1), 120);
        QCOMPARE(store->getCustomSettingInt(QStringLiteral("kelt_ticks_per_beat"), -1), 16);
        QCOMPARE(store->getCustomSettingInt(QStringLiteral("kelt_beats_per_step"), -1), 16);

        // One BPM more, typed as a user does: the tick is 140/141 as long, the song's end stays on
        // its tick, and that number is stored.
        bar->spinBoxBPM->setFocus();
        // 141 BPM gives 2646000 / 2256 = 1172 samples per tick; 1172 / 1181 ≈ 0.99238 and 140 /
        // 141 ≈ 0.99291 differ by less than 1 / 1181, one sample's rounding.
        QTest::keyClick(bar->spinBoxBPM, Qt::Key_Up);
        QCOMPARE(timing().beatsPerMinute, 141);
        QCOMPARE(timing().samplesPerTick, 44100 * 60 / (16 * 141));
        QVERIFY(std::abs(double(timing().samplesPerTick) / 1181.0 - 140.0 / 141.0) < 1.0 / 1181.0);
        // The end stays on tick 64 and is re-expressed in the shorter tick, not kept as a sample
        // count.
        QCOMPARE(timing().sequenceEnd.tick(), 64);
        QCOMPARE(window->keltPlayer()->context->samplesPerTick(), timing().samplesPerTick);
        // A change the user makes is stored, and only that one: the tempo, not the song's ticks
        // per beat or step.
        QCOMPARE(store->getCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), -1), 141);

        // Clear after Open: the stored numbers again.
        window->currentSong()->untaint(QStringLiteral("test"));
        QVERIFY(window->clear());
        QCOMPARE(timing().ticksPerBeat, startTicksPerBeat);
        QCOMPARE(timing().beatsPerMinute, 141);
        QCOMPARE(bar->spinBoxTPB->value(), startTicksPerBeat);
    }

    // The sequencer page's step chooser and the TPS box, each used as a user does, one after
    // another: both show the number the song and the grid use, also one the chooser does not
    // list, and what the user chose is stored.
    void stepChooserAndTpsBoxAgree_data()
    {
        // "box=N" replaces the TPS box's text with N and presses Return, "box-" presses Down once,
        // "chooser=N" walks the chooser to N with arrow keys; from the start value 16, one down is
        // 15, and 7, 15, 200 and 255 are none of the listed numbers.
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("TPS typed 24") << QStringList{"box=24"};
        QTest::newRow("TPS one down") << QStringList{"box-"};
        QTest::newRow("chooser to 64") << QStringList{"chooser=64"};
        QTest::newRow("TPS typed 24, chooser to 64") << QStringList{"box=24", "chooser=64"};
        QTest::newRow("chooser to 4, TPS typed 7, chooser to 12")
            << QStringList{"chooser=4", "box=7", "chooser=12"};
        QTest::newRow("TPS typed 7, then 200") << QStringList{"box=7", "box=200"};
        QTest::newRow("chooser to 256, TPS one down") << QStringList{"chooser=256", "box-"};
    }
    void stepChooserAndTpsBoxAgree()
    {
        QFETCH(QStringList, steps);
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        window->navigate(QStringLiteral("sequencer"));
        QComboBox *chooser = window->comboBoxTicksPerStep;
        QSpinBox *box = window->form()->transportWidget->form()->spinBoxTPS;
        QVERIFY(chooser->isVisible() && box->isVisible());
        const QStringList listed = comboTexts(chooser);
        // A reference, so it reflects every change the steps make.
        const Position &position = window->currentSong()->sequencer()->position;
        for (const QString &step : steps) {
            // The part after '=': 0 for "box-", which has no number and therefore skips the value
            // comparison below.
            const int value = step.section(QLatin1Char('='), 1).toInt();
            if (step.startsWith(QLatin1String("box"))) {
                box->setFocus();
                if (step == QLatin1String("box-")) {
                    QTest::keyClick(box, Qt::Key_Down);
                } else {
                    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(box, QString::number(value));
                    QTest::keyClick(box, Qt::Key_Return);
                }
            } else {
                // Down or Up through the list, as with the keyboard.
                chooser->setFocus();
                // The list is ascending, so Down leads to larger numbers; e.g. from 16 to 4 takes
                // three presses of Up, 16 → 12 → 8 → 4.
                const Qt::Key key = chooser->currentData().toInt() < value ? Qt::Key_Down : Qt::Key_Up;
                // Bounded by the item count so an unreachable target fails the check below instead
                // of looping forever.
                for (int i = 0; i < chooser->count() && chooser->currentData().toInt() != value; ++i)
                    QTest::keyClick(chooser, key);
                QCOMPARE(chooser->currentData().toInt(), value);
            }
            const int used = position.ticksPerStep;
            if (step != QLatin1String("box-"))
                QCOMPARE(used, value);
            QCOMPARE(box->value(), used);
            QCOMPARE(chooser->currentData().toInt(), used);
            QCOMPARE(chooser->currentText(), QString::number(used));
            QCOMPARE(window->form()->pageSequencer->ticksPerStep(), used);
            // The chosen ticks per step is stored under kelt_beats_per_step.
            QCOMPARE(store->getCustomSettingInt(QStringLiteral("kelt_beats_per_step"), -1), used);
            // The chooser lists its own numbers, and the one in use when it is none of them.
            QStringList expected = listed;
            if (!expected.contains(QString::number(used))) {
                expected.append(QString::number(used));
                std::sort(expected.begin(), expected.end(),
                          [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
            }
            QCOMPARE(comboTexts(chooser), expected);
        }
        // Untainted so destroying the window asks nothing.
        window->currentSong()->untaint(QStringLiteral("test"));
    }

    // The song information window shows the figures of the song as it is each time it opens
    // (after Open, after the tempo changed, and while it is open when the song is replaced);
    // the tags stay what the user made them.
    void songInfoShowsTheCurrentSong()
    {
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("ended.kelt"));
        {
            auto saved = Song::createDefault(16);
            Position &p = saved->sequencer()->position;
            p.ticksPerBeat = 16;
            p.beatsPerMinute = 189;
            p.ticksPerStep = 8;
            p.updateNumbers();
            // At 8 ticks per step the end is tick 99, step 12 tick 3, and the beginning tick 40,
            // step 5; here samplesPerTick is 2646000 / 3024 = 875.
            p.sequenceEnd.sample = (12 * 8 + 3) * p.samplesPerTick;
            p.sequenceBegin.sample = 5 * 8 * p.samplesPerTick;
            QVERIFY(saveSong(saved, path));
        }
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        // Figures are the model's rows after the tags; a key not found gives "<missing>", so an
        // absent figure fails as a comparison.
        const auto figure = [&](const char *key) {
            SongInfoModel *model = window->songInfo()->model();
            for (int row = model->tagCount(); row < model->rowCount(); ++row)
                if (model->index(row, 0).data().toString() == QLatin1String(key))
                    return model->index(row, 1).data().toString();
            return QStringLiteral("<missing>");
        };
        const auto openInfo = [&] {
            QTest::mouseClick(window->form()->pushButtonInfo, Qt::LeftButton);
            QVERIFY(window->songInfo() && window->songInfo()->isVisible());
        };
        openInfo();
        // The start song's figures: the end at step 0 and 16 ticks per step.
        QCOMPARE(figure("sequenceEnd.step()"), QStringLiteral("0"));
        QCOMPARE(figure("ticksPerStep()"), QStringLiteral("16"));
        SongInfoModel *model = window->songInfo()->model();
        QModelIndex title;
        for (int row = 0; row < model->tagCount(); ++row)
            if (model->index(row, 0).data().toString() == QLatin1String("Title"))
                title = model->index(row, 1);
        // A tag set through the model; it must read the same after Open, after the tempo change
        // and after Clear.
        QVERIFY(model->setData(title, QStringLiteral("Night Drive")));
        window->songInfo()->close();

        QVERIFY(activate(window.get()));
        ModalKeys open;
        open.type(path);
        window->load();
        QVERIFY(open.done());
        const Position &position = window->currentSong()->sequencer()->position;
        QCOMPARE(position.ticksPerStep, 8);
        openInfo();
        QCOMPARE(figure("sequenceEnd.step()"), QStringLiteral("12"));
        QCOMPARE(figure("sequenceEnd.tick()"), QStringLiteral("3"));
        QCOMPARE(figure("sequenceBegin.step()"), QStringLiteral("5"));
        // The play position at step 5: the opened song plays from its beginning.
        QCOMPARE(figure("playPos.step()"), QStringLiteral("5"));
        QCOMPARE(figure("ticksPerStep()"), QStringLiteral("8"));
        QCOMPARE(figure("beatsPerMinute()"), QStringLiteral("189"));
        QCOMPARE(figure("samplesPerTick()"), QString::number(position.samplesPerTick));
        QCOMPARE(title.data().toString(), QStringLiteral("Night Drive"));
        window->songInfo()->close();

        // A new tempo typed into the transport: the next opening shows it.
        QVERIFY(activate(window.get()));
        QSpinBox *bpm = window->form()->transportWidget->form()->spinBoxBPM;
        bpm->setFocus();
        // Ctrl+A selects the box's text so the typed 100 replaces it; Return commits it.
        QTest::keyClick(bpm, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(bpm, QStringLiteral("100"));
        QTest::keyClick(bpm, Qt::Key_Return);
        QCOMPARE(position.beatsPerMinute, 100);
        openInfo();
        QCOMPARE(figure("beatsPerMinute()"), QStringLiteral("100"));
        QCOMPARE(figure("samplesPerTick()"), QString::number(position.samplesPerTick));

        // Left open while the song is replaced: the new song's figures at once.
        window->currentSong()->untaint(QStringLiteral("test"));
        // The info window stays open through Clear and must already show the new song's figures.
        QVERIFY(window->clear());
        QVERIFY(window->songInfo()->isVisible());
        QCOMPARE(figure("sequenceEnd.step()"), QStringLiteral("0"));
        QCOMPARE(figure("sequenceBegin.step()"), QStringLiteral("0"));
        QCOMPARE(figure("samplesPerTick()"),
                 QString::number(window->currentSong()->sequencer()->position.samplesPerTick));
        QCOMPARE(title.data().toString(), QStringLiteral("Night Drive"));
        window->songInfo()->close();
    }

    // After Open, each of the transport's controls used as a user does, then the window closed:
    // what the song file keeps (the tempo and the ticks per step) brings the question, the
    // switches that only steer playback do not, and neither does leaving it all alone.
    void transportChangesAskBeforeClosing_data()
    {
        // Changes to the tempo, the ticks per beat or the ticks per step alter what the file keeps
        // and must taint the song; the switches and a BPM retyped unchanged must not.
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("asks");
        QTest::newRow("BPM up") << "spinBoxBPM" << true;
        QTest::newRow("BPM typed") << "spinBoxBPM typed" << true;
        QTest::newRow("TPB up") << "spinBoxTPB" << true;
        QTest::newRow("TPS down") << "spinBoxTPS" << true;
        QTest::newRow("step chooser") << "comboBoxTicksPerStep" << true;
        QTest::newRow("BPM typed unchanged") << "spinBoxBPM same" << false;
        QTest::newRow("loop") << "toggleButtonLoop" << false;
        QTest::newRow("record") << "toggleButtonRecord" << false;
        QTest::newRow("live/render") << "toggleButtonRender" << false;
        QTest::newRow("untouched") << QString() << false;
    }
    void transportChangesAskBeforeClosing()
    {
        QFETCH(QString, control);
        QFETCH(bool, asks);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("timed.kelt"));
        auto window = makeWindow();
        QVERIFY(openTimedSong(window.get(), path));
        const auto song = window->currentSong();
        QVERIFY(!song->tainted);
        const Position opened = song->sequencer()->position;
        QCOMPARE(opened.beatsPerMinute, 189);
        window->navigate(QStringLiteral("sequencer"));
        TrackerTransport *transport = window->form()->transportWidget;
        TrackerTransport::Form *bar = transport->form();
        // The control's first word names the box; " typed" types the value plus one, " same"
        // retypes the current value, and a bare name presses one arrow key.
        if (control.startsWith(QLatin1String("spinBox"))) {
            auto *box = transport->findChild<QSpinBox *>(control.section(QLatin1Char(' '), 0, 0));
            QVERIFY(box && box->isVisible());
            box->setFocus();
            if (control.endsWith(QLatin1String(" typed")) || control.endsWith(QLatin1String(" same"))) {
                const int value = box->value() + (control.endsWith(QLatin1String(" same")) ? 0 : 1);
                QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(box, QString::number(value));
                QTest::keyClick(box, Qt::Key_Return);
                QCOMPARE(box->value(), value);
            } else {
                const int before = box->value();
                QTest::keyClick(box, box == bar->spinBoxTPS ? Qt::Key_Down : Qt::Key_Up);
                QVERIFY(box->value() != before);
            }
        } else if (control == QLatin1String("comboBoxTicksPerStep")) {
            QComboBox *chooser = window->comboBoxTicksPerStep;
            QVERIFY(chooser->isVisible());
            chooser->setFocus();
            // One step down the ascending list from the song's 8, to a different number.
            QTest::keyClick(chooser, Qt::Key_Down);
            QVERIFY(chooser->currentData().toInt() != opened.ticksPerStep);
        } else if (!control.isEmpty()) {
            auto *button = transport->findChild<QPushButton *>(control);
            QVERIFY(button && button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // What changed reached the song that Save would write.
        const Position now = song->sequencer()->position;
        // The tick length covers both tempo and ticks per beat, so this holds exactly when
        // something the file keeps changed, which is when the song must be tainted.
        QCOMPARE(now.samplesPerTick != opened.samplesPerTick || now.ticksPerStep != opened.ticksPerStep, asks);
        QCOMPARE(song->tainted, asks);

        ModalKeys closing;
        closing.press({QKeyCombination(Qt::Key_Escape)});
        // close() returns false when Escape aborted the question, and the window stays visible.
        QCOMPARE(window->close(), !asks);
        QCOMPARE(closing.answered, asks ? 1 : 0);
        if (asks) {
            QCOMPARE(closing.titles.value(0), QStringLiteral("Unsaved Changes"));
            QVERIFY(window->isVisible());
            // And Clear asks the same.
            ModalKeys clearing;
            clearing.press({QKeyCombination(Qt::Key_Escape)});
            QVERIFY(!window->clear());
            QCOMPARE(clearing.answered, 1);
            QCOMPARE(window->currentSong(), song);
        }
    }

    // A number or tag typed without Return, then the window closed, cleared, opened, saved or
    // played with keys: each of them uses what the box shows. The numbers are what the song
    // file keeps, so close, Clear and Open ask first; a tag leaves the song as it is.
    void typedValuesAreUsed_data()
    {
        // 4 fields × 5 actions = 20 rows; each value is typed but never committed with Return, and
        // every action must still use what the box shows.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("action");
        for (const char *field : {"spinBoxBPM", "spinBoxTPB", "spinBoxTPS", "songInfo"})
            for (const char *action : {"close", "clear", "open", "save", "play"})
                QTest::addRow("%s, %s", field, action) << field << action;
    }
    void typedValuesAreUsed()
    {
        QFETCH(QString, field);
        QFETCH(QString, action);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("timed.kelt"));
        auto window = makeWindow();
        QVERIFY(openTimedSong(window.get(), path));
        // Active again after the dialog, for the window's keys.
        QVERIFY(activate(window.get()));
        const auto song = window->currentSong();
        QVERIFY(!song->tainted);
        window->navigate(QStringLiteral("sequencer"));
        const Position &position = song->sequencer()->position;
        const bool number = field != QLatin1String("songInfo");
        // Each box's typed text and the Position member it must land in, as a pointer to member
        // read through position.*member in holdsTyped.
        const QMap<QString, QPair<QString, int Position::*>> typed = {
            {QStringLiteral("spinBoxBPM"), {QStringLiteral("200"), &Position::beatsPerMinute}},
            {QStringLiteral("spinBoxTPB"), {QStringLiteral("20"), &Position::ticksPerBeat}},
            {QStringLiteral("spinBoxTPS"), {QStringLiteral("12"), &Position::ticksPerStep}}};
        const QString tag = QStringLiteral("Night Drive");
        SongInfoModel *info = nullptr;
        QModelIndex title;
        if (number) {
            auto *box = window->form()->transportWidget->findChild<QSpinBox *>(field);
            QVERIFY(box && box->isVisible());
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, typed[field].first);
            // The text is in the box, but nothing is committed yet.
            QCOMPARE(box->text(), typed[field].first);
        } else {
            QTest::mouseClick(window->form()->pushButtonInfo, Qt::LeftButton);
            SongInfoEditor *editor = window->songInfo();
            QVERIFY(editor && editor->isVisible());
            editor->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(editor, 20000));
            info = editor->model();
            for (int row = 0; row < info->tagCount() && !title.isValid(); ++row)
                if (info->index(row, 0).data().toString() == QLatin1String("Title"))
                    title = info->index(row, 1);
            QVERIFY(title.isValid());
            QTableView *view = editor->form()->tableViewSongInfo;
            view->setFocus();
            view->setCurrentIndex(title);
            // The first key starts the cell editor on the Title cell, which takes focus, so the
            // rest of the tag goes to that editor.
            QTest::keyClicks(view, tag.left(1));
            QVERIFY(view->indexWidget(title));
            QTest::keyClicks(QApplication::focusWidget(), tag.mid(1));
            QCOMPARE(QApplication::focusWidget()->property("text").toString(), tag);
            // Back to the main window, as a user goes there for its keys.
            QVERIFY(activate(window.get()));
        }
        // Typed, not yet taken: the song is as it was opened.
        QVERIFY(!song->tainted);

        // Typed but not yet taken: neither a number nor the tag may have tainted the song.
        const auto holdsTyped = [&] {
            if (!number)
                return title.data().toString() == tag;
            return position.*(typed[field].second) == typed[field].first.toInt();
        };
        if (action == QLatin1String("close")) {
            ModalKeys closing;
            closing.press({QKeyCombination(Qt::Key_Escape)});
            // Closing takes the typed number, which taints the song, so it asks and Escape keeps
            // the window; a typed tag does not taint, so the window just closes.
            QCOMPARE(window->close(), !number);
            QCOMPARE(closing.answered, number ? 1 : 0);
            if (number)
                QCOMPARE(closing.titles.value(0), QStringLiteral("Unsaved Changes"));
            QVERIFY(holdsTyped());
        } else if (action == QLatin1String("clear")) {
            ModalKeys clearing;
            clearing.press({QKeyCombination(Qt::Key_Escape)});
            QTest::mouseClick(window->form()->pushButtonClear, Qt::LeftButton);
            QCOMPARE(clearing.answered, number ? 1 : 0);
            // Asked and kept, or (a tag only) replaced without a question.
            QCOMPARE(window->currentSong() == song, number);
            QVERIFY(holdsTyped());
        } else if (action == QLatin1String("open")) {
            ModalKeys opening;
            // The question (kept), or straight to the file dialog (cancelled).
            opening.press({QKeyCombination(Qt::Key_Escape)});
            QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(opening.done(), 60000);
            QCOMPARE(opening.titles.value(0) == QStringLiteral("Unsaved Changes"), number);
            QTRY_VERIFY_WITH_TIMEOUT(window->form()->stackedWidgetMain->isEnabled(), 60000);
            QCOMPARE(window->currentSong(), song);
            QVERIFY(holdsTyped());
        } else if (action == QLatin1String("save")) {
            const QString savedPath = songs.filePath(QStringLiteral("typed.kelt"));
            ModalKeys saving;
            saving.type(savedPath);
            QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(saving.done(), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(window->form()->stackedWidgetMain->isEnabled(), 60000);
            // Save takes the typed value, writes it and untaints the song; reopening the file
            // gives the same tick length and ticks per step.
            QVERIFY(holdsTyped());
            QVERIFY(!song->tainted);
            auto reopened = Song::createDefault(16);
            QVERIFY(loadSong(reopened, savedPath));
            QCOMPARE(reopened->sequencer()->position.samplesPerTick, position.samplesPerTick);
            QCOMPARE(reopened->sequencer()->position.ticksPerStep, position.ticksPerStep);
        } else {
            // Starting playback takes the typed number, and the player's context must then run at
            // the song's tick length and ticks per step.
            QTest::keyClick(window.get(), Qt::Key_F5);
            QVERIFY(position.playing);
            QVERIFY(holdsTyped());
            // The player renders at the song's numbers.
            QCOMPARE(window->keltPlayer()->context->samplesPerTick(), position.samplesPerTick);
            QCOMPARE(window->keltPlayer()->context->ticksPerStep(), position.ticksPerStep);
            QTest::keyClick(window.get(), Qt::Key_F8);
            window->form()->toggleButtonAudio->setChecked(false);
        }
        if (number) {
            // A typed number leaves the song tainted after every action but Save, and the stored
            // setting takes the typed value under its key.
            QCOMPARE(song->tainted, action != QLatin1String("save"));
            QCOMPARE(store->getCustomSettingInt(field == QLatin1String("spinBoxBPM")   ? QStringLiteral("kelt_beats_per_minute")
                                                : field == QLatin1String("spinBoxTPB") ? QStringLiteral("kelt_ticks_per_beat")
                                                                                       : QStringLiteral("kelt_beats_per_step"),
                                                -1),
                     typed[field].first.toInt());
        }
        if (window->currentSong())
            window->currentSong()->untaint(QStringLiteral("test"));
    }

    // Numbers typed up to the boxes' limits, one after another, saved and opened again: the
    // song file keeps what the boxes show, with nothing to change on opening.
    void boxesKeepWhatTheFileKeeps_data()
    {
        // Each value is typed over the box's text and committed; values beyond a box's range end
        // inside it, e.g. 1000 ticks per step ends at most at the box's maximum, which equals the
        // chooser's last entry (256).
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("TPS 1000") << QStringList{"spinBoxTPS=1000"};
        QTest::newRow("TPS 256") << QStringList{"spinBoxTPS=256"};
        QTest::newRow("BPM 99999 at 16 TPB") << QStringList{"spinBoxBPM=99999"};
        QTest::newRow("TPB 99999 at 120 BPM") << QStringList{"spinBoxTPB=99999"};
        // 99999 ticks per beat at 99999 BPM would be a tick far below one sample, so
        // samplesPerTick ≥ 1 is checked after every step.
        QTest::newRow("TPB 99999 at 1 BPM, then BPM 99999")
            << QStringList{"spinBoxBPM=1", "spinBoxTPB=99999", "spinBoxBPM=99999"};
    }
    void boxesKeepWhatTheFileKeeps()
    {
        QFETCH(QStringList, steps);
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        window->navigate(QStringLiteral("sequencer"));
        TrackerTransport *transport = window->form()->transportWidget;
        // The TPS box reaches exactly as far as the step chooser lists.
        QCOMPARE(transport->form()->spinBoxTPS->maximum(),
                 window->comboBoxTicksPerStep->itemData(window->comboBoxTicksPerStep->count() - 1).toInt());
        const auto song = window->currentSong();
        const Position &position = song->sequencer()->position;
        for (const QString &step : steps) {
            auto *box = transport->findChild<QSpinBox *>(step.section(QLatin1Char('='), 0, 0));
            QVERIFY(box && box->isVisible());
            box->setFocus();
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, step.section(QLatin1Char('='), 1));
            QTest::keyClick(box, Qt::Key_Return);
            QVERIFY2(box->value() >= 1 && box->value() <= box->maximum(), qPrintable(step));
            QVERIFY2(position.samplesPerTick >= 1, qPrintable(step));
        }
        TrackerTransport::Form *bar = transport->form();
        QCOMPARE(bar->spinBoxBPM->value(), position.beatsPerMinute);
        QCOMPARE(bar->spinBoxTPB->value(), position.ticksPerBeat);
        QCOMPARE(bar->spinBoxTPS->value(), position.ticksPerStep);
        QVERIFY(position.ticksPerStep <= Sequencer::maxTicksPerStep);

        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("limits.kelt"));
        QVERIFY(saveSong(song, path));
        auto reopened = Song::createDefault(16);
        QString why;
        QStringList changes;
        // loadSong reports any adjustment it made in changes; an empty list means the saved
        // numbers needed none.
        QVERIFY(loadSong(reopened, path, &why, &changes));
        QVERIFY2(changes.isEmpty(), qPrintable(changes.join(QLatin1Char('\n'))));
        const Position &back = reopened->sequencer()->position;
        QCOMPARE(back.samplesPerTick, position.samplesPerTick);
        QCOMPARE(back.ticksPerStep, position.ticksPerStep);
        window->currentSong()->untaint(QStringLiteral("test"));
    }

    // A file with numbers beyond what the program edits opens with a note naming the file and
    // each value and what it became, each count in its unit's right form; the song counts as
    // changed. A sound file opens quietly. The stored tempo is the one a new song starts with.
    void outOfRangeFileOpensWithNote_data()
    {
        // told lists fragments the note must hold; at 120 BPM and 16 ticks per beat a tick is
        // 2646000 / 1920 = 1378 samples, with 99999 BPM stored it is 1 sample; 1 BPM at 16 ticks
        // per beat is 165375 samples, less than 2000000, and at 1 tick per beat it is 2646000.
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("storedBpm");
        QTest::addColumn<int>("storedTpb");
        QTest::addColumn<QStringList>("told");
        QTest::newRow("1000 ticks per step")
            << "ticksPerStep" << qint64(1000) << 120 << 16 << QStringList{"1000 ticks per step", "256"};
        QTest::newRow("0 ticks per step")
            << "ticksPerStep" << qint64(0) << 120 << 16 << QStringList{"0 ticks per step", "now has 1"};
        QTest::newRow("tick of 0 samples") << "samplesPerTick" << qint64(0) << 120 << 16
                                           << QStringList{"tick of 0 samples", "now has 1378 samples."};
        QTest::newRow("tick of 0 samples, kept tick of 1 sample")
            << "samplesPerTick" << qint64(0) << 99999 << 16 << QStringList{"tick of 0 samples", "now has 1 sample."};
        QTest::newRow("tick of 2000000 samples")
            << "samplesPerTick" << qint64(2000000) << 120 << 16
            << QStringList{"tick of 2000000 samples", "99999 beats per minute", "(1 beat per minute at 16 ticks per beat)"};
        QTest::newRow("tick of 3000000 samples at 1 tick per beat")
            << "samplesPerTick" << qint64(3000000) << 120 << 1
            << QStringList{"tick of 3000000 samples", "now has 2646000 samples (1 beat per minute at 1 tick per beat)"};
        QTest::newRow("cursor at sample 2e9")
            << "cursor" << qint64(2000000000) << 120 << 16 << QStringList{"2000000000"};
        QTest::newRow("sound") << QString() << qint64(0) << 120 << 16 << QStringList();
    }
    void outOfRangeFileOpensWithNote()
    {
        QFETCH(QString, field);
        QFETCH(qint64, value);
        QFETCH(int, storedBpm);
        QFETCH(int, storedTpb);
        QFETCH(QStringList, told);
        store->setCustomSettingInt(QStringLiteral("kelt_beats_per_minute"), storedBpm);
        store->setCustomSettingInt(QStringLiteral("kelt_ticks_per_beat"), storedTpb);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("crafted.kelt"));
        {
            auto crafted = Song::createDefault(16);
            Position &p = crafted->sequencer()->position;
            p.ticksPerBeat = 16;
            p.beatsPerMinute = 120;
            p.updateNumbers();
            // Only the named field is set out of range, after updateNumbers, so it is saved as it
            // is.
            if (field == QLatin1String("ticksPerStep"))
                p.ticksPerStep = int(value);
            else if (field == QLatin1String("samplesPerTick"))
                p.samplesPerTick = int(value);
            else if (field == QLatin1String("cursor"))
                p.cursor.sample = value;
            QVERIFY(saveSong(crafted, path));
        }
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        QString note;
        ModalKeys keys;
        keys.type(path);
        // A note is expected only when told is non-empty; Return dismisses it and the callback
        // keeps its text.
        if (!told.isEmpty())
            keys.press({QKeyCombination(Qt::Key_Return)}, [&](QWidget *box) {
                if (auto *message = qobject_cast<QMessageBox *>(box))
                    note = message->text();
            });
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(keys.done(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(window->form()->stackedWidgetMain->isEnabled(), 60000);
        const auto song = window->currentSong();
        const Position &position = song->sequencer()->position;
        // Whatever the file held, the opened numbers are within range and the transport boxes show
        // them.
        QVERIFY(position.ticksPerStep >= 1 && position.ticksPerStep <= Sequencer::maxTicksPerStep);
        QVERIFY(position.samplesPerTick >= 1);
        TrackerTransport::Form *bar = window->form()->transportWidget->form();
        QCOMPARE(bar->spinBoxTPS->value(), position.ticksPerStep);
        QCOMPARE(bar->spinBoxBPM->value(), position.beatsPerMinute);
        QCOMPARE(bar->spinBoxTPB->value(), position.ticksPerBeat);
        if (told.isEmpty()) {
            // A plain file: the Open dialog was the only modal, and the song is not tainted.
            QCOMPARE(keys.answered, 1);
            QVERIFY(!song->tainted);
            return;
        }
        // Two modals in order: the Open dialog, then the note.
        QCOMPARE(keys.titles, (QStringList{QStringLiteral("Open File"), QStringLiteral("Opened With Changes")}));
        QVERIFY2(note.contains(QDir::toNativeSeparators(path)), qPrintable(note));
        for (const QString &part : told)
            QVERIFY2(note.contains(part), qPrintable(note));
        // One of a unit is never "1 beats", "1 samples" or "1 ticks".
        QVERIFY2(!note.contains(QRegularExpression(QStringLiteral("(^|\\D)1 (beats|samples|ticks)\\b"))),
                 qPrintable(note));
        // Closing would lose the change: it asks.
        QVERIFY(song->tainted);
        song->untaint(QStringLiteral("test"));
    }

    // Escape aborts the close; Alt+D discards and closes.
    void closeAsksAndEnds_data()
    {
        QTest::addColumn<QList<QKeyCombination>>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("abort") << QList<QKeyCombination>{QKeyCombination(Qt::Key_Escape)} << false;
        QTest::newRow("discard") << QList<QKeyCombination>{QKeyCombination(Qt::ALT, Qt::Key_D)} << true;
    }
    void closeAsksAndEnds()
    {
        QFETCH(QList<QKeyCombination>, answer);
        QFETCH(bool, closes);
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        window->currentSong()->taint(QStringLiteral("test"));
        ModalKeys keys;
        keys.press(answer);
        QCOMPARE(window->close(), closes);
        QCOMPARE(keys.answered, 1);
        QCOMPARE(window->isVisible(), !closes);
    }

    // Saving through the dialog: the extension, the header, no question afterwards, the stored path.
    void saveAndLoad_data()
    {
        // Without an extension ".kelt" is added; an extension in another case is kept as typed.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::newRow("Song") << "Song" << "Song.kelt";
        QTest::newRow("Song.KELT") << "Song.KELT" << "Song.KELT";
        QTest::newRow("Song.kelt") << "Song.kelt" << "Song.kelt";
    }
    void saveAndLoad()
    {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QTemporaryDir songs;
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        auto song = window->currentSong();
        auto lead = std::make_shared<kelt::Node>(song, QStringLiteral("Lead"), QStringLiteral("Osc"), QPointF(300, 300));
        lead->addPattern(std::make_shared<Pattern>(QStringLiteral("Intro"), lead, 16));
        song->graph()->addNode(lead);
        // A second Output node, so the mixer must show two output strips, Output and Bus.
        song->graph()->addNode(std::make_shared<kelt::Node>(song, QStringLiteral("Bus"), QStringLiteral("Output"),
                                                            QPointF(500, 300)));

        // The first dialog starts in the desktop folder.
        QString startFolder;
        ModalKeys keys;
        keys.type(songs.filePath(typed), [&](QWidget *dialog) {
            auto *fd = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(fd);
            // Captured as the dialog opens; with nothing stored it must be the desktop folder.
            startFolder = fd->directory().absolutePath();
        });
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(keys.done(), 60000);
        const QString path = songs.filePath(written);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 60000);
        QCOMPARE(QFileInfo(startFolder).canonicalFilePath(),
                 QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).canonicalFilePath());
        QVERIFY(!song->tainted);
        // The saved file's full path is stored as the next start.
        QCOMPARE(store->getCustomSetting(QStringLiteral("kelt_last_file_dir")), path);
        const QByteArray bytes = fileBytes(path);
        // A fixed 9-byte header, then a 4-byte big-endian body length: bytes 00 00 01 2C would
        // mean 300, and the file would then have to be 13 + 300 bytes long.
        QCOMPARE(bytes.left(9), QByteArray("LUMO\x00\x00\x00\x01\x01", 9));
        const quint32 bodyLength = (quint8(bytes[9]) << 24) | (quint8(bytes[10]) << 16) | (quint8(bytes[11]) << 8)
                                   | quint8(bytes[12]);
        QCOMPARE(qsizetype(13 + bodyLength), bytes.size());

        // Saved: Load asks nothing, starts at the saved file, and the choosers and strips name
        // the loaded nodes.
        QString startFile;
        ModalKeys open;
        open.type(path, [&](QWidget *dialog) {
            auto *fd = qobject_cast<QFileDialog *>(dialog);
            QVERIFY(fd);
            // The file the Open dialog preselects, joined to its directory, must be the one just
            // saved.
            startFile = QDir(fd->directory().absolutePath()).filePath(fd->selectedFiles().value(0));
        });
        QVERIFY(activate(window.get()));
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(open.done(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(nodeNames(window->currentSong()).contains(QStringLiteral("Lead")), 60000);
        QCOMPARE(open.titles, QStringList{QStringLiteral("Open File")});
        QCOMPARE(QFileInfo(startFile).fileName(), written);
        auto loaded = window->currentSong();
        QVERIFY(loaded != song);
        QVERIFY(!loaded->tainted);
        // Lead is second-to-last because Bus was added after it.
        const auto loadedLead = loaded->graph()->nodes().value(loaded->graph()->nodes().size() - 2);
        QVERIFY(loadedLead);
        QCOMPARE(loadedLead->name, QStringLiteral("Lead"));
        QCOMPARE(loadedLead->patterns.value(0) ? loadedLead->patterns[0]->name : QString(), QStringLiteral("Intro"));
        QCOMPARE(comboTexts(window->form()->comboBoxNode), nodeNames(loaded));
        // No node is shown yet: the chooser reads empty, so picking any node shows it.
        QCOMPARE(window->form()->comboBoxNode->currentIndex(), -1);
        QVERIFY(!window->selectedNode());
        QVERIFY(!window->form()->pagePatterns->node);
        // The mixer hides the discarded song's strips: the shown ones are the loaded outputs.
        QStringList outputs;
        for (const auto &node : loaded->graph()->nodes())
            if (node->typeName() == QLatin1String("Output"))
                outputs.append(node->name);
        QCOMPARE(outputs, QString("Output Bus").split(' '));
        QStringList strips;
        // Strips of the replaced song may remain hidden; only shown strips are compared, each
        // bound to a node of the loaded song.
        for (ChannelWidget *strip :
             window->form()->pageMixer->form()->widgetChannels->findChildren<ChannelWidget *>()) {
            if (strip->isHidden())
                continue;
            QVERIFY(strip->node && loaded->graph()->nodes().contains(strip->node));
            strips.append(strip->form()->labelName->text());
        }
        QCOMPARE(strips, outputs);
        QVERIFY(window->form()->stackedWidgetMain->isEnabled());
    }

    // A refused file changes nothing: the song on screen stays, changed as it was, and a box
    // names the file and the reason.
    void refusedFileKeepsSong_data()
    {
        // The valid bytes come from a saved new song; "truncated" drops its last 3 bytes and
        // "checksum" flips the lowest bit of its last byte, both reported as damaged.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QByteArray valid;
        {
            QTemporaryDir songs;
            QVERIFY(saveSong(Song::createDefault(16), songs.filePath(QStringLiteral("valid.kelt"))));
            valid = fileBytes(songs.filePath(QStringLiteral("valid.kelt")));
        }
        QTest::newRow("not a song file") << QByteArray("BMX\x01 not a song file at all") << "not a song file";
        QTest::newRow("truncated") << valid.left(valid.size() - 3) << "damaged at byte";
        QByteArray flipped = valid;
        flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 1);
        QTest::newRow("checksum") << flipped << "damaged at byte";
    }
    void refusedFileKeepsSong()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("refused.bmx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        auto before = window->currentSong();
        // A large, tainted song, so a refused open that dropped or replaced it would show.
        fillSong(before);
        window->updatePatterns();
        const QStringList names = nodeNames(before);
        QCOMPARE(comboTexts(window->form()->comboBoxNode), names);
        QString title, text;
        ModalKeys keys;
        // Three answers in order: Discard on the question, the path into the Open dialog, and
        // Return on the error box, whose title and text are captured.
        keys.press({QKeyCombination(Qt::ALT, Qt::Key_D)}).type(path).press({QKeyCombination(Qt::Key_Return)},
                                                                          [&](QWidget *modal) {
                                                                              title = modal->windowTitle();
                                                                              if (auto *box = qobject_cast<QMessageBox *>(modal))
                                                                                  text = box->text();
                                                                          });
        window->load();
        QVERIFY(keys.done());
        QCOMPARE(title, QStringLiteral("Could Not Open"));
        QVERIFY2(text.contains(path) && text.contains(reason), qPrintable(text));
        QCOMPARE(window->currentSong(), before);
        QCOMPARE(nodeNames(before), names);
        QVERIFY(before->tainted);
        QCOMPARE(comboTexts(window->form()->comboBoxNode), names);
        QVERIFY(window->form()->stackedWidgetMain->isEnabled());
        // A refused file is not offered as the next start.
        QCOMPARE(store->getCustomSetting(QStringLiteral("kelt_last_file_dir")), QString());
    }

    // Open, "&Discard", then Cancel in the file dialog: the song is still there, still changed.
    void openDiscardCancelKeepsSong()
    {
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        auto before = window->currentSong();
        fillSong(before);
        window->updatePatterns();
        const QStringList names = nodeNames(before);
        QCOMPARE(comboTexts(window->form()->comboBoxNode), names);
        ModalKeys keys;
        // Discard on the question, then Escape in the file dialog: answering Discard must not drop
        // the song before a file was chosen.
        keys.press({QKeyCombination(Qt::ALT, Qt::Key_D)}).press({QKeyCombination(Qt::Key_Escape)});
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(keys.done(), 60000);
        QCOMPARE(keys.titles, QStringList({QStringLiteral("Unsaved Changes"), QStringLiteral("Open File")}));
        QCOMPARE(window->currentSong(), before);
        QCOMPARE(nodeNames(before), names);
        QVERIFY(before->tainted);
        QCOMPARE(comboTexts(window->form()->comboBoxNode), names);
        QTRY_VERIFY_WITH_TIMEOUT(window->form()->stackedWidgetMain->isEnabled(), 60000);
        // Closing still asks.
        ModalKeys closing;
        closing.press({QKeyCombination(Qt::Key_Escape)});
        QVERIFY(!window->close());
        QCOMPARE(closing.titles, QStringList{QStringLiteral("Unsaved Changes")});
    }

    // "&Save" on Clear saves and abandons the clear.
    void saveAnswerSavesAndKeepsSong()
    {
        QTemporaryDir songs;
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        auto before = window->currentSong();
        before->taint(QStringLiteral("test"));
        ModalKeys keys;
        // Save on the question opens the Save dialog, which gets a name without extension; clear()
        // then returns false although the save succeeded.
        keys.press({QKeyCombination(Qt::ALT, Qt::Key_S)}).type(songs.filePath(QStringLiteral("kept")));
        QVERIFY(!window->clear());
        QVERIFY(keys.done());
        QCOMPARE(window->currentSong(), before);
        QVERIFY(!before->tainted);
        QVERIFY(QFile::exists(songs.filePath(QStringLiteral("kept.kelt"))));
        // Saved: Clear asks nothing now.
        QVERIFY(window->clear());
        QVERIFY(window->currentSong() != before);
    }

    void newSongTakesTicksPerStep()
    {
        auto window = makeWindow();
        // A new song's first pattern takes its length from the chosen ticks per step, 48 here.
        window->comboBoxTicksPerStep->setCurrentIndex(window->comboBoxTicksPerStep->findData(48));
        QCOMPARE(window->form()->pageSequencer->ticksPerStep(), 48);
        window->currentSong()->untaint(QStringLiteral("test"));
        QVERIFY(window->clear());
        const auto nodes = window->currentSong()->graph()->nodes();
        QVERIFY(!nodes.isEmpty());
        QCOMPARE(nodes.first()->patterns.first()->length, 48);
    }
    // A save that fails, whether the disk runs full, the folder takes no writes or the chosen
    // folder went away after the dialog: a box names the file and the reason, the song stays
    // changed, no file changes, the folder is not offered next time, and closing with "&Save"
    // keeps the window open.
    void failingSave_data()
    {
        // Four ways the write fails after the Save dialog was answered.
        QTest::addColumn<QString>("how");
        for (const char *how : {"file size limit", "full tmpfs", "read-only folder", "folder moved away"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }
    void failingSave()
    {
        QFETCH(QString, how);
        const bool folderMoved = how == QLatin1String("folder moved away");
        QTemporaryDir songs;
        std::unique_ptr<ShortOfRoom> room;
        QString folder = songs.filePath(QStringLiteral("folder"));
        // The tmpfs cases need a mount, and the row is skipped when this process may not make one;
        // the other two use a plain folder, one of them with a file size limit.
        if (how == QLatin1String("full tmpfs") || how == QLatin1String("read-only folder")) {
            room = std::make_unique<ShortOfRoom>(ShortOfRoom::Tmpfs);
            if (!room->isValid())
                QSKIP("This process may not mount a tmpfs.");
            folder = room->path();
        } else {
            QVERIFY(QDir().mkpath(folder));
            if (how == QLatin1String("file size limit"))
                room = std::make_unique<ShortOfRoom>(ShortOfRoom::FileSizeLimit);
        }
        const QString moved = songs.filePath(QStringLiteral("moved"));
        const QString oldFile = QDir(folder).filePath(QStringLiteral("old.kelt"));
        // A small file saved beforehand, whose bytes every failed save must leave as they are.
        QVERIFY(saveSong(Song::createDefault(16), oldFile));
        const QByteArray oldBytes = fileBytes(oldFile);
        const QString oldFileNow = folderMoved ? QDir(moved).filePath(QStringLiteral("old.kelt")) : oldFile;

        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        auto song = window->currentSong();
        fillSong(song);
        {
            // The song's file is far larger than the room left below.
            QTemporaryDir probe;
            QVERIFY(saveSong(song, probe.filePath(QStringLiteral("probe.kelt"))));
            // More than four times the old file, so a limit just above the old file's size stops
            // the new write part way.
            QVERIFY(QFileInfo(probe.filePath(QStringLiteral("probe.kelt"))).size() > 4 * oldBytes.size());
            song->taint(QStringLiteral("test"));
        }

        // The moved folder gets a new name in it; the others replace the old file.
        const QString target = folderMoved ? QDir(folder).filePath(QStringLiteral("new.kelt")) : oldFile;
        // Runs after the dialog was answered, so the dialog sees a writable place and only the
        // write fails: the old size plus 16 bytes leaves less room than the new file needs, a full
        // tmpfs none at all.
        const auto breakTheWrite = [&] {
            if (folderMoved)
                QVERIFY(QDir().rename(folder, moved));
            else if (how == QLatin1String("file size limit"))
                QVERIFY(room->squeeze(oldBytes.size() + 16));
            else if (how == QLatin1String("full tmpfs"))
                QVERIFY(room->squeeze(0));
            else
                QVERIFY(room->makeReadOnly());
        };
        QStringList boxTexts;
        const auto answerSaveDialog = [&](ModalKeys &keys) {
            keys.type(target, [&](QWidget *) {
                // The dialog is shown a folder that exists.
                if (folderMoved && !QFileInfo::exists(folder))
                    QVERIFY(QDir().rename(moved, folder));
            });
            if (!folderMoved)
                keys.press({QKeyCombination(Qt::ALT, Qt::Key_Y)}); // replace the old file
            keys.then(breakTheWrite);
            keys.press({QKeyCombination(Qt::Key_Return)}, [&](QWidget *modal) {
                auto *box = qobject_cast<QMessageBox *>(modal);
                boxTexts.append(box ? box->text() : QString());
            });
        };
        const auto checkNothingSaved = [&] {
            // Lifts the limit before the files are read back.
            if (room)
                room->release();
            QVERIFY(song->tainted);
            QCOMPARE(window->currentSong(), song);
            QCOMPARE(fileBytes(oldFileNow), oldBytes);
            // Hidden files included: nothing but old.kelt may remain, no partial or temporary
            // file.
            QCOMPARE(QDir(QFileInfo(oldFileNow).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("old.kelt")});
            if (folderMoved)
                QVERIFY(!QFileInfo::exists(folder));
            QVERIFY(window->form()->stackedWidgetMain->isEnabled());
            QCOMPARE(boxTexts.size(), 1);
            const QString prefix = QStringLiteral("Could not save the song to ") + target + QStringLiteral(": ");
            const QString suffix = QStringLiteral(". The song is not saved.");
            const QString text = boxTexts.value(0);
            QVERIFY2(text.startsWith(prefix) && text.endsWith(suffix), qPrintable(text));
            // The box says why: how much got onto a full disk, or the system's own reason.
            const QString reason = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size());
            QVERIFY2(!reason.isEmpty() && !reason.contains(QStringLiteral("Unknown error")), qPrintable(text));
            if (how == QLatin1String("full tmpfs") || how == QLatin1String("file size limit")) {
                const QString wrong = ShortOfRoom::wrongShortWriteReason(
                    how == QLatin1String("full tmpfs") ? ShortOfRoom::Tmpfs : ShortOfRoom::FileSizeLimit, reason);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            }
            boxTexts.clear();
        };

        ModalKeys keys;
        answerSaveDialog(keys);
        window->save();
        QVERIFY(keys.done());
        QCOMPARE(keys.titles.last(), QStringLiteral("Could Not Save"));
        checkNothingSaved();
        // The closing round relies on the first failure having gone as checked, so it stops here
        // otherwise.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(store->getCustomSetting(QStringLiteral("kelt_last_file_dir")), QString());

        ModalKeys closing;
        // Close, Save on the question, then the same failing save: close() returns false and the
        // window stays.
        closing.press({QKeyCombination(Qt::ALT, Qt::Key_S)});
        answerSaveDialog(closing);
        QVERIFY(!window->close());
        QVERIFY(closing.done());
        QCOMPARE(closing.titles.value(0), QStringLiteral("Unsaved Changes"));
        QCOMPARE(closing.titles.value(1), QStringLiteral("Save File"));
        QCOMPARE(closing.titles.last(), QStringLiteral("Could Not Save"));
        QVERIFY(window->isVisible());
        checkNothingSaved();

        // Cancelling the save dialog after "&Save" keeps the window open too.
        ModalKeys cancelled;
        // Save on the question, then Escape in the Save dialog: the window still stays open and
        // the song changed.
        cancelled.press({QKeyCombination(Qt::ALT, Qt::Key_S)}).press({QKeyCombination(Qt::Key_Escape)});
        QVERIFY(!window->close());
        QVERIFY(cancelled.done());
        QVERIFY(window->isVisible());
        QVERIFY(song->tainted);
    }

    // Files with numbers no editor makes: opened (or refused), then the row edits of the pattern
    // editor and the sequencer and a typed pattern label at the cursor stay within bounds.
    void outOfReachFilesKeepEditsBounded_data()
    {
        // loads tells whether the file opens, changed whether it opens with a note; a 2^28-row
        // pattern is refused, 9999 rows open as saved, and huge ticks per step or a cursor at
        // sample 2000000000 open corrected.
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("changed");
        QTest::newRow("pattern of 2^28 rows") << "length" << (qint64(1) << 28) << false << false;
        QTest::newRow("pattern of 9999 rows") << "length" << qint64(9999) << true << false;
        QTest::newRow("2^28 ticks per step") << "ticksPerStep" << (qint64(1) << 28) << true << true;
        QTest::newRow("cursor at sample 2e9") << "cursor" << qint64(2000000000) << true << true;
    }
    void outOfReachFilesKeepEditsBounded()
    {
        QFETCH(QString, field);
        QFETCH(qint64, value);
        QFETCH(bool, loads);
        QFETCH(bool, changed);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("crafted.kelt"));
        {
            auto crafted = Song::createDefault(16);
            Position &position = crafted->sequencer()->position;
            // One sample per tick, so a cursor at sample 2000000000 is tick 2000000000, well past
            // Sequencer::reachTicks.
            position.samplesPerTick = 1;
            const auto pattern = crafted->graph()->nodes().first()->patterns.first();
            // A filled first row, placed at step 0 of the first track, so the row and sequencer
            // edits below act on real data.
            pattern->setRow(0, std::make_shared<Row>(Row{7, 7}));
            crafted->sequencer()->tracks.first()->setPattern(0, pattern);
            if (field == QLatin1String("length"))
                pattern->length = int(value);
            else if (field == QLatin1String("ticksPerStep"))
                position.ticksPerStep = int(value);
            else
                position.cursor.sample = value;
            QVERIFY(saveSong(crafted, path));
        }
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        // Untainted so Open goes straight to the dialog with no question before it.
        window->currentSong()->untaint(QStringLiteral("test"));
        ModalKeys keys;
        keys.type(path);
        // A box follows the dialog only when the file is refused or changed; Return dismisses it.
        if (!loads || changed)
            keys.press({QKeyCombination(Qt::Key_Return)});
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(keys.done(), 60000);
        QCOMPARE(keys.titles.size() == 2 && keys.titles.last() == QStringLiteral("Could Not Open"), !loads);
        QCOMPARE(keys.titles.size() == 2 && keys.titles.last() == QStringLiteral("Opened With Changes"), changed);
        QTRY_VERIFY_WITH_TIMEOUT(window->form()->stackedWidgetMain->isEnabled(), 60000);

        const auto song = window->currentSong();
        const Position &position = song->sequencer()->position;
        QVERIFY(position.ticksPerStep >= 1 && position.ticksPerStep <= Sequencer::maxTicksPerStep);
        QVERIFY(position.cursor.tick() < Sequencer::reachTicks);
        const auto pattern = song->graph()->nodes().first()->patterns.first();
        QVERIFY(pattern->length <= Pattern::maxLength);

        // Peak resident memory is counted from here, so only the growth from the edits is judged,
        // not the load's.
        QVERIFY(processmemory::resetPeak());
        const qint64 start = processmemory::residentBytes();
        // The pattern editor on the node's first pattern, then the sequencer.
        window->navigate(QStringLiteral("pattern(%1,%2)").arg(song->graph()->nodes().first()->uniqueID,
                                                               pattern->uniqueID));
        PatternView *patterns = window->form()->pagePatterns;
        QTRY_VERIFY_WITH_TIMEOUT(patterns->isVisible(), 60000);
        // Three rounds of Delete and two Inserts at the cursor; the stored rows must stay at four
        // at most instead of growing toward the pattern's length.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(patterns, Qt::Key_Delete);
            QTest::keyClick(patterns, Qt::Key_Insert);
            QTest::keyClick(patterns, Qt::Key_Insert);
        }
        QVERIFY(pattern->rows.size() <= 4);
        window->navigate(QStringLiteral("sequencer"));
        SequencerView *sequencer = window->form()->pageSequencer;
        QTRY_VERIFY_WITH_TIMEOUT(sequencer->isVisible(), 60000);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(sequencer, Qt::Key_Insert);
            QTest::keyClick(sequencer, Qt::Key_I, Qt::ControlModifier);
        }
        QTest::keyClicks(sequencer, QStringLiteral("0"));
        // Each track's entries stay within the reach plus room for the six inserting keys.
        for (const auto &track : song->sequencer()->tracks)
            QVERIFY(track->entries.size() <= Sequencer::reachTicks + 6 * Sequencer::maxTicksPerStep);
        QVERIFY(window->isVisible());
        const qint64 grown = processmemory::peakResidentBytes() - start;
        // Less than 256 MiB of resident growth for all the edits.
        QVERIFY2(grown < 256 * 1024 * 1024, qPrintable(QString::number(grown)));
    }

    // Save, Load and Clear switch the engine off while they run and leave it as it was.
    void fileSlotsKeepEngineState_data()
    {
        // Each slot once with the engine on and once with it off.
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("running");
        for (const char *slot : {"save", "load", "clear"}) {
            QTest::addRow("%s, engine on", slot) << slot << true;
            QTest::addRow("%s, engine off", slot) << slot << false;
        }
    }
    void fileSlotsKeepEngineState()
    {
        QFETCH(QString, slot);
        QFETCH(bool, running);
        QTemporaryDir songs;
        const QString path = songs.filePath(QStringLiteral("song.kelt"));
        QVERIFY(saveSong(Song::createDefault(16), path));
        auto window = makeWindow();
        QVERIFY(activate(window.get()));
        KeltPlayer *player = window->keltPlayer();
        // Tainted so Load and Clear ask first, giving a modal during which the engine is sampled.
        window->currentSong()->taint(QStringLiteral("test"));
        window->form()->toggleButtonAudio->setChecked(running);
        QCOMPARE(player->status.running, running);

        int engineOnDuringDialogs = 0;
        int stackEnabledDuringDialogs = 0;
        // Runs at each answered modal: counts how often the engine was running or the page stack
        // enabled while a dialog was up; both counts must stay zero.
        const auto during = [&](QWidget *) {
            engineOnDuringDialogs += player->status.running;
            stackEnabledDuringDialogs += window->form()->stackedWidgetMain->isEnabled();
        };
        ModalKeys keys;
        if (slot == QLatin1String("save")) {
            keys.type(songs.filePath(QStringLiteral("saved")), during);
            window->save();
            QVERIFY(QFile::exists(songs.filePath(QStringLiteral("saved.kelt"))));
        } else if (slot == QLatin1String("load")) {
            keys.press({QKeyCombination(Qt::ALT, Qt::Key_D)}, during).type(path, during);
            window->load();
            QVERIFY(!window->currentSong()->tainted);
        } else {
            keys.press({QKeyCombination(Qt::ALT, Qt::Key_D)}, during);
            QVERIFY(window->clear());
        }
        QVERIFY(keys.done());
        QCOMPARE(engineOnDuringDialogs, 0);
        QCOMPARE(stackEnabledDuringDialogs, 0);
        QCOMPARE(player->status.running, running);
        // After the slot, the player's timer runs exactly when the engine was running before it.
        QCOMPARE(player->timer.isActive(), running);
        // The player holds the window's current song, also after Load and Clear replaced it.
        QCOMPARE(player->song, window->currentSong());
        QVERIFY(window->form()->stackedWidgetMain->isEnabled());
        window->form()->toggleButtonAudio->setChecked(false);
    }
};

VANTOR_TEST_MAIN(TestKelt)
#include "tst_kelt.moc"

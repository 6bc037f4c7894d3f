// Parameter windows over real song nodes: rows, refresh, recording, the buttons and the sound.
#include "common/TestMain.h"
#include "tracker/editors/ParameterView.h"
#include "tracker/editors/ParameterWidget.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/processors/ParameterSchema.h"
#include "tracker/engine/processors/Processor.h"
#include "tracker/engine/processors/ProcessorFactory.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/song/Pattern.h"
#include "tracker/engine/song/Sequencer.h"
#include "tracker/engine/song/Song.h"

#include <QClipboard>
#include <QDataStream>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QTabWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollArea>
#include <QSlider>
#include <QToolTip>
#include <QtTest>
#include <cmath>

namespace {

// The MIME format the Copy button writes; copyWritesPatternBlock reads the block back under this
// format.
const QString kPatternMime = QStringLiteral("application/x-kelt-pattern");

// A processor without node parameters that counts its resets.
class BareProcessor : public Processor {
public:
    // Its schema is empty, so the view has no parameters to show as rows; resets counts calls to
    // reset().
    BareProcessor() : Processor(ProcessorCharacter(QStringLiteral("Bare"), true, true)) {}
    Schema::Ptr schema() const override { return std::make_shared<Schema>(); }
    void process(AudioContext &) override {}
    void reset() override { ++resets; }
    int resets = 0;
};

// One Byte parameter and a reset counter.
class ProbeProcessor : public Processor {
public:
    ProbeProcessor() : Processor(ProcessorCharacter(QStringLiteral("Probe"), true, true)) {}
    Schema::Ptr schema() const override
    {
        auto s = std::make_shared<Schema>();
        // One Byte parameter named Level at index 0, so a view of this node shows exactly one row.
        s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Level"), QStringLiteral("Level"), 0, 254, 255, 100));
        return s;
    }
    void process(AudioContext &) override {}
    void reset() override { ++resets; }
    int resets = 0;
};

void registerTestTypes()
{
    // The static flag makes repeated calls within one process register each type only once.
    static bool done = false;
    if (done)
        return;
    done = true;
    ProcessorFactory::instance().registerType([](int) { return std::make_shared<BareProcessor>(); });
    ProcessorFactory::instance().registerType([](int) { return std::make_shared<ProbeProcessor>(); });
}

struct Fixture {
    std::shared_ptr<Song> song = Song::createDefault(16);

    // Returns the first node whose type name is Output, or nullptr; the tests use the default
    // song's own output node.
    std::shared_ptr<kelt::Node> output() const
    {
        for (const auto &n : song->graph()->nodes())
            if (n->typeName() == QLatin1String("Output"))
                return n;
        return nullptr;
    }
    // A saw playing A3 into "Output", rendered by player; the song starts unchanged.
    std::shared_ptr<kelt::Node> soundingSaw(KeltPlayer &player)
    {
        auto saw = add(QStringLiteral("Saw"));
        song->graph()->connect(saw, output());
        saw->processor()->setNodeValue(0, 57);
        player.verbose = false;
        player.setSong(song);
        // Untainted after setup, so later taint checks see only what the view itself writes.
        song->untaint(QStringLiteral("test"));
        return saw;
    }
    std::shared_ptr<kelt::Node> add(const QString &typeID, const QString &name = QString())
    {
        // The name defaults to the type ID, and every node is placed at (200, 300). addNode then
        // puts it into the song's graph.
        auto node = std::make_shared<kelt::Node>(song, name.isEmpty() ? typeID : name, typeID, QPointF(200, 300));
        song->graph()->addNode(node);
        return node;
    }
};

ParameterWidget *rowNamed(const ParameterView &view, const QString &name)
{
    for (ParameterWidget *row : view.rows)
        if (row->ui.labelName->text() == name)
            return row;
    return nullptr;
}

double blockRms(KeltPlayer &player)
{
    // Renders one block, then takes the root mean square of the first bufferSize samples of
    // mixBuffer. For example, a block of constant ±0.5 gives sqrt(0.25) = 0.5.
    player.renderBlock();
    double sum = 0.0;
    for (qint64 i = 0; i < player.bufferSize; ++i)
        sum += player.mixBuffer.data[i] * player.mixBuffer.data[i];
    return std::sqrt(sum / double(player.bufferSize));
}

// Renders blocks until the level satisfies done; false after 64 blocks.
template <typename Done>
bool renderUntil(KeltPlayer &player, Done done)
{
    // Gives up after 64 blocks, so a level that is never reached fails the check instead of
    // looping forever.
    for (int i = 0; i < 64; ++i)
        if (done(blockRms(player)))
            return true;
    return false;
}

QStringList rowNames(const ParameterView &view)
{
    QStringList names;
    for (ParameterWidget *row : view.rows)
        names << row->ui.labelName->text();
    return names;
}

} // namespace

// Each slot builds its own Fixture song and ParameterView; the two test processor types are
// registered once for the whole run.
class TestParameterView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void form();
    void volumeSliderDrivesTheSound();
    void sliderWithoutStoredStateLeavesSongUnchanged();
    void toggleRowShowsAndWritesSwitch();
    void rows_data();
    void rows();
    void nodeWithoutProcessor();
    void noNode();
    void rebuildDropsEarlierRows();
    void refreshShowsValuesWithoutWritingBack();
    void recordingWritesPlayRow_data();
    void recordingWritesPlayRow();
    void notRecordingWritesNoRow();
    void copyWritesPatternBlock_data();
    void copyWritesPatternBlock();
    void copyWithoutNodeParametersKeepsClipboard();
    void randomizeStaysInRange_data();
    void randomizeStaysInRange();
    void defaultsSetsEveryParameter();
    void resetKeepsValues();
    void presetsShownUnavailable();
    void hintSaysValuesAreLive();
    void closeHidesAndKeepsRefreshing();
};

void TestParameterView::initTestCase()
{
    registerTestTypes();
}

void TestParameterView::form()
{
    ParameterView view;
    QCOMPARE(view.objectName(), QStringLiteral("ParameterView"));
    // Before any node is set, the window is 455 × 406. Later sizes come from windowSize, which
    // always gives a width of 450 in these tests.
    QCOMPARE(view.size(), QSize(455, 406));
    QCOMPARE(view.windowTitle(), QStringLiteral("Node Parameter View"));
    QVERIFY(!view.parent());
    // The timer fires every 50 ms once started; with no node set it stays stopped.
    QCOMPARE(view.refreshTimer->interval(), 50);
    QVERIFY(!view.refreshTimer->isActive());
    QCOMPARE(view.ui.labelTitle->text(), QStringLiteral("Header"));
    QCOMPARE(view.ui.labelEmpty->text(), QStringLiteral("Empty"));
    QCOMPARE(view.ui.tabWidget->currentWidget(), view.ui.tabParameters);
    QCOMPARE(view.ui.tabWidget->tabText(0), QStringLiteral("Parameters"));
    QCOMPARE(view.ui.tabWidget->tabText(1), QStringLiteral("Presets"));
    const QList<QPair<QString, QString>> buttons{
        {"pushButtonClose", "X"},         {"pushButtonCopy", "Copy"},     {"pushButtonRandomize", "Randomize"},
        {"pushButtonDefaults", "Defaults"}, {"pushButtonReset", "Reset"},   {"pushButtonUpdate", "Update"},
        {"pushButtonAdd", "Add"},         {"pushButtonDelete", "Delete"}, {"pushButtonImport", "Import..."},
        {"pushButtonExport", "Export..."}};
    for (const auto &[name, text] : buttons) {
        auto *b = view.findChild<QPushButton *>(name);
        QVERIFY2(b, qPrintable(name));
        QCOMPARE(b->text(), text);
    }
    QCOMPARE(view.ui.pushButtonClose->toolTip(), QStringLiteral("Close"));

    // A row made without a node: index -1 marks it as bound to no parameter.
    ParameterWidget row(nullptr);
    QCOMPARE(row.objectName(), QStringLiteral("ParameterWidget"));
    QCOMPARE(row.size(), QSize(400, 35));
    QCOMPARE(row.index, -1);
    QVERIFY(!row.updating);
    QVERIFY(!row.isSwitch);
    QCOMPARE(row.ui.pushButtonToggle->text(), QStringLiteral("Off"));
    QVERIFY(row.ui.pushButtonToggle->isCheckable());
    // Unbound, its handlers do nothing.
    row.ui.horizontalSliderValue->setRange(0, 10);
    row.onSliderValueChanged(5);
    QCOMPARE(row.ui.labelValue->text(), QStringLiteral("Value"));
}

void TestParameterView::volumeSliderDrivesTheSound()
{
    Fixture f;
    KeltPlayer player;
    auto saw = f.soundingSaw(player);

    // The level before the window touches anything; the thresholds below are relative to it.
    const double sounding = blockRms(player);
    QVERIFY2(sounding > 0.01, qPrintable(QString::number(sounding)));

    ParameterView view;
    view.setNode(f.output());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    ParameterWidget *volume = rowNamed(view, QStringLiteral("Volume"));
    QVERIFY(volume);
    QSlider *slider = volume->ui.horizontalSliderValue;
    // Focused so that the key clicks reach the slider.
    slider->setFocus();

    QTest::keyClick(slider, Qt::Key_Home);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(volume->ui.labelValue->text(), QStringLiteral("0"));
    // Home writes 0 to the Output's value 1, which is Volume. The level must then fall below one
    // ten-thousandth of its starting value.
    QCOMPARE(f.output()->processor()->nodeValues.at(1), 0u);
    QVERIFY(renderUntil(player, [&](double rms) { return rms < sounding * 1e-4; }));
    // Changing the Output marks the song tainted, with setNodeValue given as the cause.
    QVERIFY(f.song->tainted);
    QCOMPARE(f.song->taintedBy, QStringLiteral("setNodeValue"));

    f.song->untaint(QStringLiteral("test"));
    QTest::keyClick(slider, Qt::Key_End);
    // The slider ends below 65535, the "no change" value, so its end sets the loudest gain.
    QCOMPARE(f.output()->processor()->nodeValues.at(1), 65534u);
    // The loudest setting must be louder than the starting level.
    QVERIFY(renderUntil(player, [&](double rms) { return rms > sounding; }));
    QVERIFY(f.song->tainted);
}

void TestParameterView::sliderWithoutStoredStateLeavesSongUnchanged()
{
    Fixture f;
    KeltPlayer player;
    auto saw = f.soundingSaw(player);
    const double sounding = blockRms(player);
    QVERIFY(sounding > 0.01);

    ParameterView view;
    view.setNode(saw);
    view.show();
    // The saw shows only a Volume row.
    QCOMPARE(rowNames(view), QStringList{"Volume"});
    QSlider *slider = view.rows.first()->ui.horizontalSliderValue;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Home);
    // The saw's value reaches its processor and silences the sound, yet the song stays untainted,
    // unlike the Output case in volumeSliderDrivesTheSound.
    QCOMPARE(saw->processor()->nodeValues.at(1), 0u);
    QVERIFY(renderUntil(player, [&](double rms) { return rms < sounding * 1e-4; }));
    QVERIFY(!f.song->tainted);
}

void TestParameterView::toggleRowShowsAndWritesSwitch()
{
    Fixture f;
    auto bass = f.add(QStringLiteral("TB-303"));
    bass->processor()->setNodeValue(4, 0x101); // low eight bits set: on
    f.song->untaint(QStringLiteral("test"));

    ParameterView view;
    view.setNode(bass);
    view.show();
    ParameterWidget *waveform = rowNamed(view, QStringLiteral("Waveform"));
    QVERIFY(waveform);
    // Waveform, at index 4, is a switch: its row shows the toggle button and hides both the slider
    // and the value label.
    QVERIFY(waveform->isSwitch);
    QCOMPARE(waveform->index, 4);
    QPushButton *toggle = waveform->ui.pushButtonToggle;
    QVERIFY(toggle->isVisibleTo(&view));
    QVERIFY(!waveform->ui.horizontalSliderValue->isVisibleTo(&view));
    QVERIFY(!waveform->ui.labelValue->isVisibleTo(&view));
    QVERIFY(toggle->isChecked());
    QCOMPARE(toggle->text(), QStringLiteral("On"));
    // Showing it wrote nothing back.
    QCOMPARE(bass->processor()->nodeValues.at(4), 0x101u);

    // Clicking writes plain 0 and then 1, not the earlier 0x101.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggle->text(), QStringLiteral("Off"));
    QCOMPARE(bass->processor()->nodeValues.at(4), 0u);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->text(), QStringLiteral("On"));
    QCOMPARE(bass->processor()->nodeValues.at(4), 1u);

    // A value whose low eight bits are clear reads as off.
    bass->processor()->setNodeValue(4, 0x100);
    QTRY_COMPARE(toggle->text(), QStringLiteral("Off"));
    QVERIFY(!toggle->isChecked());
    // Refreshing does not write back, so the stored 0x100 stays as it is and the song stays
    // untainted.
    QCOMPARE(bass->processor()->nodeValues.at(4), 0x100u);
    QVERIFY(!f.song->tainted);
}

void TestParameterView::rows_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QList<int>>("switches");
    QTest::addColumn<int>("height");

    // Expected heights: 140 with no parameters, 260 with two, and 600 for both eight and twenty.
    // TB-303 gets 600 from its eight parameters even though only five of them are shown as rows.
    QTest::newRow("no node parameters") << "Bare" << QStringList() << QList<int>() << QList<int>() << 140;
    QTest::newRow("two") << "Output" << QStringList{"BPM", "Volume"} << QList<int>{0, 1} << QList<int>{} << 260;
    // Indexes 0, 2 and 3 get no row, so row r corresponds to indexes.at(r), not to r.
    QTest::newRow("eight, hidden kinds") << "TB-303" << QStringList{"Volume", "Waveform", "Cutoff", "Resonance", "EnvMod"}
                                         << QList<int>{1, 4, 5, 6, 7} << QList<int>{4} << 600;
    QStringList reverb;
    QList<int> all;
    for (int i = 0; i < 20; ++i)
        all << i;
    // The empty name list means names are not checked here; all 20 indexes must still get a row.
    QTest::newRow("twenty") << "FancyReverb" << reverb << all << QList<int>{} << 600;
}

void TestParameterView::rows()
{
    QFETCH(QString, typeID);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, indexes);
    QFETCH(QList<int>, switches);
    QFETCH(int, height);

    Fixture f;
    auto node = f.add(typeID, QStringLiteral("My ") + typeID);
    const Schema::Ptr schema = node->processor()->schema();
    // A stored value other than the default is what the row starts at.
    if (!indexes.isEmpty() && !switches.contains(indexes.last())) {
        const ParameterSchema::Ptr p = schema->nodeParameters.at(indexes.last());
        node->processor()->setNodeValue(indexes.last(), p->minimum + 3);
    }
    f.song->untaint(QStringLiteral("test"));

    ParameterView view;
    view.setNode(node);
    // The title has the form "<name> (<uniqueID>)", and the header label shows the same text.
    const QString title = QStringLiteral("My ") + typeID + QStringLiteral(" (") + node->uniqueID + QStringLiteral(")");
    QCOMPARE(view.windowTitle(), title);
    QCOMPARE(view.ui.labelTitle->text(), title);
    QCOMPARE(ParameterView::windowSize(*node), QSize(450, height));
    QVERIFY(view.refreshTimer->isActive());
    // When there are rows, no labelEmpty child exists.
    QVERIFY(!view.findChild<QLabel *>(QStringLiteral("labelEmpty")));
    QCOMPARE(view.rows.size(), indexes.size());
    if (!names.isEmpty())
        QCOMPARE(rowNames(view), names);

    const QList<quint32> values = node->processor()->nodeValues;
    for (int r = 0; r < view.rows.size(); ++r) {
        ParameterWidget *row = view.rows.at(r);
        const int i = indexes.at(r);
        const ParameterSchema::Ptr p = schema->nodeParameters.at(i);
        QCOMPARE(row->parentWidget(), view.ui.scrollAreaParameters);
        QCOMPARE(row->index, i);
        QCOMPARE(row->node, node);
        QCOMPARE(row->ui.labelName->text(), p->name);
        QCOMPARE(row->isSwitch, switches.contains(i));
        if (row->isSwitch) {
            // A switch reads as on whenever the low eight bits of its value are non-zero.
            QCOMPARE(row->ui.pushButtonToggle->isChecked(), (values.at(i) & 0xff) != 0);
            continue;
        }
        QSlider *slider = row->ui.horizontalSliderValue;
        QCOMPARE(slider->minimum(), int(p->minimum));
        // A maximum that is also the neutral value would change nothing: the slider stops below it.
        QCOMPARE(slider->maximum(), int(p->maximum == p->neutral ? p->maximum - 1 : p->maximum));
        // Each slider and value label start from the stored value.
        QCOMPARE(slider->value(), int(values.at(i)));
        QCOMPARE(row->ui.labelValue->text(), QString::number(values.at(i)));
    }
    // Building the rows wrote nothing back.
    QCOMPARE(node->processor()->nodeValues, values);
    QVERIFY(!f.song->tainted);

    // Each row writes its own index, also after hidden parameters.
    for (ParameterWidget *row : view.rows) {
        if (row->isSwitch)
            continue;
        QSlider *slider = row->ui.horizontalSliderValue;
        // Moves each slider to an end it is not already at: the maximum, or the minimum if it sits
        // at the maximum. Every write is therefore a real change, and it must land at the row's
        // own index.
        const int target = slider->value() == slider->maximum() ? slider->minimum() : slider->maximum();
        slider->setValue(target);
        QCOMPARE(node->processor()->nodeValues.at(row->index), quint32(target));
    }
}

void TestParameterView::nodeWithoutProcessor()
{
    Fixture f;
    // The empty type ID gives a node with no processor; this node is never added to the graph.
    auto node = std::make_shared<kelt::Node>(f.song, QStringLiteral("Broken"), QString(), QPointF());
    QVERIFY(!node->processor());
    f.song->untaint(QStringLiteral("test"));
    // Sentinel text that the Copy button must leave in place.
    QApplication::clipboard()->setText(QStringLiteral("kept"));

    ParameterView view;
    view.setNode(node);
    QCOMPARE(view.windowTitle(), QStringLiteral("Broken (") + node->uniqueID + QStringLiteral(")"));
    QCOMPARE(view.ui.labelTitle->text(), view.windowTitle());
    QVERIFY(view.rows.isEmpty());
    QLabel *empty = view.findChild<QLabel *>(QStringLiteral("labelEmpty"));
    QVERIFY(empty);
    QCOMPARE(empty->text(), QStringLiteral("Empty"));
    QCOMPARE(ParameterView::windowSize(*node), QSize(450, 140));
    // With no processor, none of these four clicks may change the clipboard or taint the song.
    for (QPushButton *b : {view.ui.pushButtonCopy, view.ui.pushButtonRandomize, view.ui.pushButtonDefaults,
                           view.ui.pushButtonReset})
        b->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!f.song->tainted);
}

void TestParameterView::noNode()
{
    ParameterView view;
    // A null node gives the title "No Node", no rows and a stopped timer; the two clicks below are
    // only required to return.
    view.setNode(nullptr);
    QCOMPARE(view.windowTitle(), QStringLiteral("No Node"));
    QVERIFY(view.rows.isEmpty());
    QVERIFY(!view.refreshTimer->isActive());
    view.ui.pushButtonRandomize->click();
    view.ui.pushButtonDefaults->click();
}

void TestParameterView::rebuildDropsEarlierRows()
{
    Fixture f;
    auto output = f.output();
    auto broken = std::make_shared<kelt::Node>(f.song, QStringLiteral("Broken"), QString(), QPointF());
    ParameterView view;
    view.setNode(output);
    QCOMPARE(view.rows.size(), 2);
    // A QPointer turns null once the widget is deleted, so this checks that setNode deletes the
    // old rows.
    QPointer<ParameterWidget> earlier = view.rows.first();

    view.setNode(broken);
    QVERIFY(earlier.isNull());
    QVERIFY(view.rows.isEmpty());
    QVERIFY(!view.refreshTimer->isActive());
    // Exactly one labelEmpty is present after rebuilding, not one per setNode call.
    QCOMPARE(view.ui.scrollAreaParameters->findChildren<QLabel *>(QStringLiteral("labelEmpty")).size(), 1);
    QCOMPARE(view.ui.scrollAreaParameters->findChildren<ParameterWidget *>().size(), 0);

    view.setNode(output);
    QCOMPARE(view.rows.size(), 2);
    QVERIFY(!view.findChild<QLabel *>(QStringLiteral("labelEmpty")));
    QCOMPARE(view.ui.scrollAreaParameters->findChildren<ParameterWidget *>().size(), 2);
    // The spacer stays last below the rows.
    QLayout *layout = view.ui.scrollAreaParameters->layout();
    // Two rows plus a trailing spacer make three layout items, with the spacer at index 2.
    QCOMPARE(layout->count(), 3);
    QVERIFY(layout->itemAt(2)->spacerItem());

    view.setNode(nullptr);
    QCOMPARE(view.windowTitle(), QStringLiteral("No Node"));
    QCOMPARE(view.ui.scrollAreaParameters->findChildren<ParameterWidget *>().size(), 0);
    QVERIFY(view.findChild<QLabel *>(QStringLiteral("labelEmpty")));
}

void TestParameterView::refreshShowsValuesWithoutWritingBack()
{
    Fixture f;
    auto output = f.output();
    ParameterView view;
    view.setNode(output);
    ParameterWidget *volume = rowNamed(view, QStringLiteral("Volume"));
    QVERIFY(volume);
    QSlider *slider = volume->ui.horizontalSliderValue;
    // Counts valueChanged emissions: the refresh must move the slider without emitting the signal.
    QSignalSpy changed(slider, &QSlider::valueChanged);
    // Recording is on: a value written back would land in the pattern.
    Position &position = f.song->sequencer()->position;
    position.recording = true;
    position.playPos.sample = 0;
    f.song->untaint(QStringLiteral("test"));

    // Changed outside the view; the slider must follow through the refresh timer.
    output->processor()->setNodeValue(1, 1234);
    QTRY_COMPARE(slider->value(), 1234);
    QCOMPARE(volume->ui.labelValue->text(), QStringLiteral("1234"));
    // No signal, no recorded row 0 and an untainted song: the refresh wrote nothing back, even
    // though recording is on.
    QCOMPARE(changed.count(), 0);
    QVERIFY(!output->patterns.first()->row(0));
    QVERIFY(!f.song->tainted);

    // Unchanged values: several refreshes pass without a signal.
    QSignalSpy ticks(view.refreshTimer, &QTimer::timeout);
    // Waits for at least three refresh ticks, none of which may emit valueChanged.
    QTRY_VERIFY(ticks.count() >= 3);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(output->processor()->nodeValues.at(1), 1234u);
}

void TestParameterView::recordingWritesPlayRow_data()
{
    QTest::addColumn<qint64>("sample");
    QTest::addColumn<int>("row");
    // Each data row pairs a play position with the pattern row the recorded value must land in.
    // The last sample is 21 × 64 + 63 = 1407, which is expected in row 5.
    QTest::newRow("sample 1000") << qint64(1000) << 15;
    QTest::newRow("sample 1024") << qint64(1024) << 0;
    QTest::newRow("sample 0") << qint64(0) << 0;
    QTest::newRow("tick 21") << qint64(21 * 64 + 63) << 5;
}

void TestParameterView::recordingWritesPlayRow()
{
    QFETCH(qint64, sample);
    QFETCH(int, row);
    Fixture f;
    auto bass = f.add(QStringLiteral("TB-303"));
    // Two patterns of 16 rows; only the first one may receive the recorded value.
    bass->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), bass, 16));
    bass->addPattern(std::make_shared<Pattern>(QStringLiteral("01"), bass, 16));
    // An existing short row elsewhere is left alone.
    bass->patterns.first()->setRow(row == 15 ? 0 : 15, std::make_shared<Row>(Row{60}));
    Position &position = f.song->sequencer()->position;
    position.recording = true;
    position.playPos.sample = sample;
    f.song->untaint(QStringLiteral("test"));

    ParameterView view;
    view.setNode(bass);
    view.show();
    ParameterWidget *cutoff = rowNamed(view, QStringLiteral("Cutoff"));
    QVERIFY(cutoff);
    QSlider *slider = cutoff->ui.horizontalSliderValue;
    slider->setFocus();
    // Home sets Cutoff, at index 5, to 0 while recording is on.
    QTest::keyClick(slider, Qt::Key_Home);

    const std::shared_ptr<Pattern> first = bass->patterns.first();
    QCOMPARE(first->length, 16);
    const std::shared_ptr<Row> written = first->row(row);
    QVERIFY(written);
    // A neutral row with the value at the row's index.
    Row expected{255, 255, 2, 2, 2, 0, 255, 255};
    QCOMPARE(*written, expected);
    // The existing one-entry row elsewhere keeps its single 60.
    QCOMPARE(*first->row(row == 15 ? 0 : 15), Row{60});
    // Rows 1 to 14, other than the target, stay empty.
    for (int i = 1; i < 15; ++i)
        if (i != row)
            QVERIFY(!first->row(i));
    // The second pattern gets nothing at the target row.
    QVERIFY(bass->patterns.at(1)->rows.isEmpty() || !bass->patterns.at(1)->row(row));
    QVERIFY(f.song->tainted);
    // The cause of the taint is recordValue, not setNodeValue.
    QCOMPARE(f.song->taintedBy, QStringLiteral("recordValue"));

    // A second value at the same play row goes into the same row; a short row grows with neutrals.
    first->setRow(row, std::make_shared<Row>(Row{61}));
    QTest::keyClick(slider, Qt::Key_End);
    // The one-entry row grows to six entries: 61 is kept, entries 1 to 4 become 255, and index 5
    // takes the End value, 254.
    QCOMPARE(*first->row(row), (Row{61, 255, 255, 255, 255, 254}));
}

void TestParameterView::notRecordingWritesNoRow()
{
    Fixture f;
    auto bass = f.add(QStringLiteral("TB-303"));
    bass->addPattern(std::make_shared<Pattern>(QStringLiteral("00"), bass, 16));
    // A play position is set but recording stays off, so the slider's value goes only to the
    // processor.
    f.song->sequencer()->position.playPos.sample = 1000;
    f.song->untaint(QStringLiteral("test"));
    ParameterView view;
    view.setNode(bass);
    rowNamed(view, QStringLiteral("Cutoff"))->ui.horizontalSliderValue->setValue(7);
    QCOMPARE(bass->processor()->nodeValues.at(5), 7u);
    QVERIFY(bass->patterns.first()->rows.isEmpty());
    QVERIFY(!f.song->tainted);
}

void TestParameterView::copyWritesPatternBlock_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::addColumn<QList<quint32>>("set");
    // 65535 is Volume's neutral value, so that column must be marked absent, with no value after
    // its flag.
    QTest::newRow("output, volume at its neutral") << "Output" << QList<quint32>{128, 65535};
    QTest::newRow("output, both present") << "Output" << QList<quint32>{3, 1000};
    QTest::newRow("bass, hidden kinds included") << "TB-303" << QList<quint32>{60, 255, 1, 2, 0, 96, 46, 7};
}

void TestParameterView::copyWritesPatternBlock()
{
    QFETCH(QString, typeID);
    QFETCH(QList<quint32>, set);
    Fixture f;
    auto node = typeID == QLatin1String("Output") ? f.output() : f.add(typeID);
    for (int i = 0; i < set.size(); ++i)
        node->processor()->setNodeValue(i, set.at(i));
    const Schema::Ptr schema = node->processor()->schema();

    ParameterView view;
    view.setNode(node);
    view.show();
    // The block holds a header (processor ID, row count 1, column count), then for each column its
    // name, type, node-parameter flag, index and lane 0, then one present flag per column,
    // followed by the value only when the flag is set.
    QTest::mouseClick(view.ui.pushButtonCopy, Qt::LeftButton);
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QVERIFY(mime->hasFormat(kPatternMime));
    const QByteArray bytes = mime->data(kPatternMime);

    QDataStream in(bytes);
    QString processorId;
    qint32 rowCount = 0, columnCount = 0;
    in >> processorId >> rowCount >> columnCount;
    QCOMPARE(processorId, node->processor()->uniqueID());
    QCOMPARE(rowCount, 1);
    QCOMPARE(columnCount, qint32(set.size()));
    for (int i = 0; i < columnCount; ++i) {
        QString name;
        qint32 type = 0, index = -1, lane = -1;
        bool nodeParameter = false;
        in >> name >> type >> nodeParameter >> index >> lane;
        QCOMPARE(name, schema->nodeParameters.at(i)->name);
        QCOMPARE(type, qint32(schema->nodeParameters.at(i)->valueType));
        QVERIFY(nodeParameter);
        QCOMPARE(index, i);
        QCOMPARE(lane, 0);
    }
    for (int i = 0; i < columnCount; ++i) {
        bool present = false;
        in >> present;
        // A column is present exactly when its value differs from the parameter's neutral value.
        QCOMPARE(present, set.at(i) != schema->nodeParameters.at(i)->neutral);
        if (present) {
            quint32 value = 0;
            in >> value;
            QCOMPARE(value, set.at(i));
        }
    }
    // The stream reads cleanly and has no bytes left over, so the block holds nothing beyond this
    // layout.
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
}

void TestParameterView::copyWithoutNodeParametersKeepsClipboard()
{
    Fixture f;
    auto bare = f.add(QStringLiteral("Bare"));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    ParameterView view;
    view.setNode(bare);
    // With no node parameters, Copy puts nothing on the clipboard, so the earlier text stays and
    // no pattern format appears.
    view.ui.pushButtonCopy->click();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!QApplication::clipboard()->mimeData()->hasFormat(kPatternMime));
}

void TestParameterView::randomizeStaysInRange_data()
{
    QTest::addColumn<QString>("typeID");
    QTest::newRow("bass: switch, byte, hidden") << "TB-303";
    QTest::newRow("filter: narrow byte, word") << "Filter";
    QTest::newRow("bell: byte from 3") << "Kagura Suzu";
    QTest::newRow("output: full word") << "Output";
}

void TestParameterView::randomizeStaysInRange()
{
    QFETCH(QString, typeID);
    Fixture f;
    auto node = typeID == QLatin1String("Output") ? f.output() : f.add(typeID);
    const std::shared_ptr<Processor> processor = node->processor();
    const Schema::Ptr schema = processor->schema();
    const int n = int(schema->nodeParameters.size());
    // Parameters of type MidiNote or perNote are treated as hidden: Randomize must leave them
    // alone.
    auto hidden = [&](int i) {
        const ParameterSchema::Ptr &p = schema->nodeParameters.at(i);
        return p->valueType == ValueType::MidiNote || p->perNote;
    };
    // Values that change something: a maximum that is the "no change" value is not drawn.
    auto highest = [](const ParameterSchema &p) { return p.maximum == p.neutral ? p.maximum - 1 : p.maximum; };
    // Hidden parameters are set to 77 beforehand, so any draw that touched them would show.
    for (int i = 0; i < n; ++i)
        if (hidden(i))
            processor->setNodeValue(i, 77);
    f.song->untaint(QStringLiteral("test"));

    ParameterView view;
    view.setNode(node);
    // One set of distinct values seen per parameter, collected over 1000 clicks.
    QList<QSet<quint32>> seen(n);
    for (int run = 0; run < 1000; ++run) {
        view.ui.pushButtonRandomize->click();
        for (int i = 0; i < n; ++i) {
            const ParameterSchema::Ptr &p = schema->nodeParameters.at(i);
            const quint32 v = processor->nodeValues.at(i);
            if (hidden(i)) {
                QCOMPARE(v, 77u);
                continue;
            }
            QVERIFY2(v >= p->minimum && v <= highest(*p),
                     qPrintable(QStringLiteral("%1 = %2").arg(p->name).arg(v)));
            seen[i].insert(v);
        }
    }
    for (int i = 0; i < n; ++i) {
        if (hidden(i))
            continue;
        const ParameterSchema::Ptr &p = schema->nodeParameters.at(i);
        // The span is inclusive. For example, a minimum of 0 and a highest of 15 give 16 values,
        // and 1000 draws must hit every one of them; a span wider than 32 only needs more than 100
        // distinct values.
        const quint32 span = highest(*p) - p->minimum + 1;
        // Small ranges are covered whole, ends included; wide ones spread out.
        if (span <= 32)
            QCOMPARE(quint32(seen.at(i).size()), span);
        else
            QVERIFY2(seen.at(i).size() > 100, qPrintable(p->name));
    }
    // The rows show the values drawn last.
    for (ParameterWidget *row : view.rows) {
        // Switch rows are checked against non-zero; slider rows must equal the last drawn value
        // exactly.
        const quint32 v = processor->nodeValues.at(row->index);
        if (row->isSwitch)
            QCOMPARE(row->ui.pushButtonToggle->isChecked(), v != 0);
        else
            QCOMPARE(row->ui.horizontalSliderValue->value(), int(v));
    }
    // Only what the song file keeps of a processor marks the song changed.
    QCOMPARE(f.song->tainted, typeID == QLatin1String("Output"));
}

void TestParameterView::defaultsSetsEveryParameter()
{
    Fixture f;
    auto bass = f.add(QStringLiteral("TB-303"));
    auto output = f.output();
    const Schema::Ptr schema = bass->processor()->schema();
    // Every bass parameter is set to 1 and the Output's Volume to 5, so that Defaults has
    // something to undo.
    for (int i = 0; i < schema->nodeParameters.size(); ++i)
        bass->processor()->setNodeValue(i, 1);
    output->processor()->setNodeValue(1, 5);

    f.song->untaint(QStringLiteral("test"));
    ParameterView view;
    view.setNode(bass);
    view.ui.pushButtonDefaults->click();
    for (int i = 0; i < schema->nodeParameters.size(); ++i)
        QCOMPARE(bass->processor()->nodeValues.at(i), schema->nodeParameters.at(i)->defaultValue);
    QCOMPARE(rowNamed(view, QStringLiteral("Cutoff"))->ui.horizontalSliderValue->value(), 96);
    QVERIFY(!rowNamed(view, QStringLiteral("Waveform"))->ui.pushButtonToggle->isChecked());
    // Resetting the bass to its defaults does not taint the song.
    QVERIFY(!f.song->tainted);

    ParameterView outputView;
    outputView.setNode(output);
    outputView.ui.pushButtonDefaults->click();
    // The Output's defaults are 128 and 32767, and this change does taint the song.
    QCOMPARE(output->processor()->nodeValues, (QList<quint32>{128, 32767}));
    QVERIFY(f.song->tainted);
    QCOMPARE(f.song->taintedBy, QStringLiteral("setNodeValue"));
    // Already at the defaults: nothing the song keeps changes.
    f.song->untaint(QStringLiteral("test"));
    // A second click at the defaults changes nothing the song keeps, so the song stays untainted.
    outputView.ui.pushButtonDefaults->click();
    QVERIFY(!f.song->tainted);
}

void TestParameterView::resetKeepsValues()
{
    Fixture f;
    auto probe = f.add(QStringLiteral("Probe"));
    probe->processor()->setNodeValue(0, 42);
    f.song->untaint(QStringLiteral("test"));
    ParameterView view;
    view.setNode(probe);
    // Two clicks make two reset() calls, while the stored 42 and the slider showing it stay
    // unchanged.
    view.ui.pushButtonReset->click();
    view.ui.pushButtonReset->click();
    QCOMPARE(static_cast<ProbeProcessor *>(probe->processor().get())->resets, 2);
    QCOMPARE(probe->processor()->nodeValues, QList<quint32>{42});
    QCOMPARE(view.rows.first()->ui.horizontalSliderValue->value(), 42);
    QVERIFY(!f.song->tainted);
}

// There are no presets: the list and its five buttons are disabled and say so on hover, and
// clicking them changes nothing.
void TestParameterView::presetsShownUnavailable()
{
    Fixture f;
    auto output = f.output();
    output->processor()->setNodeValue(1, 999);
    f.song->untaint(QStringLiteral("test"));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    ParameterView view;
    view.setNode(output);
    view.show();
    view.ui.tabWidget->setCurrentWidget(view.ui.tabPresets);
    // Waits until the window is exposed with the Presets tab showing, so its buttons count as
    // visible.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<quint32> before = output->processor()->nodeValues;
    QVERIFY(!view.ui.listWidgetPresets->isEnabled());
    for (QPushButton *b : {view.ui.pushButtonUpdate, view.ui.pushButtonAdd, view.ui.pushButtonDelete,
                           view.ui.pushButtonImport, view.ui.pushButtonExport}) {
        // Each button is visible but disabled.
        QVERIFY2(b->isVisible() && !b->isEnabled(), qPrintable(b->objectName()));
        QCOMPARE(b->toolTip(), QStringLiteral("Presets are not available"));
        // Hovering the disabled button shows it.
        const QPoint centre = b->rect().center();
        // The help event is sent straight to the button, with its centre in both local and global
        // coordinates.
        QHelpEvent hover(QEvent::ToolTip, centre, b->mapToGlobal(centre));
        QApplication::sendEvent(b, &hover);
        // Tool tips may appear late, so the wait allows up to 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QStringLiteral("Presets are not available"), 10000);
        QToolTip::hideText();
        // Clicking a disabled button changes nothing; the checks after the loop confirm this.
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QCOMPARE(output->processor()->nodeValues, before);
    QCOMPARE(view.ui.listWidgetPresets->count(), 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(!f.song->tainted);
    // No other top-level widget may be visible, so none of the clicks opened a dialog.
    QVERIFY(QApplication::topLevelWidgets().size() >= 1);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible() || w == &view, qPrintable(w->objectName()));
}

// Under the buttons, one line says the values are live only and how to keep them.
void TestParameterView::hintSaysValuesAreLive()
{
    Fixture f;
    ParameterView view;
    view.setNode(f.output());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QLabel *hint = view.ui.labelHint;
    QVERIFY(hint && hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("Live only, not saved with the song: record into a pattern to keep."));
    QVERIFY(hint->toolTip().contains(QStringLiteral("Record on")));
    // Between the buttons and the rows.
    QVERIFY(hint->mapTo(&view, QPoint(0, 0)).y() > view.ui.pushButtonCopy->mapTo(&view, QPoint(0, 0)).y());
    QVERIFY(hint->mapTo(&view, QPoint(0, 0)).y() < view.ui.scrollArea->mapTo(&view, QPoint(0, 0)).y());
}

void TestParameterView::closeHidesAndKeepsRefreshing()
{
    Fixture f;
    auto output = f.output();
    ParameterView view;
    view.setNode(output);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The close button hides the window but leaves its refresh timer running.
    QTest::mouseClick(view.ui.pushButtonClose, Qt::LeftButton);
    QVERIFY(!view.isVisible());
    QVERIFY(view.refreshTimer->isActive());
    output->processor()->setNodeValue(1, 4321);
    // A value changed after closing still reaches the hidden window's slider.
    QTRY_COMPARE(rowNamed(view, QStringLiteral("Volume"))->ui.horizontalSliderValue->value(), 4321);
}

VANTOR_TEST_MAIN(TestParameterView)
#include "tst_parameterview.moc"

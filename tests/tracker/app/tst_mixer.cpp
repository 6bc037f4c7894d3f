// The mixer page, its channel strips and the engine status dot.
#include "tracker/app/ChannelWidget.h"
#include "tracker/app/EngineStatusWidget.h"
#include "tracker/app/MixerView.h"
#include "tracker/engine/player/KeltPlayer.h"
#include "tracker/engine/song/Graph.h"
#include "tracker/engine/song/Node.h"
#include "tracker/engine/processors/OutputProcessor.h"
#include "tracker/engine/song/Song.h"
#include "appkit/Utilities.h"

#include <QDial>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QProgressBar>
#include <QHBoxLayout>
#include "common/TestMain.h"

#include <QSet>
#include <QtTest>

#include <cmath>

namespace {

// Only direct, visible ChannelWidget children count as strips, so a hidden leftover strip is left
// out here, though countChannels still sees it.
QList<ChannelWidget *> shownStrips(MixerView &mixer)
{
    QList<ChannelWidget *> shown;
    for (ChannelWidget *strip : mixer.form()->widgetChannels->findChildren<ChannelWidget *>(
             QString(), Qt::FindDirectChildrenOnly))
        if (strip->isVisible())
            shown << strip;
    return shown;
}

std::shared_ptr<OutputProcessor> outputOf(const std::shared_ptr<Song> &song)
{
    // Returns the processor of the first node whose processor is an OutputProcessor, or null when
    // the song has none.
    for (const auto &node : song->graph()->nodes())
        if (auto output = std::dynamic_pointer_cast<OutputProcessor>(node->processor()))
            return output;
    return nullptr;
}

int countChannels(MixerView &mixer)
{
    // Counts direct strip children whether they are shown or not, which exposes strips that were
    // hidden but never removed.
    return int(mixer.form()->widgetChannels->findChildren<ChannelWidget *>(QString(), Qt::FindDirectChildrenOnly).size());
}

} // namespace

class TestMixer : public QObject {
    Q_OBJECT
private slots:
    void oneStripForTheDefaultSong();
    void newSongSwapsStrips();
    void songWithoutOutputLeavesRowEmpty();
    void stripControlsActOnTheNode();
    void muteAllActsOnEveryStrip();
    void levelFollowsOutput_data();
    void levelFollowsOutput();
    void levelShowsWhatIsHeard();
    void timerOnlyWhileShown();
    void keysAndWheel();
    void dotColour_data();
    void dotColour();
    void tooltip();
    void waitingForTheDevice();
};

void TestMixer::oneStripForTheDefaultSong()
{
    auto song = Song::createDefault(16);
    MixerView mixer;
    mixer.setSong(song);
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    QList<ChannelWidget *> strips = shownStrips(mixer);
    QCOMPARE(strips.size(), 1);
    const auto node = song->graph()->nodes().first();
    QCOMPARE(strips.first()->form()->labelName->text(), node->name);
    // The strip's background comes from goldenRatioColor of the node's serial, so each node keeps
    // its own colour.
    QCOMPARE(strips.first()->palette().color(QPalette::Active, QPalette::Window), goldenRatioColor(node->serial));
    QVERIFY(!mixer.form()->labelPlaceholder->isVisible());
    ChannelWidget *first = strips.first();
    // Hiding and showing again must reuse the same strip object and add nothing to the layout,
    // which the next four checks confirm.
    mixer.hide();
    mixer.show();
    strips = shownStrips(mixer);
    QCOMPARE(strips.size(), 1);
    QCOMPARE(strips.first(), first);
    QCOMPARE(countChannels(mixer), 1);
    QCOMPARE(mixer.form()->horizontalLayoutChannels->count(), 1);
}

void TestMixer::newSongSwapsStrips()
{
    auto first = Song::createDefault(16);
    auto second = Song::createDefault(16);
    second->graph()->nodes().first()->name = QStringLiteral("Second Out");
    MixerView mixer;
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    // Without a song only the placeholder is there, and the first song hides it.
    QVERIFY(mixer.form()->labelPlaceholder->isVisible() || countChannels(mixer) == 0);
    mixer.setSong(first);
    mixer.setSong(second);
    const QList<ChannelWidget *> strips = shownStrips(mixer);
    QCOMPARE(strips.size(), 1);
    QCOMPARE(strips.first()->form()->labelName->text(), QStringLiteral("Second Out"));
    // The first song's strip went with its song.
    QCOMPARE(countChannels(mixer), 1);
    QVERIFY(!mixer.form()->labelPlaceholder->isVisible());
    // However many songs come and go (Clear, Open), one strip per output node is left.
    for (int i = 0; i < 20; ++i)
        mixer.setSong(Song::createDefault(16));
    QCOMPARE(countChannels(mixer), 1);
    const QList<ChannelWidget *> last = shownStrips(mixer);
    QCOMPARE(last.size(), 1);
    // The placeholder, the strip and what the strip holds: nothing else is left behind.
    QCOMPARE(mixer.form()->widgetChannels->findChildren<QWidget *>().size(),
             2 + last.first()->findChildren<QWidget *>().size());
}

void TestMixer::songWithoutOutputLeavesRowEmpty()
{
    auto song = Song::createDefault(16);
    const auto output = song->graph()->nodes().first();
    song->graph()->removeNode(output);
    // After the output node is removed, only a non-output node is left, and it gets no strip, yet
    // the placeholder stays hidden because a song is set.
    auto noise = std::make_shared<kelt::Node>(song, QStringLiteral("Noise"), QStringLiteral("Noise"), QPointF());
    song->graph()->addNode(noise);
    MixerView mixer;
    mixer.setSong(song);
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    QVERIFY(shownStrips(mixer).isEmpty());
    QVERIFY(!mixer.form()->labelPlaceholder->isVisible());
}

void TestMixer::stripControlsActOnTheNode()
{
    auto song = Song::createDefault(16);
    // Cleared so that taintedBy shows which strip control marked the song first.
    song->untaint(QStringLiteral("test"));
    const auto node = song->graph()->nodes().first();
    auto output = outputOf(song);
    MixerView mixer;
    mixer.setSong(song);
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    ChannelWidget::Form *strip = shownStrips(mixer).first()->form();
    // What has nothing to act on is off; what acts is on.
    for (QWidget *idle : {static_cast<QWidget *>(strip->pushButtonSolo_2), static_cast<QWidget *>(strip->dialGain),
                          static_cast<QWidget *>(strip->spinBoxGain), static_cast<QWidget *>(strip->dialHighPass),
                          static_cast<QWidget *>(strip->spinBoxHighPass), static_cast<QWidget *>(strip->dialLowPass),
                          static_cast<QWidget *>(strip->spinBoxLowPass)})
        QVERIFY2(!idle->isEnabled(), qPrintable(idle->objectName()));
    for (QWidget *live : {static_cast<QWidget *>(strip->pushButtonMute), static_cast<QWidget *>(strip->pushButtonSolo),
                          static_cast<QWidget *>(strip->verticalSliderVolume),
                          static_cast<QWidget *>(strip->spinBoxVolume)})
        QVERIFY2(live->isEnabled(), qPrintable(live->objectName()));

    // Unity gain shows as 100 on the fader.
    QCOMPARE(strip->verticalSliderVolume->value(), 100);
    QTest::mouseClick(strip->pushButtonMute, Qt::LeftButton);
    QVERIFY(node->mute);
    QCOMPARE(song->taintedBy, QStringLiteral("setMute"));
    QTest::mouseClick(strip->pushButtonSolo, Qt::LeftButton);
    QVERIFY(node->solo);
    QTest::mouseClick(strip->pushButtonMute, Qt::LeftButton);
    QVERIFY(!node->mute);

    // The fader: End is the top, 200 %, twice the unity gain; Home is nothing.
    strip->verticalSliderVolume->setFocus();
    QTest::keyClick(strip->verticalSliderVolume, Qt::Key_End);
    // The spin box follows the slider, and the output's target gain follows it to
    // OutputProcessor::maximumGain.
    QCOMPARE(strip->spinBoxVolume->value(), ChannelWidget::maximumPercent);
    QCOMPARE(output->targetGain, OutputProcessor::maximumGain);
    QTest::keyClick(strip->verticalSliderVolume, Qt::Key_Home);
    QCOMPARE(output->targetGain, 0.0);
    QCOMPARE(song->taintedBy, QStringLiteral("setVolume"));
    // Typed in the box.
    strip->spinBoxVolume->setFocus();
    // Ctrl+A selects the box's text so that typing 75 replaces the value instead of adding to it.
    QTest::keyClick(strip->spinBoxVolume, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(strip->spinBoxVolume, QStringLiteral("75"));
    QTest::keyClick(strip->spinBoxVolume, Qt::Key_Return);
    QCOMPARE(strip->verticalSliderVolume->value(), 75);
    // 75 % maps to a gain of 0.75; the tolerance allows for the conversion to floating point.
    QVERIFY(std::abs(output->targetGain - 0.75) < 1e-4);

    // Changed elsewhere (the node menu, a parameter window): the strip follows.
    node->setMute(true);
    node->setSolo(false);
    // 32767 / 4 is 8191, which is about 0.24998 of full scale, so the fader and box round it to
    // 25.
    output->setNodeValue(1, 32767 / 4);
    QTRY_VERIFY_WITH_TIMEOUT(strip->pushButtonMute->isChecked() && !strip->pushButtonSolo->isChecked(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(strip->verticalSliderVolume->value(), 25, 10000);
    QCOMPARE(strip->spinBoxVolume->value(), 25);
    // Following writes nothing back.
    QCOMPARE(output->targetGain, double(32767 / 4) / 32767.0);
}

void TestMixer::muteAllActsOnEveryStrip()
{
    auto song = Song::createDefault(16);
    // A second node with the Output processor gets its own strip, giving two.
    auto second = std::make_shared<kelt::Node>(song, QStringLiteral("Out 2"), QStringLiteral("Output"), QPointF());
    song->graph()->addNode(second);
    MixerView mixer;
    mixer.setSong(song);
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    const QList<ChannelWidget *> strips = shownStrips(mixer);
    QCOMPARE(strips.size(), 2);
    // One strip is muted beforehand, so Mute all must set every strip rather than toggle it, or
    // this strip would come back unmuted.
    QTest::mouseClick(strips.at(1)->form()->pushButtonMute, Qt::LeftButton);
    QTest::mouseClick(mixer.form()->pushButtonMuteAll, Qt::LeftButton);
    for (ChannelWidget *strip : strips) {
        QVERIFY(strip->node->mute);
        QVERIFY(strip->form()->pushButtonMute->isChecked());
    }
    QTest::mouseClick(mixer.form()->pushButtonUnmuteAll, Qt::LeftButton);
    for (ChannelWidget *strip : strips) {
        QVERIFY(!strip->node->mute);
        QVERIFY(!strip->form()->pushButtonMute->isChecked());
    }
}

void TestMixer::levelFollowsOutput_data()
{
    QTest::addColumn<double>("sample");
    QTest::addColumn<int>("bar");
    QTest::newRow("half") << 0.5 << 500;
    // The bar reads level times 1000, rounded: 0.5 gives 500, and 0.1234 gives 123.4, shown as
    // 123.
    QTest::newRow("full") << 1.0 << 1000;
    QTest::newRow("rounds") << 0.1234 << 123;
    // Levels outside 0 to 1 are ignored, so the bar keeps the 777 set before them.
    QTest::newRow("negative leaves it") << -0.3 << 777;
    QTest::newRow("above full leaves it") << 1.2 << 777;
}

void TestMixer::levelFollowsOutput()
{
    QFETCH(double, sample);
    QFETCH(int, bar);
    auto song = Song::createDefault(16);
    MixerView mixer;
    mixer.setSong(song);
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    QProgressBar *meter = shownStrips(mixer).first()->form()->progressBar;
    auto output = outputOf(song);
    QVERIFY(output);
    output->level = 0.777;
    // 777 is shown first as a known baseline, so the out-of-range rows can prove that the bar did
    // not move.
    QTRY_COMPARE_WITH_TIMEOUT(meter->value(), 777, 10000);
    output->level = sample;
    if (bar != 777) {
        QTRY_COMPARE_WITH_TIMEOUT(meter->value(), bar, 10000);
    } else {
        // Let several refreshes pass; the bar stays.
        QSignalSpy ticks(&mixer.updateTimer(), &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 10000);
        QCOMPARE(meter->value(), 777);
    }
}

// A saw played into the output: the strip's bar moves with it; muted from the strip, the output
// is silent and so are its level and the bar; unmuted, they move again.
void TestMixer::levelShowsWhatIsHeard()
{
    auto song = Song::createDefault(16);
    const auto outputNode = song->graph()->nodes().first();
    auto saw = std::make_shared<kelt::Node>(song, QStringLiteral("Saw"), QStringLiteral("Saw"), QPointF(200, 200));
    song->graph()->addNode(saw);
    QVERIFY(song->graph()->connect(saw, outputNode).ok);
    saw->processor()->setNodeValue(0, 57);
    KeltPlayer player;
    player.verbose = false;
    player.setSong(song);
    MixerView mixer;
    mixer.setSong(song);
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    ChannelWidget *strip = shownStrips(mixer).first();
    QProgressBar *meter = strip->form()->progressBar;
    auto output = outputOf(song);
    const auto peak = [&] {
        // Renders one block through the player and returns the largest absolute sample in it.
        player.renderBlock();
        double p = 0.0;
        for (qint64 i = 0; i < player.bufferSize; ++i)
            p = std::max(p, std::abs(player.mixBuffer.data[i]));
        return p;
    };
    // Sounding: the level moves from block to block.
    const auto levelMoves = [&] {
        QSet<double> levels;
        // Checks at most 64 blocks, collecting the distinct output levels of blocks louder than
        // 0.01, and succeeds once three different levels are seen.
        for (int i = 0; i < 64 && levels.size() < 3; ++i)
            if (peak() > 0.01)
                levels.insert(output->level);
        return levels.size() >= 3;
    };
    QVERIFY(levelMoves());

    QTest::mouseClick(strip->form()->pushButtonMute, Qt::LeftButton);
    QVERIFY(outputNode->mute);
    // The fade to silence takes a few milliseconds, less than a block.
    peak();
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(peak(), 0.0);
        QCOMPARE(output->level, 0.0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(meter->value(), 0, 10000);
    QSignalSpy ticks(&mixer.updateTimer(), &QTimer::timeout);
    // After the bar reaches 0, three more timer ticks must pass without it rising again.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 10000);
    QCOMPARE(meter->value(), 0);

    QTest::mouseClick(strip->form()->pushButtonMute, Qt::LeftButton);
    QVERIFY(!outputNode->mute);
    QVERIFY(levelMoves());
}

void TestMixer::timerOnlyWhileShown()
{
    auto song = Song::createDefault(16);
    MixerView mixer;
    mixer.setSong(song);
    // Setting a song alone does not start the refresh timer; only showing the view does, and it
    // then runs every 16 ms.
    QVERIFY(!mixer.updateTimer().isActive());
    mixer.show();
    QVERIFY(mixer.updateTimer().isActive());
    QCOMPARE(mixer.updateTimer().interval(), 16);
    mixer.hide();
    QVERIFY(!mixer.updateTimer().isActive());
}

void TestMixer::keysAndWheel()
{
    MixerView mixer;
    mixer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mixer));
    const QList<std::pair<Qt::Key, bool>> keys = {
        {Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Delete, true}, {Qt::Key_Left, true},
        {Qt::Key_PageDown, true}, {Qt::Key_A, false},
    };
    for (const auto &[key, accepted] : keys) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Each event starts unaccepted, so its accepted state afterwards reflects only the mixer's
        // own handling: Return, Enter, Delete, Left and PageDown are taken and A is not.
        press.setAccepted(false);
        QApplication::sendEvent(&mixer, &press);
        QCOMPARE(press.isAccepted(), accepted);
    }
    // Without a song the wheel does nothing.
    QWheelEvent wheel(QPointF(5, 5), mixer.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.setAccepted(false);
    QApplication::sendEvent(&mixer, &wheel);
    QVERIFY(!wheel.isAccepted());
}

void TestMixer::dotColour_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<quint64>("underruns");
    QTest::addColumn<bool>("render");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("letter");
    QTest::newRow("not running") << false << quint64(500) << false << QColor(Qt::gray) << false;
    QTest::newRow("not running, render") << false << quint64(0) << true << QColor(Qt::gray) << false;
    // A running engine is green with no underruns, amber from 5 up to 99, and red from 100; a
    // stopped engine is gray whatever its counts are, and the render-mode letter appears only
    // while it is running.
    QTest::newRow("no underruns") << true << quint64(0) << false << QColor(34, 204, 34) << false;
    QTest::newRow("5 underruns") << true << quint64(5) << false << QColor(221, 170, 0) << false;
    QTest::newRow("99 underruns") << true << quint64(99) << false << QColor(221, 170, 0) << false;
    QTest::newRow("100 underruns") << true << quint64(100) << false << QColor(221, 34, 34) << false;
    QTest::newRow("render mode") << true << quint64(0) << true << QColor(34, 204, 34) << true;
}

void TestMixer::dotColour()
{
    QFETCH(bool, running);
    QFETCH(quint64, underruns);
    QFETCH(bool, render);
    QFETCH(QColor, colour);
    QFETCH(bool, letter);
    EngineStatusWidget dot;
    // The widget is fixed at 20 by 20 both in size and in size hint, and the pixel coordinates
    // below rely on that.
    QCOMPARE(dot.size(), QSize(20, 20));
    QCOMPARE(dot.sizeHint(), QSize(20, 20));
    dot.setRenderMode(render);
    EngineStatus status;
    status.running = running;
    status.underruns = underruns;
    dot.updateStatus(status);
    const QImage image = dot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = image.devicePixelRatio();
    // Logical coordinates are scaled by the device pixel ratio so that the checks hold on
    // high-density screens.
    auto pixel = [&](int x, int y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
    // Outside the 14 x 14 dot the widget's own background shows.
    QVERIFY(pixel(1, 1) != colour);
    // A point of the dot away from the letter's strokes: near the dot's left edge.
    QCOMPARE(pixel(5, 10), colour);
    int white = 0;
    // Inside the dot (centre 10, 10, radius 7), well clear of its antialiased rim.
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 16; ++x) {
            // Each pixel is measured from its centre (offset by 0.5), and only pixels within 5 of
            // the dot's centre are examined.
            const double dx = x + 0.5 - 10.0;
            const double dy = y + 0.5 - 10.0;
            if (dx * dx + dy * dy > 5.0 * 5.0)
                continue;
            const QColor c = pixel(x, y);
            // Pixels above 230 in every channel count as the letter, so any such pixel means that
            // a letter was drawn.
            if (c.red() > 230 && c.green() > 230 && c.blue() > 230)
                ++white;
        }
    QCOMPARE(white > 0, letter);
}

void TestMixer::tooltip()
{
    EngineStatusWidget dot;
    QVERIFY(dot.toolTip().isEmpty());
    EngineStatus status;
    status.buffers = 1234;
    status.underruns = 5;
    status.lastMs = 1.5;
    status.peakMs = 3.25;
    status.running = true;
    dot.updateStatus(status);
    // Times are shown with two decimals, and a running status without render mode reads Live.
    QCOMPARE(dot.toolTip(), QStringLiteral("Buffers: 1234\nUnderruns: 5\nLast: 1.50 ms\nPeak: 3.25 ms\nMode: Live"));
    // The mode word is taken when a status arrives.
    dot.setRenderMode(true);
    QVERIFY(dot.toolTip().endsWith(QStringLiteral("Mode: Live")));
    dot.updateStatus(status);
    QVERIFY(dot.toolTip().endsWith(QStringLiteral("Mode: Render")));
}

// While the engine waits for its output device the dot wears a blue ring, and the tooltip
// names the device above the figures; both go when it waits no more.
void TestMixer::waitingForTheDevice()
{
    EngineStatusWidget dot;
    EngineStatus status;
    status.buffers = 7;
    status.running = true;
    dot.updateStatus(status);
    // The figures-only tooltip is kept, so the waiting line can be checked as a prefix and its
    // removal as an exact return to these figures.
    const QString figures = dot.toolTip();
    const QColor green(34, 204, 34);
    auto pixel = [&dot](int x, int y) {
        const QImage image = dot.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(int(x * ratio), int(y * ratio));
    };

    dot.setWaitingFor(QStringLiteral("Desk speakers"));
    QCOMPARE(dot.waitingFor(), QStringLiteral("Desk speakers"));
    QCOMPARE(dot.toolTip(), QStringLiteral("Waiting for the audio output \"Desk speakers\"\n") + figures);
    // Near the dot's left edge the blue ring shows, while the centre keeps the green of a running
    // engine with no underruns.
    const QColor rim = pixel(5, 10);
    QVERIFY2(rim.blue() > 180 && rim.red() < 120, qPrintable(rim.name()));
    QCOMPARE(pixel(10, 10), green);
    // A status report keeps the waiting line.
    dot.updateStatus(status);
    QVERIFY(dot.toolTip().startsWith(QStringLiteral("Waiting for the audio output")));

    // An empty name ends the wait, which removes both the ring and the tooltip line.
    dot.setWaitingFor(QString());
    QCOMPARE(dot.toolTip(), figures);
    QCOMPARE(pixel(5, 10), green);
}

VANTOR_TEST_MAIN(TestMixer)
#include "tst_mixer.moc"

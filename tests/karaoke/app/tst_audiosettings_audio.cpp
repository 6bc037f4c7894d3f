// The audio part of the settings page on the test audio server: its form and stored values,
// the output choice with its test tone, the players' inputs with their level meters, and the
// main window handing a new output to the jingles. Also the score page's drum roll on a sink.

#include "common/TestMain.h"

#include <QStyleOption>

#include "common/AudioServer.h"
#include "common/LogCatcher.h"
#include "common/ModalKeys.h"
#include "common/PipeSource.h"
#include "common/SignalAnalysis.h"

#include "appkit/Settings.h"
#include "appkit/UnifiedAudioScope.h"
#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "karaoke/app/jingles/Jinglemaster.h"
#include "karaoke/app/pages/AudioSettings.h"
#include "karaoke/app/pages/AudioSettingsTestTone.h"
#include "karaoke/app/pages/FileSettings.h"
#include "karaoke/app/pages/Inventory.h"
#include "karaoke/app/toast/NoticeStack.h"
#include "karaoke/app/pages/ScoresWidget.h"
#include "karaoke/app/playback/MediaPlayer.h"
#include "karaoke/app/round/Scorecard.h"
#include "karaoke/app/round/SessionWidget.h"
#include "karaoke/app/shell/Lumora.h"
#include "karaoke/app/shell/LumoraResources.h"
#include "karaoke/app/shell/Ui_Lumora.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"

#include <QAbstractItemView>
#include <QAudioOutput>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using media::devices::DeviceManager;
using namespace vantor::test;

namespace {

constexpr int kRate = 44100;
// 22 whole cycles of 440 Hz: the window the tone is judged in.
constexpr int kToneWindow = 2205;

QSharedPointer<Settings> storeIn(const QTemporaryDir &dir)
{
    return QSharedPointer<Settings>::create(QString(), QString(), QString(), dir.filePath(QStringLiteral("Lumora.ini")));
}

// Loads the sink and waits until the device manager lists it by its description.
bool loadListed(ScopedNullSink &sink)
{
    if (!sink.load() || sink.waitForDevice().isNull())
        return false;
    return QTest::qWaitFor([&] {
        return DeviceManager::instance()->findAudioOutput(sink.description(), DeviceManager::MatchExact).description()
               == sink.description();
    }, 20000);
}

// Picks the entry as a user does with the keyboard: F4 opens the list, the arrows walk to the
// entry, Return takes it.
bool chooseByKeys(QComboBox *combo, const QString &text)
{
    const int target = combo->findText(text, Qt::MatchExactly);
    if (target < 0 || !combo->isVisible())
        return false;
    QTest::keyClick(combo, Qt::Key_F4);
    QAbstractItemView *view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 5000))
        return false;
    int row = view->currentIndex().row();
    while (row != target) {
        QTest::keyClick(view, row < target ? Qt::Key_Down : Qt::Key_Up);
        const int next = view->currentIndex().row();
        if (next == row)
            return false;
        row = next;
    }
    QTest::keyClick(view, Qt::Key_Return);
    return QTest::qWaitFor([&] { return combo->currentIndex() == target && !view->isVisible(); }, 5000);
}

// A turn of the mouse wheel over the middle of the widget, delivered as the platform delivers
// it: what the widget leaves goes on to the widgets that hold it.
void turnWheel(QWidget *widget, int delta)
{
    const QPoint pos = widget->rect().center();
    QWheelEvent wheel(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(widget, &wheel);
}

QStringList itemTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

int frames(MonitorRecorder &recorder)
{
    recorder.drain();
    return int(recorder.samples().size() / recorder.channels());
}

// Whether the last `span` frames recorded are all silent.
bool tailSilent(MonitorRecorder &recorder, int span)
{
    const int n = frames(recorder);
    if (n < span)
        return false;
    for (int i = (n - span) * recorder.channels(); i < n * recorder.channels(); ++i)
        if (std::abs(recorder.samples().at(i)) > 1e-4f)
            return false;
    return true;
}

// First frame from `from` on where 10 ms sound above the RMS level, -1 when none yet; `from`
// moves on past what was looked at.
int soundFrom(MonitorRecorder &recorder, int &from, double level = 0.5)
{
    const int n = frames(recorder);
    for (; from + kRate / 100 <= n; from += kRate / 400)
        if (rms(recorder.samples(), recorder.channels(), 0, from, kRate / 100) > level)
            return from;
    return -1;
}

// The largest step between neighbouring frames of one channel over the span.
float largestStep(const QVector<float> &s, int channels, int first, int count)
{
    float largest = 0.0f;
    for (int f = std::max(1, first); f < first + count && f * channels < s.size(); ++f)
        largest = std::max(largest, std::abs(s.at(f * channels) - s.at((f - 1) * channels)));
    return largest;
}

// The first frame of one channel from `from` on that is not silent; -1 when none.
int firstSound(const QVector<float> &s, int channels, int from)
{
    for (int f = from; f * channels < s.size(); ++f)
        if (std::abs(s.at(f * channels)) > 1e-4f)
            return f;
    return -1;
}

// The last frame of one channel that is not silent; -1 when none.
int lastSound(const QVector<float> &s, int channels)
{
    for (int f = int(s.size() / channels) - 1; f >= 0; --f)
        if (std::abs(s.at(f * channels)) > 1e-4f)
            return f;
    return -1;
}

// What a sine of the frequency, fitted to one channel of the window, leaves unexplained,
// relative to the sine's power, in dB; and the fitted amplitude. A hole, a repeated or a lost
// block leaves a step the sine cannot explain.
std::pair<double, double> sineFit(const QVector<float> &s, int channels, int channel, int first, int count,
                                  double frequency)
{
    double c = 0.0, q = 0.0;
    for (int i = 0; i < count; ++i) {
        const double phase = 2.0 * M_PI * frequency * i / kRate;
        const double v = s.at((first + i) * channels + channel);
        c += v * std::cos(phase);
        q += v * std::sin(phase);
    }
    c *= 2.0 / count;
    q *= 2.0 / count;
    double residual = 0.0;
    for (int i = 0; i < count; ++i) {
        const double phase = 2.0 * M_PI * frequency * i / kRate;
        const double r = s.at((first + i) * channels + channel) - (c * std::cos(phase) + q * std::sin(phase));
        residual += r * r;
    }
    const double amplitude = std::hypot(c, q);
    const double db = 10.0 * std::log10(residual / count / (amplitude * amplitude / 2.0 + 1e-30) + 1e-30);
    return {db, amplitude};
}

// The longest stretch of one channel over the span that stays below the level, in frames.
int longestQuiet(const QVector<float> &s, int channels, int first, int count, double level)
{
    int longest = 0;
    int run = 0;
    for (int f = first; f < first + count; ++f) {
        run = std::abs(s.at(f * channels)) < level ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Finds the first second in which the tone plays whole at full scale: every 50 ms window holds
// a 440 Hz sine that leaves less than -40 dB unexplained. The machine may be loaded and the
// sound server may lose a moment now and then: the tone plays on until the recording holds
// such a second. Each look goes on from where the last one stopped.
struct WholeSecond {
    int next = 0; // first frame not judged yet
    double amplitude = 1.0; // the sine's expected peak
    int run = 0;  // whole windows in a row before it
    int start = -1;

    bool found(MonitorRecorder &recorder)
    {
        const int n = frames(recorder);
        const QVector<float> &s = recorder.samples();
        for (; start < 0 && next + kToneWindow <= n; next += kToneWindow) {
            const auto [db, amplitude] = sineFit(s, recorder.channels(), 0, next, kToneWindow, 440.0);
            run = db < -40.0 && std::abs(amplitude - this->amplitude) < 0.1 * this->amplitude ? run + 1 : 0;
            if (run * kToneWindow >= kRate)
                start = next + kToneWindow - run * kToneWindow;
        }
        return start >= 0;
    }
};

QRect sliderHandle(QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = false;
    option.rect = slider->rect();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

// Pixels of the meter's picture that differ from its background.
int litPixels(UnifiedAudioScope *scope)
{
    const QImage image = scope->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(0, 0);
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += image.pixel(x, y) != background ? 1 : 0;
    return lit;
}

} // namespace

class TestAudioSettings : public QObject {
    Q_OBJECT
    // Qt's media player (GStreamer) can end or silence a playing media when sinks come and go on
    // its server, as other tests' sinks do on the shared one: a server of the test's own.
    ScopedAudioServer server;

private slots:
    void initTestCase();
    void form();
    void storedVolume_data();
    void storedVolume();
    void volumeSliderAndMenuMusic();
    void withoutStore();
    void outputChoice();
    void testToneIsContinuous();
    void toneRenderFollowsTheRing();
    void inputChoiceOpensCapture();
    void levelMetersFollowTheSignal();
    void mainWindowHandsOutputToJingles();
    void wheelScrollsThePage_data();
    void wheelScrollsThePage();
    void mainWindowWritesVolume_data();
    void mainWindowWritesVolume();
    void drumRollOnSink();
    void locateDirectory();

private:
    std::unique_ptr<QTemporaryDir> work;
};

void TestAudioSettings::initTestCase()
{
    if (audioServerAvailable())
        QVERIFY(server.start());
    registerLumoraResources();
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    // The main window's Lumora.ini lies in the working directory.
    QVERIFY(QDir::setCurrent(work->path()));
    DeviceManager::instance()->initializeAudio();
}

void TestAudioSettings::form()
{
    AudioSettings page;
    Ui_AudioSettings &ui = *page.ui;
    QCOMPARE(page.objectName(), QStringLiteral("AudioSettings"));
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(page.size(), QSize(255, 484));
    struct Cell {
        QWidget *widget;
        const char *name;
        QString text;
        int row, column, columnSpan;
    };
    const auto text = [](QWidget *w) {
        if (auto *label = qobject_cast<QLabel *>(w))
            return label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            return button->text();
        return QString();
    };
    const QList<Cell> cells{
        {ui.label_2, "label_2", "Game Volume", 0, 0, 1},
        {ui.horizontalSliderVolume, "horizontalSliderVolume", {}, 1, 0, 1},
        {ui.labelVolume, "labelVolume", "N/A", 1, 1, 1},
        {ui.checkBoxMenuMusic, "checkBoxMenuMusic", "Menu Music", 2, 0, 1},
        {ui.label_3, "label_3", "Audio Output", 3, 0, 1},
        {ui.comboBoxOutputDevice, "comboBoxOutputDevice", {}, 4, 0, 1},
        {ui.pushButton, "pushButton", "Test", 4, 1, 1},
        // The output's notice, right under the output and its Test button.
        {ui.outputNotice, "outputNotice", {}, 5, 0, 2},
        {ui.label, "label", "Microphone Inputs", 6, 0, 1},
        {ui.deviceLabel, "deviceLabel", "Player 1", 7, 0, 2},
        {ui.playerInput1, "playerInput1", {}, 8, 0, 1},
        {ui.audioPreview1, "audioPreview1", {}, 8, 1, 1},
        {ui.deviceLabel_2, "deviceLabel_2", "Player 2", 9, 0, 2},
        {ui.playerInput2, "playerInput2", {}, 10, 0, 1},
        {ui.audioPreview2, "audioPreview2", {}, 10, 1, 1},
        {ui.deviceLabel_3, "deviceLabel_3", "Player 3", 11, 0, 2},
        {ui.playerInput3, "playerInput3", {}, 12, 0, 1},
        {ui.audioPreview3, "audioPreview3", {}, 12, 1, 1},
        {ui.deviceLabel_4, "deviceLabel_4", "Player 4", 13, 0, 2},
        {ui.playerInput4, "playerInput4", {}, 14, 0, 1},
        {ui.audioPreview4, "audioPreview4", {}, 14, 1, 1},
    };
    for (const Cell &cell : cells) {
        QVERIFY(cell.widget);
        QCOMPARE(cell.widget->objectName(), QString::fromLatin1(cell.name));
        QCOMPARE(text(cell.widget), cell.text);
        const int index = ui.gridLayout->indexOf(cell.widget);
        QVERIFY2(index >= 0, cell.name);
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        ui.gridLayout->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        QCOMPARE(row, cell.row);
        QCOMPARE(column, cell.column);
        QCOMPARE(columnSpan, cell.columnSpan);
    }
    QCOMPARE(ui.horizontalSliderVolume->orientation(), Qt::Horizontal);
    QCOMPARE(ui.horizontalSliderVolume->minimum(), 0);
    QCOMPARE(ui.horizontalSliderVolume->maximum(), 99);
    QCOMPARE(page.combos, (QList<QComboBox *>{ui.playerInput1, ui.playerInput2, ui.playerInput3, ui.playerInput4}));
    QCOMPARE(page.scopes, (QList<UnifiedAudioScope *>{ui.audioPreview1, ui.audioPreview2, ui.audioPreview3, ui.audioPreview4}));
    for (QComboBox *combo : page.combos) {
        QCOMPARE(combo->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(combo->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    for (UnifiedAudioScope *scope : page.scopes) {
        QCOMPARE(scope->mode(), int(UnifiedAudioScope::Level));
        QCOMPARE(scope->minimumSize(), QSize(40, 0));
        QVERIFY(!scope->isCapturing());
    }
    QCOMPARE(page.format.sampleFormat(), QAudioFormat::Int16);
    QCOMPARE(page.format.channelCount(), 1);
    QCOMPARE(page.format.sampleRate(), 44100);

    // The tone itself: a sine at the raised amplitude, one block on from the last, copied to
    // every channel; each change of amplitude ramped over 5 ms.
    AudioSettingsTestTone tone;
    QCOMPARE(tone.character().typeID, QStringLiteral("audio.test-tone"));
    QVERIFY(!tone.character().takesAudioInput && tone.character().givesAudioOutput);
    QCOMPARE(tone.frequency, 440.0f);
    QCOMPARE(tone.amplitude, 0.0f);
    std::vector<double> block(2 * 256, 1.0);
    AudioContext context;
    context.frames = 256;
    context.channels = 2;
    context.data = block.data();
    tone.process(context);
    QVERIFY(std::all_of(block.begin(), block.end(), [](double v) { return v == 0.0; }));
    tone.amplitude = 1.0f;
    QVector<float> stream;
    for (int b = 0; b < 40; ++b) {
        tone.process(context);
        for (int f = 0; f < 256; ++f) {
            QCOMPARE(block[size_t(256 + f)], block[size_t(f)]);
            stream << float(block[size_t(f)]);
        }
    }
    QVERIFY(tone.phase >= 0.0 && tone.phase < 2.0 * M_PI);
    // The silent first block ran the phase on; the gain rises linearly over the ramp.
    const QVector<float> expected = sine(440.0, 1.0, kRate, 256 + int(stream.size())).mid(256);
    const int ramp = AudioSettingsTestTone::rampFrames;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        const double gain = std::min(1.0, double(i + 1) / ramp);
        QVERIFY2(std::abs(stream[i] - gain * expected[i]) < 1e-5, qPrintable(QString::number(i)));
    }
    // Lowered, it falls the same way, to silence.
    tone.amplitude = 0.0f;
    tone.process(context);
    for (int f = 0; f < 256; ++f) {
        const double gain = std::max(0.0, 1.0 - double(f + 1) / ramp);
        QVERIFY2(std::abs(block[size_t(f)] - gain * std::sin(tone.phase - 2.0 * M_PI * 440.0 / kRate * (256 - f)))
                     < 1e-5,
                 qPrintable(QString::number(f)));
    }
    tone.process(context);
    QVERIFY(std::all_of(block.begin(), block.end(), [](double v) { return v == 0.0; }));
}

void TestAudioSettings::storedVolume_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("volume");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("slider");
    QTest::newRow("absent") << QVariant() << 100 << "100" << 99;
    QTest::newRow("37") << QVariant(37) << 37 << "37" << 37;
    QTest::newRow("0") << QVariant(0) << 0 << "0" << 0;
}

// The page writes "volume" back when it is set up (100 when absent); shown, the label has the
// stored value and the slider stops at 99.
void TestAudioSettings::storedVolume()
{
    QFETCH(QVariant, stored);
    QFETCH(int, volume);
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSettingBool(QStringLiteral("menu_music"), true);
    if (stored.isValid())
        settings->setCustomSettingInt(QStringLiteral("volume"), stored.toInt());
    AudioSettings page;
    page.setSettings(settings);
    settings->flush();
    QCOMPARE(QSettings(settings->store()->fileName(), QSettings::IniFormat).value(QStringLiteral("volume")).toInt(), volume);
    QCOMPARE(page.ui->labelVolume->text(), QStringLiteral("N/A"));
    page.invoked();
    QTEST(page.ui->labelVolume->text(), "label");
    QTEST(page.ui->horizontalSliderVolume->value(), "slider");
    QVERIFY(page.ui->checkBoxMenuMusic->isChecked());
    QCOMPARE(settings->getCustomSettingInt(QStringLiteral("volume"), -1), volume);
}

// Dragging the handle stores the volume (99 at most); the menu music box stores its state.
void TestAudioSettings::volumeSliderAndMenuMusic()
{
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    AudioSettings page;
    page.setSettings(settings);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.invoked();
    QSlider *slider = page.ui->horizontalSliderVolume;
    QCOMPARE(slider->value(), 99);

    // To the far left: 0.
    QPoint handle = sliderHandle(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, QPoint(0, handle.y()));
    QTest::mouseMove(slider, QPoint(-50, handle.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(-50, handle.y()));
    QCOMPARE(slider->value(), 0);
    QCOMPARE(page.ui->labelVolume->text(), QStringLiteral("0"));
    QCOMPARE(settings->getCustomSettingInt(QStringLiteral("volume"), -1), 0);

    // About the middle, then beyond the right end: at most 99.
    handle = sliderHandle(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    QTest::mouseMove(slider, QPoint(slider->width() / 2, handle.y()));
    const int middle = slider->value();
    QVERIFY2(middle > 20 && middle < 80, qPrintable(QString::number(middle)));
    QCOMPARE(settings->getCustomSettingInt(QStringLiteral("volume"), -1), middle);
    QCOMPARE(page.ui->labelVolume->text(), QString::number(middle));
    QTest::mouseMove(slider, QPoint(slider->width() + 50, handle.y()));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() + 50, handle.y()));
    QCOMPARE(slider->value(), 99);
    QCOMPARE(settings->getCustomSettingInt(QStringLiteral("volume"), -1), 99);

    QCheckBox *music = page.ui->checkBoxMenuMusic;
    QVERIFY(!music->isChecked());
    QStyleOptionButton option;
    option.initFrom(music);
    const QPoint box = music->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, music).center();
    QTest::mouseClick(music, Qt::LeftButton, {}, box);
    QVERIFY(settings->getCustomSettingBool(QStringLiteral("menu_music")));
    QTest::keyClick(music, Qt::Key_Space);
    QVERIFY(!settings->getCustomSettingBool(QStringLiteral("menu_music")));
    QVERIFY(settings->store()->contains(QStringLiteral("menu_music")));
}

// Without a store every slot says so and changes nothing; Test still works.
void TestAudioSettings::withoutStore()
{
    LogCatcher log;
    AudioSettings page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.invoked();
    QVERIFY(log.contains(QStringLiteral("No settings while loading audio settings to ui")));
    QCOMPARE(page.ui->labelVolume->text(), QStringLiteral("N/A"));
    QTest::mouseClick(page.ui->checkBoxMenuMusic, Qt::LeftButton);
    QVERIFY(log.contains(QStringLiteral("No settings while saving menu music")));
    emit page.ui->horizontalSliderVolume->sliderMoved(12);
    QVERIFY(log.contains(QStringLiteral("No settings while saving volume")));
    QSignalSpy outputs(&page, &AudioSettings::outputChanged);
    page.ui->comboBoxOutputDevice->addItems({QStringLiteral("None"), QStringLiteral("Other")});
    QVERIFY(log.contains(QStringLiteral("No settings while saving output")));
    QCOMPARE(outputs.size(), 0);
    page.ui->playerInput3->addItems({QStringLiteral("None"), QStringLiteral("Other")});
    QVERIFY(log.contains(QStringLiteral("No settings while saving input for player 2")));
    page.rebindTestSink(QStringLiteral("Other"));
    QVERIFY(log.contains(QStringLiteral("AudioSettings: rebindTestSink called before sink initialised")));
    QTest::mousePress(page.ui->pushButton, Qt::LeftButton);
    QVERIFY(log.contains(QStringLiteral("AudioSettings:: Tone On")));
    QTest::mouseRelease(page.ui->pushButton, Qt::LeftButton);
    QVERIFY(log.contains(QStringLiteral("AudioSettings:: Tone Off")));
    QVERIFY(!page.testTone && !page.outputNode);
}

// Choosing a sink stores it, moves the test tone there and announces it; "None" is stored and
// announced too, and the tone stays where it was.
void TestAudioSettings::outputChoice()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink first(QStringLiteral("setOutA"));
    ScopedNullSink second(QStringLiteral("setOutB"));
    QVERIFY(loadListed(first) && loadListed(second));
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSetting(QStringLiteral("output_device"), first.description());

    LogCatcher log;
    AudioSettings page;
    QSignalSpy outputs(&page, &AudioSettings::outputChanged);
    page.setSettings(settings);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QComboBox *combo = page.ui->comboBoxOutputDevice;
    const QStringList offered = itemTexts(combo);
    QCOMPARE(offered.first(), QStringLiteral("None"));
    QVERIFY(offered.contains(first.description()) && offered.contains(second.description()));
    QCOMPARE(combo->currentText(), first.description());
    QCOMPARE(combo->itemData(combo->currentIndex()).toString(), first.description());
    QVERIFY(log.contains(QStringLiteral("AudioSettings: Available output devices:")));
    QVERIFY(log.contains(QStringLiteral("Output loading: \"%1\"").arg(first.description())));
    // Setting up announces nothing.
    QCOMPARE(outputs.size(), 0);
    // The tone starts without the page waiting for it.
    QVERIFY(page.outputNode);
    QTRY_VERIFY_WITH_TIMEOUT(page.outputNode->isStarted() && !page.outputNode->isStartPending(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(page.outputNode->device().id(), first.name().toUtf8(), 20000);
    QCOMPARE(page.timer->interval(), 10);
    QVERIFY(page.timer->isActive());

    QVERIFY(chooseByKeys(combo, second.description()));
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(outputs.takeFirst().at(0).toString(), second.description());
    QCOMPARE(settings->getCustomSetting(QStringLiteral("output_device")), second.description());
    QTRY_COMPARE_WITH_TIMEOUT(page.outputNode->device().id(), second.name().toUtf8(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(page.outputNode->isStarted() && !page.outputNode->isStartPending(), 20000);

    QVERIFY(chooseByKeys(combo, QStringLiteral("None")));
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(outputs.takeFirst().at(0).toString(), QStringLiteral("None"));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("output_device")), QStringLiteral("None"));
    QCOMPARE(page.outputNode->device().id(), second.name().toUtf8());
    QVERIFY(page.outputNode->isStarted());

    // A page set up on a store whose device is gone keeps "None" and writes nothing back.
    settings->setCustomSetting(QStringLiteral("output_device"), QStringLiteral("Vantor_no_such_sink"));
    AudioSettings later;
    QSignalSpy laterOutputs(&later, &AudioSettings::outputChanged);
    later.setSettings(settings);
    QCOMPARE(later.ui->comboBoxOutputDevice->currentText(), QStringLiteral("None"));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("output_device")), QStringLiteral("Vantor_no_such_sink"));
    QCOMPARE(laterOutputs.size(), 0);
}

// Holding Test plays a whole 440 Hz sine at -12 dBFS on the chosen sink, faded in and out
// without a click; letting go silences it. Before the mend the tone was rendered 256 frames per
// 10 ms and came out chopped, and it started and stopped at full scale with a step.
void TestAudioSettings::testToneIsContinuous()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("setTone"));
    QVERIFY(loadListed(sink));
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSetting(QStringLiteral("output_device"), sink.description());
    AudioSettings page;
    page.setSettings(settings);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_COMPARE_WITH_TIMEOUT(page.outputNode->device().id(), sink.name().toUtf8(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(page.outputNode->isStarted() && !page.outputNode->isStartPending(), 20000);
    media::audio::AudioOutputNode &node = *page.outputNode;
    const uint64_t dropped = node.droppedSamples();

    MonitorRecorder heard(sink.name(), kRate, 2);
    QVERIFY(heard.start());
    // Silent while the button is up.
    QTRY_VERIFY_WITH_TIMEOUT(frames(heard) > kRate / 5, 20000);
    QVERIFY(tailSilent(heard, kRate / 10));

    const float level = std::pow(10.0f, -12.0f / 20.0f);
    const int silentUntil = frames(heard);
    int pressedAt = silentUntil;
    QTest::mousePress(page.ui->pushButton, Qt::LeftButton);
    QVERIFY(page.ui->pushButton->isDown());
    QVERIFY(std::abs(page.testTone->amplitude - level) < 1e-4f);
    int onset = -1;
    QTRY_VERIFY_WITH_TIMEOUT((onset = soundFrom(heard, pressedAt, 0.5 * level)) >= 0, 20000);
    WholeSecond whole{onset + kRate / 20, level};
    QTRY_VERIFY_WITH_TIMEOUT(whole.found(heard), 60000);
    const int start = whole.start;

    const QVector<float> &s = heard.samples();
    int crossings = 0;
    float peak = 0.0f;
    for (int f = start; f < start + kRate; ++f) {
        const float a = s.at((f - 1) * 2);
        const float b = s.at(f * 2);
        crossings += a < 0.0f && b >= 0.0f;
        peak = std::max(peak, std::abs(b));
        QCOMPARE(s.at(f * 2 + 1), b);
    }
    QVERIFY2(std::abs(crossings - 440) <= 2, qPrintable(QString::number(crossings)));
    QVERIFY2(std::abs(peak - level) < 0.005f, qPrintable(QString::number(peak)));
    // The sine's own steps reach 2 pi 440 / 44100 of its peak; a hard start at any phase but
    // the zero crossing would step further.
    const float sineStep = float(2.0 * M_PI * 440.0 / kRate) * level;
    const int firstFrame = firstSound(s, 2, silentUntil);
    QVERIFY(firstFrame >= 0);
    // The first 10 ms of sound, and the silence just before it.
    const float onsetStep = largestStep(s, 2, firstFrame - 10, kRate / 100);
    QVERIFY2(onsetStep < 1.5f * sineStep, qPrintable(QStringLiteral("%1 > %2").arg(onsetStep).arg(sineStep)));
    // A sine dips below a tenth of its peak for about 3 frames at each zero crossing (at 440 Hz
    // and 44.1 kHz); no stretch in the second comes near 5 ms.
    const int quiet = longestQuiet(s, 2, start, kRate, 0.1 * peak);
    QVERIFY2(quiet < kRate / 200, qPrintable(QString::number(quiet)));
    // Nothing was rendered that the ring could not take.
    QCOMPARE(node.droppedSamples(), dropped);

    const int playedUntil = start + kRate;
    QTest::mouseRelease(page.ui->pushButton, Qt::LeftButton);
    QCOMPARE(page.testTone->amplitude, 0.0f);
    const int releasedAt = frames(heard);
    QTRY_VERIFY_WITH_TIMEOUT(tailSilent(heard, kRate / 10) && frames(heard) > releasedAt + kRate / 5, 20000);
    // The end fades too: the last 10 ms of sound and the silence just after.
    const int lastFrame = lastSound(heard.samples(), 2);
    QVERIFY(lastFrame > playedUntil);
    const float endStep = largestStep(heard.samples(), 2, lastFrame - kRate / 100, kRate / 100 + 10);
    QVERIFY2(endStep < 1.5f * sineStep, qPrintable(QStringLiteral("%1 > %2").arg(endStep).arg(sineStep)));
    heard.stop();
}

// Each tick tops the ring up to the queued mark, block by block.
void TestAudioSettings::toneRenderFollowsTheRing()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("setTick"));
    QVERIFY(loadListed(sink));
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSetting(QStringLiteral("output_device"), sink.description());
    AudioSettings page;
    page.setSettings(settings);
    // Once the tone's output has started, the ticks are the test's own.
    QTRY_VERIFY_WITH_TIMEOUT(page.outputNode->isStarted() && !page.outputNode->isStartPending(), 20000);
    page.timer->stop();
    media::audio::AudioOutputNode &node = *page.outputNode;
    media::audio::AudioRing &ring = node.ring();
    QCOMPARE(node.channelCount(), uint64_t(1));
    // The device may already have taken some of what the first render queued.
    QTRY_VERIFY_WITH_TIMEOUT(ring.readAvailable() < uint64_t(AudioSettings::queuedFrames) / 2, 20000);
    const uint64_t pulledBefore = node.processedSamples();
    const uint64_t waiting = ring.readAvailable();
    const int rendered = page.renderTick();
    const uint64_t expected = (AudioSettings::queuedFrames - waiting + AudioSettings::blockFrames - 1)
                              / AudioSettings::blockFrames;
    // The device may take a little more while the tick renders.
    QVERIFY2(rendered >= int(expected) && rendered <= int(expected) + 2,
             qPrintable(QStringLiteral("%1 blocks for %2 waiting").arg(rendered).arg(waiting)));
    // What the device took since the tick began no longer waits in the ring.
    const uint64_t taken = (node.processedSamples() - pulledBefore) / node.channelCount();
    QVERIFY2(ring.readAvailable() + taken + AudioSettings::blockFrames >= uint64_t(AudioSettings::queuedFrames),
             qPrintable(QStringLiteral("%1 waiting, %2 taken").arg(ring.readAvailable()).arg(taken)));
    // Ticks however frequent never fill the ring beyond the mark: the device's pace, not the
    // timer's, sets how much is rendered.
    for (int tick = 0; tick < 200; ++tick) {
        page.renderTick();
        QVERIFY(ring.readAvailable() < uint64_t(AudioSettings::queuedFrames + AudioSettings::blockFrames));
        if (tick % 20 == 0)
            QTest::qWait(1);
    }
    QCOMPARE(node.droppedSamples(), uint64_t(0));
}

// The pipe source chosen for player 2 is stored and captured by that player's meter alone;
// "None" closes the capture again.
void TestAudioSettings::inputChoiceOpensCapture()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedPipeSource pipe(QStringLiteral("setIn"));
    QVERIFY(pipe.load());
    pipe.feed(440.0, 0.5);
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSetting(QStringLiteral("input_device_4"), QStringLiteral("Vantor_no_such_source"));
    LogCatcher log;
    AudioSettings page;
    page.setSettings(settings);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(log.contains(QStringLiteral("AudioSettings: Available input devices:")));
    for (QComboBox *combo : page.combos) {
        QCOMPARE(itemTexts(combo), itemTexts(page.combos.first()));
        QCOMPARE(combo->currentText(), QStringLiteral("None"));
    }
    QVERIFY(itemTexts(page.combos.first()).contains(pipe.description()));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("input_device_4")), QStringLiteral("Vantor_no_such_source"));
    for (UnifiedAudioScope *scope : page.scopes)
        QVERIFY(!scope->isCapturing());
    QCOMPARE(pipe.captureCount(), 0);

    QVERIFY(chooseByKeys(page.ui->playerInput2, pipe.description()));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("input_device_2")), pipe.description());
    QVERIFY(page.scopes.at(1)->isCapturing());
    QCOMPARE(page.scopes.at(1)->captureDevice().description(), pipe.description());
    for (int p : {0, 2, 3})
        QVERIFY(!page.scopes.at(p)->isCapturing());
    QTRY_COMPARE_WITH_TIMEOUT(pipe.captureCount(), 1, 20000);
    QVERIFY(log.contains(QStringLiteral("Input 1 saving: \"%1\"").arg(pipe.description())));

    // Two players may share a microphone.
    QVERIFY(chooseByKeys(page.ui->playerInput3, pipe.description()));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("input_device_3")), pipe.description());
    QTRY_COMPARE_WITH_TIMEOUT(pipe.captureCount(), 2, 20000);

    QVERIFY(chooseByKeys(page.ui->playerInput2, QStringLiteral("None")));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("input_device_2")), QStringLiteral("None"));
    QVERIFY(!page.scopes.at(1)->isCapturing());
    QVERIFY(page.scopes.at(2)->isCapturing());
    QTRY_COMPARE_WITH_TIMEOUT(pipe.captureCount(), 1, 20000);

    // A page set up from the store captures at once.
    AudioSettings later;
    later.setSettings(settings);
    QCOMPARE(later.ui->playerInput3->currentText(), pipe.description());
    QCOMPARE(later.ui->playerInput2->currentText(), QStringLiteral("None"));
    QVERIFY(later.scopes.at(2)->isCapturing());
    QVERIFY(!later.scopes.at(1)->isCapturing());
    QTRY_COMPARE_WITH_TIMEOUT(pipe.captureCount(), 2, 20000);
}

// A player's meter rises with the signal of its microphone and falls when it goes quiet, or at
// once when the player's microphone becomes "None".
void TestAudioSettings::levelMetersFollowTheSignal()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedPipeSource pipe(QStringLiteral("setMeter"));
    QVERIFY(pipe.load());
    pipe.feed(440.0, 0.0);
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSetting(QStringLiteral("input_device_1"), pipe.description());
    AudioSettings page;
    page.resize(255, 484);
    page.setSettings(settings);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    UnifiedAudioScope *meter = page.scopes.at(0);
    QVERIFY(meter->isCapturing());
    const auto level = [meter] { return meter->channels().empty() ? -1.0f : meter->channels().front().rms; };

    // Silence: the meter shows (almost) nothing.
    QTRY_VERIFY_WITH_TIMEOUT(meter->hasShownLevels(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(level() >= 0.0f && level() < 0.01f, 20000);
    const int litQuiet = litPixels(meter);

    // A sine at 0.8 (RMS 0.57) drives it up near that level, and it is drawn.
    pipe.setAmplitude(0.8);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(level() - 0.8f / std::sqrt(2.0f)) < 0.1f, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(litPixels(meter) > litQuiet + 20, 20000);
    // The other meters stay still.
    for (int p = 1; p < 4; ++p)
        QVERIFY(!page.scopes.at(p)->isCapturing());

    // Quiet again: it falls back.
    pipe.setAmplitude(0.0);
    QTRY_VERIFY_WITH_TIMEOUT(level() < 0.01f, 20000);

    // Up again, then "None": the meter drops to nothing at once instead of keeping its level.
    pipe.setAmplitude(0.8);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(level() - 0.8f / std::sqrt(2.0f)) < 0.1f, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(litPixels(meter) > litQuiet + 20, 20000);
    QVERIFY(chooseByKeys(page.ui->playerInput1, QStringLiteral("None")));
    QVERIFY(!meter->isCapturing());
    QCOMPARE(level(), 0.0f);
    QTRY_VERIFY_WITH_TIMEOUT(litPixels(meter) <= litQuiet, 20000);
}

// The main window hands the chosen output to the jingles, the round and the library preview.
void TestAudioSettings::mainWindowHandsOutputToJingles()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink first(QStringLiteral("winOutA"));
    ScopedNullSink second(QStringLiteral("winOutB"));
    QVERIFY(loadListed(first) && loadListed(second));
    auto settings = Settings::forApplication(QStringLiteral("Lumora"));
    QCOMPARE(QFileInfo(settings->fileName()).absolutePath(), QFileInfo(work->path()).absoluteFilePath());
    settings->setCustomSetting(QStringLiteral("tracks_dir"), QString());
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), false);
    settings->setCustomSetting(QStringLiteral("output_device"), first.description());

    Lumora window;
    window.resize(1920, 1080);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without a song directory the window opens on the settings page.
    QCOMPARE(window.currentPage(), window.ui->pageSettings);
    AudioSettings *page = window.ui->widgetAudioSettings;
    QVERIFY(page->isVisible());
    QCOMPARE(page->ui->comboBoxOutputDevice->currentText(), first.description());
    JingleAudioBackend *jingles = window.jinglemaster->backend;
    QTRY_COMPARE_WITH_TIMEOUT(jingles->outputNode->device().id(), first.name().toUtf8(), 20000);

    QVERIFY(chooseByKeys(page->ui->comboBoxOutputDevice, second.description()));
    QCOMPARE(settings->getCustomSetting(QStringLiteral("output_device")), second.description());
    QTRY_COMPARE_WITH_TIMEOUT(page->outputNode->device().id(), second.name().toUtf8(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(jingles->outputNode->device().id(), second.name().toUtf8(), 10000);
    // And the round's song player.
    MediaPlayer *round = window.ui->widgetSession->audioPlayer();
    QTRY_COMPARE_WITH_TIMEOUT(round->device().description(), second.description(), 10000);
    // And the library's preview: its player with sound.
    MediaPlayer *preview = nullptr;
    for (MediaPlayer *player : window.ui->widgetInventory->findChildren<MediaPlayer *>())
        if (player->audioEnabled)
            preview = player;
    QVERIFY(preview);
    QTRY_COMPARE_WITH_TIMEOUT(preview->device().description(), second.description(), 10000);

    // The output goes away in the lobby: the jingles and the test tone move to a stand-in, the
    // lobby says so, and the settings page says so as soon as it is opened.
    window.setPage(window.ui->pageLobby);
    const auto lobbyNotice = [&window] {
        QStringList texts;
        for (QLabel *label : window.ui->lobbyNotices->findChildren<QLabel *>())
            if (label->isVisibleTo(window.ui->pageLobby) && !label->text().isEmpty())
                texts << label->text();
        return window.ui->lobbyNotices->isVisibleTo(window.ui->pageLobby) ? texts.join(QLatin1Char(' ')) : QString();
    };
    QVERIFY(lobbyNotice().isEmpty());
    QVERIFY(second.unload());
    QTRY_VERIFY_WITH_TIMEOUT(lobbyNotice().contains(QStringLiteral("instead")), 20000);
    QVERIFY2(lobbyNotice().contains(second.description()), qPrintable(lobbyNotice()));
    QTRY_VERIFY_WITH_TIMEOUT(page->outputNode->isStandIn() && page->outputNode->isStarted()
                                 && !page->outputNode->isStartPending(),
                             20000);
    window.showSettings();
    QCOMPARE(window.currentPage(), window.ui->pageSettings);
    QLabel *notice = page->ui->outputNotice;
    QVERIFY(notice->isVisible());
    QVERIFY2(notice->text().contains(second.description()), qPrintable(notice->text()));
    // It shows right under the output and its Test button, in view without scrolling.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollArea *area = window.ui->scrollAreaSettings;
    area->verticalScrollBar()->setValue(0);
    const QRect output = page->ui->comboBoxOutputDevice->geometry().united(page->ui->pushButton->geometry());
    QVERIFY(notice->geometry().top() > output.bottom());
    QVERIFY(notice->geometry().bottom() < page->ui->label->geometry().top());
    const QRect inView(notice->mapTo(area->viewport(), QPoint(0, 0)), notice->size());
    QVERIFY2(area->viewport()->rect().contains(inView),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(inView.x()).arg(inView.y()).arg(inView.width()).arg(inView.height())));

    QVERIFY(loadListed(second));
    QTRY_VERIFY_WITH_TIMEOUT(!page->ui->outputNotice->isVisible(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(lobbyNotice().isEmpty(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(jingles->outputNode->device().id(), second.name().toUtf8(), 20000);
}

void TestAudioSettings::wheelScrollsThePage_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::newRow("output") << "comboBoxOutputDevice" << "output_device";
    for (int p = 1; p <= 4; ++p)
        QTest::addRow("player %d", p) << QStringLiteral("playerInput%1").arg(p) << QStringLiteral("input_device_%1").arg(p);
    QTest::newRow("volume") << "horizontalSliderVolume" << "volume";
}

// The wheel over a device list or the volume slider of the settings page scrolls the page and
// changes no choice, also once the control has the keyboard; a click and keys still choose.
void TestAudioSettings::wheelScrollsThePage()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    QFETCH(QString, control);
    QFETCH(QString, key);
    ScopedNullSink outA(QStringLiteral("wheelOutA"));
    ScopedNullSink outB(QStringLiteral("wheelOutB"));
    QVERIFY(loadListed(outA) && loadListed(outB));
    ScopedPipeSource inA(QStringLiteral("wheelInA"));
    ScopedPipeSource inB(QStringLiteral("wheelInB"));
    QVERIFY(inA.load() && inB.load());
    auto settings = Settings::forApplication(QStringLiteral("Lumora"));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), QString());
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), true);
    settings->setCustomSetting(QStringLiteral("output_device"), outA.description());
    for (int p = 1; p <= 4; ++p)
        settings->setCustomSetting(QStringLiteral("input_device_%1").arg(p), inA.description());
    settings->setCustomSettingInt(QStringLiteral("volume"), 50);
    const QStringList keys{"output_device", "input_device_1", "input_device_2", "input_device_3", "input_device_4",
                           "volume"};
    const auto stored = [&] {
        QStringList values;
        for (const QString &k : keys)
            values << settings->getCustomSetting(k, QString());
        return values;
    };

    // Short enough that the page scrolls.
    Lumora window;
    window.resize(Lumora::defaultSize().width(), 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.showSettings();
    AudioSettings *page = window.ui->widgetAudioSettings;
    QWidget *target = page->findChild<QWidget *>(control);
    QVERIFY(target);
    auto *combo = qobject_cast<QComboBox *>(target);
    auto *slider = qobject_cast<QSlider *>(target);
    QVERIFY(combo || slider);
    const auto value = [combo, slider] { return combo ? combo->currentIndex() : slider->value(); };
    if (combo)
        QVERIFY(combo->currentIndex() >= 1 && combo->count() >= 3);
    else
        QCOMPARE(slider->value(), 50);
    // The page settles: the test tone and the meters have started and say nothing more.
    QTRY_VERIFY_WITH_TIMEOUT(page->outputNode && page->outputNode->isStarted() && !page->outputNode->isStartPending()
                                 && !page->ui->outputNotice->isVisible(),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(std::none_of(page->scopes.cbegin(), page->scopes.cend(),
                                          [](UnifiedAudioScope *scope) { return scope->isCaptureStarting(); }),
                             20000);
    QScrollBar *bar = window.ui->scrollAreaSettings->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const QStringList before = stored();
    const int chosen = value();

    // A turn either way would move the control to a neighbouring choice; the page can move that
    // way too, and the control lies under the pointer.
    const auto wheelOnce = [&](const char *when) {
        const int top = target->mapTo(window.ui->scrollAreaSettingsContents, QPoint(0, 0)).y();
        const bool down = !combo || combo->currentIndex() + 1 < combo->count();
        bar->setValue(down ? std::clamp(top - 10, 0, bar->maximum() - 1) : std::clamp(top - 10, 1, bar->maximum()));
        QCoreApplication::processEvents();
        const QPoint centre = target->mapTo(&window, target->rect().center());
        QCOMPARE(window.childAt(centre), target);
        const int scrolled = bar->value();
        turnWheel(target, down ? -120 : 120);
        QVERIFY2(down ? bar->value() > scrolled : bar->value() < scrolled,
                 qPrintable(QStringLiteral("%1: %2 from %3 (%4 to %5)").arg(QLatin1String(when)).arg(bar->value())
                                .arg(scrolled).arg(bar->minimum()).arg(bar->maximum())));
        QVERIFY2(value() == chosen, when);
        QVERIFY2(stored() == before, when);
    };
    wheelOnce("unfocused");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QApplication::focusWidget() != target);

    // A click gives it the keyboard; the wheel still only scrolls.
    bar->setValue(std::clamp(target->mapTo(window.ui->scrollAreaSettingsContents, QPoint(0, 0)).y() - 10, 0,
                             bar->maximum()));
    QCoreApplication::processEvents();
    if (combo) {
        QTest::mouseClick(combo, Qt::LeftButton);
        QAbstractItemView *view = combo->view();
        QTRY_VERIFY(view->isVisible());
        QTest::keyClick(view, Qt::Key_Escape);
        // While a popup is up, the wheel goes nowhere else.
        QTRY_VERIFY(!view->isVisible() && !QApplication::activePopupWidget());
    } else {
        // On the handle: the click itself moves nothing.
        QTest::mouseClick(slider, Qt::LeftButton, {}, sliderHandle(slider).center());
    }
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QCOMPARE(value(), chosen);
    wheelOnce("focused");
    if (QTest::currentTestFailed())
        return;

    // Keys choose.
    const int next = chosen + 1 < (combo ? combo->count() : slider->maximum() + 1) ? chosen + 1 : chosen - 1;
    if (combo) {
        QVERIFY(chooseByKeys(combo, combo->itemText(next)));
    } else {
        QTest::keyClick(slider, next > chosen ? Qt::Key_Right : Qt::Key_Left);
    }
    QCOMPARE(value(), next);
    const QString expected = combo ? combo->itemText(next) : QString::number(next);
    QCOMPARE(settings->getCustomSetting(key, QString()), expected);
}

void TestAudioSettings::mainWindowWritesVolume_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("volume");
    QTest::newRow("absent") << QVariant() << 100;
    QTest::newRow("37") << QVariant(37) << 37;
}

// Each start writes "volume" back: 100 when absent, the stored value otherwise.
void TestAudioSettings::mainWindowWritesVolume()
{
    QFETCH(QVariant, stored);
    QFETCH(int, volume);
    auto settings = Settings::forApplication(QStringLiteral("Lumora"));
    settings->setCustomSetting(QStringLiteral("tracks_dir"), QString());
    settings->setCustomSettingBool(QStringLiteral("fullscreen"), false);
    // The host's default output: a sink an earlier test removed may still be listed for a
    // moment, and Qt 6.4 waits for ever on a stream to a sink that is gone.
    settings->setCustomSetting(QStringLiteral("output_device"), QString());
    settings->store()->remove(QStringLiteral("volume"));
    if (stored.isValid())
        settings->setCustomSettingInt(QStringLiteral("volume"), stored.toInt());
    Lumora window;
    settings->flush();
    QCOMPARE(QSettings(settings->store()->fileName(), QSettings::IniFormat).value(QStringLiteral("volume")).toInt(), volume);
    // The settings page shows it.
    QCOMPARE(window.ui->widgetAudioSettings->ui->labelVolume->text(), QString::number(volume));
}

// The score page's drum roll sounds on the sink its player is given.
void TestAudioSettings::drumRollOnSink()
{
    VANTOR_REQUIRE_AUDIO_SERVER();
    ScopedNullSink sink(QStringLiteral("drumroll"));
    QVERIFY(loadListed(sink));
    QTemporaryDir dir;
    auto settings = storeIn(dir);
    settings->setCustomSettingInt(QStringLiteral("volume"), 100);
    ScoresWidget scores;
    scores.settings = settings;
    scores.drumRoll->onOutputChanged(sink.description());
    scores.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scores));

    MonitorRecorder heard(sink.name(), kRate, 2);
    QVERIFY(heard.start());
    QTRY_VERIFY_WITH_TIMEOUT(frames(heard) > kRate / 10, 20000);
    QVERIFY(tailSilent(heard, kRate / 20));
    const int before = frames(heard);
    Scorecard card;
    card.scores = {1337, 420, 0, 0};
    scores.invoked(card);
    // The roll is two seconds of snare bursts under a chord at the end: loud somewhere, on
    // both channels, and over at least a second of the recording.
    const auto loudWindows = [&] {
        const int n = frames(heard);
        int loud = 0;
        for (int f = before; f + kRate / 10 <= n; f += kRate / 10)
            loud += rms(heard.samples(), 2, 0, f, kRate / 10) > 0.02 && rms(heard.samples(), 2, 1, f, kRate / 10) > 0.02;
        return loud;
    };
    QTRY_VERIFY_WITH_TIMEOUT(loudWindows() >= 10, 30000);
    QCOMPARE(scores.drumRoll->errorCount, 0);
    heard.stop();
}

// The song directory's Locate: cancelled it writes and announces nothing; a chosen directory is
// stored, shown and announced, and the notice goes.
void TestAudioSettings::locateDirectory()
{
    QTemporaryDir dir;
    const QString before = dir.filePath(QStringLiteral("before"));
    const QString after = dir.filePath(QStringLiteral("after"));
    QVERIFY(QDir().mkpath(before) && QDir().mkpath(after));
    auto settings = storeIn(dir);
    settings->setCustomSetting(QStringLiteral("tracks_dir"), before);
    FileSettings page;
    page.configure(QSharedPointer<TrackBase>(), settings);
    page.setNotice(QStringLiteral("Please select tracks dir"));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.ui->labelDir->text(), before);
    QSignalSpy changed(&page, &FileSettings::trackLocationChanged);
    QSignalSpy written(settings.data(), &Settings::customSettingChanged);

    {
        ModalKeys keys;
        QString shownAt;
        keys.press({QKeyCombination(Qt::Key_Escape)}, [&shownAt](QWidget *dialog) {
            if (auto *files = qobject_cast<QFileDialog *>(dialog))
                shownAt = files->directory().absolutePath();
        });
        QTest::mouseClick(page.ui->pushButtonLocate, Qt::LeftButton);
        QVERIFY(keys.done());
        QCOMPARE(keys.titles, QStringList{QStringLiteral("Select tracks directory")});
        QCOMPARE(shownAt, QDir(before).absolutePath());
    }
    QCOMPARE(changed.size(), 0);
    QCOMPARE(written.size(), 0);
    QCOMPARE(settings->getCustomSetting(QStringLiteral("tracks_dir")), before);
    QCOMPARE(page.ui->labelDir->text(), before);
    QVERIFY(page.ui->labelNotice->isVisible());

    {
        ModalKeys keys;
        keys.type(after);
        QTest::mouseClick(page.ui->pushButtonLocate, Qt::LeftButton);
        QVERIFY(keys.done());
    }
    QCOMPARE(changed.size(), 1);
    QCOMPARE(QDir(settings->getCustomSetting(QStringLiteral("tracks_dir"))).absolutePath(), QDir(after).absolutePath());
    QCOMPARE(page.ui->labelDir->text(), settings->getCustomSetting(QStringLiteral("tracks_dir")));
    QVERIFY(!page.ui->labelNotice->isVisible());
}

VANTOR_TEST_MAIN(TestAudioSettings)
#include "tst_audiosettings_audio.moc"

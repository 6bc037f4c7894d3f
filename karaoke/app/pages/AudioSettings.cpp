/*
 * Builds and runs the audio settings page: game volume, menu music, the game's output with a 440
 * Hz test tone sounded while Test is held, and one microphone per player with a level meter.
 * setSettings() must come first. It builds the tone's pipeline (generator, plan, engine, output
 * node), fills the device lists from the stored names and starts the tone on the stored output. A
 * 10 ms timer renders blocks into the node's ring whenever no configure request is unanswered.
 * Configure and start requests are counted, so only the answer to the latest start sets the notice
 * under the output list. Choices are stored as they change and announced through signals;
 * invoked() reloads the stored volume and menu-music flag into the controls.
 */
#include "karaoke/app/pages/AudioSettings.h"

#include "appkit/Settings.h"
#include "appkit/UnifiedAudioScope.h"
#include "karaoke/app/pages/AudioSettingsTestTone.h"
#include "karaoke/app/pages/WheelGuard.h"
#include "karaoke/app/playback/OutputStandIn.h"
#include "media/AudioEngine.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/DeviceNode.h"
#include "media/SourceToOutputPlan.h"
#include "media/RingPacing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

using media::devices::DeviceManager;

namespace {

// Blocks rendered per wake at most, when the ring has drained far (after a stall).
constexpr int maxBlocksPerWake = 32;

// Player combos widen with the page but keep a fixed height.
QComboBox *playerCombo(QWidget *parent, const char *name)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

// Meters may shrink to 40 pixels wide; their height is left to the layout.
UnifiedAudioScope *levelMeter(QWidget *parent, const char *name)
{
    auto *scope = new UnifiedAudioScope(parent);
    scope->setObjectName(QString::fromLatin1(name));
    scope->setMinimumSize(40, 0);
    return scope;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

// One grid holds the whole page. Rows 0–2 hold the volume and the music flag, 3–5 the output, Test
// and notice, and 6–14 a label, combo and meter per player.
void Ui_AudioSettings::setupUi(QWidget *AudioSettings)
{
    AudioSettings->setObjectName(QStringLiteral("AudioSettings"));
    AudioSettings->resize(255, 484);
    AudioSettings->setWindowTitle(QStringLiteral("Form"));
    gridLayout = new QGridLayout(AudioSettings);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    label_2 = makeLabel(AudioSettings, "label_2", QStringLiteral("Game Volume"));
    gridLayout->addWidget(label_2, 0, 0);
    horizontalSliderVolume = new QSlider(Qt::Horizontal, AudioSettings);
    horizontalSliderVolume->setObjectName(QStringLiteral("horizontalSliderVolume"));
    gridLayout->addWidget(horizontalSliderVolume, 1, 0);
    labelVolume = makeLabel(AudioSettings, "labelVolume", QStringLiteral("N/A"));
    gridLayout->addWidget(labelVolume, 1, 1);
    checkBoxMenuMusic = new QCheckBox(QStringLiteral("Menu Music"), AudioSettings);
    checkBoxMenuMusic->setObjectName(QStringLiteral("checkBoxMenuMusic"));
    gridLayout->addWidget(checkBoxMenuMusic, 2, 0);

    label_3 = makeLabel(AudioSettings, "label_3", QStringLiteral("Audio Output"));
    gridLayout->addWidget(label_3, 3, 0);
    comboBoxOutputDevice = new QComboBox(AudioSettings);
    comboBoxOutputDevice->setObjectName(QStringLiteral("comboBoxOutputDevice"));
    gridLayout->addWidget(comboBoxOutputDevice, 4, 0);
    pushButton = new QPushButton(QStringLiteral("Test"), AudioSettings);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    gridLayout->addWidget(pushButton, 4, 1);
    outputNotice = makeLabel(AudioSettings, "outputNotice", QString());
    outputNotice->setWordWrap(true);
    outputNotice->setStyleSheet(QStringLiteral("color: #e0a030;"));
    // Right under the output and its Test button, where it is seen when it appears. Its line is
    // kept while it is hidden, so that the lists below stay put as it comes and goes.
    QSizePolicy noticePolicy = outputNotice->sizePolicy();
    noticePolicy.setRetainSizeWhenHidden(true);
    outputNotice->setSizePolicy(noticePolicy);
    // At least one line high, so the reserved space is not zero before any text is set.
    outputNotice->setMinimumHeight(outputNotice->fontMetrics().lineSpacing());
    outputNotice->hide();
    gridLayout->addWidget(outputNotice, 5, 0, 1, 2);

    label = makeLabel(AudioSettings, "label", QStringLiteral("Microphone Inputs"));
    gridLayout->addWidget(label, 6, 0);
    deviceLabel = makeLabel(AudioSettings, "deviceLabel", QStringLiteral("Player 1"));
    gridLayout->addWidget(deviceLabel, 7, 0, 1, 2);
    playerInput1 = playerCombo(AudioSettings, "playerInput1");
    gridLayout->addWidget(playerInput1, 8, 0);
    audioPreview1 = levelMeter(AudioSettings, "audioPreview1");
    gridLayout->addWidget(audioPreview1, 8, 1);
    deviceLabel_2 = makeLabel(AudioSettings, "deviceLabel_2", QStringLiteral("Player 2"));
    gridLayout->addWidget(deviceLabel_2, 9, 0, 1, 2);
    playerInput2 = playerCombo(AudioSettings, "playerInput2");
    gridLayout->addWidget(playerInput2, 10, 0);
    audioPreview2 = levelMeter(AudioSettings, "audioPreview2");
    gridLayout->addWidget(audioPreview2, 10, 1);
    deviceLabel_3 = makeLabel(AudioSettings, "deviceLabel_3", QStringLiteral("Player 3"));
    gridLayout->addWidget(deviceLabel_3, 11, 0, 1, 2);
    playerInput3 = playerCombo(AudioSettings, "playerInput3");
    gridLayout->addWidget(playerInput3, 12, 0);
    audioPreview3 = levelMeter(AudioSettings, "audioPreview3");
    gridLayout->addWidget(audioPreview3, 12, 1);
    deviceLabel_4 = makeLabel(AudioSettings, "deviceLabel_4", QStringLiteral("Player 4"));
    gridLayout->addWidget(deviceLabel_4, 13, 0, 1, 2);
    playerInput4 = playerCombo(AudioSettings, "playerInput4");
    gridLayout->addWidget(playerInput4, 14, 0);
    audioPreview4 = levelMeter(AudioSettings, "audioPreview4");
    gridLayout->addWidget(audioPreview4, 14, 1);

    // Binds the on_<object name>_<signal> slots below by name, so renaming a widget above unbinds
    // its slot.
    QMetaObject::connectSlotsByName(AudioSettings);
}

AudioSettings::AudioSettings(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_AudioSettings)
{
    ui->setupUi(this);
    // scopes, combos and the device labels share the player index 0–3.
    scopes = {ui->audioPreview1, ui->audioPreview2, ui->audioPreview3, ui->audioPreview4};
    combos = {ui->playerInput1, ui->playerInput2, ui->playerInput3, ui->playerInput4};
    for (UnifiedAudioScope *scope : std::as_const(scopes))
        scope->setMode(UnifiedAudioScope::Level);
    // The page scrolls under the wheel; a choice changes only by a click or a key.
    for (QWidget *choice : std::initializer_list<QWidget *>{ui->horizontalSliderVolume, ui->comboBoxOutputDevice,
                                                            ui->playerInput1, ui->playerInput2, ui->playerInput3,
                                                            ui->playerInput4})
        WheelGuard::guard(choice);
    // Each meter's capture starts without the page waiting; its label tells how it went.
    for (int p = 0; p < scopes.size(); ++p) {
        connect(scopes.at(p), &UnifiedAudioScope::captureStarted, this, [this, p] { showMeterState(p, QString()); });
        connect(scopes.at(p), &UnifiedAudioScope::captureFailed, this, [this, p](const QString &reason) {
            // trimmed() drops the trailing space when the reason is empty.
            showMeterState(p, tr("could not open \"%1\". %2").arg(combos.at(p)->currentText(), reason).trimmed());
        });
    }
    // Mono 16-bit at 44.1 kHz: the tone renders in this format, and only devices that support it
    // are listed.
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(44100);
    timer = new QTimer(this);
    // Wakes every 10 ms to top up the output ring; the precise timer type keeps the wakes close to
    // that interval.
    timer->setInterval(10);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this] { renderTick(); });
    // Clicks on the groove and keys move the slider too: every change the user makes counts.
    connect(ui->horizontalSliderVolume, &QSlider::valueChanged, this, &AudioSettings::storeVolume);
    // Queued, so followStandIn() runs from the event loop after the device manager's signal rather
    // than inside it.
    connect(DeviceManager::instance(), &DeviceManager::audioOutputsChanged, this, &AudioSettings::followStandIn,
            Qt::QueuedConnection);
}

AudioSettings::~AudioSettings()
{
    // The timer stops first, so no tick runs while the engine, plan and node are released below.
    timer->stop();
    for (UnifiedAudioScope *scope : std::as_const(scopes))
        scope->setLiveCapture(false);
    engine.reset();
    plan.reset();
    outputNode.reset();
    testTone.reset();
    delete ui;
}

void AudioSettings::setSettings(QSharedPointer<Settings> store)
{
    settings = std::move(store);
    // The pipeline is built only on the first call; later calls only refill the lists and reload
    // the volume.
    if (!outputNode)
        buildTestTone();
    fillOutputs();
    // Without settings, fillOutputs() returns before asking for a tone, so the tone is started
    // here on the system default.
    if (!settings)
        rebindTestSink(QString());
    fillInputs();
    if (settings) {
        // Defaults to 100 when no volume is stored.
        storedVolume = settings->getCustomSettingInt(QStringLiteral("volume"), 100);
        settings->setCustomSettingInt(storedVolume);
    }
}

void AudioSettings::buildTestTone()
{
    // A 440 Hz tone at the page's sample rate; the Test button sets its amplitude.
    testTone = std::make_shared<AudioSettingsTestTone>(format.sampleRate(), 440.0f);
    // Let go without waiting, should its thread ever hang on a device that went away.
    outputNode = media::audio::DeviceNode::create<media::audio::AudioOutputNode>();
    // A new node starts every counter and flag afresh. Answers from a replaced node are also
    // ignored by the node checks in the lambdas below, so they cannot balance requests made to
    // this one.
    configuresAsked = configuresAnswered = startsAsked = startsAnswered = 0;
    toneStarted = false;
    rechecking = false;
    auto *node = outputNode.get();
    // Counts configure answers; renderTick() holds back until every configure asked has been
    // answered.
    connect(node, &media::audio::DeviceNode::configureFinished, this, [this, node] {
        if (node == outputNode.get())
            ++configuresAnswered;
    });
    connect(node, &media::audio::DeviceNode::startFinished, this,
            [this, node](bool ok, const QString &reason) { onToneStarted(node, ok, reason); });
    connect(node, &media::audio::DeviceNode::deviceChoiceChanged, this, [this, node] {
        if (node == outputNode.get() && toneStarted)
            showToneChoice();
    });
    connect(node, &media::audio::DeviceNode::deviceRebuilt, this, [this, node] {
        if (node == outputNode.get())
            followStandIn();
    });
    plan = media::audio::sourceToOutputPlan(QStringLiteral("audiosettings.test-tone"), testTone,
                                            QStringLiteral("audiosettings.sink"), outputNode);
    engine = std::make_shared<AudioEngine>();
    engine->setPlan(plan);
    // One block of frames, zeroed, reused for every block rendered.
    buffer.resize(blockFrames, 0.0);
    timer->start();
}

int AudioSettings::renderTick()
{
    // The ring is the node's own while it configures.
    if (!engine || !plan || !outputNode || configuresAnswered < configuresAsked)
        return 0;
    // The number of blocks to render follows from the ring, the node's channel count and the block
    // size, at most maxBlocksPerWake after a stall; queuedFrames carries its state between ticks.
    const int due = media::audio::blocksDue(outputNode->ring(), outputNode->channelCount(), blockFrames,
                                            queuedFrames, maxBlocksPerWake);
    for (int i = 0; i < due; ++i) {
        AudioContext context;
        context.frames = blockFrames;
        context.channels = 1;
        context.data = buffer.data;
        // Each pass renders one mono block through the plan into the node.
        engine->process(context, buffer);
    }
    return due;
}

void AudioSettings::fillOutputs()
{
    outputDevices.clear();
    const QList<QAudioDevice> outputs = DeviceManager::instance()->audioOutputs();
    for (const QAudioDevice &device : outputs)
        if (device.isFormatSupported(format))
            outputDevices.append(device);
    qDebug() << "AudioSettings: Available output devices:";
    for (const QAudioDevice &device : std::as_const(outputDevices))
        qDebug() << " + " << device.description();

    // Blocked so that clearing and refilling neither store a setting nor emit outputChanged
    // through the index slot.
    const QSignalBlocker blocker(ui->comboBoxOutputDevice);
    ui->comboBoxOutputDevice->clear();
    // Index 0 is always "None"; the listed devices follow in DeviceManager's order.
    ui->comboBoxOutputDevice->addItem(QStringLiteral("None"));
    for (const QAudioDevice &device : std::as_const(outputDevices)) {
        qDebug() << "Adding" << device.description();
        // Devices are shown and matched by their description, the same text that is stored in the
        // settings.
        ui->comboBoxOutputDevice->addItem(device.description(), device.description());
    }
    if (!settings)
        return;
    const QString name = settings->getCustomSetting(QStringLiteral("output_device"), QStringLiteral("None"));
    // A stored name that is no longer listed leaves the combo at "None", but it is still requested
    // for the tone by that name.
    const int index = ui->comboBoxOutputDevice->findText(name, Qt::MatchExactly);
    if (index >= 0)
        ui->comboBoxOutputDevice->setCurrentIndex(index);
    rebindTestSink(name);
    qDebug() << "Output loading:" << name;
}

void AudioSettings::fillInputs()
{
    inputDevices.clear();
    const QList<QAudioDevice> inputs = DeviceManager::instance()->audioInputs();
    for (const QAudioDevice &device : inputs)
        if (device.isFormatSupported(format))
            inputDevices.append(device);
    qDebug() << "AudioSettings: Available input devices:";
    for (const QAudioDevice &device : std::as_const(inputDevices))
        qDebug() << " + " << device.description();

    for (int p = 0; p < combos.size(); ++p) {
        QComboBox *combo = combos.at(p);
        // Blocked for the same reason as the output combo: refilling stores nothing.
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItem(QStringLiteral("None"));
        for (const QAudioDevice &device : std::as_const(inputDevices)) {
            qDebug() << "Adding" << device.description() << "to" << p;
            combo->addItem(device.description(), device.description());
        }
        if (!settings)
            continue;
        const QString name =
            settings->getCustomSetting(QStringLiteral("input_device_%1").arg(p + 1), QStringLiteral("None"));
        const int index = combo->findText(name, Qt::MatchExactly);
        if (index >= 0)
            combo->setCurrentIndex(index);
        // The stored name is followed even when it is no longer listed; followInput() then leaves
        // that meter as it was.
        followInput(p, name);
        qDebug().nospace() << "Input " << p << " loading: " << name;
    }
}

void AudioSettings::followInput(int player, const QString &name)
{
    UnifiedAudioScope *scope = scopes.value(player);
    if (!scope)
        return;
    // Empty and "None" both mean no microphone for that player.
    if (name.isEmpty() || name == QLatin1String("None")) {
        scope->setLiveCapture(false);
        // No microphone, no level: the meter does not keep the last one it showed.
        scope->reset();
        showMeterState(player, QString());
        return;
    }
    // A name missing from the listed inputs changes nothing: the meter keeps its previous device
    // and state.
    for (const QAudioDevice &device : std::as_const(inputDevices)) {
        if (device.description() == name) {
            scope->setInputDevice(device);
            scope->setLiveCapture(true);
            // A capture still opening shows "starting"; captureStarted or captureFailed replaces
            // that text later.
            showMeterState(player, scope->isCaptureStarting() ? tr("starting \"%1\"\u2026").arg(name) : QString());
            return;
        }
    }
}

void AudioSettings::showMeterState(int player, const QString &state)
{
    // Players outside 0–3 have no label and change nothing.
    QLabel *label = QList<QLabel *>{ui->deviceLabel, ui->deviceLabel_2, ui->deviceLabel_3, ui->deviceLabel_4}.value(player);
    if (!label)
        return;
    const QString name = tr("Player %1").arg(player + 1);
    label->setText(state.isEmpty() ? name : name + QStringLiteral(": ") + state);
}

void AudioSettings::rebindTestSink(const QString &name)
{
    if (!outputNode) {
        qDebug() << "AudioSettings: rebindTestSink called before sink initialised";
        return;
    }
    // "None" names no output: the tone stays where it plays, on the system's default at first.
    if (name.trimmed().isEmpty() || name.trimmed() == QLatin1String("None")) {
        // Only the first request starts the tone, on the system default; choosing "None" later
        // leaves the running tone where it is.
        if (startsAsked == 0)
            startTone(QString());
        return;
    }
    startTone(name.trimmed());
}

void AudioSettings::startTone(const QString &key)
{
    // Kept for the notices, which name this choice until the next start.
    toneChoice = key;
    // Its thread hangs in the audio system: a new node takes over.
    if (outputNode->isStuck())
        buildTestTone();
    else
        outputNode->requestStop();
    // Both flags stay cleared until the answer to this start arrives.
    toneStarted = false;
    rechecking = false;
    // Configure is asked before start and counted, so renderTick() pauses while the node sets up
    // its ring again.
    ++configuresAsked;
    outputNode->requestConfigureChoice(toneChoice, format);
    ++startsAsked;
    outputNode->requestStart();
    // If the answer already arrived during requestStart(), the notice it set is kept.
    if (startsAnswered < startsAsked)
        showOutputNotice(tr("Starting the test tone on %1\u2026").arg(choiceText()));
}

QString AudioSettings::choiceText() const
{
    // An empty choice means the system default.
    return toneChoice.isEmpty() ? tr("the system's default output") : QStringLiteral("\"%1\"").arg(toneChoice);
}

void AudioSettings::onToneStarted(media::audio::DeviceNode *node, bool ok, const QString &reason)
{
    // Only the answer to the latest start counts; earlier ones were cancelled.
    if (node != outputNode.get() || ++startsAnswered < startsAsked)
        return;
    // A recheck is a start asked by followStandIn() for a tone already playing, so its answer
    // leaves toneStarted as it is.
    if (rechecking) {
        rechecking = false;
        // The running tone's move to a stand-in: it keeps its start, waiting for a device.
        if (ok) {
            showToneChoice();
        } else {
            qWarning() << "AudioSettings: no output stands in for the test tone:" << reason;
            showOutputNotice(toneChoice.isEmpty()
                                 ? tr("No output is left for the test tone.")
                                 : tr("The output \"%1\" is gone and there is no other output for the test tone.")
                                       .arg(toneChoice));
        }
        return;
    }
    if (ok) {
        toneStarted = true;
        showToneChoice();
        return;
    }
    qWarning() << "AudioSettings: Failed to start test-tone sink on" << choiceText() << reason;
    // A named output that is gone, with no device standing in, gets the "gone" text; any other
    // failure shows its reason.
    if (!toneChoice.isEmpty() && outputNode->device().isNull() && outputNode->isStandIn())
        showOutputNotice(
            tr("The output \"%1\" is gone and there is no other output for the test tone.").arg(toneChoice));
    else
        showOutputNotice(reason.isEmpty() ? tr("The test tone could not start on %1.").arg(choiceText())
                                          : tr("The test tone could not start on %1: %2").arg(choiceText(), reason));
    // A node stuck after the failure is replaced, so that the next choice starts on a fresh node.
    if (outputNode->isStuck())
        buildTestTone();
}

void AudioSettings::showToneChoice()
{
    // No notice is shown when the tone plays on the chosen output, or on the default because no
    // output was chosen.
    if (!outputNode->isStandIn() || toneChoice.isEmpty()) {
        showOutputNotice(QString());
        return;
    }
    const QString standIn = outputNode->deviceName();
    qDebug() << "AudioSettings: no audio output device named" << toneChoice;
    if (standIn.isEmpty())
        showOutputNotice(
            tr("The output \"%1\" is gone and there is no other output for the test tone.").arg(toneChoice));
    else
        showOutputNotice(tr("The output \"%1\" is gone; the test tone plays on \"%2\" instead.")
                             .arg(toneChoice, standIn));
}

void AudioSettings::followStandIn()
{
    if (!toneStarted || rechecking || !outputNode || !outputNeedsStandIn(*outputNode))
        return;
    rechecking = true;
    // Counted like any other start, so the answer to an earlier unanswered start is ignored.
    ++startsAsked;
    outputNode->requestStart();
}

void AudioSettings::showOutputNotice(const QString &text)
{
    ui->outputNotice->setText(text);
    // Empty text hides the label, but its line stays reserved.
    ui->outputNotice->setVisible(!text.isEmpty());
}

void AudioSettings::invoked()
{
    // The page says at once when the tone's output has left the host.
    followStandIn();
    if (!settings) {
        qDebug() << "No settings while loading audio settings to ui";
        return;
    }
    const int volume = settings->getCustomSettingInt(QStringLiteral("volume"), 0);
    ui->labelVolume->setText(QString::number(volume));
    {
        // Showing the stored values stores nothing.
        const QSignalBlocker sliderBlocker(ui->horizontalSliderVolume);
        const QSignalBlocker musicBlocker(ui->checkBoxMenuMusic);
        // The value shown also becomes storedVolume below, so a later valueChanged carrying the
        // same value stores nothing.
        ui->horizontalSliderVolume->setValue(volume);
        ui->checkBoxMenuMusic->setChecked(settings->getCustomSettingBool(QStringLiteral("menu_music")));
    }
    storedVolume = volume;
}

void AudioSettings::on_horizontalSliderVolume_sliderMoved(int position)
{
    // Drag positions are stored at once; the valueChanged that follows each one is then dropped as
    // a repeat in storeVolume().
    storeVolume(position);
}

void AudioSettings::storeVolume(int volume)
{
    // The label follows every change, even without settings.
    ui->labelVolume->setText(QString::number(volume));
    if (!settings) {
        qDebug() << "No settings while saving volume";
        return;
    }
    // A drag reports each position twice (moved, then changed).
    if (volume == storedVolume)
        return;
    storedVolume = volume;
    settings->setCustomSettingInt(volume);
    // Emitted only for a value that differs from the one last stored.
    emit volumeChanged(volume);
}

void AudioSettings::on_checkBoxMenuMusic_toggled(bool checked)
{
    if (!settings) {
        qDebug() << "No settings while saving menu music";
        return;
    }
    // Stored on every toggle the user makes; invoked() blocks this slot while it shows the stored
    // flag.
    settings->setCustomSettingBool(QStringLiteral("menu_music"), checked);
    emit menuMusicChanged(checked);
}

void AudioSettings::on_pushButton_pressed()
{
    qDebug() << "AudioSettings:: Tone On";
    // The tone sounds only while Test is held: pressed sets its level and released sets it to
    // zero.
    if (testTone)
        testTone->amplitude = AudioSettingsTestTone::buttonLevel;
}

void AudioSettings::on_pushButton_released()
{
    qDebug() << "AudioSettings:: Tone Off";
    if (testTone)
        testTone->amplitude = 0.0f;
}

void AudioSettings::on_comboBoxOutputDevice_currentIndexChanged(int index)
{
    Q_UNUSED(index);
    if (!settings) {
        qDebug() << "No settings while saving output";
        return;
    }
    const QString name = ui->comboBoxOutputDevice->currentText();
    // The combo's text is stored as shown, "None" included; rebindTestSink() treats "None" as
    // keeping the running tone.
    settings->setCustomSetting(QStringLiteral("output_device"), name);
    rebindTestSink(name);
    emit outputChanged(name);
    qDebug() << "Output saving:" << name;
}

void AudioSettings::inputChosen(int player)
{
    if (!settings) {
        qDebug().nospace() << "No settings while saving input for player " << player;
        return;
    }
    // The text is stored as chosen, "None" included, under input_device_1 to input_device_4.
    const QString name = combos.at(player)->currentText();
    settings->setCustomSetting(QStringLiteral("input_device_%1").arg(player + 1), name);
    followInput(player, name);
    qDebug().nospace() << "Input " << player << " saving: " << name;
    emit inputChanged(player, name);
}

// Each combo maps to its 0-based player index.
void AudioSettings::on_playerInput1_currentIndexChanged(int) { inputChosen(0); }
void AudioSettings::on_playerInput2_currentIndexChanged(int) { inputChosen(1); }
void AudioSettings::on_playerInput3_currentIndexChanged(int) { inputChosen(2); }
void AudioSettings::on_playerInput4_currentIndexChanged(int) { inputChosen(3); }

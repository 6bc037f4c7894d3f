#include "tracker/app/ConfigurationEditor.h"

#include "appkit/MediaDeviceSelector.h"
#include "appkit/Settings.h"
#include "appkit/UnifiedAudioScope.h"
#include "appkit/Utilities.h"
#include "media/AudioEngine.h"
#include "media/AudioOutputNode.h"
#include "media/DeviceManager.h"
#include "media/SourceToOutputPlan.h"
#include "tracker/app/KeltConfigEditorTestTone.h"
#include "tracker/app/ShellConstants.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTimer>
#include <cmath>

namespace {

const QList<qint64> bufferSizes = {64, 128, 256, 512, 1024, 2048, 4096, 8192};

} // namespace

void ConfigurationEditor::Form::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ConfigurationEditor"));
    form->resize(691, 588);
    tabWidget = new QTabWidget(form);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setGeometry(0, 0, 561, 587);
    tabAudio = new QWidget();
    tabAudio->setObjectName(QStringLiteral("tabAudio"));
    gridLayout = new QGridLayout(tabAudio);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    label_3 = new QLabel(tabAudio);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setText(tr("Audio Output"));
    gridLayout->addWidget(label_3, 0, 0);
    selectorOutput = new MediaDeviceSelector(tabAudio);
    selectorOutput->setObjectName(QStringLiteral("selectorOutput"));
    gridLayout->addWidget(selectorOutput, 1, 0);
    pushButtonTestOutput = new QPushButton(tabAudio);
    pushButtonTestOutput->setObjectName(QStringLiteral("pushButtonTestOutput"));
    pushButtonTestOutput->setText(tr("Test"));
    gridLayout->addWidget(pushButtonTestOutput, 1, 1);
    labelBufferSize = new QLabel(tabAudio);
    labelBufferSize->setObjectName(QStringLiteral("labelBufferSize"));
    labelBufferSize->setText(tr("Buffer Size"));
    gridLayout->addWidget(labelBufferSize, 2, 0);
    comboBoxBufferSize = new QComboBox(tabAudio);
    comboBoxBufferSize->setObjectName(QStringLiteral("comboBoxBufferSize"));
    comboBoxBufferSize->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    gridLayout->addWidget(comboBoxBufferSize, 3, 0);
    bufferSizeLayout = new QHBoxLayout();
    bufferSizeLayout->setObjectName(QStringLiteral("bufferSizeLayout"));
    pushButtonAutoDetect = new QPushButton(tabAudio);
    pushButtonAutoDetect->setObjectName(QStringLiteral("pushButtonAutoDetect"));
    pushButtonAutoDetect->setText(tr("Auto-detect"));
    bufferSizeLayout->addWidget(pushButtonAutoDetect);
    labelLatency = new QLabel(tabAudio);
    labelLatency->setObjectName(QStringLiteral("labelLatency"));
    bufferSizeLayout->addWidget(labelLatency);
    gridLayout->addLayout(bufferSizeLayout, 3, 1);
    labelDeviceNotice = new QLabel(tabAudio);
    labelDeviceNotice->setObjectName(QStringLiteral("labelDeviceNotice"));
    labelDeviceNotice->setWordWrap(true);
    labelDeviceNotice->hide();
    gridLayout->addWidget(labelDeviceNotice, 0, 1);
    label_4 = new QLabel(tabAudio);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setText(tr("Audio Input"));
    gridLayout->addWidget(label_4, 4, 0);
    labelInputNotice = new QLabel(tabAudio);
    labelInputNotice->setObjectName(QStringLiteral("labelInputNotice"));
    labelInputNotice->setWordWrap(true);
    labelInputNotice->hide();
    gridLayout->addWidget(labelInputNotice, 4, 1);
    selectorInput = new MediaDeviceSelector(tabAudio);
    selectorInput->setObjectName(QStringLiteral("selectorInput"));
    gridLayout->addWidget(selectorInput, 5, 0);
    audioPreview = new UnifiedAudioScope(tabAudio);
    audioPreview->setObjectName(QStringLiteral("audioPreview"));
    audioPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    audioPreview->setMinimumSize(40, 0);
    gridLayout->addWidget(audioPreview, 5, 1);
    gridLayout->addItem(new QSpacerItem(20, 428, QSizePolicy::Minimum, QSizePolicy::Expanding), 6, 0);
    tabWidget->addTab(tabAudio, tr("Audio"));
    tabMIDI = new QWidget();
    tabMIDI->setObjectName(QStringLiteral("tabMIDI"));
    tabWidget->addTab(tabMIDI, tr("MIDI"));
    tabWidget->setCurrentWidget(tabAudio);
    form->setWindowTitle(tr("Configuration"));
}

ConfigurationEditor::ConfigurationEditor() : QWidget(nullptr), ui(new Form)
{
    ui->setupUi(this);
    connect(ui->pushButtonTestOutput, &QPushButton::pressed, this, &ConfigurationEditor::testOutputOn);
    connect(ui->pushButtonTestOutput, &QPushButton::released, this, &ConfigurationEditor::testOutputOff);
    connect(ui->comboBoxBufferSize, &QComboBox::currentIndexChanged, this,
            &ConfigurationEditor::saveBufferSize);
    connect(ui->pushButtonAutoDetect, &QPushButton::clicked, this,
            &ConfigurationEditor::autoDetectBufferSize);
    ui->audioPreview->setMode(UnifiedAudioScope::Level);
    ui->selectorOutput->setMode(MediaDeviceSelector::Outputs);
    ui->selectorInput->setMode(MediaDeviceSelector::Inputs);
    connect(ui->selectorOutput, &MediaDeviceSelector::selectedDeviceChanged, this,
            &ConfigurationEditor::saveOutput);
    connect(ui->selectorInput, &MediaDeviceSelector::selectedDeviceChanged, this,
            &ConfigurationEditor::saveInput);
    // The meter's capture starts on its own thread and answers here.
    connect(ui->audioPreview, &UnifiedAudioScope::captureStarted, this, [this] { ui->labelInputNotice->hide(); });
    connect(ui->audioPreview, &UnifiedAudioScope::captureFailed, this, [this](const QString &reason) {
        ui->labelInputNotice->setText(reason);
        ui->labelInputNotice->setVisible(!reason.isEmpty());
    });
    // After the selector's own refill, which is connected first.
    connect(media::devices::DeviceManager::instance(), &media::devices::DeviceManager::audioOutputsChanged, this,
            &ConfigurationEditor::onOutputsChanged);
}

ConfigurationEditor::~ConfigurationEditor()
{
    // A Test button held while the window goes still reports its release from QWidget's
    // destructor: no slot of this class may run by then.
    disconnectFromChildren(this);
    if (toneTimer)
        toneTimer->stop();
    if (autoDetectTimer)
        autoDetectTimer->stop();
    if (ui->audioPreview)
        ui->audioPreview->setLiveCapture(false);
    engine.reset();
    plan.reset();
    // Stopped on its own thread: the window does not wait for the device.
    if (sink)
        sink->requestStop();
    sink.reset();
    tone.reset();
    delete ui;
}

void ConfigurationEditor::setUp(QSharedPointer<Settings> store)
{
    if (prepared)
        return;
    prepared = true;
    settings = std::move(store);
    buildTonePath();

    auto *manager = media::devices::DeviceManager::instance();
    const QString outputName = settings ? settings->getCustomSetting(keyOutputDevice, QString()) : QString();
    if (!outputName.isEmpty()) {
        const QAudioDevice device = manager->findAudioOutput(outputName);
        // Showing the stored choice is not a new choice: a gone output's stand-in must not
        // overwrite it, and the tone path is already on that device.
        if (!device.isNull()) {
            const QSignalBlocker blocker(ui->selectorOutput);
            ui->selectorOutput->setCurrentDevice(device);
        }
    }
    const QString inputName = settings ? settings->getCustomSetting(keyInputDevice, QString()) : QString();
    if (!inputName.isEmpty()) {
        const QAudioDevice device = manager->findAudioInput(inputName);
        if (!device.isNull()) {
            // An entry that is already current sends no change signal: capture from it anyway.
            if (ui->selectorInput->currentDevice().description() == device.description())
                saveInput();
            else
                ui->selectorInput->setCurrentDevice(device);
        }
    }
    prepBufferSize();
}

void ConfigurationEditor::buildTonePath()
{
    const QString stored = settings ? settings->getCustomSetting(keyOutputDevice, QString()) : QString();
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(44100);
    tone = std::make_shared<KeltConfigEditorTestTone>(format.sampleRate(), 220.0f);
    buildToneGraph(stored);
    startToneStream();

    renderBuffer.resize(toneBlockFrames, 0.0);
    toneTimer = new QTimer(this);
    toneTimer->setInterval(10);
    toneTimer->setTimerType(Qt::PreciseTimer);
    connect(toneTimer, &QTimer::timeout, this, [this] { renderTick(); });
    toneTimer->start();
    choiceTimer = new QTimer(this);
    choiceTimer->setInterval(2000);
    connect(choiceTimer, &QTimer::timeout, this, [this] {
        if (!sink || !toneStarted || !toneStreamWanted || !sink->isStandIn() || !sink->isStarted()
            || sink->isStartPending())
            return;
        toneChoiceCheck = true;
        sink->requestStart();
    });
    choiceTimer->start();
}

void ConfigurationEditor::buildToneGraph(const QString &stored)
{
    sink = media::audio::DeviceNode::create<media::audio::AudioOutputNode>();
    using Node = media::audio::AudioOutputNode;
    connect(sink.get(), &Node::deviceRebuilt, this, &ConfigurationEditor::onToneDeviceRebuilt, Qt::QueuedConnection);
    // The tone's output follows the device list: a stand-in while the stored one is gone.
    connect(sink.get(), &Node::deviceChoiceChanged, this, &ConfigurationEditor::updateDeviceNotice,
            Qt::QueuedConnection);
    Node *node = sink.get();
    connect(node, &Node::configureFinished, this, [this, node] {
        if (node != sink.get())
            return;
        toneConfiguring = false;
        updateDeviceNotice();
    });
    connect(node, &Node::startFinished, this, [this, node](bool ok, const QString &reason) {
        if (node != sink.get())
            return;
        if (toneChoiceCheck) {
            toneChoiceCheck = false;
            if (ok) {
                updateDeviceNotice();
                return;
            }
        }
        toneStarted = ok;
        toneFailure = ok ? QString() : reason;
        if (!ok && !reason.isEmpty()) {
            qWarning() << "ConfigurationEditor: Failed to start test-tone sink:" << reason;
            // The sink keeps no start of its own: Test or the device list asks again.
            sink->requestStop();
        }
        updateDeviceNotice();
    });
    toneConfiguring = true;
    toneStarted = false;
    sink->requestConfigureChoice(stored, format, 8192);
    plan = media::audio::sourceToOutputPlan(QStringLiteral("kelt.configeditor.test-tone"), tone,
                                            QStringLiteral("kelt.configeditor.sink"), sink);
    engine = std::make_shared<AudioEngine>();
    engine->setPlan(plan);
}

void ConfigurationEditor::updateDeviceNotice()
{
    if (!sink)
        return;
    QString notice;
    const QString wanted = sink->wantedDevice();
    // A start on a gone output takes any other one: when it failed, there is none.
    if (!toneFailure.isEmpty() && sink->isDeviceMissing() && sink->device().isNull() && !wanted.isEmpty()
        && !sink->hasStream())
        notice = tr("The audio output \"%1\" is gone and there is no other one.").arg(wanted);
    else if (!toneFailure.isEmpty())
        notice = toneFailure;
    else if (sink->isDeviceMissing() && sink->deviceName().isEmpty())
        notice = tr("No audio output is available.");
    else if (sink->isDeviceMissing())
        notice = tr("The audio output \"%1\" is gone; the test tone sounds again when it is back.")
                     .arg(sink->deviceName());
    else if (sink->isStandIn())
        notice = tr("The audio output \"%1\" is gone; the test tone plays through \"%2\".")
                     .arg(wanted, sink->deviceName());
    ui->labelDeviceNotice->setText(notice);
    ui->labelDeviceNotice->setVisible(!notice.isEmpty());
    // Usable while the tone's output starts: a press is heard once it runs.
    ui->pushButtonTestOutput->setText(sink->isStartPending() && !toneChoiceCheck ? tr("Starting…") : tr("Test"));
}

void ConfigurationEditor::onToneDeviceRebuilt()
{
    // The running tone's output went away: a new start takes a stand-in (or says why there is
    // none), as a start on a gone output does.
    if (sink && toneStreamWanted && sink->isDeviceMissing())
        startToneStream();
    updateDeviceNotice();
}

void ConfigurationEditor::onOutputsChanged()
{
    if (!settings || !sink)
        return;
    const QString stored = settings->getCustomSetting(keyOutputDevice, QString());
    if (!stored.isEmpty() && ui->selectorOutput->currentDevice().description() != stored) {
        const QAudioDevice device = media::devices::DeviceManager::instance()->findAudioOutput(stored);
        // Showing the stored choice again is not a new choice.
        if (device.description() == stored) {
            const QSignalBlocker blocker(ui->selectorOutput);
            ui->selectorOutput->setCurrentDevice(device);
        }
    }
    if (toneStreamWanted && !toneStarted && !toneFailure.isEmpty())
        startToneStream();
    updateDeviceNotice();
}

int ConfigurationEditor::renderTick()
{
    // The ring is resized on the sink's thread until its configuration is answered.
    if (!engine || !plan || !sink || toneConfiguring)
        return 0;
    const uint64_t channels = std::max<uint64_t>(sink->channelCount(), 1);
    const int rate = format.sampleRate() > 0 ? format.sampleRate() : 44100;
    const uint64_t block = channels * toneBlockFrames;
    // 100 ms queued: a busy window does not starve the tone (its latency does not matter).
    const uint64_t target = channels * uint64_t(std::max(2 * toneBlockFrames, rate / 10));
    // Never more than this in one tick, so a stalled device cannot hold the window.
    constexpr int maxBlocks = 16;
    int rendered = 0;
    media::audio::AudioRing &ring = sink->ring();
    while (rendered < maxBlocks && ring.writeAvailable() >= block && ring.readAvailable() < target) {
        AudioContext context;
        context.frames = toneBlockFrames;
        context.channels = 1;
        context.data = renderBuffer.data;
        engine->process(context, renderBuffer);
        ++rendered;
    }
    return rendered;
}

void ConfigurationEditor::showUnderPointer()
{
    const QPoint pointer = QCursor::pos();
    move(pointer - QPoint(int(std::lround(width() * 0.5)), 0));
    show();
}

void ConfigurationEditor::testOutputOn()
{
    if (tone)
        tone->setAmplitude(KeltConfigEditorTestTone::testLevel);
    // The output did not start: ask again, without waiting.
    if (sink && !toneStarted)
        startToneStream();
}

void ConfigurationEditor::testOutputOff()
{
    if (tone)
        tone->setAmplitude(0.0f);
}

void ConfigurationEditor::prepBufferSize()
{
    {
        const QSignalBlocker blocker(ui->comboBoxBufferSize);
        ui->comboBoxBufferSize->clear();
        for (qint64 size : bufferSizes)
            ui->comboBoxBufferSize->addItem(QString::number(size), size);
        loadBufferSize();
    }
}

void ConfigurationEditor::loadBufferSize()
{
    if (settings) {
        const qint64 size = settings->getCustomSettingLong(keyBufferSize, 1024);
        const int index = ui->comboBoxBufferSize->findText(QString::number(size), Qt::MatchExactly);
        if (index >= 0)
            ui->comboBoxBufferSize->setCurrentIndex(index);
        qDebug() << "Buffer size loading:" << size;
    }
    updateLatencyLabel();
}

void ConfigurationEditor::saveBufferSize()
{
    if (settings && ui->comboBoxBufferSize->currentIndex() >= 0) {
        const qint64 size = ui->comboBoxBufferSize->currentData().toLongLong();
        settings->setCustomSettingLong(keyBufferSize, size);
        emit bufferSizeChanged(size);
        qDebug() << "Buffer size saving:" << size;
    }
    updateLatencyLabel();
}

void ConfigurationEditor::updateLatencyLabel()
{
    if (!ui->labelLatency || !ui->comboBoxBufferSize)
        return;
    const double count = ui->comboBoxBufferSize->currentData().toLongLong();
    const double rate = format.sampleRate() < 1 ? 44100.0 : double(format.sampleRate());
    ui->labelLatency->setText(QStringLiteral("~%1 ms").arg(count * 1000.0 / rate, 0, 'f', 1));
}

void ConfigurationEditor::saveOutput()
{
    if (!settings)
        return;
    const QString description = ui->selectorOutput->currentDevice().description();
    settings->setCustomSetting(keyOutputDevice, description);
    if (sink) {
        // On the sink's own thread, one after the other; a sink whose thread hangs is replaced.
        toneFailure.clear();
        if (sink->isStuck()) {
            buildToneGraph(description);
        } else {
            // A start still on its way would run before the new configuration stops it.
            if (sink->isStartPending())
                sink->requestStop();
            toneConfiguring = true;
            toneStarted = false;
            sink->requestConfigureChoice(description, format, 8192);
        }
        if (toneStreamWanted || isVisible())
            startToneStream();
    }
    emit outputChanged(description);
    qDebug() << "Output saving:" << description;
}

void ConfigurationEditor::saveInput()
{
    if (!settings)
        return;
    const QAudioDevice device = ui->selectorInput->currentDevice();
    const QString description = device.description();
    settings->setCustomSetting(keyInputDevice, description);
    UnifiedAudioScope *scope = ui->audioPreview;
    if (scope && !description.isEmpty())
        scope->setCaptureDevice(device);
    if (scope)
        scope->setLiveCapture(!description.isEmpty());
    const bool starting = scope && scope->isCaptureStarting();
    ui->labelInputNotice->setText(starting ? tr("Starting \"%1\"…").arg(description) : QString());
    ui->labelInputNotice->setVisible(starting);
    qDebug() << "Input saving:" << description;
}

void ConfigurationEditor::selectBufferSize(qint64 size)
{
    const QSignalBlocker blocker(ui->comboBoxBufferSize);
    const int index = ui->comboBoxBufferSize->findText(QString::number(size), Qt::MatchExactly);
    if (index >= 0)
        ui->comboBoxBufferSize->setCurrentIndex(index);
}

void ConfigurationEditor::onEngineStatusReceived(EngineStatus received)
{
    status = received;
    if (!isAutoDetecting() || switchingSize)
        return;
    if (!status.running) {
        // Audio went off under the test: nothing more can be measured.
        qWarning() << "Auto-detect: Engine stopped, abandoning the test";
        endAutoDetect();
        ui->labelLatency->setText(tr("Enable audio first!"));
        return;
    }
    // Reports still holding the restart (fewer than two blocks at the new size) do not count.
    if (status.buffers < stepSwitchBuffers + 2)
        return;
    // The first status rendered at the size under test is the step's baseline, so the
    // output's start-up underruns after the switch do not count; the step is judged on the
    // first status at least a step's time later.
    if (!stepHasBaseline) {
        stepHasBaseline = true;
        stepUnderruns = qint64(status.underruns);
        stepClock.start();
        return;
    }
    if (stepClock.elapsed() >= autoDetectStepMs && !stepEnded) {
        stepEnded = true;
        stepEndUnderruns = qint64(status.underruns);
        // The player reports from inside its render lock: judge (and switch sizes) after it.
        QMetaObject::invokeMethod(this, &ConfigurationEditor::onAutoDetectStep, Qt::QueuedConnection);
    }
}

void ConfigurationEditor::autoDetectBufferSize()
{
    if (!status.running) {
        qWarning() << "Auto-detect: Engine not running, enable audio first";
        ui->labelLatency->setText(tr("Enable audio first!"));
        return;
    }
    ui->pushButtonAutoDetect->setEnabled(false);
    ui->pushButtonAutoDetect->setText(tr("Testing..."));
    ui->comboBoxBufferSize->setEnabled(false);
    autoDetectCandidates = {8192, 4096, 2048, 1024, 512, 256, 128, 64};
    autoDetectIndex = 0;
    if (!autoDetectTimer) {
        autoDetectTimer = new QTimer(this);
        autoDetectTimer->setSingleShot(true);
        connect(autoDetectTimer, &QTimer::timeout, this, &ConfigurationEditor::onAutoDetectStep);
    }
    beginAutoDetectStep();
}

void ConfigurationEditor::beginAutoDetectStep()
{
    const qint64 size = autoDetectCandidates.at(autoDetectIndex);
    selectBufferSize(size);
    switchingSize = true;
    emit bufferSizeChanged(size);
    switchingSize = false;
    stepSwitchBuffers = status.buffers;
    stepHasBaseline = false;
    stepEnded = false;
    ui->labelLatency->setText(tr("Testing %1...").arg(size));
    // The player reports every 20 blocks: allow two reports at this size beyond the step.
    const int rate = format.sampleRate() > 0 ? format.sampleRate() : 44100;
    const qint64 reportMs = 20 * size * 1000 / rate;
    autoDetectTimer->start(int(autoDetectStepMs + 2 * reportMs + 2000));
}

void ConfigurationEditor::onAutoDetectStep()
{
    if (!isAutoDetecting())
        return;
    if (stepEnded) {
        judgeAutoDetectStep(stepEndUnderruns <= stepUnderruns);
        return;
    }
    // The deadline passed without two reports at this size: the engine does not keep up.
    qWarning() << "Auto-detect: no engine status at" << autoDetectCandidates.at(autoDetectIndex)
               << "samples";
    judgeAutoDetectStep(false);
}

void ConfigurationEditor::judgeAutoDetectStep(bool passed)
{
    autoDetectTimer->stop();
    qint64 result = 0;
    if (passed) {
        ++autoDetectIndex;
        if (autoDetectIndex < autoDetectCandidates.size()) {
            beginAutoDetectStep();
            return;
        }
        result = autoDetectCandidates.last();
        qDebug() << "Auto-detect: All sizes passed, using" << result;
    } else {
        result = autoDetectCandidates.at(std::max(autoDetectIndex - 1, 0));
        qDebug() << "Auto-detect: Settled on" << result << "samples";
    }
    selectBufferSize(result);
    switchingSize = true;
    emit bufferSizeChanged(result);
    switchingSize = false;
    if (settings)
        settings->setCustomSettingLong(keyBufferSize, result);
    endAutoDetect();
}

void ConfigurationEditor::endAutoDetect()
{
    if (autoDetectTimer)
        autoDetectTimer->stop();
    autoDetectIndex = -1;
    stepHasBaseline = false;
    stepEnded = false;
    ui->pushButtonAutoDetect->setEnabled(true);
    ui->pushButtonAutoDetect->setText(tr("Auto-detect"));
    ui->comboBoxBufferSize->setEnabled(true);
    updateLatencyLabel();
}

void ConfigurationEditor::releaseTonePath()
{
    if (isVisible())
        return;
    toneStreamWanted = false;
    if (toneTimer)
        toneTimer->stop();
    toneStarted = false;
    if (sink) {
        sink->requestStop();
        updateDeviceNotice();
    }
}

void ConfigurationEditor::startToneStream()
{
    // On the stream's own thread: opening a stream waits on the audio server, which the window
    // (and the player rendering on its thread) must not.
    toneStreamWanted = true;
    if (!sink)
        return;
    // A sink whose thread hangs is let go for a new one.
    if (sink->isStuck())
        buildToneGraph(settings ? settings->getCustomSetting(keyOutputDevice, QString()) : QString());
    // A stream whose output went away plays again only through a new start.
    const bool playing = toneStarted && sink->isStarted() && !sink->isDeviceMissing();
    if (!sink->isStartPending() && !playing)
        sink->requestStart();
    updateDeviceNotice();
}

void ConfigurationEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (releaseTimer)
        releaseTimer->stop();
    // The tone's stream runs only while the window shows (and briefly after).
    startToneStream();
    updateDeviceNotice();
    if (toneTimer && !toneTimer->isActive())
        toneTimer->start();
}

void ConfigurationEditor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (tone)
        tone->setAmplitude(0.0f);
    // Silence is rendered a little longer, then the stream stops: nothing would feed it, and a
    // starving stream underruns and is rebuilt by its watchdog.
    if (toneTimer) {
        if (!releaseTimer) {
            releaseTimer = new QTimer(this);
            releaseTimer->setSingleShot(true);
            releaseTimer->setInterval(2000);
            connect(releaseTimer, &QTimer::timeout, this, &ConfigurationEditor::releaseTonePath);
        }
        releaseTimer->start();
    }
    // The size under test stays in effect and is not stored.
    if (isAutoDetecting())
        endAutoDetect();
}

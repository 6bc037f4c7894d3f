#pragma once

#include "media/AudioBuffer.h"
#include "tracker/engine/player/EngineStatus.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QSharedPointer>
#include <QWidget>
#include <memory>

class AudioEngine;
class KeltConfigEditorTestTone;
class MediaDeviceSelector;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class RenderPlan;
class Settings;
class UnifiedAudioScope;

namespace media::audio {
class AudioOutputNode;
}

// The tracker's audio configuration window: output and input device, the player's buffer size
// (chosen or found by auto-detect), its latency, a held test tone on the output and a level
// scope on the input. It reaches the player only through outputChanged / bufferSizeChanged and
// hears back through onEngineStatusReceived. Main thread only; the tone's sink plays on its
// own node thread, fed through the node's ring.
class ConfigurationEditor : public QWidget {
    Q_OBJECT
public:
    struct Form {
        QTabWidget *tabWidget = nullptr;
        QWidget *tabAudio = nullptr;
        QWidget *tabMIDI = nullptr;
        QGridLayout *gridLayout = nullptr;
        QLabel *label_3 = nullptr;
        MediaDeviceSelector *selectorOutput = nullptr;
        QPushButton *pushButtonTestOutput = nullptr;
        QLabel *labelBufferSize = nullptr;
        QComboBox *comboBoxBufferSize = nullptr;
        QHBoxLayout *bufferSizeLayout = nullptr;
        QPushButton *pushButtonAutoDetect = nullptr;
        QLabel *labelLatency = nullptr;
        // Tells when the test tone's output went away or did not start.
        QLabel *labelDeviceNotice = nullptr;
        // Tells while the input meter's capture starts, and why it did not.
        QLabel *labelInputNotice = nullptr;
        QLabel *label_4 = nullptr;
        MediaDeviceSelector *selectorInput = nullptr;
        UnifiedAudioScope *audioPreview = nullptr;
        void setupUi(QWidget *form);
    };

    static constexpr int toneBlockFrames = 256;
    static constexpr int autoDetectStepMs = 1500;

    ConfigurationEditor();
    ~ConfigurationEditor() override;

    // The first opening's work: keeps the store, builds the tone path on the stored (or
    // default) output, selects the stored devices (capturing from the stored input) and loads
    // the buffer sizes. Later calls do nothing.
    void setUp(QSharedPointer<Settings> settings);
    // Moves the window so that its top edge is centred on the pointer, and shows it.
    void showUnderPointer();

    Form *form() const { return ui; }
    bool hasTonePath() const { return engine != nullptr; }
    std::shared_ptr<KeltConfigEditorTestTone> testTone() const { return tone; }
    std::shared_ptr<media::audio::AudioOutputNode> testToneSink() const { return sink; }
    QTimer *renderTimer() const { return toneTimer; }
    bool isAutoDetecting() const { return autoDetectIndex >= 0; }
    const EngineStatus &lastStatus() const { return status; }

    // One render tick of the tone path: renders blocks while the sink's ring has room, up to
    // about two blocks and at least 20 ms queued. Returns the blocks rendered.
    int renderTick();

signals:
    void outputChanged(QString name);
    void bufferSizeChanged(qlonglong sampleCount);

public slots:
    void onEngineStatusReceived(EngineStatus status);
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void loadBufferSize();
    void prepBufferSize();
    void saveOutput();
    void saveInput();
    void saveBufferSize();
    void testOutputOn();
    void testOutputOff();
    void autoDetectBufferSize();
    void onAutoDetectStep();
    void updateLatencyLabel();

private:
    void buildTonePath();
    // A new sink for the stored output (empty: the system default) with the tone's render
    // plan; the old sink is let go (without waiting, should its thread hang).
    void buildToneGraph(const QString &stored);
    void updateDeviceNotice();
    // The stored output listed again: the selector shows it, a failed tone asks again.
    void onOutputsChanged();
    // The tone's output was rebuilt, went away or came back.
    void onToneDeviceRebuilt();
    void startToneStream();
    void selectBufferSize(qint64 size);
    void beginAutoDetectStep();
    void judgeAutoDetectStep(bool passed);
    void endAutoDetect();
    void releaseTonePath();

    Form *ui = nullptr;
    QSharedPointer<Settings> settings;
    std::shared_ptr<KeltConfigEditorTestTone> tone;
    std::shared_ptr<media::audio::AudioOutputNode> sink;
    // The tone's stream should run: from set-up and while shown, until released after hiding.
    bool toneStreamWanted = false;
    std::shared_ptr<AudioEngine> engine;
    std::shared_ptr<RenderPlan> plan;
    AudioBuffer renderBuffer;
    QAudioFormat format;
    // The sink's ring is being resized on its thread: the tone is not rendered meanwhile.
    bool toneConfiguring = false;
    QString toneFailure; // why the tone's output did not start
    bool toneStarted = false; // the sink's last start was answered as started
    // While a stand-in plays the tone, the sink is asked now and then to start again: a start
    // moves it back to the stored output once that is listed.
    QTimer *choiceTimer = nullptr;
    bool toneChoiceCheck = false;
    QTimer *toneTimer = nullptr;
    // Ends the tone's rendering and its stream a while after the window hid, so quick reopening
    // does not restart the stream each time.
    QTimer *releaseTimer = nullptr;
    QTimer *autoDetectTimer = nullptr;
    QList<qint64> autoDetectCandidates;
    int autoDetectIndex = -1;
    // Underruns of the step's first status rendered at the size under test.
    qint64 stepUnderruns = 0;
    // Buffers rendered when the size under test was set; later statuses were rendered at it.
    quint64 stepSwitchBuffers = 0;
    bool stepHasBaseline = false;
    // Underruns of the first status at least a step's time after the baseline.
    qint64 stepEndUnderruns = 0;
    bool stepEnded = false;
    bool switchingSize = false;
    QElapsedTimer stepClock;
    EngineStatus status;
    bool prepared = false;
};

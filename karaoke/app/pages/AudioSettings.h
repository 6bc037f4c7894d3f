#pragma once

#include "media/AudioBuffer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AudioEngine;
class AudioSettingsTestTone;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class RenderPlan;
class Settings;
class UnifiedAudioScope;
namespace media::audio {
class AudioOutputNode;
class DeviceNode;
}

// The form of AudioSettings, built in code.
struct Ui_AudioSettings {
    QGridLayout *gridLayout = nullptr;
    QLabel *label_2 = nullptr;
    QSlider *horizontalSliderVolume = nullptr;
    QLabel *labelVolume = nullptr;
    QCheckBox *checkBoxMenuMusic = nullptr;
    QLabel *label_3 = nullptr;
    QComboBox *comboBoxOutputDevice = nullptr;
    QPushButton *pushButton = nullptr;
    // Under the output: that the chosen output is gone and what stands in, or that none started.
    QLabel *outputNotice = nullptr;
    QLabel *label = nullptr;
    QLabel *deviceLabel = nullptr;
    QComboBox *playerInput1 = nullptr;
    UnifiedAudioScope *audioPreview1 = nullptr;
    QLabel *deviceLabel_2 = nullptr;
    QComboBox *playerInput2 = nullptr;
    UnifiedAudioScope *audioPreview2 = nullptr;
    QLabel *deviceLabel_3 = nullptr;
    QComboBox *playerInput3 = nullptr;
    UnifiedAudioScope *audioPreview3 = nullptr;
    QLabel *deviceLabel_4 = nullptr;
    QComboBox *playerInput4 = nullptr;
    UnifiedAudioScope *audioPreview4 = nullptr;

    void setupUi(QWidget *AudioSettings);
};

// The audio part of the settings page: game volume, menu music, the output device with a test
// tone to hear it, and one microphone per player with a live level meter. Choices are stored in
// the game's settings; a new output is announced through outputChanged. While the chosen output
// is gone the tone plays on a stand-in, with a notice under the output, and moves back once it
// is listed again.
// Threads: everything here runs on the main thread, the test tone's render tick included; the
// tone's output device and the meters' captures run on their nodes' own threads.
class AudioSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int blockFrames = 256;
    // Frames kept queued in the tone's output ring (about 93 ms): what covers a late wake.
    static constexpr int queuedFrames = 4096;

    Q_INVOKABLE explicit AudioSettings(QWidget *parent = nullptr);
    ~AudioSettings() override;

    // Once, after construction: opens the test tone, fills the device lists from the store and
    // writes "volume" back so the key exists. Never waits for a device: the tone's output and
    // the meters start on their nodes' threads, the notice under the output says how it went.
    void setSettings(QSharedPointer<Settings> settings);
    // Moves the test tone to the output of that name ("None" leaves it where it is); while that
    // output is not listed another stands in, with a notice, until it is listed again.
    void rebindTestSink(const QString &name);
    // The render tick: tops the tone's output ring up; returns the blocks rendered.
    int renderTick();

    Ui_AudioSettings *ui = nullptr;
    QList<UnifiedAudioScope *> scopes;
    QList<QComboBox *> combos;
    QList<QAudioDevice> inputDevices;
    QList<QAudioDevice> outputDevices;
    std::shared_ptr<AudioSettingsTestTone> testTone;
    std::shared_ptr<media::audio::AudioOutputNode> outputNode;
    QTimer *timer = nullptr;
    QAudioFormat format;

signals:
    void outputChanged(QString name);
    // A player's microphone was chosen ("None" for none), by its description.
    void inputChanged(int player, QString name);
    // The game volume was changed, a percentage.
    void volumeChanged(int volume);
    void menuMusicChanged(bool on);

public slots:
    void invoked();
    void on_playerInput1_currentIndexChanged(int index);
    void on_playerInput2_currentIndexChanged(int index);
    void on_playerInput3_currentIndexChanged(int index);
    void on_playerInput4_currentIndexChanged(int index);
    void on_horizontalSliderVolume_sliderMoved(int position);
    void on_checkBoxMenuMusic_toggled(bool checked);
    void on_pushButton_pressed();
    void on_pushButton_released();
    void on_comboBoxOutputDevice_currentIndexChanged(int index);

private:
    // The tone, its output node (not yet configured) and the render tick.
    void buildTestTone();
    // Moves the tone to a stored choice (empty: the system default) and starts it there.
    void startTone(const QString &key);
    void onToneStarted(media::audio::DeviceNode *node, bool ok, const QString &reason);
    // Says whether another output stands in for the chosen one.
    void showToneChoice();
    // The running tone whose output left the host moves to a stand-in.
    void followStandIn();
    QString choiceText() const;
    // An empty text hides the notice.
    void showOutputNotice(const QString &text);
    void fillOutputs();
    void fillInputs();
    void inputChosen(int player);
    // Stores a volume the slider shows and announces it; a repeat of the last one is dropped.
    void storeVolume(int volume);
    // The player's meter follows the input name: a listed device captures, "None" stops.
    void followInput(int player, const QString &name);
    // The player's label, with the meter's state after it (empty: nothing to say).
    void showMeterState(int player, const QString &state);

    QSharedPointer<Settings> settings;
    std::shared_ptr<AudioEngine> engine;
    std::shared_ptr<RenderPlan> plan;
    AudioBuffer buffer;
    int storedVolume = -1;
    // The output the tone plays on: a device key, empty for the system default.
    QString toneChoice;
    // Requests asked of the tone's node and answers heard: only the latest start counts, and
    // the render leaves the ring alone while a configuration is pending.
    int configuresAsked = 0;
    int configuresAnswered = 0;
    int startsAsked = 0;
    int startsAnswered = 0;
    bool toneStarted = false;
    // A start asked of the running tone to move it to a stand-in, not yet answered.
    bool rechecking = false;
};

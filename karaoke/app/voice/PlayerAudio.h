#pragma once

#include "karaoke/app/voice/Voicelet.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class LevelDetector;
class PitchDetector;

namespace media::audio {
class AudioInputNode;
class RingDrain;
}

// One player's microphone: opens the input device, has its capture ring drained on a thread of
// its own into a level detector and a pitch detector, and turns each pitch report into a
// voicelet. Main thread only; the input node's device work runs on the node's own thread and
// the detectors run on the drain's thread while the input is open.
class PlayerAudio : public QObject {
    Q_OBJECT
public:
    PlayerAudio();
    ~PlayerAudio() override;

    // Opens, replaces or closes the player's input; "None" or a blank name closes it. Never
    // waits: the input opens on its node's thread and inputStatus tells how it went. A named
    // input that is gone gives way to the system's default input, with a notice, until it is
    // listed again.
    void setupInput(int index, QString deviceName);

    // The input is open and listened to.
    bool hasInput() const { return m_open && m_inputNode != nullptr; }
    int playerIndex() const { return m_playerIndex; }
    PitchDetector *pitchDetector() const { return m_pitchDetector.data(); }
    LevelDetector *levelDetector() const { return m_levelDetector.data(); }
    QAudioFormat format() const { return m_format; }
    // The description of the input listened to (the chosen one or its stand-in).
    QString inputDescription() const { return m_device.description(); }
    // Samples the open microphone dropped so far because its ring was full; 0 without one.
    quint64 droppedSamples() const;
    // A microphone is chosen for the player (whether or not it opened).
    bool hasChoice() const { return !m_deviceName.isEmpty(); }
    // The chosen name ("" for none).
    QString chosenName() const { return m_deviceName; }
    // The open input has delivered no sound (nothing, or digital silence) for silentMs.
    bool isSilent() const { return m_silent; }
    // The microphone in use left the host and has not delivered sound since.
    bool isGone() const { return m_gone; }
    // How long a microphone may deliver no sound before it counts as silent.
    static constexpr int silentMs = 4000;

signals:
    void voicelet(QSharedPointer<Voicelet> voicelet);
    void identified(QString identity);
    // What the window shows about this microphone: a level of toast::NoticeLevel and a text;
    // an empty text when there is nothing to say (the chosen input listens). The input being
    // opened, a stand-in for a chosen input that is gone, a failure to open, the input in use
    // leaving the host and coming back.
    void inputStatus(int level, QString text);
    // The open input went silent (nothing or digital silence for silentMs) or sounds again.
    void silenceChanged(bool silent);

private slots:
    void onPitchChanged(bool present, double note, double db);

private:
    void makeNode();
    void closeInput();
    void onStartFinished(bool ok, const QString &reason);
    // The node moved to a stand-in or back to the chosen input.
    void onChoiceChanged();
    void showChoice();
    // The input in use that leaves the host's list is announced at once.
    void onInputsChanged();
    // The node rebuilt its source: its device went away or came back.
    void onNodeRebuilt();
    void setGone(bool gone);
    bool listed(const QAudioDevice &device) const;
    QString described() const;
    // Looks at what the drain heard since the last look: sound clears a gone microphone and
    // its silence; none for silentMs makes it silent.
    void checkSound();
    void setSilent(bool silent);

    std::shared_ptr<media::audio::AudioInputNode> m_inputNode;
    std::unique_ptr<media::audio::RingDrain> m_drain;
    QSharedPointer<PitchDetector> m_pitchDetector;
    QSharedPointer<LevelDetector> m_levelDetector;
    QAudioFormat m_format;
    // The name the player chose and the device listened to: the chosen one or a stand-in.
    QString m_deviceName;
    QAudioDevice m_device;
    // The latest start was answered and succeeded.
    bool m_open = false;
    // The device in use left the host while open.
    bool m_gone = false;
    // Starts asked of the node and answers heard: only the answer to the latest counts.
    int m_startsAsked = 0;
    int m_startsAnswered = 0;
    int m_playerIndex = -1;
    bool m_identifiedOnce = false;
    // Written by the drain thread: samples delivered with sound in them.
    struct Heard {
        std::atomic<quint64> soundSamples{0};
    };
    std::shared_ptr<Heard> m_heard = std::make_shared<Heard>();
    QTimer m_soundCheck;
    QElapsedTimer m_clock;
    // What checkSound() saw last, and when sound last arrived (or the input opened).
    quint64 m_soundSeen = 0;
    qint64 m_lastSoundMs = 0;
    // Sound samples counted when the microphone was found gone.
    quint64 m_soundAtGone = 0;
    bool m_silent = false;
};

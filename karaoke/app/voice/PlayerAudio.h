#pragma once

#include "karaoke/app/voice/Voicelet.h"

#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <memory>

class LevelDetector;
class MicrophoneDrain;
class PitchDetector;

namespace media::audio {
class AudioInputNode;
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

    // Opens, replaces or closes the player's input; "None" or a blank name closes it. A named
    // input that is gone gives way to the system's default input, with a notice.
    void setupInput(int index, QString deviceName);

    bool hasInput() const { return m_inputNode != nullptr && m_pitchDetector != nullptr; }
    int playerIndex() const { return m_playerIndex; }
    PitchDetector *pitchDetector() const { return m_pitchDetector.data(); }
    LevelDetector *levelDetector() const { return m_levelDetector.data(); }
    QAudioFormat format() const { return m_format; }
    // Samples the open microphone dropped so far because its ring was full; 0 without one.
    quint64 droppedSamples() const;

signals:
    void voicelet(QSharedPointer<Voicelet> voicelet);
    void identified(QString identity);
    // The named input is gone and another one stands in (a notice), or the input could not be
    // opened at all (a problem).
    void inputNotice(QString text);
    void inputProblem(QString text);

private slots:
    void onPitchChanged(bool present, double note, double db);

private:
    void closeInput();

    std::shared_ptr<media::audio::AudioInputNode> m_inputNode;
    std::unique_ptr<MicrophoneDrain> m_drain;
    QSharedPointer<PitchDetector> m_pitchDetector;
    QSharedPointer<LevelDetector> m_levelDetector;
    QAudioFormat m_format;
    int m_playerIndex = -1;
    bool m_identifiedOnce = false;
};

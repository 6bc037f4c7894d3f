#include "karaoke/app/voice/PlayerAudio.h"

#include "karaoke/app/voice/LevelDetector.h"
#include "karaoke/app/voice/MicrophoneDrain.h"
#include "karaoke/app/voice/PitchDetector.h"
#include "media/AudioInputNode.h"
#include "media/DeviceManager.h"

#include <QDebug>

#include <cmath>

PlayerAudio::PlayerAudio()
{
    qRegisterMetaType<QSharedPointer<Voicelet>>("QSharedPointer<Voicelet>");
}

PlayerAudio::~PlayerAudio()
{
    closeInput();
}

quint64 PlayerAudio::droppedSamples() const
{
    return m_inputNode ? m_inputNode->overflowTotal() : 0;
}

void PlayerAudio::closeInput()
{
    if (m_drain)
        m_drain->detach();
    if (m_inputNode) {
        m_inputNode->stop();
        m_inputNode.reset();
    }
}

void PlayerAudio::setupInput(int index, QString deviceName)
{
    m_playerIndex = index;
    if (deviceName == QLatin1String("None") || deviceName.trimmed().isEmpty()) {
        qDebug() << "Player " << index << " has no audio";
        closeInput();
        return;
    }
    auto *manager = media::devices::DeviceManager::instance();
    manager->refreshAudio();
    QAudioDevice device = manager->findAudioInput(deviceName);
    if (device.isNull()) {
        qDebug() << "Player " << index << " — no audio input named" << deviceName;
        device = manager->defaultAudioInput();
        if (device.isNull()) {
            closeInput();
            emit inputProblem(tr("The microphone \"%1\" of player %2 is gone and there is no other input.")
                                  .arg(deviceName)
                                  .arg(index + 1));
            return;
        }
        emit inputNotice(tr("The microphone \"%1\" of player %2 is gone; listening to \"%3\" instead.")
                             .arg(deviceName)
                             .arg(index + 1)
                             .arg(device.description()));
    }
    QAudioFormat format;
    format.setSampleRate(PitchDetector::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    if (m_drain)
        m_drain->detach();
    if (m_inputNode)
        m_inputNode->stop();
    // A node whose thread stopped answering is left behind without waiting for it.
    if (!m_inputNode || m_inputNode->isStuck())
        m_inputNode = media::audio::DeviceNode::create<media::audio::AudioInputNode>();
    m_inputNode->configure(device, format);
    if (!m_inputNode->start()) {
        qWarning() << "PlayerAudio: Failed to start AudioInputNode for player" << index;
        m_pitchDetector.reset();
        m_levelDetector.reset();
        if (m_inputNode->isStuck())
            m_inputNode.reset();
        emit inputProblem(tr("The microphone \"%1\" of player %2 could not be opened.")
                              .arg(device.description())
                              .arg(index + 1));
        return;
    }
    m_format = format;
    m_pitchDetector = QSharedPointer<PitchDetector>::create();
    connect(m_pitchDetector.data(), &PitchDetector::pitchChanged, this, &PlayerAudio::onPitchChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_levelDetector = QSharedPointer<LevelDetector>::create();

    if (!m_drain)
        m_drain = std::make_unique<MicrophoneDrain>();
    m_drain->attach(m_inputNode, m_pitchDetector, m_levelDetector);
}

void PlayerAudio::onPitchChanged(bool present, double note, double db)
{
    Q_UNUSED(db);
    if (!present || !std::isfinite(note) || note <= 0.0)
        return;
    auto made = QSharedPointer<Voicelet>::create();
    made->pitch = note;
    made->time = -1;
    made->player = m_playerIndex;
    emit voicelet(made);
    if (!m_identifiedOnce) {
        m_identifiedOnce = true;
        emit identified(QStringLiteral("Unknown"));
    }
}

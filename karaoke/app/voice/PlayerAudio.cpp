#include "karaoke/app/voice/PlayerAudio.h"

#include "karaoke/app/toast/NoticeData.h"
#include "karaoke/app/voice/LevelDetector.h"
#include "karaoke/app/voice/PitchDetector.h"
#include "media/AudioInputNode.h"
#include "media/DeviceManager.h"
#include "media/RingDrain.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {
// A block whose largest sample stays below this (-80 dBFS) holds no sound: a live microphone's
// own noise lies above it, a dead one delivers nothing or zeros.
constexpr float soundFloor = 1e-4f;
// Sound that proves a gone microphone back: a tenth of a second of it.
constexpr quint64 backSamples = PitchDetector::sampleRate / 10;
} // namespace

PlayerAudio::PlayerAudio()
{
    qRegisterMetaType<QSharedPointer<Voicelet>>("QSharedPointer<Voicelet>");
    connect(media::devices::DeviceManager::instance(), &media::devices::DeviceManager::audioInputsChanged, this,
            &PlayerAudio::onInputsChanged, Qt::QueuedConnection);
    m_clock.start();
    m_soundCheck.setInterval(250);
    connect(&m_soundCheck, &QTimer::timeout, this, &PlayerAudio::checkSound);
}

PlayerAudio::~PlayerAudio()
{
    // Its receivers may be going themselves: closing says nothing more.
    blockSignals(true);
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
    // Let go without waiting: the node stops and goes on its own thread.
    m_inputNode.reset();
    m_pitchDetector.reset();
    m_levelDetector.reset();
    m_device = QAudioDevice();
    m_open = false;
    m_gone = false;
    m_soundCheck.stop();
    setSilent(false);
}

QString PlayerAudio::described() const
{
    return m_device.isNull() ? m_deviceName : m_device.description();
}

void PlayerAudio::makeNode()
{
    m_inputNode = media::audio::DeviceNode::create<media::audio::AudioInputNode>();
    m_startsAsked = m_startsAnswered = 0;
    auto *node = m_inputNode.get();
    connect(node, &media::audio::DeviceNode::startFinished, this, &PlayerAudio::onStartFinished, Qt::QueuedConnection);
    connect(node, &media::audio::DeviceNode::deviceRebuilt, this, &PlayerAudio::onNodeRebuilt, Qt::QueuedConnection);
    connect(node, &media::audio::DeviceNode::deviceChoiceChanged, this, &PlayerAudio::onChoiceChanged,
            Qt::QueuedConnection);
}

void PlayerAudio::setupInput(int index, QString deviceName)
{
    m_playerIndex = index;
    if (deviceName == QLatin1String("None") || deviceName.trimmed().isEmpty()) {
        qDebug() << "Player " << index << " has no audio";
        m_deviceName.clear();
        closeInput();
        emit inputStatus(toast::Info, QString());
        return;
    }
    m_deviceName = deviceName;
    QAudioFormat format;
    format.setSampleRate(PitchDetector::sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);

    // The ring is left alone while the node configures it again.
    if (m_drain)
        m_drain->detach();
    m_pitchDetector.reset();
    m_levelDetector.reset();
    m_open = false;
    m_gone = false;
    m_soundCheck.stop();
    setSilent(false);
    // A node whose thread stopped answering is left behind without waiting for it; a start
    // still pending is cancelled by the stop and answered as such.
    if (!m_inputNode || m_inputNode->isStuck())
        makeNode();
    else
        m_inputNode->requestStop();
    m_format = format;
    // The node finds the device, or a stand-in while the chosen one is not listed, on its own
    // thread, and moves back to the chosen one once it is listed again.
    m_inputNode->requestConfigureChoice(deviceName, format);
    ++m_startsAsked;
    m_inputNode->requestStart();
    if (!m_open && m_startsAnswered < m_startsAsked)
        emit inputStatus(toast::Info,
                         tr("Opening player %1's microphone \"%2\"\u2026").arg(index + 1).arg(deviceName));
}

void PlayerAudio::onStartFinished(bool ok, const QString &reason)
{
    auto *node = qobject_cast<media::audio::DeviceNode *>(sender());
    if (!m_inputNode || node != m_inputNode.get())
        return;
    // Only the answer to the latest start counts; earlier ones were cancelled.
    if (++m_startsAnswered < m_startsAsked)
        return;
    if (!ok) {
        qWarning() << "PlayerAudio: Failed to start AudioInputNode for player" << m_playerIndex << reason;
        const QString name = m_inputNode->deviceName().isEmpty() ? m_deviceName : m_inputNode->deviceName();
        if (m_inputNode->isStuck())
            m_inputNode.reset();
        emit inputStatus(toast::Error, reason.isEmpty()
                                           ? tr("Player %1's microphone \"%2\" could not be opened.")
                                                 .arg(m_playerIndex + 1)
                                                 .arg(name)
                                           : tr("Player %1's microphone \"%2\" could not be opened: %3")
                                                 .arg(m_playerIndex + 1)
                                                 .arg(name, reason));
        return;
    }
    m_device = m_inputNode->device();
    m_open = true;
    m_pitchDetector = QSharedPointer<PitchDetector>::create();
    connect(m_pitchDetector.data(), &PitchDetector::pitchChanged, this, &PlayerAudio::onPitchChanged,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_levelDetector = QSharedPointer<LevelDetector>::create();
    if (!m_drain)
        m_drain = std::make_unique<media::audio::RingDrain>(QStringLiteral("Vantor.lumora.microphone"));
    // The drain thread feeds the detectors; their reports reach the window queued.
    m_drain->attach(m_inputNode, [pitch = m_pitchDetector, level = m_levelDetector,
                                  heard = m_heard](const float *samples, uint64_t count) {
        level->feed(samples, qsizetype(count));
        pitch->feed(samples, qsizetype(count));
        float peak = 0.0f;
        for (uint64_t i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(samples[i]));
        if (peak > soundFloor)
            heard->soundSamples.fetch_add(count, std::memory_order_relaxed);
    });
    m_soundSeen = m_heard->soundSamples.load();
    m_lastSoundMs = m_clock.elapsed();
    m_soundCheck.start();
    showChoice();
}

void PlayerAudio::showChoice()
{
    if (!m_inputNode)
        return;
    if (m_inputNode->isStandIn()) {
        qDebug() << "Player " << m_playerIndex << " — no audio input named" << m_deviceName;
        emit inputStatus(toast::Warning, tr("Player %1's microphone \"%2\" is gone; listening to \"%3\" instead.")
                                             .arg(m_playerIndex + 1)
                                             .arg(m_deviceName, described()));
    } else {
        emit inputStatus(toast::Info, QString());
    }
}

void PlayerAudio::onChoiceChanged()
{
    if (!m_inputNode || sender() != m_inputNode.get() || !m_open)
        return;
    const QAudioDevice device = m_inputNode->device();
    if (!device.isNull())
        m_device = device;
    // The chosen input that went away while open is back.
    if (m_gone && !m_inputNode->isStandIn())
        setGone(false);
    else
        showChoice();
}

bool PlayerAudio::listed(const QAudioDevice &device) const
{
    const QList<QAudioDevice> inputs = media::devices::DeviceManager::instance()->audioInputs();
    return std::any_of(inputs.begin(), inputs.end(), [&](const QAudioDevice &d) { return d.id() == device.id(); });
}

void PlayerAudio::onInputsChanged()
{
    // The node's own rebuild tells when its device is gone, but only once its stream fails.
    if (m_open && !m_device.isNull() && !listed(m_device))
        setGone(true);
}

void PlayerAudio::onNodeRebuilt()
{
    if (!m_inputNode || sender() != m_inputNode.get() || !m_open || m_device.isNull())
        return;
    if (m_inputNode->isDeviceMissing())
        setGone(true);
    else if (listed(m_device))
        setGone(false);
}

void PlayerAudio::checkSound()
{
    if (!m_open || !m_inputNode)
        return;
    const quint64 sound = m_heard->soundSamples.load();
    const qint64 now = m_clock.elapsed();
    if (sound != m_soundSeen) {
        m_soundSeen = sound;
        m_lastSoundMs = now;
        setSilent(false);
        // Sound again from a microphone found gone: it is back, whatever the device lists say.
        if (m_gone && sound - m_soundAtGone >= backSamples) {
            const QAudioDevice device = m_inputNode->device();
            if (!device.isNull())
                m_device = device;
            setGone(false);
        }
        return;
    }
    // A gone microphone is named as such; its silence says nothing more.
    if (!m_gone && now - m_lastSoundMs >= silentMs)
        setSilent(true);
}

void PlayerAudio::setSilent(bool silent)
{
    if (silent == m_silent)
        return;
    m_silent = silent;
    if (silent)
        qWarning() << "PlayerAudio: the microphone of player" << m_playerIndex + 1 << "delivers no sound:"
                   << described();
    emit silenceChanged(silent);
}

void PlayerAudio::setGone(bool gone)
{
    if (gone == m_gone)
        return;
    m_gone = gone;
    if (gone) {
        m_soundAtGone = m_heard->soundSamples.load();
        setSilent(false);
        qWarning() << "PlayerAudio: the microphone of player" << m_playerIndex + 1 << "is gone:" << described();
        emit inputStatus(toast::Warning,
                         tr("Player %1's microphone \"%2\" is gone.").arg(m_playerIndex + 1).arg(described()));
    } else {
        qInfo() << "PlayerAudio: the microphone of player" << m_playerIndex + 1 << "is back:" << described();
        emit inputStatus(toast::Success,
                         tr("Player %1's microphone \"%2\" is back.").arg(m_playerIndex + 1).arg(described()));
    }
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

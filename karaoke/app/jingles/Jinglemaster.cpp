#include "karaoke/app/jingles/Jinglemaster.h"

#include "karaoke/app/jingles/JingleAudioBackend.h"
#include "media/AudioOutputNode.h"

#include <QPropertyAnimation>

Jinglemaster::Jinglemaster(QObject *parent, bool enabled, const QString &anthemPath, const QString &selectPath)
    : QObject(parent)
    , animation(new QPropertyAnimation(this))
    , backend(new JingleAudioBackend(this))
    , enabled(enabled)
{
    backend->loadSample(QStringLiteral("anthem"), anthemPath);
    backend->loadSample(QStringLiteral("select"), selectPath);
    backend->play(QStringLiteral("anthem"), true);
    animation->setTargetObject(backend);
    animation->setPropertyName("volume");
    backend->setVolume(0);
    backend->start();
    connect(backend, &JingleAudioBackend::audioBuffer, this, &Jinglemaster::audioBuffer,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(backend, &JingleAudioBackend::outputNotice, this, &Jinglemaster::outputNotice);
    connect(this, &Jinglemaster::assistNoteChanged, this, [this](float pitch, float volume) {
        // A tone that ends fades out at its own pitch: a pitch of 0 would leave a fading offset.
        if (pitch > 0.0f)
            backend->assistFrequency = pitch;
        backend->assistAmplitude = volume;
        if (volume > 0.0f)
            backend->wake();
    });
}

Jinglemaster::~Jinglemaster() { setMenuMusic(false); }

void Jinglemaster::setMenuMusic(bool on)
{
    if (!enabled)
        return;
    animation->stop();
    animation->setDuration(1000);
    animation->setStartValue(backend->volume());
    animation->setEndValue(on ? 50 : 0);
    animation->start();
    // The fade starts at 0: the output is not left to wait for its first step.
    if (on)
        backend->wake();
}

void Jinglemaster::setEnabled(bool on)
{
    if (on == enabled)
        return;
    if (!on) {
        animation->stop();
        // The backend's gain ramp takes the tune down without a click.
        backend->setVolume(0);
    }
    enabled = on;
}

void Jinglemaster::playSelect() { playOnce(QStringLiteral("select")); }

void Jinglemaster::playOnce(const QString &name)
{
    if (!enabled)
        return;
    backend->play(name, false);
}

void Jinglemaster::onOutputChanged(const QString &name)
{
    if (!backend)
        return;
    // "None" and a blank name play on the system's default output.
    const QString key = name.trimmed();
    backend->setChoice(key == QLatin1String("None") ? QString() : key);
}

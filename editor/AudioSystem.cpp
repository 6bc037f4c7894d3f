/*
 * Records, once per process, a role-keyed assignment for the first output and first input the
 * media device manager lists, then relays the manager's device list changes as devicesChanged.
 * AudioCharacteristics stores the assignments and announces each one, and the constructor's
 * connection re-emits that as AudioSystem::assignmentChanged.
 */
#include "editor/AudioSystem.h"

#include "media/DeviceManager.h"

#include <QDebug>

void AudioCharacteristics::setAssignment(const DeviceAssignment &assignment)
{
    // insert replaces an earlier assignment of the same role, so each role keeps at most one
    // entry.
    assignments.insert(assignment.role, assignment);
    emit assignmentChanged(assignment.role);
}

bool AudioCharacteristics::hasAssignment(quint8 role) const
{
    const auto it = assignments.constFind(role);
    return it != assignments.constEnd() && !it->description.isEmpty();
}

AudioSystem::AudioSystem()
{
    connect(&characteristics, &AudioCharacteristics::assignmentChanged, this, &AudioSystem::assignmentChanged);
}

AudioSystem &AudioSystem::instance()
{
    static AudioSystem system;
    return system;
}

void AudioSystem::initializeOnce()
{
    if (initializedOnce)
        return;
    auto *manager = media::devices::DeviceManager::instance();
    const QList<QAudioDevice> outputs = manager->audioOutputs();
    const QList<QAudioDevice> inputs = manager->audioInputs();
    // Role 0 takes the first output only while no described assignment exists; with no outputs it
    // stays unassigned, and a later call does nothing once initializedOnce is set.
    if (!characteristics.hasAssignment(0) && !outputs.isEmpty())
        characteristics.setAssignment({0, QString(), outputs.first().description(), true});
    if (!characteristics.hasAssignment(1) && !inputs.isEmpty())
        characteristics.setAssignment({1, QString(), inputs.first().description(), true});
    connect(manager, &media::devices::DeviceManager::audioOutputsChanged, this, &AudioSystem::devicesChanged);
    connect(manager, &media::devices::DeviceManager::audioInputsChanged, this, &AudioSystem::devicesChanged);
    initializedOnce = true;
    qDebug() << "AudioSystem initialized with" << outputs.size() << "outputs," << inputs.size() << "inputs";
    emit initialized();
}

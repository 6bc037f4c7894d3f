/*
 * Shows the device manager's audio outputs, inputs or both in a combo box whose entries match the
 * devices list index for index. Device-list changes and setMode both lead to onDevicesChanged,
 * which rebuilds both lists and reselects the entry with the previous text; a user's choice
 * reaches selectedDeviceChanged through onComboIndexChanged.
 */
#include "appkit/MediaDeviceSelector.h"

#include "appkit/ThisPointerGuard.h"
#include "media/DeviceManager.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

MediaDeviceSelector::MediaDeviceSelector(QWidget *parent) : QWidget(parent)
{
    ThisPointerGuard guard(this);
    label = new QLabel(this);
    label->hide();
    combo = new QComboBox(this);
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(combo);

    connect(combo, &QComboBox::currentIndexChanged, this, &MediaDeviceSelector::onComboIndexChanged);
    auto *manager = media::devices::DeviceManager::instance();
    connect(manager, &media::devices::DeviceManager::audioOutputsChanged, this,
            &MediaDeviceSelector::onDevicesChanged);
    connect(manager, &media::devices::DeviceManager::audioInputsChanged, this,
            &MediaDeviceSelector::onDevicesChanged);
    // The first fill comes after the connections, so lists the first lookup fills also lead back
    // here.
    onDevicesChanged();
}

void MediaDeviceSelector::setMode(int mode)
{
    if (mode == currentMode)
        return;
    currentMode = mode;
    onDevicesChanged();
}

QAudioDevice MediaDeviceSelector::currentDevice() const
{
    const int index = combo->currentIndex();
    // The index is -1 when the combo box is empty.
    if (index < 0 || index >= devices.size())
        return QAudioDevice();
    return devices.at(index);
}

void MediaDeviceSelector::setCurrentDevice(const QAudioDevice &device)
{
    ThisPointerGuard guard(this);
    const QString description = device.description();
    for (int i = 0; i < devices.size(); ++i) {
        // Matched by description alone; in Both mode an output comes before an input with the same
        // description.
        if (devices.at(i).description() == description) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

void MediaDeviceSelector::onComboIndexChanged(int index)
{
    if (index >= 0 && index < devices.size())
        emit selectedDeviceChanged(devices.at(index));
}

void MediaDeviceSelector::onDevicesChanged()
{
    ThisPointerGuard guard(this);
    // In Both mode this text carries its "[Out] " or "[In] " prefix, so after a mode change the
    // old entry is not found again.
    const QString remembered = combo->currentText();
    // The first lookup may fill the manager's lists and re-enter here through its change
    // signals; the snapshots are taken before this refill touches the combo box.
    auto *manager = media::devices::DeviceManager::instance();
    const bool withOutputs = currentMode == Outputs || currentMode == Both;
    const bool withInputs = currentMode == Inputs || currentMode == Both;
    const QList<QAudioDevice> outputs = withOutputs ? manager->audioOutputs() : QList<QAudioDevice>();
    const QList<QAudioDevice> inputs = withInputs ? manager->audioInputs() : QList<QAudioDevice>();

    // Signals are blocked so clearing and refilling never reach onComboIndexChanged with a
    // half-built list; a refill therefore emits no selectedDeviceChanged, even when the current
    // entry changes.
    const QSignalBlocker blocker(combo);
    combo->clear();
    devices.clear();
    for (const QAudioDevice &device : outputs) {
        devices.append(device);
        combo->addItem(currentMode == Both ? QStringLiteral("[Out] ") + device.description()
                                           : device.description());
    }
    for (const QAudioDevice &device : inputs) {
        devices.append(device);
        combo->addItem(currentMode == Both ? QStringLiteral("[In] ") + device.description()
                                           : device.description());
    }
    // Exact, case-sensitive match on the full entry text.
    const int found = combo->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        combo->setCurrentIndex(found);
}

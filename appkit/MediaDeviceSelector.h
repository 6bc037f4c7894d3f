#pragma once

#include <QAudioDevice>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

// Combo box of the audio devices the device manager lists, refilled when the lists change
// and keeping the chosen entry when it is still there.
class MediaDeviceSelector : public QWidget {
    Q_OBJECT
public:
    enum Mode { Inputs = 0, Outputs = 1, Both = 2 };

    Q_INVOKABLE explicit MediaDeviceSelector(QWidget *parent = nullptr);

    // Refills when the mode changes.
    void setMode(int mode);
    int mode() const { return currentMode; }
    // The device of the current entry, or a null device.
    QAudioDevice currentDevice() const;
    // Selects the first entry with the device's description; nothing when none has it.
    void setCurrentDevice(const QAudioDevice &device);

    QComboBox *comboBox() const { return combo; }
    QLabel *labelWidget() const { return label; }
    const QList<QAudioDevice> &listedDevices() const { return devices; }

signals:
    void selectedDeviceChanged(QAudioDevice device);

public slots:
    void onComboIndexChanged(int index);
    void onDevicesChanged();

private:
    int currentMode = Both;
    QLabel *label = nullptr;
    QComboBox *combo = nullptr;
    QVBoxLayout *layout = nullptr;
    QList<QAudioDevice> devices;
};

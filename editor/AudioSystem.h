#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Which device was first found for a role: 0 output, 1 input.
struct DeviceAssignment {
    quint8 role = 0;
    QString id;
    QString description;
    bool assigned = false;
};

class AudioCharacteristics : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void setAssignment(const DeviceAssignment &assignment);
    // A role counts as assigned when it has an entry with a description.
    bool hasAssignment(quint8 role) const;
    DeviceAssignment assignment(quint8 role) const { return assignments.value(role); }

signals:
    void assignmentChanged(quint8 role);

private:
    QMap<quint8, DeviceAssignment> assignments;
};

// Process-wide record of the devices first available, and relay of device list changes.
class AudioSystem : public QObject {
    Q_OBJECT
public:
    static AudioSystem &instance();

    bool initializedOnce = false;
    AudioCharacteristics characteristics;

    // Records the first output and input once and starts relaying the device manager's changes.
    void initializeOnce();

signals:
    void devicesChanged();
    void assignmentChanged(quint8 role);
    void initialized();

private:
    AudioSystem();
};

#pragma once

#include "media/AudioNode.h"
#include "tracker/engine/processors/Schema.h"

#include <QList>
#include <QString>
#include <memory>

class QDataStream;

// Base of every sound source, effect and utility of the tracker. A processor
// renders blocks (AudioNode), describes its parameters in a Schema and takes one
// pattern row at a time through setTrackValues.
//
// A derived class passes its character to the constructor (or overrides
// character()), implements process() and schema(), and overrides what it needs
// of the rest.
class Processor : public AudioNode {
public:
    using Ptr = std::shared_ptr<Processor>;

    explicit Processor(const ProcessorCharacter &character);
    ~Processor() override;

    Processor(const Processor &) = delete;
    Processor &operator=(const Processor &) = delete;

    const ProcessorCharacter &character() const override { return ownCharacter; }
    bool activate(bool on) override { return setActive(on); }

    // Stores the flag and returns it.
    virtual bool setActive(bool on);
    // A new description of the parameters on every call.
    virtual Schema::Ptr schema() const = 0;
    // A random base-32 number, made on first request and kept for the processor's life.
    virtual QString uniqueID();
    virtual void save(QDataStream &out);
    virtual void load(QDataStream &in);
    virtual void reset();
    virtual void setSampleRate(int samplesPerSecond);
    // Applies one row: node values in schema order, then each lane's track values.
    // A processor ignores a call whose serial equals the last one it applied.
    virtual void setTrackValues(const quint32 *values, int count, int serial);

    // Sizes nodeValues/nodeNeutrals to the node parameters (defaults and neutrals)
    // and trackNeutrals to the track parameters.
    void initNodeValues();
    // Stores one node value and applies it at once with a row that is neutral elsewhere.
    void setNodeValue(int index, quint32 value);
    // Keeps nodeValues in step with a row that was played.
    void recordNodeValues(const QList<quint32> &row);
    // Clears the automatic pause.
    void unpause();

    QList<quint32> nodeValues;
    QList<quint32> nodeNeutrals;
    QList<quint32> trackNeutrals;
    int nextSerial = -2;

    bool active = false;
    // Set when the processor was paused automatically, with the peak time that caused it.
    bool autoPaused = false;
    double peakMs = 0.0;

protected:
    ProcessorCharacter ownCharacter;
    QString uniqueIdText;
};

#pragma once

#include "tracker/engine/processors/Processor.h"

#include <QList>

// Seven sawtooth voices detuned by -0.9 ... +0.9 Hz around the note, with a 5 ms level ramp
// that starts a note and, at the note's pitch, ends it. Silent until the first note.
class SawProcessor : public Processor {
public:
    SawProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Notes above this are held here, keeping every frequency finite.
    static constexpr quint32 highestNote = 253;
    static constexpr double rampStep = 200.0 / 44100.0;

    QList<double> phases;
    quint32 note = 255;
    double level = 0.0; // silent until the first note
    double targetLevel = 0.8;
    int lastSerial = -1;
    bool noteOnPending = false;
    bool noteOffPending = false;
    bool silent = true;
};

std::shared_ptr<Processor> makeSawProcessor(int sampleRate);

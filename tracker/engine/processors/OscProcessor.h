#pragma once

#include "tracker/engine/processors/Processor.h"

#include <QHash>
#include <QList>

// The tracker's oscillator: one voice per pattern lane, each playing the node's Shape (sine,
// saw, pulse or triangle; saw and pulse band-limited) at its lane's Note, with its lane's Volume
// reached through a 5 ms level smoother so that no step clicks. Voices are summed unscaled.
class OscProcessor : public Processor {
public:
    enum Shape { Sine = 0, Saw = 1, Pulse = 2, Triangle = 3 };

    struct Voice {
        double target = 0.0;    // the level the smoother moves to: volume while the note sounds
        double level = 0.0;     // the smoothed level the wave is multiplied by
        double phase = 0.0;     // cycles, 0 <= phase < 1
        double rate = 0.0;      // share of the remaining distance the level closes per frame
        double increment = 0.0; // cycles per frame
        double volume = 128.0 / 255.0;
        quint32 note = 255;     // 255: no note yet
        bool gate = false;      // a note sounds
        int waveform = Sine;
    };

    // Voices beyond the first are made from rows with more lanes, up to a pattern's 255.
    static constexpr int maxVoices = 255;
    // Notes are held to this; above half the sample rate a voice is silent.
    static constexpr quint32 highestNote = 253;

    explicit OscProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setSampleRate(int samplesPerSecond) override;
    // Shape, then Note and Volume of each lane; 255 (4 for Shape) leaves a value, 254 ends a note.
    void setTrackValues(const quint32 *values, int count, int serial) override;

    static inline const QString sine = QStringLiteral("sin");
    static inline const QString saw = QStringLiteral("saw");
    static inline const QString pulse = QStringLiteral("pulse");
    static inline const QString triangle = QStringLiteral("tri");

    // Waveform codes by name: "sin", "saw", "pulse", "tri" give the Shape values 0 ... 3; any
    // other name gives 0.
    static const QHash<QString, int> &waveformByName();
    static int waveformCode(const QString &name);

    QList<Voice> voices;
    double sampleRate = 44100.0;
    int shape = Sine;
    int lastSerial = -1;

private:
    void tune(Voice &voice) const;
    Voice newVoice() const;
};

std::shared_ptr<Processor> makeOscProcessor(int sampleRate);

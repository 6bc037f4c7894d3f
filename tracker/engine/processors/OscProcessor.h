#pragma once

#include "tracker/engine/processors/Processor.h"

#include <QHash>
#include <QList>

// Oscillator voices summed unscaled. A voice with waveform code 0 alternates +1 and -1;
// any other code plays sin(phase).
class OscProcessor : public Processor {
public:
    struct Voice {
        double target = 0.0;
        double level = 0.0;
        double phase = 0.0;      // radians
        double rate = 0.0;
        double increment = 0.0;  // radians per sample
        double decay = 1.0;
        bool toggle = false;
        int waveform = 0;
    };

    OscProcessor();

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;

    static inline const QString sine = QStringLiteral("sin");
    static inline const QString saw = QStringLiteral("saw");
    static inline const QString pulse = QStringLiteral("pulse");
    static inline const QString triangle = QStringLiteral("tri");

    // Waveform codes by name; empty, so every name gives code 0.
    static const QHash<QString, int> &waveformByName();
    static int waveformCode(const QString &name);

    QList<Voice> voices;
};

std::shared_ptr<Processor> makeOscProcessor(int sampleRate);

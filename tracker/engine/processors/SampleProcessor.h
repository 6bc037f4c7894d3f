#pragma once

#include "tracker/engine/processors/Processor.h"

#include <QList>

// One playing copy of the sample.
struct SampleVoice {
    qint64 position = 0; // index into the sample
    bool active = false;
    bool loop = false;
    float gain = 1.0f;
    // A sound of the voice's own; when empty the voice plays the processor's shared sample.
    QList<float> own;
};

// Plays one mono sound on up to 20 voices at one sample per frame. A row's note
// triggers a voice (254 stops all, 255 does nothing); owners may also trigger
// directly and may replace `sample` between blocks.
class SampleProcessor : public Processor {
public:
    static constexpr int voiceCount = 20;

    explicit SampleProcessor(int sampleRate = 44100);

    void process(AudioContext &context) override;
    Schema::Ptr schema() const override;
    void setTrackValues(const quint32 *values, int count, int serial) override;

    // Starts the first free voice at the start of the sound; -1 when all are busy.
    int trigger(bool loop, float gain);
    // The same for a voice that keeps `sound` to its end, whatever `sample` becomes meanwhile.
    int trigger(bool loop, float gain, const QList<float> &sound);
    void stopAll();

    QList<float> sample;
    QList<SampleVoice> voices;
    int lastRowSerial = -1;
};

std::shared_ptr<Processor> makeSampleProcessor(int sampleRate);

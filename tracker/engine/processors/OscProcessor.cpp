#include "tracker/engine/processors/OscProcessor.h"

#include <QDebug>

#include <cmath>
#include <numbers>

OscProcessor::OscProcessor()
    : Processor(ProcessorCharacter(QStringLiteral("Osc"), false, true, true, true, false, false))
{
    Voice voice;
    voice.waveform = waveformCode(sine);
    voices.append(voice);
    qDebug() << "OSC NODE VOICE";
}

const QHash<QString, int> &OscProcessor::waveformByName()
{
    static const QHash<QString, int> table;
    return table;
}

int OscProcessor::waveformCode(const QString &name)
{
    return waveformByName().value(name, 0);
}

void OscProcessor::process(AudioContext &context)
{
    if (!context.data)
        return;
    double *samples = context.data;
    const uint64_t frames = context.frames;
    constexpr double twoPi = 2.0 * std::numbers::pi;
    Voice *begin = voices.data();
    Voice *end = begin + voices.size();
    for (uint64_t i = 0; i < frames; ++i) {
        double out = 0.0;
        for (Voice *v = begin; v != end; ++v) {
            v->level = v->decay * v->level + v->rate * v->target;
            v->phase = std::fmod(v->increment + v->phase, twoPi);
            if (v->waveform != 0) {
                out += std::sin(v->phase);
            } else {
                out += v->toggle ? -1.0 : 1.0;
                v->toggle = !v->toggle;
            }
        }
        samples[i] = out;
    }
}

Schema::Ptr OscProcessor::schema() const
{
    auto s = std::make_shared<Schema>();
    s->nodeParameters.append(ParameterSchema::makeByte(QStringLiteral("Shape"),
        QStringLiteral("Oscillator wave shape"), 0, 3, 4, 0));
    s->addTrackParameter(ParameterSchema::makeNote(QStringLiteral("Note"),
        QStringLiteral("Oscillator frequency"), 0, 255, 255, 255));
    s->addTrackParameter(ParameterSchema::makeByte(QStringLiteral("Volume"),
        QStringLiteral("Amplitude of signal"), 0, 255, 255, 128));
    return s;
}

std::shared_ptr<Processor> makeOscProcessor(int)
{
    return std::make_shared<OscProcessor>();
}

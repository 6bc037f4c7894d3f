/*
 * Converts interleaved 32-bit float frames between two sample rates through a libsoxr stream set
 * to its high-quality preset. The constructor creates the soxr state, or leaves it null when a
 * rate or the channel count is not positive or soxr reports an error; after that every call yields
 * no output. process and flush both go through run, which keeps handing input to soxr_process and
 * growing the output until the filter stops filling the room it was given. resampleTrack drives
 * one object over a whole track in fixed pieces, splits each result back into per-channel lists,
 * then flushes and swaps the new channels in.
 */
#include "editor/Resampler.h"

#include <QDebug>

#include <soxr.h>

#include <algorithm>
#include <cmath>

Resampler::Resampler(int inputRate, int outputRate, int channels)
    : fromRate(inputRate), toRate(outputRate), width(channels)
{
    if (inputRate <= 0 || outputRate <= 0 || channels < 1)
        return;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    state = soxr_create(inputRate, outputRate, unsigned(channels), &error, &io, &quality, nullptr);
    if (error) {
        qWarning() << "Resampler: cannot convert" << inputRate << "Hz to" << outputRate << "Hz:" << error;
        if (state)
            soxr_delete(state);
        state = nullptr;
    }
}

Resampler::~Resampler()
{
    if (state)
        soxr_delete(state);
}

void Resampler::run(const float *input, qint64 frames, std::vector<float> &out)
{
    out.clear();
    if (!state)
        return;
    // Room per round, in frames; for example 65536 frames from 44100 Hz to 48000 Hz give
    // ceil(71331.6) = 71332, plus 1024, so 72356 frames.
    const double ratio = double(toRate) / double(fromRate);
    // Room for the converted piece plus what the filter releases at once.
    const size_t room = size_t(std::ceil(double(std::max<qint64>(frames, 0)) * ratio)) + 1024;
    size_t used = 0;
    for (;;) {
        const size_t at = out.size();
        out.resize(at + room * size_t(width));
        size_t took = 0;
        size_t made = 0;
        // A null input tells soxr the stream has ended, which is how flush gets the tail;
        // otherwise only the frames not yet taken are offered.
        const float *from = input ? input + used * size_t(width) : nullptr;
        const size_t left = input ? size_t(frames) - used : 0;
        soxr_error_t error = soxr_process(state, from, left, &took, out.data() + at, room, &made);
        // Trimmed to the frames actually made, so the next round appends right after them.
        out.resize(at + made * size_t(width));
        used += took;
        if (error) {
            qWarning() << "Resampler:" << error;
            return;
        }
        // Done once the input is taken and the filter gave back less than it had room for.
        if ((!input || used >= size_t(frames)) && made < room)
            return;
    }
}

void Resampler::process(const float *input, qint64 frames, std::vector<float> &out)
{
    if (!input || frames < 1) {
        out.clear();
        return;
    }
    run(input, frames, out);
}

void Resampler::flush(std::vector<float> &out)
{
    run(nullptr, 0, out);
}

bool Resampler::resampleTrack(AudioTrack &track, int rate)
{
    if (track.sampleRate == rate)
        return true;
    const int channels = int(track.channels.size());
    // A track with no channels has nothing to convert and only takes the new rate.
    if (channels < 1) {
        track.sampleRate = rate;
        return true;
    }
    Resampler resampler(track.sampleRate, rate, channels);
    // On failure the track is left exactly as it was.
    if (!resampler.isValid())
        return false;
    const qint64 length = track.length();
    QList<QList<float>> converted(channels);
    for (QList<float> &list : converted)
        list.reserve(qsizetype(std::ceil(double(length) * rate / track.sampleRate)) + 16);
    // In pieces, so the interleaved scratch space stays small.
    constexpr qint64 piece = 65536;
    std::vector<float> in(size_t(piece * channels));
    std::vector<float> out;
    auto append = [&] {
        const qsizetype frames = qsizetype(out.size()) / channels;
        for (int c = 0; c < channels; ++c) {
            QList<float> &list = converted[c];
            const qsizetype at = list.size();
            list.resize(at + frames);
            for (qsizetype f = 0; f < frames; ++f)
                list[at + f] = out[size_t(f * channels + c)];
        }
    };
    for (qint64 at = 0; at < length; at += piece) {
        const qint64 frames = std::min(piece, length - at);
        for (int c = 0; c < channels; ++c) {
            const QList<float> &list = track.channels[c];
            for (qint64 f = 0; f < frames; ++f)
                {
                // A channel shorter than the track reads as silence, so every interleaved frame
                // stays complete and the channels stay in step.
                const float x = at + f < list.size() ? list[at + f] : 0.0f;
                in[size_t(f * channels + c)] = std::isfinite(x) ? x : 0.0f; // would spread through the filter
            }
        }
        resampler.process(in.data(), frames, out);
        append();
    }
    // The filter still holds a tail after the last piece; without the flush the converted track
    // would end short.
    resampler.flush(out);
    append();
    // The track is only changed once the whole conversion has succeeded.
    track.channels = std::move(converted);
    track.sampleRate = rate;
    return true;
}

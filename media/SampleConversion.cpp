/*
 * Converts interleaved samples between floats and a device's wire format, one sample at a time. No
 * state is kept between calls.
 */
#include "media/SampleConversion.h"

#include <cmath>
#include <cstring>

namespace media::audio {

namespace {
inline float clampUnit(float v)
{
    // NaN becomes +1 before any integer cast, so no NaN ever reaches the conversions below.
    if (std::isnan(v))
        return 1.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}
} // namespace

int wireBytesPerSample(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return 1;
    case QAudioFormat::Int16:
        return 2;
    default:
        return 4;
    }
}

void floatToWire(const float *source, void *destination, uint64_t count,
                 QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Int16: {
        auto *out = static_cast<int16_t *>(destination);
        for (uint64_t i = 0; i < count; ++i)
            out[i] = int16_t(clampUnit(source[i]) * 32767.0f);
        break;
    }
    case QAudioFormat::Int32: {
        auto *out = static_cast<int32_t *>(destination);
        for (uint64_t i = 0; i < count; ++i)
            out[i] = int32_t(double(clampUnit(source[i])) * 2147483647.0);
        break;
    }
    case QAudioFormat::UInt8: {
        auto *out = static_cast<uint8_t *>(destination);
        for (uint64_t i = 0; i < count; ++i)
            out[i] = uint8_t(128 + int(clampUnit(source[i]) * 127.0f));
        break;
    }
    default:
        // Any other format is taken as 32-bit float and copied unchanged, matching the 4 bytes
        // from wireBytesPerSample.
        std::memcpy(destination, source, count * sizeof(float));
        break;
    }
}

void wireToFloat(const void *source, float *destination, uint64_t count,
                 QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::Int16: {
        const auto *in = static_cast<const int16_t *>(source);
        for (uint64_t i = 0; i < count; ++i)
            destination[i] = float(in[i]) * (1.0f / 32768.0f);
        break;
    }
    case QAudioFormat::Int32: {
        const auto *in = static_cast<const int32_t *>(source);
        for (uint64_t i = 0; i < count; ++i)
            destination[i] = float(double(in[i]) * (1.0 / 2147483648.0));
        break;
    }
    case QAudioFormat::UInt8: {
        const auto *in = static_cast<const uint8_t *>(source);
        for (uint64_t i = 0; i < count; ++i)
            destination[i] = float(int(in[i]) - 128) * (1.0f / 128.0f);
        break;
    }
    default:
        std::memcpy(destination, source, count * sizeof(float));
        break;
    }
}

} // namespace media::audio

#pragma once

#include <QAudioFormat>
#include <cstdint>

namespace media::audio {

// Float samples to a device wire format: clamped to [-1, 1] (NaN counts as +1), scaled to full
// scale minus one and truncated, so Int16 spans -32767..32767; UInt8 is centred on 128.
void floatToWire(const float *source, void *destination, uint64_t count,
                 QAudioFormat::SampleFormat format);
// Device wire samples to floats: Int16 times 1/32768, Int32 times 1/2^31, UInt8 (v - 128) / 128.
void wireToFloat(const void *source, float *destination, uint64_t count,
                 QAudioFormat::SampleFormat format);
// 1 for UInt8, 2 for Int16, else 4.
int wireBytesPerSample(QAudioFormat::SampleFormat format);

} // namespace media::audio

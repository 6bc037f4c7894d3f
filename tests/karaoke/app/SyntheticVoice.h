#pragma once

// Synthetic singing voices made in code for the pitch detector's tests and benchmark: pure
// tones, harmonic-rich tones with a weak fundamental, vibrato, white noise at a given SNR.

#include <cmath>
#include <random>
#include <vector>

namespace voice {

constexpr int sampleRate = 44100;

enum class Kind { Pure, Harmonic, Vibrato };

struct VoiceShape {
    Kind kind = Kind::Pure;
    double hz = 440.0;
    double snrDb = 0.0; // 0: no noise
    double amplitude = 0.3;
};

// Momentary pitch of the voice t seconds after its onset.
inline double pitchAt(const VoiceShape &shape, double t)
{
    if (shape.kind != Kind::Vibrato)
        return shape.hz;
    return shape.hz * std::pow(2.0, 50.0 / 1200.0 * std::sin(2.0 * M_PI * 5.5 * t));
}

// Amplitude of harmonic k (1 = fundamental): the fundamental at a quarter of the second.
inline double harmonicWeight(const VoiceShape &shape, int k)
{
    if (shape.kind == Kind::Pure)
        return k == 1 ? 1.0 : 0.0;
    if (k == 1)
        return 0.125;
    return 1.0 / k;
}

// `silence` samples of silence, then `length` samples of voice, then `tail` of silence.
// Noise (seeded) runs through the voice only, at the voice's rms over the SNR.
inline std::vector<float> render(const VoiceShape &shape, int silence, int length, int tail, unsigned seed = 1)
{
    std::vector<float> out(size_t(silence + length + tail), 0.0f);
    double phase = 0.0;
    std::vector<double> voiced(static_cast<size_t>(length));
    double power = 0.0;
    for (int i = 0; i < length; ++i) {
        const double f = pitchAt(shape, double(i) / sampleRate);
        phase += 2.0 * M_PI * f / sampleRate;
        double v = 0.0;
        for (int k = 1; k * shape.hz * 1.05 < sampleRate / 2.0 && k <= 12; ++k)
            v += harmonicWeight(shape, k) * std::sin(k * phase);
        voiced[size_t(i)] = v;
        power += v * v;
    }
    double peak = 0.0;
    for (double v : voiced)
        peak = std::max(peak, std::abs(v));
    const double gain = peak > 0.0 ? shape.amplitude / peak : 0.0;
    const double rms = std::sqrt(power / std::max(1, length)) * gain;
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, shape.snrDb > 0.0 ? rms * std::pow(10.0, -shape.snrDb / 20.0) : 0.0);
    for (int i = 0; i < length; ++i)
        out[size_t(silence + i)] = float(voiced[size_t(i)] * gain + (shape.snrDb > 0.0 ? normal(random) : 0.0));
    return out;
}

// White noise alone at the given rms (seeded).
inline std::vector<float> noise(int length, double rms, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, rms);
    std::vector<float> out(static_cast<size_t>(length));
    for (float &s : out)
        s = float(normal(random));
    return out;
}

inline double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

} // namespace voice

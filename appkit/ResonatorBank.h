#pragma once

#include <QtGlobal>
#include <vector>

struct ResonatorBankConfig {
    quint64 bandCount = 0;
    double sampleRate = 44100.0;
    double minFrequency = 20.0;
    double maxFrequency = 20000.0;
    bool logSpacing = true;
};

// Bank of complex resonators: each band shifts the input down by its frequency and
// low-passes it twice. Complex arrays hold real parts at 0..n-1, imaginary parts at n..2n-1.
class ResonatorBank {
public:
    // Resets every band.
    void configure(const ResonatorBankConfig &config);
    void process(double sample);

    quint64 bandCount() const { return quint64(frequencies.size()); }
    double power(quint64 band) const
    {
        const size_t n = frequencies.size();
        if (band >= n)
            return 0.0;
        const double re = smoothed[band];
        const double im = smoothed[n + band];
        return re * re + im * im;
    }

    ResonatorBankConfig config;
    std::vector<double> frequencies;
    std::vector<double> alphas;
    std::vector<double> betas;
    std::vector<double> state;
    std::vector<double> smoothed;
    std::vector<double> phasors;
    std::vector<double> steps;
    quint64 sampleCounter = 0;

    static constexpr quint64 renormaliseInterval = 512;
};

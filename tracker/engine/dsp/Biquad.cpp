/*
 * Second-order filter coefficients from a bilinear-transform design. computeCoefficients clamps
 * frequency and q, derives K = tan(pi * frequency) and the linear gain V, and fills b0 ... a2 for
 * the chosen type. The coefficients are already divided by the leading denominator term, so the
 * header's process uses them directly. Both the constructor and setup end with this call.
 */
#include "tracker/engine/dsp/Biquad.h"

#include <numbers>

Biquad::Biquad(double rate, int filterType, double normalizedFrequency, double quality,
               double gain)
    : Unit<double>(rate), type(filterType), frequency(normalizedFrequency), q(quality),
      gainDb(gain)
{
    computeCoefficients();
}

void Biquad::setup(double rate, int filterType, double normalizedFrequency, double quality,
                   double gain)
{
    sampleRate = rate;
    type = filterType;
    frequency = normalizedFrequency;
    q = quality;
    gainDb = gain;
    computeCoefficients();
}

void Biquad::computeCoefficients()
{
    // Written so that NaN ends up clamped as well.
    if (!(frequency >= 0.0001))
        frequency = 0.0001;
    // Kept below 0.5 because K = tan(pi * frequency) grows without bound at the Nyquist frequency.
    if (frequency > 0.4999)
        frequency = 0.4999;
    if (!(q >= 0.001))
        q = 0.001;

    const double K = std::tan(std::numbers::pi * frequency);
    const double K2 = K * K;
    // V uses the magnitude of gainDb, and the sign picks the boost or cut branch below. The cut
    // branch swaps numerator and denominator terms, so a cut mirrors the boost of the same size; 6
    // dB gives V of about 1.995.
    const double V = std::pow(10.0, std::fabs(gainDb) / 20.0);
    const double sqrt2 = std::numbers::sqrt2;
    const double sqrt2V = std::sqrt(2.0 * V);

    switch (type) {
    case LowPass: {
        // Example: frequency 0.25 gives K = 1; with q 0.707, n is about 0.293, so b0 = 0.293, b1 =
        // 0.586, a1 = 0 and a2 is about 0.172.
        const double n = 1.0 / (1.0 + K / q + K2);
        b0 = K2 * n;
        b1 = 2.0 * b0;
        b2 = b0;
        a1 = 2.0 * (K2 - 1.0) * n;
        a2 = (1.0 - K / q + K2) * n;
        break;
    }
    case HighPass: {
        const double n = 1.0 / (1.0 + K / q + K2);
        b0 = n;
        b1 = -2.0 * n;
        b2 = n;
        a1 = 2.0 * (K2 - 1.0) * n;
        a2 = (1.0 - K / q + K2) * n;
        break;
    }
    case BandPass: {
        const double n = 1.0 / (1.0 + K / q + K2);
        // b0 + b1 + b2 and b0 - b1 + b2 are both zero, so DC and Nyquist are fully blocked.
        b0 = (K / q) * n;
        b1 = 0.0;
        b2 = -b0;
        a1 = 2.0 * (K2 - 1.0) * n;
        a2 = (1.0 - K / q + K2) * n;
        break;
    }
    case Notch: {
        const double n = 1.0 / (1.0 + K / q + K2);
        b0 = (1.0 + K2) * n;
        b1 = 2.0 * (K2 - 1.0) * n;
        b2 = b0;
        a1 = b1;
        a2 = (1.0 - K / q + K2) * n;
        break;
    }
    case Peak:
        // At 0 dB, V = 1 makes the numerator equal the denominator, giving a flat response.
        if (gainDb >= 0.0) {
            const double n = 1.0 / (1.0 + K / q + K2);
            b0 = (1.0 + V * K / q + K2) * n;
            b1 = 2.0 * (K2 - 1.0) * n;
            b2 = (1.0 - V * K / q + K2) * n;
            a1 = b1;
            a2 = (1.0 - K / q + K2) * n;
        } else {
            const double n = 1.0 / (1.0 + V * K / q + K2);
            b0 = (1.0 + K / q + K2) * n;
            b1 = 2.0 * (K2 - 1.0) * n;
            b2 = (1.0 - K / q + K2) * n;
            a1 = b1;
            a2 = (1.0 - V * K / q + K2) * n;
        }
        break;
    case LowShelf:
        if (gainDb >= 0.0) {
            // Shelves use the fixed sqrt2 term in place of q; in this boost branch the DC gain
            // works out to V.
            const double n = 1.0 / (1.0 + sqrt2 * K + K2);
            b0 = (1.0 + sqrt2V * K + V * K2) * n;
            b1 = 2.0 * (V * K2 - 1.0) * n;
            b2 = (1.0 - sqrt2V * K + V * K2) * n;
            a1 = 2.0 * (K2 - 1.0) * n;
            a2 = (1.0 - sqrt2 * K + K2) * n;
        } else {
            const double n = 1.0 / (1.0 + sqrt2V * K + V * K2);
            b0 = (1.0 + sqrt2 * K + K2) * n;
            b1 = 2.0 * (K2 - 1.0) * n;
            b2 = (1.0 - sqrt2 * K + K2) * n;
            a1 = 2.0 * (V * K2 - 1.0) * n;
            a2 = (1.0 - sqrt2V * K + V * K2) * n;
        }
        break;
    case HighShelf:
        if (gainDb >= 0.0) {
            const double n = 1.0 / (1.0 + sqrt2 * K + K2);
            b0 = (V + sqrt2V * K + K2) * n;
            b1 = 2.0 * (K2 - V) * n;
            b2 = (V - sqrt2V * K + K2) * n;
            a1 = 2.0 * (K2 - 1.0) * n;
            a2 = (1.0 - sqrt2 * K + K2) * n;
        } else {
            const double n = 1.0 / (V + sqrt2V * K + K2);
            b0 = (1.0 + sqrt2 * K + K2) * n;
            b1 = 2.0 * (K2 - 1.0) * n;
            b2 = (1.0 - sqrt2 * K + K2) * n;
            a1 = 2.0 * (K2 - V) * n;
            a2 = (V - sqrt2V * K + K2) * n;
        }
        break;
    default:
        break;
    }
}

/*
 * Runs one complex resonator per band. configure spaces the band frequencies, derives each band's
 * coefficients and resets its state; process then multiplies each input sample by a unit phasor
 * turning at minus the band's frequency, low-passes the result twice with one-pole filters, and
 * turns the phasor one step. Every 512 samples the phasors go back to unit length and near-zero
 * state is cleared.
 */
#include "appkit/ResonatorBank.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double twoPi = 6.283185307179586;
// Values this small are far below anything shown; flushing them keeps the
// per-sample loop off subnormal arithmetic during long silence.
constexpr double flushBelow = 1e-30;

void flushTiny(std::vector<double> &values)
{
    for (double &v : values) {
        if (std::fabs(v) < flushBelow)
            v = 0.0;
    }
}

} // namespace

void ResonatorBank::configure(const ResonatorBankConfig &newConfig)
{
    config = newConfig;
    const size_t n = size_t(config.bandCount);
    sampleCounter = 0;
    // With no bands every array is emptied, so process returns at once.
    if (n == 0) {
        frequencies.clear();
        alphas.clear();
        betas.clear();
        state.clear();
        smoothed.clear();
        phasors.clear();
        steps.clear();
        return;
    }
    frequencies.assign(n, 0.0);
    alphas.assign(n, 0.0);
    betas.assign(n, 0.0);
    state.assign(2 * n, 0.0);
    smoothed.assign(2 * n, 0.0);
    phasors.assign(2 * n, 0.0);
    steps.assign(2 * n, 0.0);

    // Logarithmic spacing takes the log of both limits, so it needs both of them above zero.
    const double lnMin = std::log(config.minFrequency);
    const double lnMax = std::log(config.maxFrequency);
    for (size_t i = 0; i < n; ++i) {
        // A single band sits at minFrequency. Example: three log-spaced bands from 20 to 20000 Hz
        // give t = 0, 0.5, 1 and frequencies 20, about 632 and 20000 Hz.
        const double t = n < 2 ? 0.0 : double(i) / double(n - 1);
        const double f = config.logSpacing
                             ? std::exp(lnMin + (lnMax - lnMin) * t)
                             : config.minFrequency + (config.maxFrequency - config.minFrequency) * t;
        frequencies[i] = f;
        // Example at 44100 Hz: f = 1000 gives 1000 / (44100 × ln 1001) ≈ 0.00328 and alpha ≈
        // 0.00328; higher bands get larger alphas and react faster.
        const double alpha = 1.0 - std::exp(-f / (config.sampleRate * std::log(f + 1.0)));
        alphas[i] = alpha;
        // The second stage uses half of alpha, so it smooths more slowly than the first.
        betas[i] = alpha / 2.0;
        phasors[i] = 1.0;
        phasors[n + i] = 0.0;
        // The step turns the phasor by -2πf / sampleRate each sample; at f = 11025 Hz and 44100 Hz
        // that is a quarter turn.
        const double omega = -twoPi * f / config.sampleRate;
        steps[i] = std::cos(omega);
        steps[n + i] = std::sin(omega);
    }
}

void ResonatorBank::process(double x)
{
    const size_t n = frequencies.size();
    if (n == 0)
        return;
    const double *__restrict a = alphas.data();
    const double *__restrict b = betas.data();
    double *__restrict sRe = state.data();
    double *__restrict sIm = state.data() + n;
    double *__restrict mRe = smoothed.data();
    double *__restrict mIm = smoothed.data() + n;
    double *__restrict pRe = phasors.data();
    double *__restrict pIm = phasors.data() + n;
    const double *__restrict c = steps.data();
    const double *__restrict s = steps.data() + n;

    // Two bands at a time in generic vectors; the compiler maps them to the target's SIMD.
    typedef double v2 __attribute__((vector_size(16)));
    // Loading and storing through memcpy puts no alignment demand on the vector arrays.
    auto load = [](const double *p) {
        v2 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto store = [](double *p, const v2 &v) { std::memcpy(p, &v, sizeof v); };
    const v2 xv = {x, x};
    const v2 one = {1.0, 1.0};
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const v2 alpha = load(a + i);
        const v2 beta = load(b + i);
        const v2 pr = load(pRe + i);
        const v2 pi = load(pIm + i);
        const v2 re = alpha * xv * pr + (one - alpha) * load(sRe + i);
        const v2 im = alpha * xv * pi + (one - alpha) * load(sIm + i);
        store(sRe + i, re);
        store(sIm + i, im);
        store(mRe + i, (one - beta) * load(mRe + i) + beta * re);
        store(mIm + i, (one - beta) * load(mIm + i) + beta * im);
        const v2 cv = load(c + i);
        const v2 sv = load(s + i);
        store(pRe + i, cv * pr - sv * pi);
        store(pIm + i, cv * pi + sv * pr);
    }
    // With an odd band count, the last band runs here alone.
    for (; i < n; ++i) {
        const double alpha = a[i];
        const double beta = b[i];
        const double pr = pRe[i];
        const double pi = pIm[i];
        const double re = alpha * x * pr + (1.0 - alpha) * sRe[i];
        const double im = alpha * x * pi + (1.0 - alpha) * sIm[i];
        sRe[i] = re;
        sIm[i] = im;
        mRe[i] = (1.0 - beta) * mRe[i] + beta * re;
        mIm[i] = (1.0 - beta) * mIm[i] + beta * im;
        pRe[i] = c[i] * pr - s[i] * pi;
        pIm[i] = c[i] * pi + s[i] * pr;
    }

    // Repeated rotations let rounding drift the phasor's length away from 1; renormalising every
    // 512 samples pulls it back.
    if (++sampleCounter >= renormaliseInterval) {
        for (size_t i = 0; i < n; ++i) {
            const double magnitude = std::sqrt(pRe[i] * pRe[i] + pIm[i] * pIm[i]);
            if (magnitude > 0.0) {
                pRe[i] /= magnitude;
                pIm[i] /= magnitude;
            }
        }
        flushTiny(state);
        flushTiny(smoothed);
        sampleCounter = 0;
    }
}

/*
 * Turns each mode request into two-pole coefficients. The pole angle comes from the frequency, and
 * the pole radius is chosen so the ringing falls to 0.001 of its level after ringTime seconds.
 */
#include "tracker/engine/dsp/ModalResonator.h"

#include <cmath>
#include <numbers>

void ModalResonator::addMode(double frequency, double ringTime, double gain)
{
    const double omega = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double samples = sampleRate * ringTime;
    // A ringTime of 0 or less gives rho 0, so the mode just passes gain times its input.
    const double rho = samples > 0.0 ? std::pow(0.001, 1.0 / samples) : 0.0;
    modes.push_back({2.0 * rho * std::cos(omega), rho * rho, gain, 0.0, 0.0});
}

void ModalResonator::clearState()
{
    for (Mode &m : modes)
        m.y1 = m.y2 = 0.0;
}

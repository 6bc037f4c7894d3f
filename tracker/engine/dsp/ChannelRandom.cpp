#include "tracker/engine/dsp/ChannelRandom.h"

#include <cmath>

double ChannelRandom::normal()
{
    double u = 0.0;
    double v = 0.0;
    double s = 0.0;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || u == 0.0 || v == 0.0);
    if (s > 0.0001)
        return u * std::sqrt(-2.0 * std::log(s) / s);
    // Tiny radius: scale the pair up by a power of two so s keeps its precision, then put the
    // exponent back into the logarithm.
    int exponent = 0;
    std::frexp(std::fmax(std::fabs(u), std::fabs(v)), &exponent);
    const double su = std::ldexp(u, -exponent);
    const double sv = std::ldexp(v, -exponent);
    const double ss = su * su + sv * sv;
    const double logS = std::log(ss) + 2.0 * exponent * std::log(2.0);
    return su * std::sqrt(-2.0 * logS / ss);
}

#include "Hearthcore/Desktop/Animation/Curve.h"

#include <cmath>

namespace hearthcore::desktop {

namespace {

// One coordinate of the Bézier curve from 0 to 1 with inner control values a and b, at the parameter s.
double bezier(double a, double b, double s) {
    const double u = 1.0 - s;
    return 3.0 * u * u * s * a + 3.0 * u * s * s * b + s * s * s;
}

double bezierSlope(double a, double b, double s) {
    const double u = 1.0 - s;
    return 3.0 * u * u * a + 6.0 * u * s * (b - a) + 3.0 * s * s * (1.0 - b);
}

}  // namespace

double Curve::valueAt(double t) const {
    if (!(t > 0.0)) return 0.0;  // also NaN
    if (t >= 1.0) return 1.0;
    // Find the parameter s whose x is t: Newton's method from s = t, with bisection where the slope is flat.
    // x(s) rises monotonically because both x control values lie in [0, 1].
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1_, x2_, s) - t;
        if (std::fabs(error) < 1e-9) return bezier(y1_, y2_, s);
        const double slope = bezierSlope(x1_, x2_, s);
        if (std::fabs(slope) < 1e-6) break;
        s -= error / slope;
        if (s < 0.0 || s > 1.0) break;
    }
    double lo = 0.0, hi = 1.0;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(x1_, x2_, s);
        if (std::fabs(x - t) < 1e-9) break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2.0;
    }
    return bezier(y1_, y2_, s);
}

Curve curveFor(TimingFunction function) {
    switch (function) {
        case TimingFunction::linear:
            return Curve::linear();
        case TimingFunction::easeIn:
            return Curve::easeIn();
        case TimingFunction::easeOut:
            return Curve::easeOut();
        case TimingFunction::easeInEaseOut:
            return Curve::easeInEaseOut();
        case TimingFunction::standard:
            break;
    }
    return Curve::standard();
}

}  // namespace hearthcore::desktop

// Timing curves of the animations: cubic Bézier curves from (0, 0) to (1, 1) through two control points, the
// same family the named timing functions of the screens are defined in.
#pragma once

namespace hearthcore::desktop {

class Curve {
public:
    // The curve with control points (x1, y1) and (x2, y2). x1 and x2 are clamped to [0, 1] so that time runs
    // forwards; y1 and y2 may leave [0, 1] (a curve that overshoots and settles).
    constexpr Curve(double x1, double y1, double x2, double y2)
        : x1_(clamp01(x1)), y1_(y1), x2_(clamp01(x2)), y2_(y2) {}

    static constexpr Curve linear() { return {0.0, 0.0, 1.0, 1.0}; }
    static constexpr Curve easeIn() { return {0.42, 0.0, 1.0, 1.0}; }
    static constexpr Curve easeOut() { return {0.0, 0.0, 0.58, 1.0}; }
    static constexpr Curve easeInEaseOut() { return {0.42, 0.0, 0.58, 1.0}; }
    // The curve of animations that name none.
    static constexpr Curve standard() { return {0.25, 0.1, 0.25, 1.0}; }

    // The curve's progress at the fraction t of the duration (t clamped to [0, 1]).
    double valueAt(double t) const;

    double x1() const { return x1_; }
    double y1() const { return y1_; }
    double x2() const { return x2_; }
    double y2() const { return y2_; }
    friend bool operator==(const Curve &, const Curve &) = default;

private:
    static constexpr double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
    double x1_, y1_, x2_, y2_;
};

// The named curves that screen code chooses from.
enum class TimingFunction { standard, linear, easeIn, easeOut, easeInEaseOut };
Curve curveFor(TimingFunction function);

}  // namespace hearthcore::desktop

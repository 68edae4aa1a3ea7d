// Timing curves: values at half and quarter time against the published values of these Bézier curves.
#include "Hearthcore/Desktop/Animation/Curve.h"

#include <gtest/gtest.h>

using hearthcore::desktop::Curve;
using hearthcore::desktop::curveFor;
using hearthcore::desktop::TimingFunction;

TEST(Curve, NamedCurvesAtHalfAndQuarterTime) {
    struct Case {
        const char *name;
        Curve curve;
        double half, quarter;
    } cases[] = {
        {"linear", Curve::linear(), 0.5, 0.25},
        {"ease in", Curve::easeIn(), 0.3153568, 0.0934647},
        {"ease out", Curve::easeOut(), 0.6846432, 0.3781381},
        {"ease in, ease out", Curve::easeInEaseOut(), 0.5, 0.1291619},
        {"standard", Curve::standard(), 0.8024034, 0.4085106},
        {"overshooting spring", Curve(0.25, 1.5, 0.5, 1.0), 1.0799767, 0.9106235},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve.valueAt(0.5), c.half, 1e-6);
        EXPECT_NEAR(c.curve.valueAt(0.25), c.quarter, 1e-6);
        EXPECT_EQ(c.curve.valueAt(0.0), 0.0);
        EXPECT_EQ(c.curve.valueAt(1.0), 1.0);
        // Outside the duration the curve holds its ends.
        EXPECT_EQ(c.curve.valueAt(-0.5), 0.0);
        EXPECT_EQ(c.curve.valueAt(1.5), 1.0);
    }
}

TEST(Curve, TimingFunctionsNameTheirCurves) {
    EXPECT_EQ(curveFor(TimingFunction::easeInEaseOut), Curve(0.42, 0.0, 0.58, 1.0));
    EXPECT_EQ(curveFor(TimingFunction::linear), Curve::linear());
    EXPECT_EQ(curveFor(TimingFunction::easeIn), Curve::easeIn());
    EXPECT_EQ(curveFor(TimingFunction::easeOut), Curve::easeOut());
    EXPECT_EQ(curveFor(TimingFunction::standard), Curve::standard());
}

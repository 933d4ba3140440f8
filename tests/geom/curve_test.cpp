/*
 * Checks that flattening an ellipse or a spline gives a polyline of lines and arcs that stays
 * within its own tolerance of the curve. Each accuracy test builds a curve, calls flatten, which
 * returns an empty string on success and a message on refusal, and then measures the result
 * against an independent point function for the same curve. Distances are taken in both
 * directions, because a polyline can pass near every point of the curve and still stray elsewhere.
 * Other tests cover exact arcs, fit points, the vertex limit and input that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "geom/curve.h"
#include "measure.h"

namespace vorandel::geom {
namespace {

using test::deviation;
using test::kPi;

// Reference point at parameter t. The normal is scaled to unit length first, so that the length of
// the extrusion does not change the minor axis. With normal (0,0,1), major axis (100,0,0) and
// ratio 0.5 the minor axis is (0,50,0), and t = pi/2 lands 50 above the center. A normal of
// (0,0,-1) turns the minor axis round and so reverses the sweep.
Vec3 ellipse_point(const Ellipse& e, double t) {
    Vec3 n = e.normal * (1 / length(e.normal));
    Vec3 minor = cross(n, e.major) * e.ratio;
    return e.center + e.major * std::cos(t) + minor * std::sin(t);
}

struct EllipseCase {
    const char* name;
    Ellipse e;
    bool planar;
    std::size_t most;  // vertices at most (arcs keep the count low)
};

TEST(Ellipse, StaysWithinTheToleranceBothWays) {
    const EllipseCase cases[] = {
        {"full, large", {{10, 20, 5}, {100, 0, 0}, {0, 0, 1}, 0.5, 0, 2 * kPi}, true, 200},
        {"arc, rotated axis", {{0, 0, 0}, {30, 40, 0}, {0, 0, 1}, 0.3, 0.3, 2.0}, true, 60},
        {"arc across the seam", {{1, 1, 0}, {2, 0, 0}, {0, 0, 1}, 0.7, 5.5, 0.8}, true, 40},
        {"mirrored extrusion", {{0, 0, 3}, {5, 0, 0}, {0, 0, -1}, 0.25, 0, 2 * kPi}, true, 80},
        {"tilted plane", {{0, 0, 0}, {10, 0, 0}, {0, 1, 1}, 0.6, 0, 2 * kPi}, false, 2000},
        {"tiny", {{0, 0, 0}, {0.01, 0, 0}, {0, 0, 1}, 0.5, 0, 2 * kPi}, true, 20},
        {"very flat", {{0, 0, 0}, {1000, 0, 0}, {0, 0, 1}, 0.001, 0, 2 * kPi}, true, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Polyline pl;
        ASSERT_EQ(flatten(c.e, pl), "");
        EXPECT_EQ(pl.planar, c.planar);
        EXPECT_FALSE(pl.widened);
        EXPECT_LE(pl.vertices.size(), c.most);
        // An end below the start means the arc passes through parameter 0, so a full turn is
        // added: 5.5 to 0.8 is measured from 5.5 to about 7.083.
        double t1 = c.e.end < c.e.start ? c.e.end + 2 * kPi : c.e.end;
        auto d = deviation([&](double t) { return ellipse_point(c.e, t); }, c.e.start, t1, 20000, pl);
        // The small factor gives the comparison a margin of a hundredth of a percent over the
        // tolerance.
        EXPECT_LE(d.curve_to_polyline, pl.tolerance * 1.0001);
        EXPECT_LE(d.polyline_to_curve, pl.tolerance * 1.0001);
        EXPECT_GE(pl.tolerance, 0.001);
        bool full = std::fabs(c.e.end - c.e.start - 2 * kPi) < 1e-12;
        EXPECT_EQ(pl.closed, full);
        // A closed polyline has no ends to compare. For an open arc the end points are held to
        // 1e-9, far tighter than the tolerance, which is at least 0.001.
        if (!full) {
            // The ends of an arc are the ends of the polyline.
            Vec3 a = ellipse_point(c.e, c.e.start), b = ellipse_point(c.e, t1);
            const Vertex& f = pl.vertices.front();
            const Vertex& l = pl.vertices.back();
            EXPECT_LE(length(a - Vec3{f.x, f.y, f.z}), 1e-9);
            EXPECT_LE(length(b - Vec3{l.x, l.y, l.z}), 1e-9);
        }
        // A bulge describes an arc in the drawing plane, so a polyline through space may have
        // straight segments only.
        if (!c.planar) {
            for (const auto& v : pl.vertices) EXPECT_EQ(v.bulge, 0);
        }
    }
}

TEST(Ellipse, CircleBecomesExactArcs) {
    Polyline pl;
    ASSERT_EQ(flatten(Ellipse{{1, 2, 7}, {0, 3, 0}, {0, 0, 1}, 1.0, 0, 2 * kPi}, pl), "");
    // Two half circles make the whole circle. A bulge is the tangent of a quarter of the arc's
    // angle, so a half circle has tan(45 degrees) = 1.
    ASSERT_EQ(pl.vertices.size(), 2u);
    EXPECT_TRUE(pl.closed);
    EXPECT_NEAR(pl.vertices[0].bulge, 1.0, 1e-12);
    // A margin of 0 asks for exactly 7: the elevation must come through without rounding.
    EXPECT_NEAR(pl.vertices[0].z, 7, 0);
    // The major axis points along +Y, so the parameter starts a quarter turn later than the usual
    // angle: t = 0 gives (1, 5, 7).
    auto d = deviation([](double t) { return Vec3{1 + 3 * std::cos(t + kPi / 2), 2 + 3 * std::sin(t + kPi / 2), 7}; },
                       0, 2 * kPi, 2000, pl);
    EXPECT_LE(d.curve_to_polyline, 1e-9);
}

TEST(Ellipse, RejectsWhatCannotBeDrawn) {
    const Ellipse bad[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0.5, 0, 1},            // no major axis
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 0.5, 0, 1},            // no extrusion
        {{0, 0, 0}, {0, 0, 1}, {0, 0, 1}, 0.5, 0, 1},            // axis along the extrusion
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0, 1},              // ratio 0
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, NAN, 0, 1},            // not a number
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0.5, INFINITY, 1},
    };
    for (const auto& e : bad) {
        Polyline pl;
        // Any message counts as a refusal; its wording is not checked.
        EXPECT_NE(flatten(e, pl), "");
    }
}

// Builds a spline that starts and ends at its outer control points, with degree + 1 equal knots at
// each end and whole-number knots between. Degree 3 with 5 points gives 0 0 0 0 1 2 2 2 2, which
// is 5 + 3 + 1 = 9 knots. At least degree + 1 control points are needed, since n - degree is
// unsigned. Empty weights are passed on as they are.
Spline clamped(int degree, std::vector<Vec3> ctrl, std::vector<double> weights = {}) {
    Spline s;
    s.degree = degree;
    s.control = std::move(ctrl);
    s.weights = std::move(weights);
    std::size_t n = s.control.size();
    for (int i = 0; i <= degree; ++i) s.knots.push_back(0);
    for (std::size_t i = 1; i + degree < n; ++i) s.knots.push_back(double(i));
    for (int i = 0; i <= degree; ++i) s.knots.push_back(double(n - degree));
    return s;
}

struct SplineCase {
    const char* name;
    Spline s;
    bool planar, closed;
};

TEST(Spline, StaysWithinTheToleranceBothWays) {
    Spline periodic;  // uniform knots, the first three control points repeated at the end
    periodic.degree = 3;
    periodic.control = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    // Seven points and degree 3 need 11 knots. The curve runs from knot 3 to knot 7, and the
    // repeated points make its end meet its start.
    for (int i = 0; i < 11; ++i) periodic.knots.push_back(i);
    // The cosine of 45 degrees, the middle weight that makes a quadratic with these three points
    // an exact quarter circle.
    const double h = std::sqrt(0.5);
    const SplineCase cases[] = {
        {"cubic with sharp bends", clamped(3, {{0, 0, 0}, {10, 0, 0}, {10, 0.1, 0}, {0, 0.1, 0}, {0, 20, 0}, {50, 20, 0}, {-50, 25, 0}}), true, false},
        {"quarter circle, rational", clamped(2, {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, h, 1}), true, false},
        {"degree 5 in space", clamped(5, {{0, 0, 0}, {5, 5, 1}, {10, 0, 2}, {15, 5, 3}, {20, 0, 2}, {25, 5, 1}, {30, 0, 0}}), false, false},
        {"linear", clamped(1, {{0, 0, 2}, {3, 4, 2}, {6, 0, 2}}), true, false},
        {"periodic seam", periodic, true, true},
        {"rational, uneven weights", clamped(3, {{0, 0, 0}, {1, 3, 0}, {4, 3, 0}, {5, 0, 0}, {8, -2, 0}}, {1, 20, 0.05, 3, 1}), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Polyline pl;
        ASSERT_EQ(flatten(c.s, pl), "");
        EXPECT_EQ(pl.planar, c.planar);
        EXPECT_EQ(pl.closed, c.closed);
        int p = c.s.degree;
        // A spline is defined between knots[degree] and knots[number of control points], not over
        // the whole knot list; for the periodic case that is 3 to 7.
        double t0 = c.s.knots[p], t1 = c.s.knots[c.s.control.size()];
        // The parameter is held a hair below the upper limit so that the evaluation stays within
        // the last knot span.
        auto d = deviation([&](double t) { return test::nurbs_point(c.s, std::min(t, t1 - 1e-13 * (t1 - t0))); },
                           t0, t1, 20000, pl);
        EXPECT_LE(d.curve_to_polyline, pl.tolerance * 1.0001);
        EXPECT_LE(d.polyline_to_curve, pl.tolerance * 1.0001);
    }
}

// Many curves of a drawing sheet, far from the origin: the arc test's bounds must hold for
// every one of them, not only for the shapes above.
TEST(Curves, RandomPlanarCurvesStayWithinTheToleranceBothWays) {
    // A fixed seed makes every run test the same curves. It must not be 0, because shifts and
    // exclusive ors would then yield 0 for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    auto rnd = [&](double lo, double hi) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // The upper 53 bits divided by 2^53 give a fraction from 0 up to but not including 1, each
        // exact in a double.
        return lo + (hi - lo) * static_cast<double>(x >> 11) / 9007199254740992.0;
    };
    for (int n = 0; n < 16; ++n) {
        SCOPED_TRACE(n);
        const Vec3 at{rnd(0, 84100), rnd(0, 59400), 0};
        // Braces evaluate their values from left to right, so the draws are repeatable; adding or
        // moving one changes every later curve. The end may fall below the start, which gives arcs
        // across the seam.
        Ellipse e{at, {rnd(-50, 50), rnd(-50, 50), 0}, {0, 0, 1}, rnd(0.05, 0.99), rnd(0, 6), rnd(0, 6.3)};
        Polyline pl;
        ASSERT_EQ(flatten(e, pl), "");
        double t1 = e.end < e.start ? e.end + 2 * kPi : e.end;
        auto d = deviation([&](double t) { return ellipse_point(e, t); }, e.start, t1, 8000, pl);
        EXPECT_LE(d.curve_to_polyline, pl.tolerance * 1.0001);
        EXPECT_LE(d.polyline_to_curve, pl.tolerance * 1.0001);

        std::vector<Vec3> ctrl{at};
        std::vector<double> w{1};
        const bool rational = n % 3 == 0;
        // The start value is drawn once, from 3 to 10, so the loop adds 4 to 11 points to the
        // first one. That is always enough for degree 3.
        for (int k = static_cast<int>(rnd(3, 11)); k >= 0; --k) {
            // Each step moves at least 2 to the right, so neighbouring control points never
            // coincide.
            ctrl.push_back(ctrl.back() + Vec3{rnd(2, 15), rnd(-15, 15), 0});
            w.push_back(rational ? rnd(0.3, 3) : 1);
        }
        Spline s = clamped(n % 2 ? 3 : 2, ctrl, w);
        // The polyline still holds the ellipse, so this also relies on flatten replacing earlier
        // contents.
        ASSERT_EQ(flatten(s, pl), "");
        int p = s.degree;
        double u0 = s.knots[p], u1 = s.knots[s.control.size()];
        d = deviation([&](double t) { return test::nurbs_point(s, std::min(t, u1 - 1e-13 * (u1 - u0))); }, u0, u1,
                      8000, pl);
        EXPECT_LE(d.curve_to_polyline, pl.tolerance * 1.0001);
        EXPECT_LE(d.polyline_to_curve, pl.tolerance * 1.0001);
    }
}

TEST(Spline, RationalQuarterCircleIsOneArc) {
    const double h = std::sqrt(0.5);
    Polyline pl;
    ASSERT_EQ(flatten(clamped(2, {{10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {1, h, 1}), pl), "");
    ASSERT_LE(pl.vertices.size(), 3u);
    // The curve runs counterclockwise from (10,0) to (0,10), which is a positive bulge.
    EXPECT_GT(pl.vertices[0].bulge, 0);
}

TEST(Spline, FitPointsAreInterpolated) {
    Spline open;
    open.fit = {{0, 0, 0}, {3, 4, 0}, {7, 3, 0}, {10, 8, 0}, {12, 0, 0}};
    Spline tangents = open;
    tangents.start_tangent = {0, 1, 0};
    tangents.end_tangent = {1, -1, 0};
    Spline closed = open;
    closed.closed = true;
    for (const Spline* s : {&open, &tangents, &closed}) {
        Polyline pl;
        ASSERT_EQ(flatten(*s, pl), "");
        EXPECT_EQ(pl.closed, s->closed);
        // A fit point need not be a vertex; it only has to lie within the tolerance of the
        // polyline.
        for (const Vec3& f : s->fit) EXPECT_LE(test::distance_to(pl, f), pl.tolerance);
    }
    // With a start tangent pointing up, the polyline leaves the first point upwards.
    Polyline pl;
    ASSERT_EQ(flatten(tangents, pl), "");
    // The first fit point is the origin, so the second vertex is itself the direction of
    // departure: it must rise at least as much as it moves sideways.
    EXPECT_LT(std::fabs(pl.vertices[1].x), std::fabs(pl.vertices[1].y) + 1e-9);
}

TEST(Spline, TooFineACurveIsWidenedAndSaysSo) {
    std::vector<Vec3> zigzag;
    // 30000 points swinging between 0 and 1000 need more vertices than kMaxVertices allows. The
    // curve is still accepted, but the flag is set and the deviation reached is above the
    // tolerance.
    for (int i = 0; i < 30000; ++i) zigzag.push_back({double(i), (i % 2) ? 1000.0 : 0.0, 0});
    Polyline pl;
    ASSERT_EQ(flatten(clamped(3, zigzag), pl), "");
    EXPECT_TRUE(pl.widened);
    EXPECT_LE(pl.vertices.size(), kMaxVertices);
    EXPECT_GT(pl.reached, pl.tolerance);
}

TEST(Spline, RejectsWhatCannotBeDrawn) {
    // Valid as it stands, with 4 points, degree 3 and knots 0 0 0 0 1 1 1 1. Each case below
    // changes a copy, so a refusal comes from that change.
    Spline good = clamped(3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}});
    struct Bad {
        const char* name;
        Spline s;
    };
    std::vector<Bad> bad;
    auto with = [&](const char* name, auto change) {
        Spline s = good;
        change(s);
        bad.push_back({name, s});
    };
    with("knot missing", [](Spline& s) { s.knots.pop_back(); });
    // The added 1 keeps the knots in order, so only their number is wrong.
    with("knot extra", [](Spline& s) { s.knots.push_back(1); });
    with("zero weight", [](Spline& s) { s.weights = {1, 0, 1, 1}; });
    with("negative weight", [](Spline& s) { s.weights = {1, -2, 1, 1}; });
    with("weight count", [](Spline& s) { s.weights = {1, 1}; });
    with("degree 0", [](Spline& s) { s.degree = 0; });
    with("degree 30", [](Spline& s) { s.degree = 30; });
    // The swap gives 0 0 0 1 1 0 1 1, which has the right count but steps down once.
    with("knots backwards", [](Spline& s) { std::swap(s.knots[3], s.knots[5]); });
    // With all eight knots equal, the range from knots[3] to knots[4] has no length.
    with("empty range", [](Spline& s) { s.knots.assign(8, 1.0); });
    with("not a number", [](Spline& s) { s.control[1].x = NAN; });
    // Seven knots fit three points of degree 3, so the counts agree and only the lack of a fourth
    // point is left to refuse.
    with("too few control points", [](Spline& s) { s.control.resize(3); s.knots.resize(7); });
    with("no fit points", [](Spline& s) { s.control.clear(); s.fit = {{1, 1, 1}, {1, 1, 1}}; });
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        Polyline pl;
        EXPECT_NE(flatten(b.s, pl), "");
    }
}

}  // namespace
}  // namespace vorandel::geom

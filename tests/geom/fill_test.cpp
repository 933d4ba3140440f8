/*
 * Checks that closed boundaries are filled exactly: loops are flattened to rings, and the rings
 * are then turned into solid trapezoids or into pattern segments and dots. The results are judged
 * by small helpers that work from the rings alone, an even-odd test, a distance to the nearest
 * edge and an area sum, so the fill is measured against plain geometry with known areas. Other
 * cases feed boundaries and patterns that must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geom/fill.h"
#include "measure.h"

namespace vorandel::geom {
namespace {

using test::kPi;

// Even-odd rule: a ray from p towards greater x flips `in` at each edge it crosses, over all rings
// together, so the direction of a hole does not matter. In the square with a hole, (3, 3) crosses
// x = 4 and x = 10, two flips, and is outside.
bool inside(const std::vector<Ring>& rings, Vec2 p) {
    bool in = false;
    for (const Ring& r : rings)
        for (std::size_t i = 0, n = r.size(); i < n; ++i) {
            Vec2 a = r[i], b = r[(i + 1) % n];
            // Comparing both ends with the same strict > counts a vertex at the height of p once,
            // not twice, where the boundary passes through it. It also skips horizontal edges, so
            // the division never sees b.y equal to a.y. A point exactly on an edge may come out
            // either way, which is why the callers also accept a tiny boundary_distance.
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
        }
    return in;
}

double boundary_distance(const std::vector<Ring>& rings, Vec2 p) {
    double best = 1e300;
    for (const Ring& r : rings)
        for (std::size_t i = 0, n = r.size(); i < n; ++i) best = std::min(best, segdist(p, r[i], r[(i + 1) % n]));
    return best;
}

double area(const std::vector<Trapezoid>& ts) {
    double a = 0;
    // Height times the mean of the two widths; widths 4 and 0 over a height of 2 give 4.
    // Overlapping trapezoids are counted twice, so the sum betrays overlaps as well as gaps.
    for (const auto& t : ts) a += (t.y1 - t.y0) * ((t.xr0 - t.xl0) + (t.xr1 - t.xl1)) / 2;
    return a;
}

Loop poly(std::vector<Vertex> v) {
    Loop l;
    l.polyline = true;
    l.vertices = std::move(v);
    return l;
}

Edge line(Vec2 a, Vec2 b) {
    Edge e;
    e.kind = Edge::Line;
    e.a = a;
    e.b = b;
    return e;
}

// The angles s and t are in degrees: 0 to 360 is the full circle below.
Edge arc(Vec2 c, double r, double s, double t, bool ccw) {
    Edge e;
    e.kind = Edge::Arc;
    e.center = c;
    e.radius = r;
    e.start = s;
    e.end = t;
    e.ccw = ccw;
    return e;
}

Loop edges(std::vector<Edge> e) {
    Loop l;
    l.edges = std::move(e);
    return l;
}

struct FillCase {
    const char* name;
    std::vector<Loop> loops;
    double area;  // of the region, exactly
};

std::vector<FillCase> fill_cases() {
    Edge ell;
    ell.kind = Edge::EllipticArc;
    ell.center = {5, 5};
    // The major axis is a vector from the centre, of length 5; the ratio 0.4 makes the minor half
    // axis 2, hence the area kPi * 5 * 2.
    ell.major = {4, 3};  // a = 5
    ell.ratio = 0.4;
    Edge spl;
    spl.kind = Edge::SplineEdge;
    // At degree 1 the curve is the polygon through its control points, here a 6 by 4 rectangle
    // closed by repeating the first point. Five points need 5 + 1 + 1 = 7 knots.
    spl.spline.degree = 1;
    spl.spline.control = {{0, 0, 0}, {6, 0, 0}, {6, 4, 0}, {0, 4, 0}, {0, 0, 0}};
    spl.spline.knots = {0, 0, 1, 2, 3, 4, 4};
    // Areas follow the even-odd rule, so the island counts again. The bow tie crosses at (2, 2)
    // and leaves two triangles of area 4, although its signed area is 0.
    return {
        {"square with a hole",
         {poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), poly({{2, 2}, {4, 2}, {4, 4}, {2, 4}})},
         100 - 4},
        {"island in a hole",
         {poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), poly({{2, 2}, {8, 2}, {8, 8}, {2, 8}}),
          poly({{4, 4}, {6, 4}, {6, 6}, {4, 6}})},
         100 - 36 + 4},
        {"bow tie crossing itself", {poly({{0, 0}, {4, 4}, {4, 0}, {0, 4}})}, 8},
        {"full circle edge", {edges({arc({3, 4}, 2, 0, 360, true)})}, kPi * 4},
        {"half disc, clockwise arc",
         {edges({line({-1, 0}, {1, 0}), arc({0, 0}, 1, 0, 180, false)})}, kPi / 2},
        {"bulges: a disc of two half circles", {poly({{0, 0, 0, 1}, {2, 0, 0, 1}})}, kPi},
        {"full ellipse edge", {edges({ell})}, kPi * 5 * 2},
        {"spline edge", {edges({spl})}, 24},
        {"edges given backwards", {edges({line({0, 0}, {1, 0}), line({1, 1}, {1, 0}), line({1, 1}, {0, 0})})}, 0.5},
        {"concave comb",
         {poly({{0, 0}, {10, 0}, {10, 5}, {8, 5}, {8, 1}, {6, 1}, {6, 5}, {4, 5}, {4, 1}, {2, 1}, {2, 5}, {0, 5}})},
         50 - 2 * 8},
    };
}

TEST(SolidFill, CoversTheRegionExactly) {
    for (const auto& c : fill_cases()) {
        SCOPED_TRACE(c.name);
        double tol = fill_tolerance(c.loops);
        std::vector<Ring> rings;
        ASSERT_EQ(flatten_loops(c.loops, tol, rings), "");
        std::vector<Trapezoid> ts;
        ASSERT_EQ(solid_fill(rings, ts), "");
        // Curves are flattened to chords, so the area may miss the exact one by 0.1 %.
        EXPECT_NEAR(area(ts), c.area, c.area * 0.001);
        for (const auto& t : ts) {
            // Nothing outside: the centre of every trapezoid is inside, its corners inside
            // or on the boundary.
            Vec2 centre{(t.xl0 + t.xr0 + t.xl1 + t.xr1) / 4, (t.y0 + t.y1) / 2};
            EXPECT_TRUE(inside(rings, centre) || boundary_distance(rings, centre) < 1e-9);
            for (Vec2 p : {Vec2{t.xl0, t.y0}, Vec2{t.xr0, t.y0}, Vec2{t.xl1, t.y1}, Vec2{t.xr1, t.y1}})
                EXPECT_TRUE(inside(rings, p) || boundary_distance(rings, p) < 1e-9);
            // Rounding may cross the two sides by a hair where a trapezoid narrows to a point; a
            // real swap of left and right fails.
            EXPECT_GE(t.xr0 - t.xl0, -1e-9);
            EXPECT_GE(t.xr1 - t.xl1, -1e-9);
        }
    }
}

TEST(SolidFill, RejectsBoundariesThatCannotBeFilled) {
    // The open boundary ends at (0, 0.5), half a unit from its start and far beyond the tolerance
    // of 0.001. The last two entries are a NaN coordinate and no loops at all.
    const std::vector<std::vector<Loop>> bad = {
        {edges({line({0, 0}, {1, 0}), line({1, 0}, {1, 1}), line({1, 1}, {0, 0.5})})},  // open
        {edges({line({0, 0}, {1, 0}), line({1, 0}, {0, 0})})},                           // no area
        {edges({arc({0, 0}, 0, 0, 90, true)})},                                           // zero radius
        {poly({{0, 0}, {NAN, 0}, {1, 1}})},
        {},
    };
    for (const auto& loops : bad) {
        std::vector<Ring> rings;
        EXPECT_NE(flatten_loops(loops, 0.001, rings), "");
    }
}

TEST(PatternFill, LinesLieInsideTheRegionAtTheirSpacing) {
    std::vector<Loop> loops = {poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), poly({{3, 3}, {7, 3}, {7, 7}, {3, 7}})};
    std::vector<Ring> rings;
    ASSERT_EQ(flatten_loops(loops, 0.001, rings), "");
    const double s = std::sqrt(0.5);
    std::vector<PatternLine> pattern = {{45, {0, 0}, {-s, s}, {}}};  // lines 1 apart at 45 degrees
    PatternOutput out;
    ASSERT_EQ(pattern_fill(rings, pattern, out), "");
    double total = 0;
    for (const auto& [a, b] : out.segments) {
        for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            Vec2 p = a + (b - a) * t;
            EXPECT_TRUE(inside(rings, p) || boundary_distance(rings, p) < 1e-9);
        }
        // Along a 45 degree line y - x is constant, and the offset (-s, s) changes it by 2s, the
        // square root of 2. std::remainder measures to the nearest multiple, so an error of either
        // sign stays near 0.
        EXPECT_NEAR(std::remainder(b.y - b.x, std::sqrt(2.0)), 0, 1e-9);  // on a line of the family
        total += length(b - a);
    }
    // Hatch lines of spacing 1 over an area A have a total length of A.
    EXPECT_NEAR(total, 100 - 16, 84 * 0.03);
}

TEST(PatternFill, DashesAndDots) {
    std::vector<Ring> rings = {{{0, 0}, {20, 0}, {20, 2}, {0, 2}}};
    // The lines run at y = 0.5 and 1.5. Each period is a dash of 1.5, a gap of 0.5, a dot and a
    // gap of 0.5; 20 / 2.5 gives exactly 8 periods a line.
    std::vector<PatternLine> pattern = {{0, {0, 0.5}, {0, 1}, {1.5, -0.5, 0, -0.5}}};  // period 2.5
    PatternOutput out;
    ASSERT_EQ(pattern_fill(rings, pattern, out), "");
    double drawn = 0;
    for (const auto& [a, b] : out.segments) drawn += length(b - a);
    EXPECT_NEAR(drawn, 2 * 20 * 1.5 / 2.5, 1e-9);      // two lines, 60 % drawn
    EXPECT_EQ(out.dots.size(), 2u * 8u);               // one dot per period
    for (Vec2 d : out.dots) EXPECT_TRUE(inside(rings, d));
}

TEST(PatternFill, RefusesEndlessPatterns) {
    std::vector<Ring> rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    const std::vector<PatternLine> bad[] = {
        {{0, {0, 0}, {0, 0}, {}}},               // zero offset
        {{0, {0, 0}, {3, 0}, {}}},               // offset along the line
        {{0, {0, 0}, {0, 1e-7}, {}}},            // a hundred million lines
        {{0, {0, 0}, {0, 1}, {0, 0}}},           // dots of no period
        {{0, {0, 0}, {0, 1}, {1e-7, -1e-7}}},    // dashes beyond count
    };
    for (const auto& p : bad) {
        PatternOutput out;
        EXPECT_NE(pattern_fill(rings, p, out), "");
    }
}

}  // namespace
}  // namespace vorandel::geom

// Distances between points, polylines with bulges and sampled curves, for the geometry tests.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "geom/curve.h"

namespace vorandel::geom::test {

inline constexpr double kPi = 3.14159265358979323846;

// Distance from p to the segment of `pl` from vertex i to i + 1 (wrapping when closed).
inline double segment_distance(const Polyline& pl, std::size_t i, Vec3 p) {
    const Vertex& va = pl.vertices[i];
    const Vertex& vb = pl.vertices[(i + 1) % pl.vertices.size()];
    Vec3 a{va.x, va.y, va.z}, b{vb.x, vb.y, vb.z};
    if (va.bulge == 0) return segdist(p, a, b);
    // The bulge is the tangent of a quarter of the arc's sweep, positive for counterclockwise. d
    // is the signed distance from the chord's middle to the centre, along the left normal: bulge 1
    // gives d = 0 and a half circle about the middle of the chord.
    double bu = va.bulge;
    Vec2 A{a.x, a.y}, B{b.x, b.y}, P{p.x, p.y};
    Vec2 c = B - A;
    double L = length(c);
    double d = L * (1 - bu * bu) / (4 * bu);
    Vec2 o = A + c * 0.5 + Vec2{-c.y, c.x} * (d / L);
    double r = length(A - o);
    double sweep = 4 * std::atan(std::fabs(bu));
    double aa = std::atan2(A.y - o.y, A.x - o.x), ap = std::atan2(P.y - o.y, P.x - o.x);
    double rel = bu > 0 ? ap - aa : aa - ap;
    // rel is the angle travelled from A in the arc's own direction. The difference of two atan2
    // results lies within one turn of 0, so adding two turns makes it positive before fmod.
    rel = std::fmod(rel + 4 * kPi, 2 * kPi);
    double dz = p.z - a.z;
    double planar;
    // Within the sweep the nearest point lies on the radius through P; beyond it, it is one of the
    // ends.
    if (rel <= sweep) planar = std::fabs(length(P - o) - r);
    else planar = std::min(length(P - A), length(P - B));
    return std::hypot(planar, dz);
}

inline std::size_t segment_count(const Polyline& pl) {
    // An open polyline needs at least one vertex, because the subtraction is unsigned.
    return pl.closed ? pl.vertices.size() : pl.vertices.size() - 1;
}

inline double distance_to(const Polyline& pl, Vec3 p) {
    double best = 1e300;
    for (std::size_t i = 0; i < segment_count(pl); ++i) best = std::min(best, segment_distance(pl, i, p));
    return best;
}

// Points along the polyline, `per` on each segment (arcs followed along their arc).
inline std::vector<Vec3> polyline_points(const Polyline& pl, int per) {
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < segment_count(pl); ++i) {
        const Vertex& va = pl.vertices[i];
        const Vertex& vb = pl.vertices[(i + 1) % pl.vertices.size()];
        // Both ends are included, so inner joints appear twice, which does not change a maximum
        // distance.
        for (int k = 0; k <= per; ++k) {
            double t = double(k) / per;
            if (va.bulge == 0) {
                out.push_back({va.x + (vb.x - va.x) * t, va.y + (vb.y - va.y) * t, va.z + (vb.z - va.z) * t});
            } else {
                // theta keeps the sign of the bulge, so a negative one runs clockwise from A and
                // still reaches B at t = 1.
                double theta = 4 * std::atan(va.bulge);
                Vec2 A{va.x, va.y}, B{vb.x, vb.y}, c = B - A;
                double L = length(c), d = L * (1 - va.bulge * va.bulge) / (4 * va.bulge);
                Vec2 o = A + c * 0.5 + Vec2{-c.y, c.x} * (d / L);
                double r = length(A - o), a0 = std::atan2(A.y - o.y, A.x - o.x);
                out.push_back({o.x + r * std::cos(a0 + theta * t), o.y + r * std::sin(a0 + theta * t), va.z});
            }
        }
    }
    return out;
}

// The largest distance from the curve (sampled at n + 1 points of its parameter range) to
// the polyline, and from the polyline back to the sampled curve.
struct Deviation {
    double curve_to_polyline = 0, polyline_to_curve = 0;
};

inline Deviation deviation(const std::function<Vec3(double)>& curve, double t0, double t1, int n,
                           const Polyline& pl, bool both_ways = true) {
    Deviation d;
    std::vector<Vec3> dense;
    for (int i = 0; i <= n; ++i) dense.push_back(curve(t0 + (t1 - t0) * i / n));
    for (const Vec3& p : dense) d.curve_to_polyline = std::max(d.curve_to_polyline, distance_to(pl, p));
    // Without both_ways, polyline_to_curve stays 0 and means not measured. The way back measures
    // to the chords between samples, so too small an n adds its own chord error.
    if (both_ways) {
        for (const Vec3& q : polyline_points(pl, 6)) {
            double best = 1e300;
            for (int i = 0; i < n; ++i) best = std::min(best, segdist(q, dense[i], dense[i + 1]));
            d.polyline_to_curve = std::max(d.polyline_to_curve, best);
        }
    }
    return d;
}

// A NURBS curve evaluated by the Cox-de Boor recursion (independent of the flattener).
inline Vec3 nurbs_point(const Spline& s, double t) {
    int p = s.degree;
    std::size_t n = s.control.size();
    const auto& u = s.knots;
    // Finds the span with u[k] <= t < u[k + 1], passing over repeated knots. Stopping at n - 1
    // lets the end of the range use the last span: with knots 0 0 1 2 3 4 4, degree 1 and t = 4, k
    // is 4 and the span is 3 to 4.
    std::size_t k = p;
    while (k + 1 < n && !(t < u[k + 1])) ++k;
    std::vector<double> N(p + 1, 0.0), left(p + 1), right(p + 1);
    N[0] = 1;
    for (int j = 1; j <= p; ++j) {
        left[j] = t - u[k + 1 - j];
        right[j] = u[k + j] - t;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            // The divisor is the length of a knot interval that contains the span k, so it is
            // above zero whenever that span is not empty.
            double tmp = N[r] / (right[r + 1] + left[j - r]);
            N[r] = saved + right[r + 1] * tmp;
            saved = left[j - r] * tmp;
        }
        N[j] = saved;
    }
    Vec3 sum;
    double wsum = 0;
    for (int j = 0; j <= p; ++j) {
        // Only the control points k - p to k have a non-zero basis function here.
        std::size_t i = k - p + j;
        double w = s.weights.empty() ? 1 : s.weights[i];
        sum = sum + s.control[i] * (N[j] * w);
        wsum += N[j] * w;
    }
    // Dividing by the weighted sum projects the rational curve back; without weights that sum is 1
    // up to rounding.
    return sum * (1 / wsum);
}

}  // namespace vorandel::geom::test

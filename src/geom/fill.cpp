/*
 * Turns the boundary loops of a fill into closed rings of points and fills those rings either with
 * trapezoids or with the lines and dots of a pattern. flatten_loops comes first: it replaces arcs,
 * ellipses and splines by chords and joins loose edges end to end, with a tolerance that
 * boundary_tolerance can supply. solid_fill and pattern_fill then each work from the rings alone,
 * and both use the even-odd rule across all rings together, so a ring inside another cuts a hole
 * whichever way it runs. Functions that can fail return an empty string on success and the reason
 * otherwise; fixed limits on points, trapezoids, lines and pieces bound the output.
 */
#include "geom/fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace vorandel::geom {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// Coordinates of 1e15 or more are refused even though they are finite; just below that size
// neighbouring doubles are already 0.125 apart.
bool finite2(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) < 1e15 && std::fabs(v.y) < 1e15; }

// How many pieces of `step` cover `length`: from 1 to kMaxRingPoints, whatever the
// numbers (a step of 0 or a length that is not finite gives one end or the other).
std::size_t pieces(double length, double step) {
    // Both tests below are written negated so that a NaN, which fails every comparison, gives 1.
    // The upper test must come before the cast, because converting a double too large for size_t
    // is undefined.
    const double want = std::ceil(std::fabs(length) / step);
    if (!(want >= 1)) return 1;
    if (!(want < static_cast<double>(kMaxRingPoints))) return kMaxRingPoints;
    return static_cast<std::size_t>(want);
}

// Chords of a circular arc, none farther than `tol` from it: points from angle a0 over
// `sweep` (signed), the first point included.
void arc_points(Vec2 c, double r, double a0, double sweep, double tol, std::vector<Vec2>& out) {
    // A chord spanning angle s strays r * (1 - cos(s / 2)) from its arc; setting that equal to tol
    // gives this step. With r = 1 and tol = 0.01 the step is about 0.283, so a full circle takes
    // 23 chords. Once tol reaches r the step stays at half a turn, which also keeps the argument
    // of acos within its range.
    double step = tol >= r ? kPi : 2 * std::acos(1 - tol / r);
    const std::size_t n = pieces(sweep, step);
    // Runs up to n inclusive, so n + 1 points are added and the last is the arc's end.
    // bulge_points overwrites that last point, and flatten_loops drops or joins at it.
    for (std::size_t i = 0; i <= n; ++i) {
        double t = a0 + sweep * double(i) / double(n);
        out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
}

// The chords of the arc that a bulge puts between a and b (a and b included).
void bulge_points(Vec2 a, Vec2 b, double bulge, double tol, std::vector<Vec2>& out) {
    Vec2 ch = b - a;
    double len = length(ch);
    // A zero bulge or coinciding ends would divide by zero below, so these cases, and a bulge that
    // is not finite, become a plain segment.
    if (bulge == 0 || len == 0 || !std::isfinite(bulge)) {
        out.push_back(a);
        out.push_back(b);
        return;
    }
    // Signed distance from the chord's midpoint to the centre, positive to the left of a to b. For
    // a = (0,0), b = (2,0) and bulge 0.5, d is 0.75, the centre (1, 0.75) and r 1.25. With bulge 1
    // d is 0, a half circle about the midpoint. A negative bulge puts the centre on the other side
    // and makes the sweep clockwise.
    double d = len * (1 - bulge * bulge) / (4 * bulge);
    Vec2 o = a + ch * 0.5 + Vec2{-ch.y, ch.x} * (d / len);
    double r = length(a - o);
    arc_points(o, r, std::atan2(a.y - o.y, a.x - o.x), 4 * std::atan(bulge), tol, out);
    // The computed end differs from b by rounding; storing b itself makes the arc end exactly on
    // the vertex.
    out.back() = b;
}

// Ellipse parameter of the point at angle `theta` (radians, from the major axis), in the
// same turn as theta.
double parameter(double theta, double ratio) {
    // atan2 only answers within half a turn of zero, so the difference is reduced to the nearest
    // turn and added back to theta. With ratio 0.5, 45 degrees gives about 63.43 and 405 gives
    // about 423.43. Without this, a sweep past 180 degrees would jump back by a full turn.
    double t = std::atan2(std::sin(theta), ratio * std::cos(theta));
    double diff = std::remainder(t - theta, 2 * kPi);
    return theta + diff;
}

// Appends the points of one edge, both ends included, in the edge's own direction. Start and end
// angles are in degrees. Every check comes before the first point is added, so a refused edge
// leaves `out` as it was.
std::string edge_points(const Edge& e, double tol, std::vector<Vec2>& out) {
    switch (e.kind) {
    case Edge::Line:
        if (!finite2(e.a) || !finite2(e.b)) return "edge not finite";
        out.push_back(e.a);
        out.push_back(e.b);
        return "";
    case Edge::Arc: {
        // Written as !(radius > 0) so that a NaN radius is refused along with zero and negative
        // ones.
        if (!finite2(e.center) || !(e.radius > 0) || !std::isfinite(e.radius) || e.radius > 1e15 ||
            !std::isfinite(e.start) || !std::isfinite(e.end))
            return "arc edge cannot be drawn";
        // A clockwise edge has its angles negated: 0 to 90 then runs from 0 down to -90. The sweep
        // is worked out as a positive amount and gets its sign back in the call. Counter-clockwise
        // 350 to 10 gives -340, then 380, then 20 degrees. Equal angles mean a full circle, and
        // more than a full turn is cut to one.
        double s = e.start, t = e.end;
        if (!e.ccw) { s = -s; t = -t; }
        double sweep = e.ccw ? t - s : s - t;  // positive
        sweep = std::fmod(sweep, 720.0);
        if (sweep < 0) sweep = std::fmod(sweep + 720.0, 360.0);
        if (sweep > 360) sweep = 360;
        if (sweep == 0) sweep = 360;
        arc_points(e.center, e.radius, s * kDeg, (e.ccw ? sweep : -sweep) * kDeg, tol, out);
        return "";
    }
    case Edge::EllipticArc: {
        double a = length(e.major);
        if (!finite2(e.center) || !finite2(e.major) || !(a > 0) || !(e.ratio > 0) || e.ratio > 1e6 ||
            !std::isfinite(e.start) || !std::isfinite(e.end))
            return "elliptic edge cannot be drawn";
        double s = e.start, t = e.end;
        if (!e.ccw) { s = -s; t = -t; }
        double sweep = e.ccw ? t - s : s - t;
        sweep = std::fmod(sweep, 720.0);
        if (sweep < 0) sweep = std::fmod(sweep + 720.0, 360.0);
        if (sweep > 360) sweep = 360;
        if (sweep == 0) sweep = 360;
        // The angles are measured from the major axis as seen from the centre, while the points
        // are computed from the ellipse parameter, so both ends are converted. The end is taken as
        // start plus or minus sweep, not reduced, so that p1 - p0 keeps the direction and a full
        // ellipse spans 2 pi.
        double p0 = parameter(s * kDeg, e.ratio);
        double p1 = parameter((e.ccw ? s + sweep : s - sweep) * kDeg, e.ratio);
        // The major axis turned a quarter turn counter-clockwise and scaled: major (2,0) with
        // ratio 0.5 gives (0,1).
        Vec2 minor{-e.major.y * e.ratio, e.major.x * e.ratio};
        // |C''| <= a, so chords of parameter step h stray at most h^2 a / 8.
        double h = std::sqrt(8 * tol / a);
        const std::size_t n = pieces(p1 - p0, h);
        for (std::size_t i = 0; i <= n; ++i) {
            double u = p0 + (p1 - p0) * double(i) / double(n);
            out.push_back(e.center + e.major * std::cos(u) + minor * std::sin(u));
        }
        return "";
    }
    case Edge::SplineEdge: {
        // Works on a copy with every Z set to 0, since only x and y are used and differing heights
        // would otherwise make the curve a 3D one. `tol` plays no part here: flatten takes its
        // tolerance from the size of the spline itself.
        Spline sp = e.spline;
        for (auto& v : sp.control) v.z = 0;
        for (auto& v : sp.fit) v.z = 0;
        sp.start_tangent.z = sp.end_tangent.z = 0;
        Polyline pl;
        std::string why = flatten(sp, pl, false);
        if (!why.empty()) return "spline edge: " + why;
        for (const auto& v : pl.vertices) out.push_back({v.x, v.y});
        // A closed Polyline does not repeat its first vertex, but the joining in flatten_loops
        // expects an edge to end where it ends on the curve, so the first point is added again.
        if (pl.closed && !pl.vertices.empty()) out.push_back({pl.vertices[0].x, pl.vertices[0].y});
        return "";
    }
    }
    return "unknown edge";
}

// A ring whose points all lie on one line encloses nothing.
bool has_area(const Ring& r) {
    for (std::size_t i = 2; i < r.size(); ++i)
        if (cross(r[1] - r[0], r[i] - r[0]) != 0) return true;
    return false;
}

}  // namespace

namespace {

double boundary_diagonal(const std::vector<Loop>& loops) {
    Vec2 lo{1e300, 1e300}, hi{-1e300, -1e300};
    bool any = false;
    auto grow = [&](Vec2 v) {
        // Points that are not finite are left out so that they cannot spoil the extents; reporting
        // them is left to the flattening.
        if (!finite2(v)) return;
        any = true;
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y)};
    };
    for (const Loop& l : loops) {
        for (const Vertex& v : l.vertices) grow({v.x, v.y});
        for (const Edge& e : l.edges) {
            if (e.kind == Edge::Line) { grow(e.a); grow(e.b); }
            else if (e.kind == Edge::SplineEdge) {
                for (const Vec3& v : e.spline.control) grow({v.x, v.y});
                for (const Vec3& v : e.spline.fit) grow({v.x, v.y});
            } else grow(e.center);
        }
    }
    // With no usable point the box is still inside out, and its diagonal would be a huge number
    // instead of 0.
    return any ? length(hi - lo) : 0;
}

}  // namespace

double boundary_tolerance(const std::vector<Loop>& loops) { return tolerance_for(boundary_diagonal(loops)); }

// Makes one ring per loop, stored without repeating the first point. On failure `rings` may
// already hold the loops done so far, so the result must be tested before they are used.
std::string flatten_loops(const std::vector<Loop>& loops, double tol, std::vector<Ring>& rings) {
    rings.clear();
    std::size_t total = 0;
    // Edges join when their ends are within the tolerance or 0.001 of the boundary's size.
    double gaplimit = std::max(tol, 1e-3 * boundary_diagonal(loops));
    for (const Loop& l : loops) {
        Ring ring;
        if (l.polyline) {
            std::size_t n = l.vertices.size();
            for (std::size_t i = 0; i < n; ++i) {
                const Vertex& a = l.vertices[i];
                // The index wraps, so a polyline loop is closed whatever its data says. Here b has
                // not been checked yet; its turn comes in the next pass, and pieces() keeps the
                // number of points bounded until then.
                const Vertex& b = l.vertices[(i + 1) % n];
                if (!finite2({a.x, a.y})) return "boundary vertex not finite";
                std::vector<Vec2> pts;
                bulge_points({a.x, a.y}, {b.x, b.y}, a.bulge, tol, pts);
                // The end point is left out because the next segment begins with it.
                ring.insert(ring.end(), pts.begin(), pts.end() - 1);
                if (ring.size() + total > kMaxRingPoints) return "boundary too detailed";
            }
        } else {
            std::vector<std::vector<Vec2>> parts;
            for (const Edge& e : l.edges) {
                std::vector<Vec2> pts;
                std::string why = edge_points(e, tol, pts);
                if (!why.empty()) return why;
                total += pts.size();
                if (total > kMaxRingPoints) return "boundary too detailed";
                parts.push_back(std::move(pts));
            }
            for (std::size_t i = 0; i < parts.size(); ++i) {
                auto& pts = parts[i];
                if (i == 0) {
                    if (parts.size() > 1) {
                        // The first edge has no predecessor to fix its direction, so it is turned
                        // if its start lies nearer to either end of the second edge. With (1,0) to
                        // (0,0) followed by (1,0) to (1,1), keeping it leaves a gap of 1 and
                        // turning it leaves none. A tie keeps the direction given.
                        Vec2 nf = parts[1].front(), nb = parts[1].back();
                        double keep = std::min(length(pts.back() - nf), length(pts.back() - nb));
                        double flip = std::min(length(pts.front() - nf), length(pts.front() - nb));
                        if (flip < keep) std::reverse(pts.begin(), pts.end());
                    }
                    ring = pts;
                    continue;
                }
                // Edges are joined in the order listed, but each may run either way: the end
                // nearer to the ring so far comes first, and gs then holds the smaller gap. The
                // joining point of the new edge is dropped, so a small gap closes onto the ring's
                // existing point.
                double gs = length(pts.front() - ring.back()), ge = length(pts.back() - ring.back());
                if (ge < gs) { std::reverse(pts.begin(), pts.end()); std::swap(gs, ge); }
                if (gs > gaplimit) return "open boundary";
                ring.insert(ring.end(), pts.begin() + 1, pts.end());
            }
            if (ring.size() >= 2 && length(ring.back() - ring.front()) > gaplimit) return "open boundary";
            if (ring.size() >= 2) ring.pop_back();  // the closing point repeats the first
        }
        total += ring.size();
        if (total > kMaxRingPoints) return "boundary too detailed";
        // Loops that enclose nothing are dropped silently; only when no ring at all is left is
        // that an error.
        if (ring.size() >= 3 && has_area(ring)) rings.push_back(std::move(ring));
    }
    if (rings.empty()) return "boundary without area";
    return "";
}

namespace {

// A boundary edge stored bottom to top, with y0 < y1: solid_fill leaves out horizontal edges, so
// at() cannot divide by zero. Outside its height at() returns the end's x exactly, so edges
// sharing a vertex agree there without rounding.
struct SweepEdge {
    double x0, y0, x1, y1;
    double at(double y) const {
        if (y <= y0) return x0;
        if (y >= y1) return x1;
        return x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    }
};

// Sweeps upwards through horizontal slabs between consecutive vertex heights. `ys` must be sorted,
// without duplicates, and contain the y of both ends of every edge; then an active edge spans the
// whole slab and can be compared at its bottom, middle and top. Pieces stay open while the same
// two edges bound them, and are written out only when that changes.
class Sweep {
public:
    Sweep(std::vector<SweepEdge> e, double scale) : edges_(std::move(e)), scale_(scale) {}

    std::string run(const std::vector<double>& ys, std::vector<Trapezoid>& out) {
        out_ = &out;
        std::vector<std::size_t> order(edges_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return edges_[a].y0 < edges_[b].y0; });
        std::vector<std::size_t> active;
        std::size_t next = 0;
        for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
            double lo = ys[k], hi = ys[k + 1];
            active.erase(std::remove_if(active.begin(), active.end(), [&](std::size_t i) { return edges_[i].y1 <= lo; }),
                         active.end());
            while (next < order.size() && edges_[order[next]].y0 <= lo) {
                if (edges_[order[next]].y1 > lo) active.push_back(order[next]);
                ++next;
            }
            if (!slab(lo, hi, active, 0)) return "fill needs more than " + std::to_string(kMaxTrapezoids) + " SOLIDs";
        }
        // Nothing follows the last slab to end its pieces, so they are closed here at the height
        // reached. This can add trapezoids, hence the second test of the limit.
        flush_all();
        if (out.size() > kMaxTrapezoids) return "fill needs more than " + std::to_string(kMaxTrapezoids) + " SOLIDs";
        return "";
    }

private:
    // A piece still growing: the indices of its left and right edges and the height at which it
    // began.
    struct Open {
        std::size_t left, right;
        double y0;
    };
    std::vector<SweepEdge> edges_;
    // Size of the coordinates, at least 1; slabs thinner than 1e-12 of it are not split further.
    double scale_;
    std::vector<Trapezoid>* out_ = nullptr;
    std::vector<Open> open_;
    // Top of the last slab handled, which is how far the pieces in open_ reach.
    double top_ = 0;

    void emit(const Open& o, double y1) {
        const SweepEdge& l = edges_[o.left];
        const SweepEdge& r = edges_[o.right];
        Trapezoid t{o.y0, y1, l.at(o.y0), r.at(o.y0), l.at(y1), r.at(y1)};
        // A piece without width at both ends is dropped; one that has width at only one end is a
        // triangle and is kept.
        if (t.xr0 - t.xl0 <= 0 && t.xr1 - t.xl1 <= 0) return;
        out_->push_back(t);
    }
    void flush_all() {
        for (const Open& o : open_) emit(o, top_);
        open_.clear();
    }

    bool slab(double lo, double hi, const std::vector<std::size_t>& active, int depth) {
        if (out_->size() > kMaxTrapezoids) return false;
        double mid = (lo + hi) / 2;
        std::vector<std::size_t> ord = active;
        // Edges are ordered by x at mid height, because at the bottom or top they may meet in a
        // shared vertex. Equal edges fall back to their index, which keeps the order definite.
        std::sort(ord.begin(), ord.end(), [&](std::size_t a, std::size_t b) {
            double xa = edges_[a].at(mid), xb = edges_[b].at(mid);
            return xa != xb ? xa < xb : a < b;
        });
        // Edges that cross inside the slab split it at the crossing.
        std::vector<double> cuts;
        for (std::size_t i = 0; i + 1 < ord.size(); ++i) {
            const SweepEdge& a = edges_[ord[i]];
            const SweepEdge& b = edges_[ord[i + 1]];
            // The gap between neighbours has opposite signs at bottom and top when they cross.
            // Going from 1 at lo = 0 to -3 at hi = 1, it vanishes at 1 / (1 + 3) = 0.25. Edges
            // that merely touch at either end are not cut.
            double dl = b.at(lo) - a.at(lo), dh = b.at(hi) - a.at(hi);
            if ((dl < 0 && dh > 0) || (dl > 0 && dh < 0)) {
                double y = lo + (hi - lo) * (dl / (dl - dh));
                if (y > lo && y < hi) cuts.push_back(y);
            }
        }
        // Only neighbours at mid height were compared, so each part is examined again for further
        // crossings. Rounding can leave a trace of a crossing at the cut itself; the limits on
        // depth and thickness end the recursion, and the order at mid height is then used as it
        // stands.
        if (!cuts.empty() && depth < 64 && hi - lo > 1e-12 * scale_) {
            std::sort(cuts.begin(), cuts.end());
            cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
            double y = lo;
            // The parts must go from bottom to top, each starting where the last ended, or open
            // pieces could not continue from one to the next.
            for (double c : cuts) {
                if (!slab(y, c, active, depth + 1)) return false;
                y = c;
            }
            return slab(y, hi, active, depth + 1);
        }
        // Even-odd: the first and second edge bound a piece of the region, the third and
        // fourth the next, and so on. A pair that continues from the slab below grows.
        if (top_ != lo) flush_all();
        std::unordered_map<std::size_t, std::size_t> below;  // left edge -> index in open_
        for (std::size_t k = 0; k < open_.size(); ++k) below.emplace(open_[k].left, k);
        std::vector<bool> continued(open_.size(), false);
        std::vector<Open> now;
        // With edges at x = 0, 4, 6 and 10 the pieces are 0 to 4 and 6 to 10, and the hole between
        // them stays empty. A continued piece keeps its old y0; as its sides are the same straight
        // edges, the taller piece is still a trapezoid.
        for (std::size_t i = 0; i + 1 < ord.size(); i += 2) {
            auto it = below.find(ord[i]);
            if (it != below.end() && open_[it->second].right == ord[i + 1]) {
                now.push_back(open_[it->second]);
                continued[it->second] = true;
            } else {
                now.push_back({ord[i], ord[i + 1], lo});
            }
        }
        // The pieces that end here, in the order they stand (the output is the same on
        // every run).
        for (std::size_t k = 0; k < open_.size(); ++k)
            if (!continued[k]) emit(open_[k], lo);
        open_ = std::move(now);
        top_ = hi;
        return out_->size() <= kMaxTrapezoids;
    }
};

}  // namespace

std::string solid_fill(const std::vector<Ring>& rings, std::vector<Trapezoid>& out) {
    out.clear();
    std::vector<SweepEdge> edges;
    std::vector<double> ys;
    double scale = 1;
    for (const Ring& r : rings) {
        for (std::size_t i = 0, n = r.size(); i < n; ++i) {
            Vec2 a = r[i], b = r[(i + 1) % n];
            // The height is recorded before horizontal edges are skipped, so slabs still begin and
            // end at them. Such an edge needs no entry of its own, as the slabs' bottoms and tops
            // already bound the area there.
            ys.push_back(a.y);
            scale = std::max({scale, std::fabs(a.x), std::fabs(a.y)});
            if (a.y == b.y) continue;
            if (a.y < b.y) edges.push_back({a.x, a.y, b.x, b.y});
            else edges.push_back({b.x, b.y, a.x, a.y});
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Sweep sweep(std::move(edges), scale);
    return sweep.run(ys, out);
}

std::string pattern_fill(const std::vector<Ring>& rings, const std::vector<PatternLine>& pattern,
                         PatternOutput& out) {
    out.segments.clear();
    out.dots.clear();
    Vec2 lo{1e300, 1e300}, hi{-1e300, -1e300};
    for (const Ring& r : rings)
        for (Vec2 v : r) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y)};
        }
    double diag = length(hi - lo);
    if (!(diag > 0)) return "boundary without area";
    // Both counts run over the whole pattern, not per pattern line. `pieces` counts segments and
    // dots together and hides the function of that name.
    std::size_t lines = 0, pieces = 0;
    std::vector<double> cuts;
    struct Span {
        double k0, k1;  // the lines an edge can meet
        std::uint32_t ring, index;
    };
    std::vector<Span> spans, active;
    for (const PatternLine& pl : pattern) {
        if (!std::isfinite(pl.angle) || !finite2(pl.base) || !finite2(pl.offset)) return "pattern not finite";
        Vec2 u{std::cos(pl.angle * kDeg), std::sin(pl.angle * kDeg)};
        Vec2 nrm{-u.y, u.x};
        // Distance between neighbouring lines, signed. The part of the offset that runs along the
        // line does not space the lines but shifts the dashes from one to the next. An offset
        // almost parallel to the line would give practically endless lines and is refused.
        double spacing = dot(pl.offset, nrm);
        if (!(std::fabs(spacing) > 1e-9 * diag)) return "pattern line offset zero";
        double period = 0;
        for (double d : pl.dashes) {
            if (!std::isfinite(d)) return "pattern dash not finite";
            // A negative dash is a gap, so its size counts towards the period. A period of
            // practically nothing is refused because the dash loop advances by it.
            period += std::fabs(d);
        }
        if (!pl.dashes.empty() && !(period > 1e-9 * diag)) return "pattern dashes of no length";
        // The lines that can meet the region: base + k offset for k between the projections
        // of the corners of its bounding box.
        double kmin = 1e300, kmax = -1e300;
        for (Vec2 c : {lo, hi, Vec2{lo.x, hi.y}, Vec2{hi.x, lo.y}}) {
            // Spacing may be negative, so either corner can give the smaller k. For angle 0, base
            // (0,0), offset (0.5, 2) and a box from y = 1 to 7, k runs from 0.5 to 3.5 and the
            // lines drawn are 1 to 3, at y = 2, 4 and 6.
            double k = dot(c - pl.base, nrm) / spacing;
            kmin = std::min(kmin, k);
            kmax = std::max(kmax, k);
        }
        double first = std::ceil(kmin), last = std::floor(kmax);
        if (last - first + 1 > double(kMaxPatternLines - lines)) return "pattern needs too many lines";
        if (last < first) continue;
        // Each edge meets the lines between the k of its ends (one more each way against
        // rounding): sorted by the first of them, the edges are taken up as the lines
        // pass, so that a line looks only at the edges near it, not at every edge.
        spans.clear();
        for (std::size_t ri = 0; ri < rings.size(); ++ri)
            for (std::size_t i = 0, n = rings[ri].size(); i < n; ++i) {
                double ka = dot(rings[ri][i] - pl.base, nrm) / spacing;
                double kb = dot(rings[ri][(i + 1) % n] - pl.base, nrm) / spacing;
                spans.push_back({std::floor(std::min(ka, kb)) - 1, std::ceil(std::max(ka, kb)) + 1,
                                 static_cast<std::uint32_t>(ri), static_cast<std::uint32_t>(i)});
            }
        std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) {
            return x.k0 != y.k0 ? x.k0 < y.k0 : (x.ring != y.ring ? x.ring < y.ring : x.index < y.index);
        });
        std::size_t next = 0;
        active.clear();
        for (double k = first; k <= last; k += 1) {
            // This test also ends the loop when k is so large, beyond 2^53, that adding 1 no
            // longer changes it.
            if (++lines > kMaxPatternLines) return "pattern needs too many lines";
            Vec2 o = pl.base + pl.offset * k;
            cuts.clear();
            while (next < spans.size() && spans[next].k0 <= k) active.push_back(spans[next++]);
            // k only rises, so an edge whose last line has passed is never needed again.
            active.erase(std::remove_if(active.begin(), active.end(), [&](const Span& e) { return e.k1 < k; }),
                         active.end());
            for (const Span& e : active) {
                const Ring& r = rings[e.ring];
                Vec2 a = r[e.index], b = r[(e.index + 1) % r.size()];
                double da = dot(a - o, nrm), db = dot(b - o, nrm);
                // A point exactly on the line counts as not above it. If the line is y = 2 and the
                // ring goes through y = 1, 2, 3, only the second edge cuts, so the vertex counts
                // once; a peak touching the line counts not at all and an edge lying along it is
                // skipped. Each ring thus gives an even number of cuts, which the pairing below
                // relies on. Differing signs also keep da - db from being zero.
                if ((da > 0) == (db > 0)) continue;
                Vec2 x = a + (b - a) * (da / (da - db));
                cuts.push_back(dot(x - o, u));
            }
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t i = 0; i + 1 < cuts.size(); i += 2) {
                double s0 = cuts[i], s1 = cuts[i + 1];
                if (s1 <= s0) continue;
                if (pl.dashes.empty()) {
                    if (++pieces > kMaxPatternPieces) return "pattern needs too many lines";
                    out.segments.push_back({o + u * s0, o + u * s1});
                    continue;
                }
                // Dashes are counted from o, not from the boundary, so they stay in step across
                // holes. The walk starts at the last whole period at or before s0 and clips. With
                // dashes 2 and -1 from 4 to 10, it starts at 3 and draws 4 to 5, 6 to 8 and 9 to
                // 10.
                double m = std::floor(s0 / period);
                // Estimates the dash steps ahead before walking them, since gaps and dashes
                // clipped away cost time without adding to `pieces`.
                if ((s1 - m * period) / period * double(pl.dashes.size()) > double(kMaxPatternPieces))
                    return "pattern needs too many lines";
                for (double pos = m * period; pos < s1; pos += period) {
                    double at = pos;
                    for (double d : pl.dashes) {
                        if (d > 0) {
                            double a = std::max(at, s0), b = std::min(at + d, s1);
                            if (b > a) {
                                if (++pieces > kMaxPatternPieces) return "pattern needs too many lines";
                                out.segments.push_back({o + u * a, o + u * b});
                            }
                        } else if (d == 0 && at >= s0 && at <= s1) {
                            // A dash of length 0 is a dot, kept also when it falls exactly on the
                            // boundary at either end.
                            if (++pieces > kMaxPatternPieces) return "pattern needs too many lines";
                            out.dots.push_back(o + u * at);
                        }
                        at += std::fabs(d);
                    }
                }
            }
        }
    }
    return "";
}

}  // namespace vorandel::geom

#include "geom/curve.h"

#include <algorithm>
#include <cmath>

namespace vorandel::geom {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLimit = 1e15;  // coordinates beyond this cannot hold 0.001 in a double

// Room for N values that is not filled in first. The small arrays of the subdivision are
// written before they are read, and clearing them each time (every weight set to 1) cost
// more than the arithmetic done in them.
template <class T, std::size_t N>
class Room {
public:
    Room() {}
    T* data() { return v_; }
    operator T*() { return v_; }
    operator const T*() const { return v_; }

private:
    union {
        T v_[N];
    };
};

// Values kept in a row and taken back from its end, the commonest calls of the flattening:
// appending writes in place while there is room (the room doubles when there is none).
template <class T>
class Row {
public:
    std::size_t size() const { return n_; }
    void clear() { n_ = 0; }
    void reserve(std::size_t n) { v_.reserve(n); }
    T* append(std::size_t k) {
        if (n_ + k > v_.size()) [[unlikely]]
            grow(n_ + k);
        T* at = v_.data() + n_;
        n_ += k;
        return at;
    }
    void drop(std::size_t k) { n_ -= k; }
    T& back() { return v_[n_ - 1]; }
    T& operator[](std::size_t i) { return v_[i]; }
    const T& operator[](std::size_t i) const { return v_[i]; }

private:
    [[gnu::noinline]] void grow(std::size_t need) { v_.resize(std::max(2 * v_.size(), need)); }
    std::vector<T> v_;
    std::size_t n_ = 0;
};

// A control point in homogeneous form: the weighted point and its weight.
struct H {
    double x = 0, y = 0, z = 0, w = 1;
};
inline H lerp(const H& a, const H& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
inline Vec3 project(const H& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }
inline Vec2 flat(Vec3 v) { return {v.x, v.y}; }

// The degree of a piece as a constant where it is one the curves mostly have (2 for
// ellipses, 3 for splines), so that the loops over its points unroll; 0: `p` at run time.
// The arithmetic is the same either way, in the same order.
template <int P>
constexpr int degree(int p) {
    return P ? P : p;
}

// Splits a Bezier piece of degree p at parameter t into `left` and `right`.
template <int P = 0>
void split_at(const H* src, int runtime_p, double t, H* left, H* right) {
    const int p = degree<P>(runtime_p);
    Room<H, kMaxDegree + 1> tmp;
    std::copy_n(src, p + 1, tmp.data());
    left[0] = tmp[0];
    right[p] = tmp[p];
    for (int r = 1; r <= p; ++r) {
        for (int i = 0; i <= p - r; ++i) tmp[i] = lerp(tmp[i], tmp[i + 1], t);
        left[r] = tmp[0];
        right[p - r] = tmp[p - r];
    }
}

// The curve as rational Bezier pieces of one degree, and the machinery that turns them into
// a polyline within a tolerance.
class Flattener {
public:
    int p = 1;            // the degree of the pieces
    std::vector<H> base;  // (p + 1) points per piece, in curve order

    // Lower bound of the curve's bounding-box diagonal (points on the curve only).
    double diagonal() const {
        Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
        auto grow = [&](Vec3 v) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        };
        std::size_t n = base.size() / (p + 1);
        for (std::size_t i = 0; i < n; ++i) {
            const H* b = &base[i * (p + 1)];
            grow(project(b[0]));
            grow(project(b[p]));
            grow(middle<0>(b));
        }
        return n ? length(hi - lo) : 0;
    }

    bool planar() const {
        if (base.empty()) return true;
        double z0 = project(base[0]).z;
        double scale = std::max(1.0, std::fabs(z0));
        for (const H& h : base)
            if (std::fabs(project(h).z - z0) > 1e-12 * scale) return false;
        return true;
    }

    // Fills `out` at tolerance `tol`; false when the pieces or vertices would be too many.
    bool run(double tol, bool flat2d, Polyline& out) {
        tol_ = tol;
        flat_ = flat2d;
        ctrl_.clear();
        hc_.clear();
        mid_.clear();
        run_ = 0;
        ctrl_.reserve(base.size() * 8);
        hc_.reserve(base.size() * 8);
        // prod_[x (p + 1) + y]: C(p, x) C(p, y) / C(2p, x + y), the weights with which the
        // products of two Bernstein polynomials of degree p add up in degree 2p.
        prod_.assign(static_cast<std::size_t>((p + 1) * (p + 1)), 0);
        auto binom = [](int n, int k) {
            double v = 1;
            for (int m = 1; m <= k; ++m) v = v * (n - k + m) / m;
            return v;
        };
        for (int x = 0; x <= p; ++x)
            for (int y = 0; y <= p; ++y) prod_[x * (p + 1) + y] = binom(p, x) * binom(p, y) / binom(2 * p, x + y);
        mid_.reserve(base.size() * 8 / static_cast<std::size_t>(p + 1));
        switch (p) {
            case 2: return pieces<2>(out);
            case 3: return pieces<3>(out);
            default: return pieces<0>(out);
        }
    }

private:
    double tol_ = 0;
    bool flat_ = false;
    // Accepted pieces: the corners of a convex polygon holding each (its first corner the
    // piece's start, its last the end), and the curve point in the middle of each.
    Row<Vec3> ctrl_;
    Row<Vec3> mid_;
    Row<H> hc_;  // the control points of each accepted piece, p + 1 each
    std::vector<double> prod_;
    std::size_t run_ = 0;  // the first piece after the last vertex that fit() placed

    // Corners a piece: its control points; for a conic (degree 2) the four corners of the
    // control triangle cut by the parallel to the chord through the curve's farthest
    // point, which lies much closer to the curve than the middle control point.
    template <int P>
    int np() const {
        return degree<P>(p) == 2 ? 4 : degree<P>(p) + 1;
    }
    std::size_t count() const { return mid_.size(); }
    template <int P>
    const Vec3* piece(std::size_t i) const {
        return &ctrl_[i * static_cast<std::size_t>(np<P>())];
    }

    template <int P>
    bool pieces(Polyline& out) {
        const int p = degree<P>(this->p);
        std::size_t n = base.size() / (p + 1);
        std::size_t cap = std::max<std::size_t>(200000, 4 * n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!subdivide<P>(&base[i * (p + 1)], 0, cap)) return false;
        }
        return merge<P>(out);
    }

    template <int P>
    bool subdivide(const H* b, int depth, std::size_t cap) {
        const int p = degree<P>(this->p);
        Room<Vec3, kMaxDegree + 2> pts;
        corners<P>(b, pts);
        // A piece is small enough when its chord holds it at 0.8 of the tolerance (a planar
        // one also when an arc holds it: fit()).
        const double limit = 0.8 * tol_;
        const double off = spread<P>(pts);
        if (depth >= 48 || off <= limit) {
            store<P>(b, pts);
            return true;
        }
        if (flat_) return fit<P>(b, cap);
        if (count() + 2 > cap) return false;
        // The distance of the polygon from the chord shrinks with the square of the piece's
        // length: cut into as many equal pieces as that predicts (a little more, so that
        // they pass), each tested again.
        double want = std::ceil(1.1 * std::sqrt(off / limit));
        int k = want > 16 ? 16 : (want < 2 ? 2 : static_cast<int>(want));
        Room<H, kMaxDegree + 1> rest, left, right;
        std::copy_n(b, p + 1, rest.data());
        for (int m = k; m > 1; --m) {
            split_at<P>(rest, p, 1.0 / m, left, right);
            if (!subdivide<P>(left, depth + 1, cap)) return false;
            std::copy_n(right.data(), p + 1, rest.data());
        }
        return subdivide<P>(rest, depth + 1, cap);
    }

    // Stores a piece and keeps it when the open run of pieces (the ones since the last
    // vertex) together with it is held by one chord or one arc; `alone` tests the piece
    // by itself instead. Without `keep` it is only tested, and never kept.
    template <int P>
    bool take(const H* b, bool alone, bool keep = true) {
        Room<Vec3, kMaxDegree + 2> pts;
        corners<P>(b, pts);
        const std::size_t last = count(), first = alone ? last : run_;
        // The arc of a run longer than the piece passes through the middle of an earlier
        // piece: the piece's own middle is needed only to test it alone, or to keep it.
        store<P>(b, pts, first == last);
        bool ok = first == last ? spread<P>(pts) <= 0.8 * tol_ || arc_ok<P>(last, last, nullptr)
                                : line_ok<P>(first, last, tol_) || arc_ok<P>(first, last, nullptr);
        if (!ok || !keep) {
            unstore<P>();
            return ok;
        }
        if (first != last) mid_.back() = middle<P>(b);
        return ok;
    }

    // A planar piece cut greedily: each time the longest part that, with the open run,
    // a chord or an arc holds (to 1.5 % of the part by bisection), so that the vertices
    // fall where the curve needs them rather than at halving points or at the joints of
    // the pieces.
    template <int P>
    bool fit(const H* b, std::size_t cap) {
        const int p = degree<P>(this->p);
        Room<H, kMaxDegree + 1> rest, left, right;
        std::copy_n(b, p + 1, rest.data());
        double guess = 0;  // the part that held last time, as a fraction of this rest
        for (;;) {
            if (count() + 2 > cap) return false;
            bool alone = run_ >= count();
            if (take<P>(rest, alone)) return true;
            double good = 0, bad = 1;
            auto test = [&](double t) {
                split_at<P>(rest, p, t, left, right);
                return take<P>(left, alone, false);
            };
            int steps = 0;
            if (guess > 0 && guess < 1) {
                // Neighbouring parts are much alike: bracket the last one's length first.
                if (test(guess)) {
                    good = guess;
                    double up = guess * 1.25;
                    if (up < 1) (test(up) ? good : bad) = up;
                } else {
                    bad = guess;
                    double down = guess * 0.8;
                    (test(down) ? good : bad) = down;
                }
                steps = 2;
            }
            // Bisection to 1.5 % of the part (at most 10 tests).
            for (; steps < 10 && (good == 0 ? steps < 8 : bad - good > 0.015 * good); ++steps) {
                double t = (good + bad) / 2;
                (test(t) ? good : bad) = t;
            }
            if (good == 0 && !alone) {
                run_ = count();  // the open run ends where it is: a vertex here
                continue;
            }
            for (int k = 0; good == 0 && k < 52; ++k) {
                // Nothing holds even a sliver: halve until something does.
                bad /= 2;
                split_at<P>(rest, p, bad, left, right);
                if (take<P>(left, true, false)) good = bad;
            }
            if (good == 0) good = bad;  // a sliver beyond any test: taken as it is
            split_at<P>(rest, p, good, left, right);
            Room<Vec3, kMaxDegree + 2> pts;
            corners<P>(left, pts);
            store<P>(left, pts);
            run_ = count();  // a vertex after it
            guess = good < 0.5 ? good / (1 - good) : 0;
            std::copy_n(right.data(), p + 1, rest.data());
        }
    }

    // Accepts a piece: its polygon, its control points and (`withmiddle`) its middle
    // point; without, a place for it.
    template <int P>
    void store(const H* b, const Vec3* pts, bool withmiddle = true) {
        const int p = degree<P>(this->p);
        std::copy_n(pts, np<P>(), ctrl_.append(static_cast<std::size_t>(np<P>())));
        std::copy_n(b, p + 1, hc_.append(static_cast<std::size_t>(p + 1)));
        *mid_.append(1) = withmiddle ? middle<P>(b) : Vec3{};
    }
    // The curve point at the middle of a piece.
    template <int P>
    Vec3 middle(const H* b) const {
        const int p = degree<P>(this->p);
        Room<H, kMaxDegree + 1> tmp;
        std::copy_n(b, p + 1, tmp.data());
        for (int r = 1; r <= p; ++r)
            for (int i = 0; i <= p - r; ++i) tmp[i] = lerp(tmp[i], tmp[i + 1], 0.5);
        return project(tmp[0]);
    }
    template <int P>
    void unstore() {
        const int p = degree<P>(this->p);
        ctrl_.drop(static_cast<std::size_t>(np<P>()));
        hc_.drop(static_cast<std::size_t>(p + 1));
        mid_.drop(1);
    }

    // The corners of the polygon that holds a piece (see np()).
    template <int P>
    void corners(const H* b, Vec3* pts) const {
        const int p = degree<P>(this->p);
        for (int i = 0; i <= p; ++i) pts[i] = project(b[i]);
        if (p == 2) {
            // In standard form (end weights 1) the middle weight is w; the conic's distance
            // from the chord is largest at t = 1/2, w / (1 + w) of the middle point's.
            double w = b[1].w / std::sqrt(b[0].w * b[2].w);
            double lambda = w / (1 + w);
            Vec3 p0 = pts[0], p1 = pts[1], p2 = pts[2];
            pts[1] = p0 + (p1 - p0) * lambda;
            pts[2] = p2 + (p1 - p2) * lambda;
            pts[3] = p2;
        }
    }

    // The largest distance of a polygon's corners from its chord.
    template <int P>
    double spread(const Vec3* q) const {
        int last = np<P>() - 1;
        Vec3 a = q[0], d = q[last] - a;
        double dd = dot(d, d), worst = 0;
        for (int m = 1; m < last; ++m) {
            Vec3 v = q[m] - a;
            double t = dd > 0 ? dot(v, d) / dd : 0;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            Vec3 f = v - d * t;
            worst = std::max(worst, dot(f, f));
        }
        return std::sqrt(worst);
    }

    // Every control point of pieces i..j lies within the tolerance of the chord from the
    // start of piece i to the end of piece j. Since each piece lies in the convex hull of
    // its control points, the curve does too, and (the curve running from one end of the
    // chord to the other) every chord point lies within the tolerance of the curve.
    template <int P>
    bool line_ok(std::size_t i, std::size_t j, double tol) const {
        int last = np<P>() - 1;
        Vec3 a = piece<P>(i)[0], c = piece<P>(j)[last];
        Vec3 d = c - a;
        double dd = dot(d, d), t2 = tol * tol;
        for (std::size_t k = i; k <= j; ++k) {
            const Vec3* q = piece<P>(k);
            for (int m = 0; m <= last; ++m) {
                Vec3 v = q[m] - a;
                double t = dd > 0 ? dot(v, d) / dd : 0;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                Vec3 f = v - d * t;
                if (dot(f, f) > t2) return false;
            }
        }
        return true;
    }

    // The circular arc through the start of piece i, the middle of piece (i + j) / 2 and
    // the end of piece j holds pieces i..j when every corner of their polygons lies in the
    // sector of the arc (widened by an angle of 0.3 tolerance / radius at each end, the
    // sweep below a half turn so that the sector is convex) and each piece's distance from
    // the centre stays between the radius - 0.9 tolerance and the radius + 0.9 tolerance.
    // The distance is tested exactly, not through the polygon: with X(t) the weighted
    // points and w(t) the weights of a piece, |X - o w|^2 - rho^2 w^2 is a polynomial of
    // degree 2p whose Bernstein coefficients bound it, and their signs settle both radii.
    // The curve then lies in that annular sector, whose points are all within the tolerance
    // of the arc, and reaches every angle of the arc.
    template <int P>
    bool arc_ok(std::size_t i, std::size_t j, double* bulge) const {
        const int p = degree<P>(this->p);
        int last = np<P>() - 1;
        Vec2 a = flat(piece<P>(i)[0]), c = flat(piece<P>(j)[last]), b = flat(mid_[(i + j) / 2]);
        Vec2 ab = b - a, ac = c - a;
        double d = 2 * cross(ab, ac);
        double bb = dot(ab, ab), cc = dot(ac, ac);
        if (!(std::fabs(d) > 1e-12 * std::sqrt(bb * cc)) || cc <= 0) return false;
        Vec2 u{(ac.y * bb - ab.y * cc) / d, (ab.x * cc - ac.x * bb) / d};
        Vec2 o = a + u;
        double r = std::sqrt(dot(u, u));
        // Beyond 1e9 tolerances of radius the rounding of squared distances would eat the margin.
        if (!(r > 10 * tol_) || r > 1e9 * tol_) return false;
        double s = d > 0 ? 1 : -1;
        double e = 0.9 * tol_;
        double outer = (r + e) * (r + e), inner = (r - e) * (r - e);
        // The sweep and the sector's edges, worked out once the first piece has passed
        // the distances (where nearly every arc that fails fails).
        double sn = 0, cs = 0;
        Vec2 ds{}, de{};
        auto sweep = [&] {
            // The sweep from a to c, turning the way of a, b, c: between 0 and a half turn
            // less 4 delta, tested by its sine and cosine (delta below 0.03: the series are
            // exact far beyond what the margin needs).
            double delta = 0.3 * tol_ / r;
            Vec2 va = a - o, vc = c - o;
            double rc = std::sqrt(dot(vc, vc));
            sn = s * cross(va, vc);
            cs = dot(va, vc);
            double x = 4 * delta + 1e-9, x2 = x * x;
            if (!(sn > 0) || !(cs > -(1 - x2 / 2 + x2 * x2 / 24) * r * rc)) return false;
            // The sector's edges as directions, the radii to a and c turned outwards by
            // delta: inside means on the inner side of both (the sector is below a half turn).
            double d2 = delta * delta, cd = 1 - d2 / 2 + d2 * d2 / 24, sd = delta * (1 - d2 / 6);
            auto turn = [&](Vec2 v, double sgn) {
                return Vec2{cd * v.x - sgn * sd * v.y, sgn * sd * v.x + cd * v.y};
            };
            ds = turn(va * (1 / r), -s);
            de = turn(vc * (1 / rc), s);
            return true;
        };
        Room<Vec2, kMaxDegree + 1> D;
        Room<double, kMaxDegree + 1> W;
        const int p2 = 2 * p;
        // Every piece must pass both tests, so the ones that fail most are made first: the
        // distances before the sector, and the last piece (the one being added) first.
        for (std::size_t step = 0; step <= j - i; ++step) {
            const std::size_t k = step == 0 ? j : i + step - 1;
            // The squared distance from the centre, times w^2, is a polynomial of degree
            // 2p in the piece's parameter; its Bernstein coefficients bound it.
            const H* h = &hc_[k * static_cast<std::size_t>(p + 1)];
            for (int m = 0; m <= p; ++m) {
                W[m] = h[m].w;
                D[m] = {(h[m].x - a.x * W[m]) - u.x * W[m], (h[m].y - a.y * W[m]) - u.y * W[m]};
            }
#pragma GCC unroll 8
            for (int n = 0; n <= p2; ++n) {
                double A = 0, B = 0;
                for (int x = std::max(0, n - p), y = n - x; x <= std::min(p, n); ++x, --y) {
                    double c = prod_[x * (p + 1) + y];
                    A += c * dot(D[x], D[y]);
                    B += c * W[x] * W[y];
                }
                if (A > outer * B || A < inner * B) return false;
            }
            if (step == 0 && !sweep()) return false;
            const Vec3* q = piece<P>(k);
            for (int m = 0; m <= last; ++m) {
                Vec2 v = flat(q[m]) - o;
                if (s * cross(ds, v) < 0 || s * cross(v, de) < 0) return false;
            }
        }
        if (bulge) *bulge = s * std::tan(std::atan2(sn, cs) / 4);
        return true;
    }

    // The farthest j >= from for which `ok(i, j)` holds, given that ok(i, from) does:
    // doubling steps, then halving.
    template <class F>
    std::size_t reach(std::size_t i, std::size_t from, F ok) const {
        std::size_t good = from, step = 1, n = count(), bad = n;
        while (good + step < n) {
            if (ok(i, good + step)) {
                good += step;
                step *= 2;
            } else {
                bad = good + step;
                break;
            }
        }
        while (bad - good > 1) {
            std::size_t m = good + (bad - good) / 2;
            if (ok(i, m)) good = m; else bad = m;
        }
        return good;
    }

    template <int P>
    bool merge(Polyline& out) {
        out.vertices.clear();
        std::size_t n = count(), i = 0;
        auto put = [&](Vec3 v, double bulge) {
            out.vertices.push_back({v.x, v.y, v.z, bulge});
        };
        auto line = [&](std::size_t a, std::size_t b) { return line_ok<P>(a, b, tol_); };
        auto arc = [&](std::size_t a, std::size_t b) { return arc_ok<P>(a, b, nullptr); };
        while (i < n) {
            // The longest straight segment from here, then an arc where one goes farther.
            // A piece that no chord holds is one that an arc holds (subdivide).
            const bool straight = line(i, i);
            std::size_t j = straight ? reach(i, i, line) : i;
            double bulge = 0;
            if (flat_ && !straight) {
                j = reach(i, i, arc);
                arc_ok<P>(i, j, &bulge);
            } else if (flat_ && j + 1 < n && arc(i, j + 1)) {
                j = reach(i, j + 1, arc);
                arc_ok<P>(i, j, &bulge);
            }
            put(piece<P>(i)[0], bulge);
            if (out.vertices.size() > kMaxVertices) return false;
            i = j + 1;
        }
        if (n) put(piece<P>(n - 1)[np<P>() - 1], 0);
        return out.vertices.size() <= kMaxVertices + 1;
    }
};

std::string finish(Flattener& f, Polyline& out, bool closed_hint, bool arcs) {
    double diag = f.diagonal();
    double tol = tolerance_for(diag);
    bool flat2d = f.planar();
    out = Polyline{};
    out.tolerance = tol;
    out.planar = flat2d;
    double t = tol;
    for (int k = 0; k < 60; ++k, t *= 2) {
        Polyline p;
        if (f.run(t, flat2d && arcs, p)) {
            p.planar = flat2d;
            p.tolerance = tol;
            p.reached = t;
            p.widened = k > 0;
            auto& v = p.vertices;
            if (v.size() >= 4) {
                Vertex a = v.front(), b = v.back();
                double gap = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
                if (gap <= 1e-9 * std::max(1.0, diag) || (closed_hint && gap <= tol)) {
                    v.pop_back();
                    p.closed = true;
                }
            }
            if (v.size() > kMaxVertices) continue;
            if (!flat2d)
                for (auto& x : v) x.bulge = 0;
            out = std::move(p);
            return "";
        }
    }
    return "cannot be flattened";
}

bool finite_all(const std::vector<Vec3>& v) {
    for (const Vec3& p : v)
        if (!finite(p) || std::fabs(p.x) > kLimit || std::fabs(p.y) > kLimit || std::fabs(p.z) > kLimit)
            return false;
    return true;
}

// Cubic pieces through the fit points: the C2 cubic spline over chord-length parameters,
// with the given end tangents, natural ends without them, or periodic when closed.
std::string interpolate(const Spline& s, Flattener& f) {
    std::vector<Vec3> q;
    for (const Vec3& v : s.fit)
        if (q.empty() || length(v - q.back()) > 0) q.push_back(v);
    bool closed = s.closed && q.size() >= 3;
    if (closed && length(q.front() - q.back()) == 0) q.pop_back();
    if (q.size() < 2) return "fewer than two distinct fit points";
    if (closed) q.push_back(q.front());
    std::size_t n = q.size() - 1;  // intervals
    f.p = 3;
    f.base.clear();
    if (n == 1 && !closed) {
        // Two points: the straight segment (a cubic with its inner points on it).
        for (int i = 0; i <= 3; ++i) {
            Vec3 v = q[0] + (q[1] - q[0]) * (i / 3.0);
            f.base.push_back({v.x, v.y, v.z, 1});
        }
        return "";
    }
    std::vector<double> h(n);
    for (std::size_t i = 0; i < n; ++i) h[i] = length(q[i + 1] - q[i]);
    std::vector<Vec3> m(n + 1);
    // Rows: a[i] m[i-1] + b[i] m[i] + c[i] m[i+1] = d[i].
    std::size_t rows = closed ? n : n + 1;
    std::vector<double> a(rows), b(rows), c(rows);
    std::vector<Vec3> d(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        bool first = i == 0, last = i == n;
        if (!closed && first) {
            double len = length(s.start_tangent);
            if (len > 0) { a[i] = 0; b[i] = 1; c[i] = 0; d[i] = s.start_tangent * (1 / len); }
            else { a[i] = 0; b[i] = 2; c[i] = 1; d[i] = (q[1] - q[0]) * (3 / h[0]); }
            continue;
        }
        if (!closed && last) {
            double len = length(s.end_tangent);
            if (len > 0) { a[i] = 0; b[i] = 1; c[i] = 0; d[i] = s.end_tangent * (1 / len); }
            else { a[i] = 1; b[i] = 2; c[i] = 0; d[i] = (q[n] - q[n - 1]) * (3 / h[n - 1]); }
            continue;
        }
        std::size_t ip = closed ? (i + n - 1) % n : i - 1;
        double h0 = h[ip], h1 = h[i % n];
        Vec3 prev = q[i] - q[ip], next = q[i + 1] - q[i];
        a[i] = h1;
        b[i] = 2 * (h0 + h1);
        c[i] = h0;
        d[i] = (prev * (h1 / h0) + next * (h0 / h1)) * 3;
    }
    // Tridiagonal solve (Thomas); the periodic system by the Sherman-Morrison correction.
    auto thomas = [](std::vector<double> a, std::vector<double> b, std::vector<double> c,
                     std::vector<Vec3> d) {
        std::size_t k = b.size();
        for (std::size_t i = 1; i < k; ++i) {
            double w = a[i] / b[i - 1];
            b[i] -= w * c[i - 1];
            d[i] = d[i] - d[i - 1] * w;
        }
        std::vector<Vec3> x(k);
        x[k - 1] = d[k - 1] * (1 / b[k - 1]);
        for (std::size_t i = k - 1; i-- > 0;) x[i] = (d[i] - x[i + 1] * c[i]) * (1 / b[i]);
        return x;
    };
    if (!closed) {
        m = thomas(a, b, c, d);
    } else {
        double alpha = a[0], beta = c[rows - 1];  // row 0 wraps to m[n-1], row n-1 to m[0]
        double gamma = -b[0];
        std::vector<double> bb = b;
        bb[0] -= gamma;
        bb[rows - 1] -= alpha * beta / gamma;
        std::vector<double> aa = a, cc = c;
        aa[0] = 0;
        cc[rows - 1] = 0;
        std::vector<Vec3> x = thomas(aa, bb, cc, d);
        std::vector<Vec3> uvec(rows);
        uvec[0] = {gamma, gamma, gamma};
        uvec[rows - 1] = {beta, beta, beta};
        std::vector<Vec3> z = thomas(aa, bb, cc, uvec);
        auto comp = [](Vec3 v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); };
        std::vector<Vec3> sol(rows);
        for (int k = 0; k < 3; ++k) {
            double fx = (comp(x[0], k) + alpha * comp(x[rows - 1], k) / gamma) /
                        (1 + comp(z[0], k) + alpha * comp(z[rows - 1], k) / gamma);
            for (std::size_t i = 0; i < rows; ++i) {
                double v = comp(x[i], k) - fx * comp(z[i], k);
                if (k == 0) sol[i].x = v; else if (k == 1) sol[i].y = v; else sol[i].z = v;
            }
        }
        for (std::size_t i = 0; i < rows; ++i) m[i] = sol[i];
        m[n] = m[0];
    }
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 p0 = q[i], p3 = q[i + 1];
        Vec3 p1 = p0 + m[i] * (h[i] / 3), p2 = p3 - m[i + 1] * (h[i] / 3);
        for (Vec3 v : {p0, p1, p2, p3}) f.base.push_back({v.x, v.y, v.z, 1});
    }
    for (const H& x : f.base)
        if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z)) return "fit points cannot be interpolated";
    return "";
}

}  // namespace

double tolerance_for(double diagonal) {
    return std::max(0.001, 1e-5 * diagonal);
}

std::string flatten(const Ellipse& e, Polyline& out, bool arcs) {
    if (!finite(e.center) || !finite(e.major) || !finite(e.normal) || !std::isfinite(e.ratio) ||
        !std::isfinite(e.start) || !std::isfinite(e.end))
        return "numbers that are not finite";
    double a = length(e.major), nl = length(e.normal);
    if (!(a > 0) || !(nl > 0) || a > kLimit || !finite_all({e.center}))
        return "no major axis or no extrusion direction";
    if (!(e.ratio > 0) || e.ratio > 1e6) return "axis ratio out of range";
    Vec3 n = e.normal * (1 / nl);
    Vec3 mdir = cross(n, e.major);
    double ml = length(mdir);
    if (!(ml > 1e-9 * a)) return "major axis along the extrusion direction";
    Vec3 minor = mdir * (e.ratio * a / ml);
    double sweep = std::fmod(e.end - e.start, 2 * kPi);
    if (sweep < 0) sweep += 2 * kPi;
    bool full = sweep <= 1e-12 || 2 * kPi - sweep <= 1e-12;
    if (full) sweep = 2 * kPi;
    auto at = [&](double t) { return e.center + e.major * std::cos(t) + minor * std::sin(t); };

    bool flat = std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12 && std::fabs(e.major.z) <= 1e-12 * a;
    if (arcs && flat && std::fabs(e.ratio - 1) < 1e-12) {
        // A circle or circular arc: exact arcs of at most a half turn.
        int k = static_cast<int>(std::ceil(sweep / kPi - 1e-9));
        k = std::max(k, full ? 2 : 1);
        double step = sweep / k;
        double s = cross(Vec2{e.major.x, e.major.y}, Vec2{minor.x, minor.y}) > 0 ? 1 : -1;
        out = Polyline{};
        out.planar = true;
        out.tolerance = out.reached = tolerance_for(2 * std::sqrt(2.0) * a);
        out.closed = full;
        for (int i = 0; i < k + (full ? 0 : 1); ++i) {
            Vec3 v = at(e.start + step * i);
            out.vertices.push_back({v.x, v.y, e.center.z, i < k ? s * std::tan(step / 4) : 0});
        }
        return "";
    }

    Flattener f;
    f.p = 2;
    int k = std::max(full ? 4 : 1, static_cast<int>(std::ceil(sweep / (kPi / 2) - 1e-9)));
    double step = sweep / k;
    for (int i = 0; i < k; ++i) {
        double t0 = e.start + step * i, t1 = t0 + step, tm = (t0 + t1) / 2;
        double w = std::cos(step / 2);
        Vec3 p0 = at(t0), p2 = at(t1);
        Vec3 p1 = e.center + (e.major * std::cos(tm) + minor * std::sin(tm)) * (1 / w);
        if (flat) p0.z = p1.z = p2.z = e.center.z;
        f.base.push_back({p0.x, p0.y, p0.z, 1});
        f.base.push_back({p1.x * w, p1.y * w, p1.z * w, w});
        f.base.push_back({p2.x, p2.y, p2.z, 1});
    }
    return finish(f, out, full, arcs);
}

std::string flatten(const Spline& s, Polyline& out, bool arcs) {
    if (s.degree < 1 || s.degree > kMaxDegree) return "degree " + std::to_string(s.degree);
    Flattener f;
    if (s.control.empty()) {
        if (!finite_all(s.fit) || !finite(s.start_tangent) || !finite(s.end_tangent))
            return "numbers that are not finite";
        std::string why = interpolate(s, f);
        if (!why.empty()) return why;
        return finish(f, out, s.closed, arcs);
    }
    int p = s.degree;
    std::size_t n = s.control.size();
    if (n < static_cast<std::size_t>(p) + 1)
        return std::to_string(n) + " control points for degree " + std::to_string(p);
    if (s.knots.size() != n + p + 1)
        return std::to_string(s.knots.size()) + " knots, " + std::to_string(n + p + 1) + " expected";
    if (!s.weights.empty() && s.weights.size() != n)
        return std::to_string(s.weights.size()) + " weights for " + std::to_string(n) + " control points";
    if (!finite_all(s.control)) return "control points not finite or too large";
    for (double w : s.weights)
        if (!(w > 0) || !std::isfinite(w) || w > 1e12 || w < 1e-12) return "weight zero, negative or out of range";
    for (std::size_t i = 0; i < s.knots.size(); ++i) {
        if (!std::isfinite(s.knots[i])) return "knot not finite";
        if (i && s.knots[i] < s.knots[i - 1]) return "knots out of order";
    }
    const std::vector<double>& u = s.knots;
    if (!(u[p] < u[n])) return "empty knot range";
    // Inside the range, a knot of multiplicity above the degree breaks the curve.
    for (std::size_t i = p + 1, run = 1; i < n; ++i) {
        run = u[i] == u[i - 1] ? run + 1 : 1;
        if (u[i] > u[p] && u[i] < u[n] && run > static_cast<std::size_t>(p)) return "knot multiplicity above the degree";
    }
    std::vector<H> P(n);
    for (std::size_t i = 0; i < n; ++i) {
        double w = s.weights.empty() ? 1 : s.weights[i];
        P[i] = {s.control[i].x * w, s.control[i].y * w, s.control[i].z * w, w};
    }
    f.p = p;
    // Each knot span becomes a Bezier piece; its control points are blossom values.
    double args[kMaxDegree];
    Room<H, kMaxDegree + 1> d;
    for (std::size_t k = p; k < n; ++k) {
        if (!(u[k] < u[k + 1])) continue;
        for (int j = 0; j <= p; ++j) {
            for (int r = 0; r < p; ++r) args[r] = r < p - j ? u[k] : u[k + 1];
            for (int i = 0; i <= p; ++i) d[i] = P[k - p + i];
            for (int r = 1; r <= p; ++r)
                for (int i = p; i >= r; --i) {
                    std::size_t idx = k - p + i;
                    double alpha = (args[r - 1] - u[idx]) / (u[idx + p - r + 1] - u[idx]);
                    d[i] = lerp(d[i - 1], d[i], alpha);
                }
            f.base.push_back(d[p]);
        }
    }
    return finish(f, out, s.closed, arcs);
}

}  // namespace vorandel::geom

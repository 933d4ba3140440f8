// Small vector types for the geometry room: plain values, no invariants.
#pragma once

#include <cmath>

namespace vorandel::geom {

struct Vec2 {
    double x = 0, y = 0;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec2 a) { return std::hypot(a.x, a.y); }

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline bool finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Distance from p to the segment from a to b (to a when the segment has no length).
inline double segdist(Vec3 p, Vec3 a, Vec3 b) {
    Vec3 d = b - a;
    double dd = dot(d, d);
    double t = dd > 0 ? dot(p - a, d) / dd : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return length(p - (a + d * t));
}
inline double segdist(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 d = b - a;
    double dd = dot(d, d);
    double t = dd > 0 ? dot(p - a, d) / dd : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return length(p - (a + d * t));
}

// The object coordinate system of an extrusion direction (the arbitrary axis algorithm of
// the DXF reference): its X and Y axes in world coordinates; `normal` need not be unit.
struct Ocs {
    Vec3 ax, ay, az;
    explicit Ocs(Vec3 normal) {
        double n = length(normal);
        az = n > 0 ? normal * (1 / n) : Vec3{0, 0, 1};
        Vec3 w = (std::fabs(az.x) < 1.0 / 64 && std::fabs(az.y) < 1.0 / 64) ? Vec3{0, 1, 0}
                                                                               : Vec3{0, 0, 1};
        ax = cross(w, az);
        ax = ax * (1 / length(ax));
        ay = cross(az, ax);
        ay = ay * (1 / length(ay));
    }
    Vec3 to_ocs(Vec3 w) const { return {dot(w, ax), dot(w, ay), dot(w, az)}; }
    Vec3 to_wcs(Vec3 o) const { return ax * o.x + ay * o.y + az * o.z; }
};

}  // namespace vorandel::geom

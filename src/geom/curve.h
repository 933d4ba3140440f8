// Ellipses and splines taken to polylines whose distance from the curve never exceeds a
// tolerance.
//
// The tolerance is 0.001 drawing units, or 0.00001 of the curve's size (the diagonal of its
// bounding box) when that is larger. A curve lying in one plane parallel to XY (every Z the
// same) becomes a 2D polyline with arcs (bulges) wherever an arc covers more of the curve
// than a straight segment; any other curve becomes a 3D polyline of straight segments.
// The bound is kept both ways: every point of the curve lies within the tolerance of the
// polyline, and every point of the polyline within the tolerance of the curve (each piece
// is tested through bounds that hold for all of it, the convex hull of its Bezier control
// points and the Bernstein coefficients of its distance from an arc's centre, never
// against samples).
//
// A polyline has at most kMaxVertices vertices. When the tolerance would need more, it is
// doubled until the polyline fits, and `widened` says so, with the tolerance reached.
#pragma once

#include <string>
#include <vector>

#include "geom/vec.h"

namespace vorandel::geom {

inline constexpr std::size_t kMaxVertices = 10000;

// The tolerance for a curve of bounding-box diagonal `diagonal`.
double tolerance_for(double diagonal);

struct Vertex {
    double x = 0, y = 0, z = 0;
    double bulge = 0;  // of the segment that starts here (2D only); tan(sweep / 4), + counter-clockwise
};

struct Polyline {
    std::vector<Vertex> vertices;  // a closed one does not repeat its first vertex at the end
    bool closed = false;
    bool planar = false;    // true: a 2D polyline at elevation vertices[0].z, with bulges
    double tolerance = 0;   // the tolerance asked for
    double reached = 0;     // the tolerance held: `tolerance` unless widened
    bool widened = false;   // more than kMaxVertices were needed at `tolerance`
};

// An ELLIPSE: centre, major axis end relative to the centre, extrusion (the normal of its
// plane), ratio of minor to major axis, start and end parameters in radians (0 and 2 pi for
// a full one).
struct Ellipse {
    Vec3 center, major, normal{0, 0, 1};
    double ratio = 1;
    double start = 0, end = 6.283185307179586;
};

// A SPLINE: degree, knots, control points and weights (empty: all 1), or, without control
// points, the fit points it passes through with optional end tangents. `closed` asks for a
// closed curve through the fit points (control-point splines close by their own data).
struct Spline {
    int degree = 3;
    std::vector<double> knots;
    std::vector<Vec3> control;
    std::vector<double> weights;
    std::vector<Vec3> fit;
    Vec3 start_tangent, end_tangent;  // zero: not given
    bool closed = false;
};

inline constexpr int kMaxDegree = 25;

// Each returns an empty string and fills `out`, or returns why the curve cannot be drawn
// (then `out` is unspecified): wrong knot or weight counts, knots out of order, a weight
// zero or negative, a degree outside 1 to kMaxDegree, numbers that are not finite, an
// ellipse without axes.
// With `arcs` false a planar curve gets straight segments only.
std::string flatten(const Ellipse& e, Polyline& out, bool arcs = true);
std::string flatten(const Spline& s, Polyline& out, bool arcs = true);

}  // namespace vorandel::geom

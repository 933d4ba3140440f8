// Filled regions: the boundary paths of a HATCH (or MPOLYGON) flattened to closed rings, a
// solid fill as trapezoids (each one SOLID) that cover the region exactly, and a pattern
// fill as the segments and dots of its line families, clipped to the region. All in the
// hatch's own coordinate system (2D); the even-odd rule decides what is inside, so holes,
// islands and self-intersecting boundaries come out as they are drawn.
#pragma once

#include <string>
#include <vector>

#include "geom/curve.h"
#include "geom/vec.h"

namespace vorandel::geom {

// One edge of a boundary path. Angles are in degrees as the HATCH stores them: a clockwise
// arc (ccw false) stores its angles mirrored, and an elliptic arc's angles are measured
// around its centre from the major axis (not ellipse parameters).
struct Edge {
    enum Kind { Line, Arc, EllipticArc, SplineEdge } kind = Line;
    Vec2 a, b;                 // Line: start and end
    Vec2 center;               // Arc, EllipticArc
    double radius = 0;         // Arc
    Vec2 major;                // EllipticArc: major axis end relative to the centre
    double ratio = 1;          // EllipticArc: minor / major
    double start = 0, end = 360;
    bool ccw = true;
    Spline spline;             // SplineEdge (Z ignored)
};

// A boundary path: a polyline (vertices with bulges, always closed) or a chain of edges.
struct Loop {
    bool polyline = false;
    std::vector<Vertex> vertices;
    std::vector<Edge> edges;
};

using Ring = std::vector<Vec2>;  // closed: the last point joins the first

// The tolerance for a hatch: from the diagonal of the points its boundary passes through.
// Fills flatten their boundary at a quarter of it (fill_tolerance), so that chords cut
// off less than 0.1 % of the area of a round region of radius 1 and more.
double boundary_tolerance(const std::vector<Loop>& loops);
inline double fill_tolerance(const std::vector<Loop>& loops) { return boundary_tolerance(loops) / 4; }

// Flattens every loop within `tol` into `rings`. Fails for a loop whose edges do not join
// (a gap above the tolerance or 0.001 of the boundary's size), a loop without area, an edge
// that cannot be drawn, or more than kMaxRingPoints points in all.
inline constexpr std::size_t kMaxRingPoints = 200000;
std::string flatten_loops(const std::vector<Loop>& loops, double tol, std::vector<Ring>& rings);

// A trapezoid between two horizontal lines: bottom y0 from xl0 to xr0, top y1 from xl1 to
// xr1 (a triangle where the two x coincide).
struct Trapezoid {
    double y0, y1, xl0, xr0, xl1, xr1;
};

// The region inside `rings` (even-odd) as trapezoids with disjoint interiors. Fails when it
// would take more than kMaxTrapezoids.
inline constexpr std::size_t kMaxTrapezoids = 50000;
std::string solid_fill(const std::vector<Ring>& rings, std::vector<Trapezoid>& out);

// One line family of a pattern as the HATCH stores it (already scaled and rotated): the
// angle in degrees, a point on the first line, the offset from one line to the next, and
// the dashes (positive: drawn, negative: gap, zero: a dot; none: a continuous line).
struct PatternLine {
    double angle = 0;
    Vec2 base, offset;
    std::vector<double> dashes;
};

struct PatternOutput {
    std::vector<std::pair<Vec2, Vec2>> segments;
    std::vector<Vec2> dots;
};

// The pattern clipped to the region. Fails for a family whose lines are not apart (an offset
// along the line), dashes of no total length, or more than kMaxPatternLines lines or
// kMaxPatternPieces segments and dots in all.
inline constexpr std::size_t kMaxPatternLines = 20000;
inline constexpr std::size_t kMaxPatternPieces = 100000;
std::string pattern_fill(const std::vector<Ring>& rings, const std::vector<PatternLine>& pattern,
                         PatternOutput& out);

}  // namespace vorandel::geom

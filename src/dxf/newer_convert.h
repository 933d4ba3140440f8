// The newer entities that Release 12 has no form for, drawn with the entities it has.
//
// Each converter reads one entity (the groups after its type group, as read) and writes
// Release 12 entities through a GroupWriter: ELLIPSE and SPLINE become a POLYLINE within
// the tolerance of the geometry room (2D with bulges in the XY plane, 3D elsewhere); MTEXT,
// TOLERANCE and the text of a MULTILEADER become TEXTs, one per line; HATCH and MPOLYGON
// become SOLIDs (solid and gradient fills) or LINEs and POINTs (pattern fills), with their
// boundary as POLYLINEs where the HATCH has no boundary objects of its own; LEADER and the
// leader lines of a MULTILEADER become POLYLINEs (a LEADER's arrowhead a SOLID); MLINE one
// POLYLINE per element line; XLINE and RAY a LINE clipped to the drawing's extents; MESH a
// polyface mesh.
//
// A converter that cannot draw its entity (bad numbers, wrong counts, open boundaries,
// endless patterns, face indices out of range, no extents for an XLINE) writes nothing and
// says why; the caller leaves the entity out and counts it. Every computed number is
// written in plain decimal notation (geom::decimal), the same on every run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/vec.h"

namespace vorandel::dxf::newer {

struct Group {
    int code = 0;
    std::string value;  // as read, without the line end
};
using Groups = std::vector<Group>;

// Where the converted entities go, group by group (code 0 starts each entity).
class GroupWriter {
public:
    virtual ~GroupWriter() = default;
    virtual void group(int code, std::string_view value) = 0;
};

struct ConvertEnv {
    // $EXTMIN and $EXTMAX, when the header has sensible ones.
    bool extents = false;
    geom::Vec3 extmin, extmax;
    double arrow_size = 0.18;   // $DIMASZ x $DIMSCALE: a LEADER's arrowhead
    double text_height = 0.18;  // $DIMTXT x $DIMSCALE: TOLERANCE text, MTEXT without a height
    // The text of a TEXT value in the output's form (code page, %% codes). Unset: as is.
    std::function<std::string(std::string_view)> text;
    // The width factor of a text style by its name as read (1 when unknown). Unset: 1.
    std::function<double(std::string_view)> style_width;
    // The name a text style is written with (the output's name rules). Unset: as read.
    std::function<std::string(std::string_view)> style_name;
    // Writes the groups every output entity carries (layer, line type, colour, paper
    // space) from the source entity's groups. Unset: 8, 6, 62 and 67 as read (8 "0" when
    // the entity has none).
    std::function<void(const Groups&, GroupWriter&)> common;
};

struct Outcome {
    bool converted = false;
    std::string why;   // when not converted: what could not be drawn
    std::string note;  // when converted: e.g. that the tolerance had to be widened
};

// True for the entity types `convert` handles.
bool convertible(std::string_view type);

// Converts one entity of a convertible type, or a multi-line ATTRIB or ATTDEF (Release
// 2018: its lines in an embedded MTEXT after 101), which becomes one attribute per line,
// the first with the tag and the others with the tag and "_2", "_3", ...
Outcome convert(std::string_view type, const Groups& groups, const ConvertEnv& env, GroupWriter& out);

}  // namespace vorandel::dxf::newer

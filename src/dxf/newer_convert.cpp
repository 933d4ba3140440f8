/*
 * Turns newer DXF entities, such as curves, wrapped text, hatches, leaders and meshes, into
 * simpler ones: POLYLINE, TEXT, LINE, SOLID and POINT. convert picks a converter by type name; it
 * reads the flat group list into geom structures, has geom flatten, wrap or fill them, and emits
 * the result through a Writer that takes layer and colour from the source entity. Group codes
 * repeat with different meanings, so nested data is read strictly in order with Cursor, while
 * single values are looked up by code. Each converter finishes its checks before writing its first
 * group, so a refused entity returns a reason and leaves the output untouched.
 */
#include "dxf/newer_convert.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "geom/curve.h"
#include "geom/fill.h"
#include "geom/mtext.h"
#include "geom/number.h"

namespace vorandel::dxf::newer {

namespace {

using geom::Vec2;
using geom::Vec3;
constexpr double kPi = 3.14159265358979323846;

// The result is a view into the caller's characters and lives no longer than they do. A carriage
// return is dropped at the end only, where CRLF files leave one.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A number as read; NaN when the value is not one.
double num(std::string_view s) {
    s = trim(s);
    // from_chars does not accept a leading plus sign, so "+2.5" would otherwise be refused.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = NAN;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text has to be used up: "12abc" stops after 12 and counts as NaN, as does an empty
    // value.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return NAN;
    return v;
}
// A whole number from a double; -1 for one that is not finite or beyond 2e9.
long whole(double v) {
    // Casting a double that does not fit in a long is undefined, and long may have 32 bits; 2e9
    // stays below 2147483647. Fractions are cut toward zero, so 2.9 gives 2.
    if (!std::isfinite(v) || std::fabs(v) > 2e9) return -1;
    return static_cast<long>(v);
}
// Like whole, but from text and with 0 for an unreadable value, so a bad count looks like an empty
// one instead of a negative one.
long inum(std::string_view s) {
    double v = num(s);
    if (!std::isfinite(v) || std::fabs(v) > 2e9) return 0;
    return static_cast<long>(v);
}

// The value of the first group of `code` (from `from` on), if any.
const Group* find(const Groups& g, int code, std::size_t from = 0) {
    // The pointer returned points into g. hatch, mline and mesh subtract g.data() from it to get
    // an index for a Cursor, so g must stay unchanged in between.
    for (std::size_t i = from; i < g.size(); ++i)
        if (g[i].code == code) return &g[i];
    return nullptr;
}
// The default stands in for a missing group only. One that is present but malformed gives NaN, so
// callers can still notice it.
double get(const Groups& g, int code, double dflt) {
    const Group* x = find(g, code);
    return x ? num(x->value) : dflt;
}
// The point whose X group is g[i]: its Y and Z groups follow within two groups.
Vec3 point_at(const Groups& g, std::size_t i) {
    Vec3 p{num(g[i].value), 0, 0};
    // The window of two groups keeps a point without Y or Z from borrowing them from a later
    // point. For an X of code 11, it looks for 21 and 31 right behind it.
    for (std::size_t k = i + 1; k < g.size() && k <= i + 2; ++k) {
        if (g[k].code == g[i].code + 10) p.y = num(g[k].value);
        if (g[k].code == g[i].code + 20) p.z = num(g[k].value);
    }
    return p;
}

// Looks up X, Y and Z separately, each from the start of the list, so it suits a code that occurs
// once or whose first use is wanted; repeated points need points or point_at. The default applies
// when X is missing, while a missing Y or Z is 0.
Vec3 point(const Groups& g, int code, Vec3 dflt = {}) {
    const Group* x = find(g, code);
    if (!x) return dflt;
    return {num(x->value), get(g, code + 10, 0), get(g, code + 20, 0)};
}

// ----------------------------------------------------------------------------------------
// Writing.

class Writer {
public:
    // Keeps references, not copies: the environment, the output and the source groups must outlive
    // the writer. The source groups supply layer, colour and the like wherever start is not handed
    // others.
    Writer(const ConvertEnv& env, GroupWriter& out, const Groups& src) : env_(env), out_(out), src_(src) {}

    void group(int code, std::string_view v) { out_.group(code, v); }
    void real(int code, double v) {
        char buf[geom::kDecimalMax];
        out_.group(code, std::string_view(buf, geom::decimal(v, buf)));
    }
    void integer(int code, long v) {
        char buf[32];
        // Right-aligned in six columns, the usual DXF layout: 8 becomes "     8", matching the
        // literal "     1" used for group 66.
        std::snprintf(buf, sizeof buf, "%6ld", v);
        out_.group(code, buf);
    }
    void point(int code, Vec3 p) {
        real(code, p.x);
        real(code + 10, p.y);
        real(code + 20, p.z);
    }
    void extrusion(Vec3 n) {
        // An upward normal of any length is the DXF default and is left out. Others are scaled to
        // unit length, so (0,0,-2) is written as (0,0,-1). A zero normal would divide by zero;
        // finite_text and hatch refuse it beforehand.
        if (n.x == 0 && n.y == 0 && n.z > 0) return;
        Vec3 u = n * (1 / geom::length(n));
        point(210, u);
    }
    // The type group and the common groups of the source entity.
    void start(std::string_view type, const Groups* src = nullptr) {
        out_.group(0, type);
        const Groups& g = src ? *src : src_;
        // A common hook replaces the copying below altogether. Without one, layer 8 is written,
        // "0" if the source has none, then linetype 6, colour 62 and paper space flag 67 where
        // present.
        if (env_.common) {
            env_.common(g, out_);
            return;
        }
        const Group* layer = find(g, 8);
        out_.group(8, layer ? std::string_view(layer->value) : std::string_view("0"));
        for (int code : {6, 62, 67})
            if (const Group* x = find(g, code)) out_.group(code, x->value);
    }
    std::string text(std::string_view s) const { return env_.text ? env_.text(s) : std::string(s); }

    // A POLYLINE with its vertices and SEQEND, from a flattened curve. `ocs` (planar
    // only) gives the extrusion of an OCS polyline; by default the vertices are WCS XY.
    void polyline(const geom::Polyline& pl, const Groups* src = nullptr, std::optional<Vec3> normal = {}) {
        start("POLYLINE", src);
        group(66, "     1");
        // A planar polyline carries its height once, in the Z of this point, taken from the first
        // vertex; its vertices are then written with Z 0. A 3D one has 0 here and a Z in each
        // vertex.
        double elev = pl.planar && !pl.vertices.empty() ? pl.vertices[0].z : 0;
        point(10, {0, 0, elev});
        // Bit 1 means closed and bit 8 a 3D polyline, so a closed 3D curve gets 9. Its vertices
        // need the matching 32 below.
        int flags = (pl.closed ? 1 : 0) | (pl.planar ? 0 : 8);
        if (flags) integer(70, flags);
        if (normal && pl.planar) extrusion(*normal);
        for (const auto& v : pl.vertices) {
            start("VERTEX", src);
            point(10, {v.x, v.y, pl.planar ? 0 : v.z});
            if (pl.planar && v.bulge != 0) real(42, v.bulge);
            if (!pl.planar) integer(70, 32);
        }
        // Group 66 announced that vertices follow, so a reader goes on taking VERTEX entities
        // until this one.
        start("SEQEND", src);
    }

    const ConvertEnv& env() const { return env_; }

private:
    const ConvertEnv& env_;
    GroupWriter& out_;
    const Groups& src_;
};

// A polyline through points (straight segments); planar when every Z is the same.
geom::Polyline through(const std::vector<Vec3>& pts, bool closed) {
    // Heights are compared exactly: Z values 0, 0 and 0.001 already give a 3D polyline. An empty
    // list is harmless, since front() is reached only inside the loop.
    geom::Polyline pl;
    pl.planar = true;
    for (const Vec3& p : pts)
        if (p.z != pts.front().z) pl.planar = false;
    for (const Vec3& p : pts) pl.vertices.push_back({p.x, p.y, p.z, 0});
    pl.closed = closed;
    return pl;
}

// The limit of 1e15 refuses coordinates so large that a double has little room left for fractions.
// An empty list passes, so callers that need points check the size themselves.
bool finite_all(const std::vector<Vec3>& v) {
    for (const Vec3& p : v)
        if (!geom::finite(p) || std::fabs(p.x) > 1e15 || std::fabs(p.y) > 1e15 || std::fabs(p.z) > 1e15) return false;
    return true;
}

// A remark for a successful conversion, not an error: empty unless the curve had to be flattened
// more coarsely to keep within the vertex limit.
std::string widened_note(const geom::Polyline& pl) {
    if (!pl.widened) return "";
    return "tolerance widened to " + geom::decimal(pl.reached) + " to stay within " +
           std::to_string(geom::kMaxVertices) + " vertices";
}

// ----------------------------------------------------------------------------------------
// ELLIPSE and SPLINE.

Outcome ellipse(const Groups& g, Writer& w) {
    geom::Ellipse e;
    e.center = point(g, 10);
    e.major = point(g, 11);
    e.normal = point(g, 210, {0, 0, 1});
    e.ratio = get(g, 40, 1);
    e.start = get(g, 41, 0);
    // Missing parameters 41 and 42 give 0 to 2 pi, a full ellipse.
    e.end = get(g, 42, 2 * kPi);
    geom::Polyline pl;
    // flatten returns an empty string on success and otherwise the reason, which is passed on as
    // it is. flatten_loops, solid_fill and pattern_fill follow the same convention.
    std::string why = geom::flatten(e, pl);
    if (!why.empty()) return {false, why, ""};
    // No normal is passed, so the vertices are written as world coordinates; the ellipse's own
    // normal has already gone into flatten.
    w.polyline(pl);
    return {true, "", widened_note(pl)};
}

// Points of one code (10 or 11 ...) with their Y and Z groups, in order.
std::vector<Vec3> points(const Groups& g, int code) {
    // Y and Z go to the latest point begun, and any that come before the first X are ignored. The
    // groups 10=1, 20=2, 10=3 give (1,2,0) and (3,0,0).
    std::vector<Vec3> out;
    for (const Group& x : g) {
        if (x.code == code) out.push_back({num(x.value), 0, 0});
        else if (x.code == code + 10 && !out.empty()) out.back().y = num(x.value);
        else if (x.code == code + 20 && !out.empty()) out.back().z = num(x.value);
    }
    return out;
}

Outcome spline(const Groups& g, Writer& w) {
    geom::Spline s;
    long flags = inum(find(g, 70) ? find(g, 70)->value : "0");
    s.degree = static_cast<int>(inum(find(g, 71) ? find(g, 71)->value : "3"));
    for (const Group& x : g) {
        if (x.code == 40) s.knots.push_back(num(x.value));
        if (x.code == 41) s.weights.push_back(num(x.value));
    }
    s.control = points(g, 10);
    s.fit = points(g, 11);
    s.start_tangent = point(g, 12);
    s.end_tangent = point(g, 13);
    s.closed = (flags & 1) != 0;
    // Compares a declared count with what was collected. A missing count is accepted, and a
    // negative or unreadable one counts as 0. With 72 saying 8 and seven groups 40 present, the
    // reason reads "knot count 8, 7 given".
    auto declared = [&](int code, std::size_t have, const char* what) -> std::string {
        const Group* x = find(g, code);
        if (x && static_cast<std::size_t>(std::max(0L, inum(x->value))) != have)
            return std::string(what) + " count " + std::string(trim(x->value)) + ", " + std::to_string(have) + " given";
        return "";
    };
    for (std::string why : {declared(72, s.knots.size(), "knot"), declared(73, s.control.size(), "control point"),
                            declared(74, s.fit.size(), "fit point")})
        if (!why.empty()) return {false, why, ""};
    // Control points take precedence over fit points. This must follow the count checks, or a
    // declared fit point count would no longer match.
    if (!s.control.empty()) s.fit.clear();
    if (!finite_all(s.fit) || !finite_all(s.control)) return {false, "numbers that are not finite", ""};
    geom::Polyline pl;
    std::string why = geom::flatten(s, pl);
    if (!why.empty()) return {false, why, ""};
    w.polyline(pl);
    return {true, "", widened_note(pl)};
}

// ----------------------------------------------------------------------------------------
// Texts: MTEXT, TOLERANCE and the text of a MULTILEADER.

struct TextBlock {
    // Filled by mtextgroups, attribute, tolerance or multileader, checked with finite_text and
    // then drawn by write_texts.
    std::string raw;       // MTEXT content
    Vec3 insert;           // WCS
    Vec3 normal{0, 0, 1};
    std::optional<Vec3> direction;  // WCS
    double angle = 0;      // degrees, when no direction
    // A height that is not above zero makes write_texts use the environment's text height.
    double height = 0, width = 0, spacing = 1;
    // Numbered 1 to 9 as in MTEXT, row by row from the top left; tolerance uses 4, middle left.
    int attachment = 1;
    std::string style;     // empty: none given
    // An attribute's lines: ATTRIB or ATTDEF with these (empty type: TEXT).
    std::string kind, tag, prompt, flags;
};

void write_texts(const TextBlock& t, Writer& w, const Groups* src = nullptr) {
    geom::Ocs ocs(t.normal);
    Vec3 ins = ocs.to_ocs(t.insert);
    double angle = t.angle;
    if (t.direction) {
        Vec3 d = ocs.to_ocs(*t.direction);
        // The angle is measured within the text's own plane: direction (0,1,0) with the normal
        // along +Z gives 90. A direction parallel to the normal has no length there and leaves
        // t.angle in force.
        if (std::hypot(d.x, d.y) > 0) angle = std::atan2(d.y, d.x) * 180 / kPi;
    }
    double height = (std::isfinite(t.height) && t.height > 0) ? t.height : w.env().text_height;
    double wf = 1;
    if (!t.style.empty() && w.env().style_width) wf = w.env().style_width(t.style);
    // A missing, zero or broken width factor from the environment falls back to 1, as it scales
    // the character width used for wrapping.
    if (!std::isfinite(wf) || wf <= 0) wf = 1;
    double cw = geom::char_width(height, wf);
    auto lines = geom::wrap(geom::mtext_lines(t.raw), t.width, cw);
    // The environment's text conversion comes after wrapping, so line breaks are decided on the
    // unconverted characters.
    for (auto& l : lines) l = w.text(l);
    geom::TextBox box;
    box.insert = {ins.x, ins.y};
    box.height = height;
    box.angle = angle;
    box.spacing = t.spacing;
    box.charw = cw;
    box.attachment = t.attachment;
    const bool attribute = !t.kind.empty();
    // Counts lines written, not lines placed, so skipped empty lines leave no gap in the tags:
    // "A", "", "B" under the tag NOTE gives NOTE and NOTE_2.
    int n = 0;
    for (const auto& p : geom::place(box, lines)) {
        // An empty line needs no entity of its own, since the others are already placed. The first
        // line of an attribute is written even when empty, so that the tag survives.
        if (p.text.empty() && !(attribute && n == 0)) continue;
        w.start(attribute ? t.kind : std::string_view("TEXT"), src);
        w.point(10, {p.start.x, p.start.y, ins.z});
        w.real(40, height);
        w.group(1, p.text);
        if (attribute) {
            // The first line keeps the tag; each further one is an attribute of its own.
            w.group(2, n == 0 ? t.tag : t.tag + "_" + std::to_string(n + 1));
            if (t.kind == "ATTDEF") w.group(3, t.prompt);
            w.group(70, t.flags.empty() ? std::string_view("     0") : std::string_view(t.flags));
        }
        ++n;
        if (angle != 0) w.real(50, angle);
        if (wf != 1) w.real(41, wf);
        if (!t.style.empty()) w.group(7, w.env().style_name ? w.env().style_name(t.style) : t.style);
        if (p.halign) w.integer(72, p.halign);
        // With a justification other than the default, readers place the text by this second point
        // and not by group 10, so the two belong together.
        if (p.halign || p.valign) w.point(11, {p.align.x, p.align.y, ins.z});
        w.extrusion(t.normal);
        if (p.valign) w.integer(attribute ? 74 : 73, p.valign);  // an attribute's 73 is its field length
    }
}

// Guards write_texts. A zero or negative height passes because a default replaces it there, but a
// zero normal does not, since extrusion divides by its length.
bool finite_text(const TextBlock& t) {
    return geom::finite(t.insert) && geom::finite(t.normal) && geom::length(t.normal) > 0 &&
           std::isfinite(t.angle) && (!t.direction || geom::finite(*t.direction)) &&
           std::fabs(t.insert.x) < 1e15 && std::fabs(t.insert.y) < 1e15 && std::fabs(t.insert.z) < 1e15 &&
           !std::isnan(t.height) && !std::isnan(t.width) && !std::isnan(t.spacing) && std::fabs(t.height) < 1e12;
}

// The text, style, size, spacing, attachment and direction of an MTEXT's groups, into `t`.
void mtextgroups(const Groups& g, TextBlock& t) {
    // Long content is split into chunks of code 3 with the final piece in code 1. That piece is
    // held back and appended after the loop, so its position does not matter: 3="ab", 3="cd",
    // 1="ef" gives "abcdef". Fields of t whose groups are absent keep their earlier values, which
    // attribute relies on.
    std::string last;
    bool columns = false;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const Group& x = g[i];
        switch (x.code) {
        case 3: t.raw += x.value; break;
        case 1: last = x.value; break;
        case 7: t.style = x.value; break;
        case 40: t.height = num(x.value); break;
        case 41: t.width = num(x.value); break;
        case 44: t.spacing = num(x.value); break;
        case 71: t.attachment = static_cast<int>(inum(x.value)); break;
        case 75: columns = true; break;  // column data follows; its 50 groups are heights
        case 50:
            // Written in degrees by the programs that write it at all (the reference
            // says radians); the direction vector wins when it comes later.
            if (!columns) { t.angle = num(x.value); t.direction.reset(); }
            break;
        // The last of angle and direction wins: a 50 clears the direction, and a direction read
        // here overrides the angle in write_texts.
        case 11: t.direction = point_at(g, i); break;
        default: break;
        }
    }
    t.raw += last;
}

Outcome mtext(const Groups& g, Writer& w) {
    TextBlock t;
    mtextgroups(g, t);
    t.insert = point(g, 10);
    t.normal = point(g, 210, {0, 0, 1});
    if (!finite_text(t)) return {false, "numbers that are not finite", ""};
    write_texts(t, w);
    return {true, "", ""};
}

// A multi-line attribute: the attribute's own groups, then 101 "Embedded Object" and the
// groups of the MTEXT that holds its lines.
Outcome attribute(std::string_view type, const Groups& g, Writer& w) {
    TextBlock t;
    t.kind = std::string(type);
    // Stays at the end of the list when there is no 101, in which case all groups are the
    // attribute's own.
    std::size_t embedded = g.size();
    for (std::size_t i = 0; i < g.size(); ++i)
        if (g[i].code == 101) {
            embedded = i;
            break;
        }
    std::string own;
    bool prompt = false;
    for (std::size_t i = 0; i < embedded; ++i) {
        const Group& x = g[i];
        // Group 3 is taken as the prompt only below the attribute definition marker; the next
        // subclass marker switches this off again.
        if (x.code == 100) prompt = trim(x.value) == "AcDbAttributeDefinition";
        if (x.code == 1) own = x.value;
        if (x.code == 2) t.tag = std::string(trim(x.value));
        if (x.code == 3 && prompt) t.prompt = x.value;
        if (x.code == 70) t.flags = x.value;
        if (x.code == 7) t.style = x.value;
        if (x.code == 40) t.height = num(x.value);
    }
    // Starts behind the 101 itself. The min keeps the iterator within the list when no embedded
    // object exists, which leaves m empty.
    Groups m(g.begin() + static_cast<long>(std::min(embedded + 1, g.size())), g.end());
    // Runs after the attribute's own groups are read, so style and height of the embedded MTEXT
    // override them where given.
    mtextgroups(m, t);
    // Without embedded content, the attribute's plain value from group 1 is used. The insertion
    // point below falls back in the same way.
    if (t.raw.empty()) t.raw = own;
    t.insert = point(m, 10, point(g, 10));
    t.normal = point(g, 210, {0, 0, 1});
    // write_texts builds the names of the further lines from the tag, so an empty one is refused.
    if (t.tag.empty()) return {false, "attribute without a tag", ""};
    if (!finite_text(t)) return {false, "numbers that are not finite", ""};
    write_texts(t, w);
    return {true, "", ""};
}

Outcome tolerance(const Groups& g, Writer& w) {
    TextBlock t;
    const Group* s = find(g, 1);
    // Group 1 holds all the frames in one string. The replacement text contains no %%v itself, so
    // the loops below come to an end.
    std::string raw = s ? s->value : "";
    // %%v separates the frames of a feature control frame.
    for (std::size_t at; (at = raw.find("%%v")) != std::string::npos;) raw.replace(at, 3, " | ");
    for (std::size_t at; (at = raw.find("%%V")) != std::string::npos;) raw.replace(at, 3, " | ");
    t.raw = raw;
    t.insert = point(g, 10);
    t.normal = point(g, 210, {0, 0, 1});
    if (find(g, 11)) t.direction = point(g, 11);
    // Attached at the middle of the left side. No height is read here, so write_texts falls back
    // to the environment's text height.
    t.attachment = 4;
    if (!finite_text(t)) return {false, "numbers that are not finite", ""};
    write_texts(t, w);
    return {true, "", ""};
}

// ----------------------------------------------------------------------------------------
// HATCH and MPOLYGON.

// Reads groups in order.
class Cursor {
public:
    // Keeps a reference to the groups, which must outlive the cursor and not change meanwhile.
    explicit Cursor(const Groups& g, std::size_t at = 0) : g_(g), i_(at) {}
    bool more() const { return i_ < g_.size(); }
    // Returns -1 past the end, a value no caller asks for, so take and need fail there without
    // reading beyond the list. value() has no such check and may be called only while more()
    // holds.
    int code() const { return more() ? g_[i_].code : -1; }
    const std::string& value() const { return g_[i_].value; }
    std::size_t at() const { return i_; }
    // The value of the next group when it has `code` (and moves past it).
    std::optional<double> take(int c) {
        if (code() != c) return std::nullopt;
        return num(g_[i_++].value);
    }
    // Clears ok when the group is missing and never sets it again, so several reads in a row can
    // share one check. The cursor does not move on a miss. A malformed number that is present
    // comes back as NaN with ok unchanged.
    double need(int c, bool& ok) {
        auto v = take(c);
        if (!v) ok = false;
        return v.value_or(0);
    }
    void skip() { ++i_; }

private:
    const Groups& g_;
    std::size_t i_;
};

// Bounds declared counts before they drive a loop. The tests are written !(n >= 0) and not n < 0,
// because a NaN count would slip through the latter.
constexpr std::size_t kMaxCount = 1000000;

// Expects a fixed order: degree, flags, the two counts, knots, control points with optional
// weights, then optional fit data. On failure the cursor is left midway, so the caller has to give
// up the whole hatch.
bool read_spline_edge(Cursor& c, geom::Spline& s) {
    bool ok = true;
    s.degree = static_cast<int>(whole(c.need(94, ok)));
    bool rational = c.take(73).value_or(0) != 0;
    // The periodic flag is read to step past it; its value is not used.
    c.take(74);
    double nk = c.need(95, ok), nc = c.need(96, ok);
    if (!ok || !(nk >= 0) || !(nc >= 0) || nk > kMaxCount || nc > kMaxCount) return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(nk); ++i) {
        auto k = c.take(40);
        if (!k) return false;
        s.knots.push_back(*k);
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(nc); ++i) {
        double x = c.need(10, ok), y = c.need(20, ok);
        if (!ok) return false;
        s.control.push_back({x, y, 0});
        // A rational spline may omit a weight, which then counts as 1. In one not marked rational,
        // weights on only some of the points fail the size check below, since they could no longer
        // be matched to their points.
        if (auto wgt = c.take(42)) s.weights.push_back(*wgt);
        else if (rational) s.weights.push_back(1);
    }
    if (!s.weights.empty() && s.weights.size() != s.control.size()) return false;
    if (auto nf = c.take(97)) {
        if (!(*nf >= 0) || *nf > kMaxCount) return false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(*nf); ++i) {
            double x = c.need(11, ok), y = c.need(21, ok);
            if (!ok) return false;
            s.fit.push_back({x, y, 0});
        }
        if (auto tx = c.take(12)) s.start_tangent = {*tx, c.take(22).value_or(0), 0};
        if (auto tx = c.take(13)) s.end_tangent = {*tx, c.take(23).value_or(0), 0};
    }
    // The same precedence as in spline: fit points count only when there are no control points.
    if (!s.control.empty()) s.fit.clear();
    return true;
}

// One boundary path; `objects` gets its count of source boundary objects.
bool read_loop(Cursor& c, geom::Loop& loop, long& objects) {
    bool ok = true;
    // whole gives -1 for an unreadable value, and -1 has its 2 bit set, which would pass for a
    // polyline path. The clamp turns it into 0, a path made of edges.
    long flags = std::max(0L, whole(c.need(92, ok)));
    if (!ok) return false;
    if (flags & 2) {
        loop.polyline = true;
        while (c.code() == 72 || c.code() == 73) c.skip();  // has-bulge and closed flags, either order
        double n = c.need(93, ok);
        if (!ok || !(n >= 0) || n > kMaxCount) return false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            double x = c.need(10, ok), y = c.need(20, ok);
            if (!ok) return false;
            // A bulge may follow each vertex; without one the segment is straight.
            double b = c.take(42).value_or(0);
            loop.vertices.push_back({x, y, 0, b});
        }
    } else {
        double n = c.need(93, ok);
        if (!ok || !(n >= 0) || n > kMaxCount) return false;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
            geom::Edge e;
            int type = static_cast<int>(whole(c.need(72, ok)));
            if (!ok) return false;
            switch (type) {
            case 1:
                e.kind = geom::Edge::Line;
                // The braces matter: they evaluate their items from left to right, so X is read
                // before Y. As ordinary function arguments, the two reads could happen in either
                // order.
                e.a = {c.need(10, ok), c.need(20, ok)};
                e.b = {c.need(11, ok), c.need(21, ok)};
                break;
            case 2:
                e.kind = geom::Edge::Arc;
                e.center = {c.need(10, ok), c.need(20, ok)};
                e.radius = c.need(40, ok);
                e.start = c.need(50, ok);
                e.end = c.need(51, ok);
                // A missing direction flag counts as counterclockwise.
                e.ccw = c.take(73).value_or(1) != 0;
                break;
            case 3:
                e.kind = geom::Edge::EllipticArc;
                e.center = {c.need(10, ok), c.need(20, ok)};
                e.major = {c.need(11, ok), c.need(21, ok)};
                e.ratio = c.need(40, ok);
                e.start = c.need(50, ok);
                e.end = c.need(51, ok);
                e.ccw = c.take(73).value_or(1) != 0;
                break;
            case 4:
                e.kind = geom::Edge::SplineEdge;
                if (!read_spline_edge(c, e.spline)) return false;
                break;
            default:
                // The length of an unknown edge type cannot be told, so nothing after it could be
                // read reliably.
                return false;
            }
            if (!ok) return false;
            loop.edges.push_back(std::move(e));
        }
    }
    objects = 0;
    // The count is followed by handles, skipped by their code and not by the number given. An
    // unreadable count becomes -1, which hatch treats like 0, meaning no objects draw this path.
    if (auto k = c.take(97)) {
        objects = whole(*k);
        while (c.code() == 330) c.skip();
    }
    return true;
}

// Handles HATCH and MPOLYGON in four steps: read the loops, read pattern and gradient data, write
// the fill, write the outlines. Loops, patterns and rings are in the plane of the normal at height
// elev; what is written as LINE or POINT has to be turned into world coordinates first.
Outcome hatch(const Groups& g, Writer& w, bool mpolygon) {
    Vec3 normal = point(g, 210, {0, 0, 1});
    double elev = get(g, 30, 0);
    if (!geom::finite(normal) || !(geom::length(normal) > 0) || !std::isfinite(elev))
        return {false, "numbers that are not finite", ""};
    const Group* nloops = find(g, 91);
    if (!nloops) return {false, "no boundary paths", ""};
    double n = num(nloops->value);
    if (!(n >= 0) || n > kMaxCount) return {false, "boundary data unreadable", ""};
    // Starts right behind 91. Codes such as 10, 40 and 72 mean different things within the
    // boundary data, so only their order tells them apart.
    Cursor c(g, static_cast<std::size_t>(nloops - g.data()) + 1);
    std::vector<geom::Loop> loops;
    std::vector<bool> drawn_elsewhere;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        geom::Loop l;
        long k = 0;
        if (!read_loop(c, l, k)) return {false, "boundary data unreadable", ""};
        // Stays in step with loops, one flag for each, and is read by the same index when the
        // outlines are written.
        drawn_elsewhere.push_back(k > 0);
        loops.push_back(std::move(l));
    }
    // The rest: style, pattern and gradient, in any order, the pattern lines counted.
    std::vector<geom::PatternLine> pattern;
    bool gradient = false;
    std::optional<std::string> first_colour;
    std::size_t colours_seen = 0;
    while (c.more()) {
        int code = c.code();
        if (code == 78) {
            // Dereferenced without a test because the code has just been seen to be 78. The
            // pattern lines behind it must be read in order, since the number of dashes differs
            // from line to line.
            double k = *c.take(78);
            if (!(k >= 0) || k > kMaxCount) return {false, "pattern data unreadable", ""};
            for (std::size_t i = 0; i < static_cast<std::size_t>(k); ++i) {
                bool ok = true;
                geom::PatternLine p;
                p.angle = c.need(53, ok);
                p.base = {c.need(43, ok), c.need(44, ok)};
                p.offset = {c.need(45, ok), c.need(46, ok)};
                double d = c.need(79, ok);
                if (!ok || !(d >= 0) || d > kMaxCount) return {false, "pattern data unreadable", ""};
                for (std::size_t j = 0; j < static_cast<std::size_t>(d); ++j) {
                    auto v = c.take(49);
                    if (!v) return {false, "pattern data unreadable", ""};
                    p.dashes.push_back(*v);
                }
                pattern.push_back(std::move(p));
            }
            continue;
        }
        if (code == 450) gradient = num(c.value()) != 0;
        // Code 63 also holds the fill colour of an MPOLYGON, so it counts as a gradient colour
        // only after 450 has switched the gradient on. The short circuit keeps earlier ones out of
        // colours_seen.
        if (code == 63 && gradient && colours_seen++ == 0) first_colour = std::string(trim(c.value()));
        c.skip();
    }
    // The solid flag is group 70 in a HATCH and 71 in an MPOLYGON. A gradient, or a HATCH pattern
    // named SOLID, is filled solid whatever the flag says.
    bool solid = mpolygon ? get(g, 71, 0) != 0 : get(g, 70, 0) != 0;
    if (gradient) solid = true;
    if (!mpolygon && !gradient && find(g, 2) && trim(find(g, 2)->value) == "SOLID") solid = true;

    // One tolerance serves both the fill and the outlines written later, so that curved edges are
    // flattened alike in both.
    double tol = geom::fill_tolerance(loops);
    std::vector<geom::Ring> rings;
    std::string why = geom::flatten_loops(loops, tol, rings);
    if (!why.empty()) return {false, why, ""};

    // The fill in the hatch's colour (a gradient's first colour; an MPOLYGON's fill colour).
    Groups fillsrc = g;
    std::optional<std::string> colour = first_colour;
    if (mpolygon && find(g, 63)) colour = std::string(trim(find(g, 63)->value));
    const Groups* fillof = nullptr;  // the entity's own groups
    if (colour) {
        fillof = &fillsrc;
        // start takes the first 62 it finds, so the old colour must go before the new one is
        // added. The true colour 420 goes too, as it would take precedence over 62.
        fillsrc.erase(std::remove_if(fillsrc.begin(), fillsrc.end(), [](const Group& x) { return x.code == 62 || x.code == 420; }),
                      fillsrc.end());
        fillsrc.push_back({62, *colour});
    }
    geom::Ocs ocs(normal);
    if (solid) {
        std::vector<geom::Trapezoid> ts;
        why = geom::solid_fill(rings, ts);
        if (!why.empty()) return {false, why, ""};
        for (const auto& t : ts) {
            w.start("SOLID", fillof);
            // SOLID takes its corners crosswise, both ends of one parallel side and then both ends
            // of the other in the same left to right order; going round the outline would give a
            // bow tie. The points stay in object coordinates, hence the extrusion.
            w.point(10, {t.xl0, t.y0, elev});
            w.point(11, {t.xr0, t.y0, elev});
            w.point(12, {t.xl1, t.y1, elev});
            w.point(13, {t.xr1, t.y1, elev});
            w.extrusion(normal);
        }
    } else {
        geom::PatternOutput po;
        why = geom::pattern_fill(rings, pattern, po);
        if (!why.empty()) return {false, why, ""};
        for (const auto& [a, b] : po.segments) {
            w.start("LINE", fillof);
            // LINE and POINT hold world coordinates, so their points are converted and no
            // extrusion is written.
            w.point(10, ocs.to_wcs({a.x, a.y, elev}));
            w.point(11, ocs.to_wcs({b.x, b.y, elev}));
        }
        for (const Vec2& d : po.dots) {
            w.start("POINT", fillof);
            w.point(10, ocs.to_wcs({d.x, d.y, elev}));
        }
    }
    // The boundary paths that no entities of their own draw (an MPOLYGON always shows its
    // boundary).
    {
        for (std::size_t i = 0; i < loops.size(); ++i) {
            if (!mpolygon && drawn_elsewhere[i]) continue;
            geom::Polyline pl;
            pl.planar = true;
            pl.closed = true;
            if (loops[i].polyline) {
                pl.vertices = loops[i].vertices;
            } else {
                std::vector<geom::Ring> one;
                // Flattens this loop alone to get its own ring. If that fails, just this outline
                // is left out, since the fill has already been written.
                if (!geom::flatten_loops({loops[i]}, tol, one).empty() || one.empty()) continue;
                for (const Vec2& p : one[0]) pl.vertices.push_back({p.x, p.y, 0, 0});
            }
            // Writer::polyline takes the elevation from the first vertex, so the height of the
            // hatch has to be put there.
            for (auto& v : pl.vertices) v.z = elev;
            if (pl.vertices.size() < 2) continue;
            // A null source keeps the outline in the entity's own colour even when the fill uses
            // another. The normal goes along because the vertices are object coordinates.
            w.polyline(pl, nullptr, normal);
        }
    }
    return {true, "", ""};
}

// ----------------------------------------------------------------------------------------
// LEADER, MLINE, XLINE and RAY, MESH, MULTILEADER.

void arrowhead(Writer& w, Vec3 tip, Vec3 from, double size) {
    // Builds a triangle one third as wide as it is long, flat in XY. With the tip at (0,0), from
    // at (10,0) and size 3, the back corners are (3,0.5) and (3,-0.5). The tip is written twice
    // because SOLID wants four corners. Coinciding points give no direction, so nothing is drawn.
    Vec3 d = from - tip;
    double len = geom::length(d);
    if (!(len > 0) || !(size > 0)) return;
    d = d * (1 / len);
    Vec3 back = tip + d * size;
    Vec3 side{-d.y * size / 6, d.x * size / 6, 0};
    w.start("SOLID");
    w.point(10, back + side);
    w.point(11, back - side);
    w.point(12, tip);
    w.point(13, tip);
}

Outcome leader(const Groups& g, Writer& w) {
    std::vector<Vec3> v = points(g, 10);
    if (v.size() < 2) return {false, "fewer than two vertices", ""};
    if (!finite_all(v)) return {false, "numbers that are not finite", ""};
    geom::Polyline pl;
    // Path type 1 is a spline through the vertices. With just two vertices, or when flattening
    // fails, straight segments are drawn instead of refusing the leader.
    if (get(g, 72, 0) == 1 && v.size() >= 3) {
        geom::Spline s;
        s.fit = v;
        if (!geom::flatten(s, pl).empty()) pl = through(v, false);
    } else {
        pl = through(v, false);
    }
    w.polyline(pl);
    // The arrow is drawn unless 71 turns it off, and it points along the first straight segment
    // even on a spline path.
    if (get(g, 71, 1) != 0) arrowhead(w, v[0], v[1], w.env().arrow_size);
    return {true, "", ""};
}

// Rebuilds each element as a polyline of its own. Each vertex has a position and a miter vector,
// and each element gives its distance along that miter. At vertex (0,0) with miter (0,1), the
// offsets 0.5 and -0.5 put points at (0,0.5) and (0,-0.5).
Outcome mline(const Groups& g, Writer& w) {
    const Group* nv = find(g, 72);
    const Group* ne = find(g, 73);
    if (!nv || !ne) return {false, "no vertex or element count", ""};
    long vertices = inum(nv->value), elements = inum(ne->value);
    if (vertices < 0 || elements < 0 || vertices > 1000000 || elements > 16) return {false, "counts out of range", ""};
    bool closed = (inum(find(g, 71) ? find(g, 71)->value : "0") & 2) != 0;
    const Group* first = find(g, 11);
    if (!first && vertices > 0) return {false, "no vertices", ""};
    std::vector<std::vector<Vec3>> lines(static_cast<std::size_t>(elements));
    if (vertices > 0) {
        // Starts on the first 11 itself, not behind it, as the loop reads that group as the X of
        // the first vertex.
        Cursor c(g, static_cast<std::size_t>(first - g.data()));
        for (long i = 0; i < vertices; ++i) {
            bool ok = true;
            Vec3 p{c.need(11, ok), c.need(21, ok), c.take(31).value_or(0)};
            // The segment direction is read just to step past it; the points need position and
            // miter alone.
            c.take(12); c.take(22); c.take(32);
            Vec3 miter{c.need(13, ok), c.need(23, ok), c.take(33).value_or(0)};
            if (!ok) return {false, "vertex data unreadable", ""};
            for (long e = 0; e < elements; ++e) {
                double k = c.need(74, ok);
                if (!ok || !(k >= 0) || k > 1000) return {false, "element data unreadable", ""};
                double offset = 0;
                for (long j = 0; j < static_cast<long>(k); ++j) {
                    auto v = c.take(41);
                    if (!v) return {false, "element data unreadable", ""};
                    // The first 41 is the offset from the vertex; the others are read past, as are
                    // the 42 values below. An element without any has offset 0 and runs through
                    // the vertices themselves.
                    if (j == 0) offset = *v;
                }
                double m = c.take(75).value_or(0);
                if (!(m >= 0) || m > 1000) return {false, "element data unreadable", ""};
                for (long j = 0; j < static_cast<long>(m); ++j) c.take(42);
                lines[static_cast<std::size_t>(e)].push_back(p + miter * offset);
            }
        }
    }
    for (const auto& l : lines)
        if (!finite_all(l)) return {false, "numbers that are not finite", ""};
    for (const auto& l : lines)
        if (l.size() >= 2) w.polyline(through(l, closed));
    return {true, "", ""};
}

// The part of the line p + t d (t >= 0 for a ray) inside the extents, in X and Y (and in Z
// for a line along Z).
Outcome xline(const Groups& g, Writer& w, bool ray) {
    const ConvertEnv& env = w.env();
    if (!env.extents) return {false, "no drawing extents to clip to", ""};
    Vec3 p = point(g, 10), d = point(g, 11);
    if (!geom::finite(p) || !geom::finite(d) || !(geom::length(d) > 0)) return {false, "numbers that are not finite", ""};
    // Narrows the range of t axis by axis. A line through (5,5) along +X with extents from 0 to 10
    // gets t from -5 to 5 and is drawn from (0,5) to (10,5); a ray keeps 0 as its lower end and
    // starts at (5,5). 1e300 stands for no bound.
    double lo = ray ? 0 : -1e300, hi = 1e300;
    const double pv[3] = {p.x, p.y, p.z}, dv[3] = {d.x, d.y, d.z};
    const double mn[3] = {env.extmin.x, env.extmin.y, env.extmin.z}, mx[3] = {env.extmax.x, env.extmax.y, env.extmax.z};
    int axes = (d.x == 0 && d.y == 0) ? 3 : 2;
    for (int a = (axes == 3 ? 2 : 0); a < axes; ++a) {
        // A line parallel to this axis' limits never crosses them, and dividing by 0 would be
        // meaningless. It either lies between them, which sets no bound, or misses the extents
        // altogether.
        if (dv[a] == 0) {
            if (pv[a] < mn[a] || pv[a] > mx[a]) return {false, "outside the drawing extents", ""};
            continue;
        }
        double t0 = (mn[a] - pv[a]) / dv[a], t1 = (mx[a] - pv[a]) / dv[a];
        // A negative direction component reaches the upper limit first, so the two values change
        // places.
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
    }
    // An empty range means the line misses the extents. One that shrinks to a single point, as
    // when touching a corner, is refused as well.
    if (!(hi > lo) || hi > 1e299) return {false, "outside the drawing extents", ""};
    w.start("LINE");
    w.point(10, p + d * lo);
    w.point(11, p + d * hi);
    return {true, "", ""};
}

Outcome mesh(const Groups& g, Writer& w) {
    const Group* nv = find(g, 92);
    if (!nv) return {false, "no vertices", ""};
    long count = inum(nv->value);
    // A polyface mesh refers to its vertices by 16-bit integers, so an index above 32767 could not
    // be written. The face count is held to the same limit below.
    if (count < 1 || count > 32767) return {false, "vertex count out of range for a polyface mesh", ""};
    Cursor c(g, static_cast<std::size_t>(nv - g.data()) + 1);
    std::vector<Vec3> v;
    for (long i = 0; i < count; ++i) {
        bool ok = true;
        Vec3 p{c.need(10, ok), c.need(20, ok), c.need(30, ok)};
        if (!ok) return {false, "vertex data unreadable", ""};
        v.push_back(p);
    }
    if (!finite_all(v)) return {false, "numbers that are not finite", ""};
    bool ok = true;
    // The length of the face list, not the number of faces: each face takes one entry for its
    // vertex count plus one for each index.
    double size = c.need(93, ok);
    if (!ok || !(size >= 0) || size > 1e7) return {false, "face data unreadable", ""};
    std::vector<long> list;
    for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i) {
        auto x = c.take(90);
        if (!x || !std::isfinite(*x)) return {false, "face data unreadable", ""};
        list.push_back(whole(*x));
    }
    // Faces of more than four vertices become a fan of quadrilaterals (and a last
    // triangle) whose inner edges are invisible.
    std::vector<std::array<long, 4>> faces;
    for (std::size_t i = 0; i < list.size();) {
        long n = list[i++];
        // An unreadable entry is -1 and fails here or in the index check. The count is compared
        // with what remains of the list before the copy below.
        if (n < 3 || static_cast<std::size_t>(n) > list.size() - i) return {false, "face data unreadable", ""};
        std::vector<long> f(list.begin() + static_cast<long>(i), list.begin() + static_cast<long>(i) + n);
        i += static_cast<std::size_t>(n);
        for (long k : f)
            if (k < 0 || k >= count) return {false, "face index out of range", ""};
        std::size_t m = f.size();
        // Splits a face around its first vertex f[0]. Records number vertices from 1, and a
        // negative number hides the edge that starts there. A face of five vertices 0 to 4 becomes
        // 1, 2, 3, -4 and then -1, 4, 5; one of four stays a single record 1, 2, 3, 4.
        for (std::size_t k = 1; k + 1 < m;) {
            std::array<long, 4> rec{};
            // Taken before k moves on: it tells whether the edge from the hub is the face's real
            // outer edge, which must stay visible.
            bool first = k == 1, last;
            if (k + 2 < m) {
                rec = {f[0] + 1, f[k] + 1, f[k + 1] + 1, f[k + 2] + 1};
                last = k + 2 == m - 1;
                if (!last) rec[3] = -rec[3];  // the edge back to the hub is inside the face
                k += 2;
            } else {
                rec = {f[0] + 1, f[k] + 1, f[k + 1] + 1, 0};
                last = true;
                k += 1;
            }
            if (!first) rec[0] = -rec[0];  // the edge from the hub is inside the face
            faces.push_back(rec);
            if (last) break;
        }
        if (faces.size() > 32767) return {false, "face count out of range for a polyface mesh", ""};
    }
    w.start("POLYLINE");
    w.group(66, "     1");
    w.point(10, {0, 0, 0});
    // 64 marks a polyface mesh. Its vertices come first, flagged 192, then the face records,
    // flagged 128 alone, whose own position is meaningless and written as 0.
    w.integer(70, 64);
    w.integer(71, count);
    w.integer(72, static_cast<long>(faces.size()));
    for (const Vec3& p : v) {
        w.start("VERTEX");
        w.point(10, p);
        w.integer(70, 192);
    }
    for (const auto& f : faces) {
        w.start("VERTEX");
        w.point(10, {0, 0, 0});
        w.integer(70, 128);
        // A triangle has 0 as its fourth entry, and that group is left out.
        for (int k = 0; k < 4; ++k)
            if (f[k] != 0) w.integer(71 + k, f[k]);
    }
    w.start("SEQEND");
    return {true, "", ""};
}

// Walks the nested sections with a small state machine, because the same code means different
// things in each: 10 is a line vertex in Line but the landing point in Leader. Finished leader
// lines collect in all, the text in t, and both are written only after the checks.
Outcome multileader(const Groups& g, Writer& w) {
    enum { Outside, Context, Leader, Line } where = Outside;
    std::vector<std::vector<Vec3>> lines;
    std::vector<Vec3> current;
    std::optional<Vec3> last_point, dogleg;
    double dogleg_len = 0;
    bool has_dogleg = false;
    TextBlock t;
    bool has_text = false;
    auto leader_done = [&]() {
        // The leader's own lines end at its landing point, then the dogleg.
        for (auto& l : lines) {
            // A line through (0,0) and (5,5), with landing point (6,5), dogleg direction (1,0) and
            // length 2, goes on to (6,5) and then (8,5).
            if (last_point) l.push_back(*last_point);
            if (last_point && dogleg && has_dogleg && dogleg_len != 0) l.push_back(*last_point + *dogleg * dogleg_len);
        }
    };
    std::vector<std::vector<Vec3>> all;
    for (std::size_t i = 0; i < g.size(); ++i) {
        const Group& x = g[i];
        std::string_view v = trim(x.value);
        auto pt = [&]() { return point_at(g, i); };
        if (x.code == 300 && v == "CONTEXT_DATA{") { where = Context; continue; }
        if (x.code == 302 && v == "LEADER{") {
            where = Leader; lines.clear(); last_point.reset(); dogleg.reset(); dogleg_len = 0; has_dogleg = false;
            continue;
        }
        if (x.code == 304 && v == "LEADER_LINE{") { where = Line; current.clear(); continue; }
        if (x.code == 305 && where == Line) { lines.push_back(current); where = Leader; continue; }
        // Landing point and dogleg belong to the leader as a whole, so its lines are completed
        // only now, when all its groups have been read.
        if (x.code == 303 && where == Leader) { leader_done(); for (auto& l : lines) all.push_back(l); where = Context; continue; }
        // Groups after the context data fall into Outside and are ignored, since their codes have
        // other meanings there.
        if (x.code == 301 && where == Context) { where = Outside; continue; }
        switch (where) {
        case Line:
            if (x.code == 10) current.push_back(pt());
            break;
        case Leader:
            if (x.code == 10) last_point = pt();
            if (x.code == 11) dogleg = pt();
            if (x.code == 40) dogleg_len = num(v);
            if (x.code == 291) has_dogleg = num(v) != 0;
            break;
        case Context:
            // Code 304 is also what opens a leader line; that case was dealt with above, so here
            // it is the text.
            if (x.code == 304) { t.raw = x.value; has_text = true; }
            if (x.code == 41) t.height = num(v);
            if (x.code == 12) t.insert = pt();
            if (x.code == 13) t.direction = pt();
            if (x.code == 11) t.normal = pt();
            break;
        default:
            break;
        }
    }
    // finite_text refuses a zero normal, so it is replaced by the default first.
    if (geom::length(t.normal) == 0) t.normal = {0, 0, 1};
    for (const auto& l : all)
        if (!finite_all(l)) return {false, "numbers that are not finite", ""};
    // The text fields are checked only if there is text; a leader without any still gets its
    // lines.
    if (has_text && !finite_text(t)) return {false, "numbers that are not finite", ""};
    for (const auto& l : all)
        if (l.size() >= 2) w.polyline(through(l, false));
    if (has_text) write_texts(t, w);
    return {true, "", ""};
}

}  // namespace

// Matches exact names. convert also accepts ATTRIB and ATTDEF, which are not listed here, so a
// caller has to decide on those itself.
bool convertible(std::string_view type) {
    for (std::string_view t : {"ELLIPSE", "SPLINE", "MTEXT", "HATCH", "MPOLYGON", "LEADER", "MLINE", "XLINE", "RAY",
                               "MESH", "MULTILEADER", "MLEADER", "TOLERANCE"})
        if (t == type) return true;
    return false;
}

Outcome convert(std::string_view type, const Groups& all, const ConvertEnv& env, GroupWriter& out) {
    // Proxy graphics (92 or 160 and its 310 chunks) in the common part, before the first
    // subclass marker of the entity's own data, would be read as the entity's 92 and 310.
    std::size_t own = all.size();
    // Finds where the entity's own data begins. Without such a marker own stays at the end, and
    // nothing is stripped, because the two kinds of group cannot be told apart.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].code == 100 && trim(all[i].value) != "AcDbEntity") {
            own = i;
            break;
        }
    Groups stripped;
    const bool proxy = std::any_of(all.begin(), all.begin() + static_cast<long>(own),
                                   [](const Group& x) { return x.code == 92 || x.code == 160 || x.code == 310; });
    // In a MESH, for instance, a proxy size of 500 in group 92 would come first and be read as the
    // vertex count. Groups from own on are kept whatever their code.
    if (proxy && own < all.size()) {
        for (std::size_t i = 0; i < all.size(); ++i)
            if (i >= own || (all[i].code != 92 && all[i].code != 160 && all[i].code != 310)) stripped.push_back(all[i]);
    }
    const Groups& groups = proxy && own < all.size() ? stripped : all;
    // The writer gets the unstripped groups, so a common hook sees the entity as it was read.
    Writer w(env, out, all);
    if (type == "ELLIPSE") return ellipse(groups, w);
    if (type == "SPLINE") return spline(groups, w);
    if (type == "MTEXT") return mtext(groups, w);
    if (type == "TOLERANCE") return tolerance(groups, w);
    if (type == "HATCH") return hatch(groups, w, false);
    if (type == "MPOLYGON") return hatch(groups, w, true);
    if (type == "LEADER") return leader(groups, w);
    if (type == "MLINE") return mline(groups, w);
    if (type == "XLINE") return xline(groups, w, false);
    if (type == "RAY") return xline(groups, w, true);
    if (type == "MESH") return mesh(groups, w);
    if (type == "MULTILEADER" || type == "MLEADER") return multileader(groups, w);
    if (type == "ATTRIB" || type == "ATTDEF") return attribute(type, groups, w);
    return {false, "not a convertible entity", ""};
}

}  // namespace vorandel::dxf::newer

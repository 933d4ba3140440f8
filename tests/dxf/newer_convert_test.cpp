// The converters of the newer entities, on hand-made group lists: geometry checked as
// geometry (distances, areas, positions), not as text.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "dxf/newer_convert.h"
#include "geom/measure.h"

namespace vorandel::dxf::newer {
namespace {

using geom::Vec2;
using geom::Vec3;

// Groups from "code value" pairs separated by '|': "10|1.5|20|2".
Groups parse(std::string_view s) {
    Groups g;
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == '|') { parts.push_back(cur); cur.clear(); } else cur += c;
    }
    // The last part has no '|' after it, so it is added here. Text that ends in '|' gives an empty
    // last part instead.
    parts.push_back(cur);
    // Parts are taken two at a time and an unpaired last one is dropped, so an empty string gives
    // no groups. Codes must be numbers, since std::stoi throws on others, while values stay text,
    // so a test can pass a bad number such as "10|x".
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) g.push_back({std::stoi(parts[i]), parts[i + 1]});
    return g;
}

// One entity as the converter wrote it: the type from its group 0, then its other groups in the
// order of writing.
struct Entity {
    std::string type;
    Groups groups;
    // Returns the first group with the code, so repeats are not seen, and a missing group reads as
    // `dflt`: a check against 0 cannot tell an absent group from a written zero.
    double get(int code, double dflt = 0) const {
        for (const auto& x : groups)
            if (x.code == code) return std::stod(x.value);
        return dflt;
    }
    std::string str(int code) const {
        for (const auto& x : groups)
            if (x.code == code) return x.value;
        return "";
    }
    // Follows the DXF numbering of a point: X at the code, Y at code + 10, Z at code + 20. pt(11)
    // reads 11, 21 and 31, and a missing coordinate is 0.
    Vec3 pt(int code) const { return {get(code), get(code + 10), get(code + 20)}; }
};

// Stands in for the output file: it gathers what a converter writes into entities, and checks the
// form of the numbers on the way.
class Collect : public GroupWriter {
public:
    std::vector<Entity> entities;
    void group(int code, std::string_view v) override {
        // Group 0 opens a new entity and every other group joins the last one opened, so a
        // converter must write a group 0 first; back() on an empty vector is undefined.
        if (code == 0) entities.push_back({std::string(v), {}});
        else entities.back().groups.push_back({code, std::string(v)});
        // Plain decimals only.
        if ((code >= 10 && code < 60) || (code >= 210 && code < 240)) {
            EXPECT_EQ(std::string(v).find_first_of("eE"), std::string::npos) << v;
        }
    }
    // The pointers lead into `entities`, so they hold only until another entity is added: call
    // this once all the converters of a test have run.
    std::vector<const Entity*> of(std::string_view type) const {
        std::vector<const Entity*> out;
        for (const auto& e : entities)
            if (e.type == type) out.push_back(&e);
        return out;
    }
};

// The polylines of the output, as the geometry room's type (2D vertices at elevation).
std::vector<geom::Polyline> polylines(const Collect& c) {
    std::vector<geom::Polyline> out;
    for (std::size_t i = 0; i < c.entities.size(); ++i) {
        if (c.entities[i].type != "POLYLINE") continue;
        geom::Polyline pl;
        int flags = static_cast<int>(c.entities[i].get(70));
        // Bit 1 of group 70 marks a closed polyline, bit 8 a 3D one. A 3D polyline takes Z from
        // each vertex, a 2D one has the header's group 30 for all of them.
        pl.closed = flags & 1;
        pl.planar = !(flags & 8);
        double elev = c.entities[i].get(30);
        // The vertices follow their header directly, so the run ends at the first entity of
        // another type, normally the SEQEND.
        for (std::size_t k = i + 1; k < c.entities.size() && c.entities[k].type == "VERTEX"; ++k) {
            const Entity& v = c.entities[k];
            pl.vertices.push_back({v.get(10), v.get(20), pl.planar ? elev : v.get(30), v.get(42)});
        }
        out.push_back(pl);
    }
    return out;
}

Outcome run(std::string_view type, std::string_view groups, Collect& out, ConvertEnv env = {}) {
    return convert(type, parse(groups), env, out);
}

TEST(NewerConvert, EllipseAndSplineBecomePolylinesWithinTolerance) {
    Collect c;
    // Centre (5,5,2), major axis (10,0,0) and ratio 0.5 give the half axes 10 and 5 of the formula
    // below, drawn from parameter 0.5 to 3.0.
    ASSERT_TRUE(run("ELLIPSE", "8|CUT|62|3|10|5|20|5|30|2|11|10|21|0|31|0|40|0.5|41|0.5|42|3.0", c).converted);
    auto pls = polylines(c);
    ASSERT_EQ(pls.size(), 1u);
    EXPECT_TRUE(pls[0].planar);
    EXPECT_EQ(c.entities[0].str(8), "CUT");
    EXPECT_EQ(c.entities[1].str(62), "3");  // repeated on the vertices
    EXPECT_EQ(c.entities.back().type, "SEQEND");
    auto d = geom::test::deviation([](double t) { return Vec3{5 + 10 * std::cos(t), 5 + 5 * std::sin(t), 2}; },
                                   0.5, 3.0, 5000, pls[0]);
    // The deviation is measured both ways: the first finds parts of the curve the polyline misses,
    // the second finds polyline that strays where there is no curve. The bound is 0.001 with a
    // little room for rounding.
    EXPECT_LE(d.curve_to_polyline, 0.001 * 1.0001);
    EXPECT_LE(d.polyline_to_curve, 0.001 * 1.0001);

    Collect s;
    ASSERT_TRUE(run("SPLINE", "70|8|71|2|72|6|73|3|40|0|40|0|40|0|40|1|40|1|40|1|10|0|20|0|30|1|10|5|20|5|30|2|10|10|20|0|30|1", s).converted);
    pls = polylines(s);
    ASSERT_EQ(pls.size(), 1u);
    EXPECT_FALSE(pls[0].planar);  // Z varies: a 3D polyline without bulges
    for (const auto& v : pls[0].vertices) EXPECT_EQ(v.bulge, 0);
    // The knots 0,0,0,1,1,1 at degree 2 make the spline a single Bezier curve over its three
    // control points. Z, for example, is (1-t)^2 + 4t(1-t) + t^2 = 1 + 2t(1-t), which runs from 1
    // up to 1.5 and back.
    auto q = [](double t) { return Vec3{10 * t, 10 * t * (1 - t), 1 + 2 * t * (1 - t)}; };
    d = geom::test::deviation(q, 0, 1, 5000, pls[0]);
    EXPECT_LE(d.curve_to_polyline, 0.001 * 1.0001);
}

TEST(NewerConvert, BadCurvesAreLeftOutWithAReason) {
    // A spline needs as many knots as control points + degree + 1, here 4 + 3 + 1 = 8. In order:
    // one knot short, a weight of zero, degree 0, degree 30, a knot count that differs from the
    // knots given, an ellipse with a major axis of no length, and a coordinate that is not a
    // number.
    const char* bad[][2] = {
        {"SPLINE", "71|3|72|7|73|4|40|0|40|0|40|0|40|0|40|1|40|1|40|1|10|0|20|0|10|1|20|1|10|2|20|0|10|3|20|1"},  // 7 knots
        {"SPLINE", "71|3|72|8|73|4|40|0|40|0|40|0|40|0|40|1|40|1|40|1|40|1|10|0|20|0|10|1|20|1|10|2|20|0|10|3|20|1|41|1|41|0|41|1|41|1"},
        {"SPLINE", "71|0|72|2|73|2|40|0|40|1|10|0|20|0|10|1|20|1"},
        {"SPLINE", "71|30|72|8|73|4|40|0|40|0|40|0|40|0|40|1|40|1|40|1|40|1|10|0|20|0|10|1|20|1|10|2|20|0|10|3|20|1"},
        {"SPLINE", "71|3|72|9|73|4|40|0|40|0|40|0|40|0|40|1|40|1|40|1|40|1|10|0|20|0|10|1|20|1|10|2|20|0|10|3|20|1"},  // says 9
        {"ELLIPSE", "10|0|20|0|11|0|21|0|40|0.5"},
        {"ELLIPSE", "10|x|20|0|11|1|21|0|40|0.5"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b[1]);
        Collect c;
        Outcome o = run(b[0], b[1], c);
        EXPECT_FALSE(o.converted);
        EXPECT_NE(o.why, "");
        // A refusal must come before the first group is written, or half an entity would be left
        // in the drawing.
        EXPECT_TRUE(c.entities.empty());
    }
}

TEST(NewerConvert, MTextBecomesOneTextPerLineWithItsWordsInOrder) {
    Collect c;
    ConvertEnv env;
    env.style_width = [](std::string_view s) { return s == "NARROW" ? 0.5 : 1.0; };
    // The text comes in two pieces, group 3 before group 1, which must be joined in that order
    // before it is wrapped. The direction (0,1,0) turns it by 90 degrees, and attachment 5 puts
    // the insertion point at the middle of the whole.
    ASSERT_TRUE(run("MTEXT", "8|NOTES|10|100|20|50|30|0|40|2.5|41|20|71|5|7|NARROW|11|0|21|1|31|0|"
                             "3|{\\fArial;first} line of words that wraps at the width\\P|1|second \\S1/2; line",
                    c, env).converted);
    auto texts = c.of("TEXT");
    // The first paragraph has 43 characters and cannot fit on one line of this width, so it gives
    // at least two lines and the second paragraph one more.
    ASSERT_GE(texts.size(), 3u);
    std::string joined;
    for (const auto* t : texts) {
        joined += (joined.empty() ? "" : " ") + t->str(1);
        EXPECT_EQ(t->str(8), "NOTES");
        EXPECT_EQ(t->str(7), "NARROW");
        EXPECT_NEAR(t->get(50), 90, 1e-9);     // from the direction vector
        EXPECT_NEAR(t->get(40), 2.5, 1e-12);
        EXPECT_EQ(t->get(72), 1);              // centre
        EXPECT_EQ(t->get(73), 2);              // middle
        // A character counts as 0.7 of the height times the style's width factor: 0.7 * 2.5 * 0.5
        // = 0.875, so a width of 20 holds at most 22 characters.
        EXPECT_LE(std::string(t->str(1)).size() * 0.7 * 2.5 * 0.5, 20 + 1e-9);
        EXPECT_NEAR(t->get(21) - 50, 0, 1e-9 + 20);  // lines are stacked across the direction
    }
    // Joining the lines with single spaces shows that wrapping lost, doubled or moved no word,
    // that the font code and its braces are gone, and that the stacked fraction became 1/2.
    EXPECT_EQ(joined, "first line of words that wraps at the width second 1/2 line");
    // Rotated 90 degrees: the lines step along +X (below the text is to its right),
    // centred on the insertion point.
    double first = texts.front()->get(11), last = texts.back()->get(11);
    EXPECT_NEAR((first + last) / 2, 100, 1e-9);
    EXPECT_LT(first, last);
}

// A square hatch with a square hole, as the HATCH stores it: one polyline path and one
// path of line edges.
std::string square_hatch(const std::string& fill) {
    // The outer path is the square from 0 to 10 and names no boundary objects (97 is 0); the hole
    // from 3 to 7 names one (97 is 1). The string ends in '|' so that the caller can append the
    // groups of its own fill.
    return "8|FILL|10|0|20|0|30|1.5|2|" + fill + "|91|2|"
           "92|3|72|0|73|1|93|4|10|0|20|0|10|10|20|0|10|10|20|10|10|0|20|10|97|0|"
           "92|0|93|4|72|1|10|3|20|3|11|7|21|3|72|1|10|7|20|3|11|7|21|7|72|1|10|7|20|7|11|3|21|7|"
           "72|1|10|3|20|7|11|3|21|3|97|1|330|ABC|75|0|76|1|";
}

TEST(NewerConvert, SolidHatchCoversItsAreaAndPatternLinesStayInside) {
    Collect c;
    ASSERT_TRUE(run("HATCH", square_hatch("SOLID") + "70|1|71|0|98|0", c).converted);
    double area = 0;
    for (const auto* s : c.of("SOLID")) {
        Vec3 p1 = s->pt(10), p2 = s->pt(11), p3 = s->pt(12), p4 = s->pt(13);
        EXPECT_EQ(p1.z, 1.5);
        // Each SOLID is taken as a trapezoid with its lower edge from p1 to p2 and its upper edge
        // from p3 to p4: a strip 3 high and 10 wide gives 3 * (10 + 10) / 2 = 30. Corners in
        // another order would count as negative or zero area and fail the sum.
        area += (p3.y - p1.y) * ((p2.x - p1.x) + (p4.x - p3.x)) / 2;
        for (Vec3 p : {p1, p2, p3, p4}) EXPECT_FALSE(p.x > 3 && p.x < 7 && p.y > 3 && p.y < 7);
    }
    // The sum catches both gaps and overlaps; the margin is a thousandth of the area of 84.
    EXPECT_NEAR(area, 100 - 16, 0.084);
    EXPECT_EQ(polylines(c).size(), 1u);  // the path without boundary objects is drawn

    Collect p;
    // One family of lines at 45 degrees through the origin, each offset by (-0.7071, 0.7071), a
    // step of length 1 square to the lines, and without dashes.
    ASSERT_TRUE(run("HATCH", square_hatch("ANSI31") + "70|0|52|0|41|1|77|0|78|1|53|45|43|0|44|0|45|-0.7071067811865|46|0.7071067811865|79|0", p).converted);
    auto lines = p.of("LINE");
    ASSERT_GT(lines.size(), 10u);
    double total = 0;
    for (const auto* l : lines) {
        Vec3 a = l->pt(10), b = l->pt(11);
        total += geom::length(b - a);
        // The middle is tested as well as the ends, since a line drawn straight across the hole
        // can have both ends outside it.
        for (double t : {0.0, 0.5, 1.0}) {
            Vec3 m = a + (b - a) * t;
            EXPECT_TRUE(m.x >= -1e-9 && m.x <= 10 + 1e-9 && m.y >= -1e-9 && m.y <= 10 + 1e-9);
            EXPECT_FALSE(m.x > 3 + 1e-9 && m.x < 7 - 1e-9 && m.y > 3 + 1e-9 && m.y < 7 - 1e-9);
            EXPECT_NEAR(m.z, 1.5, 1e-12);
        }
    }
    EXPECT_NEAR(total, 84, 84 * 0.05);  // lines one unit apart over an area of 84
}

TEST(NewerConvert, HatchesThatCannotBeDrawnAreLeftOut) {
    // The three edges run (0,0), (1,0), (1,1), (0,0.5) and never come back to the start, so they
    // bound no area.
    const std::string open = "91|1|92|0|93|3|72|1|10|0|20|0|11|1|21|0|72|1|10|1|20|0|11|1|21|1|72|1|10|1|20|1|11|0|21|0.5|97|0|70|1";
    // The lines run at angle 0 and the offset (1,0) lies along them, so neighbouring lines are no
    // distance apart and filling the area would never end.
    const std::string zero = square_hatch("USER") + "70|0|78|1|53|0|43|0|44|0|45|1|46|0|79|0";
    const std::string cut = "91|2|92|2|72|0|73|1|93|4|10|0|20|0";  // ends inside a path
    for (const std::string& g : {open, zero, cut}) {
        Collect c;
        EXPECT_FALSE(run("HATCH", g, c).converted);
        EXPECT_TRUE(c.entities.empty());
    }
}

TEST(NewerConvert, MeshBecomesAPolyfaceWithLargeFacesSplit) {
    // A pentagon and a triangle over six vertices.
    std::string mesh = "71|2|72|0|91|0|92|6|10|0|20|0|30|0|10|2|20|0|30|0|10|3|20|1|30|0|10|1|20|3|30|0|10|-1|20|1|30|0|"
                       "10|1|20|-2|30|0|93|10|90|5|90|0|90|1|90|2|90|3|90|4|90|3|90|0|90|1|90|5|94|0|95|0";
    // The face list holds a count before each face: 5 and the indices 0 to 4, then 3 and 0, 1, 5,
    // ten numbers in all as group 93 says. These indices count from 0.
    Collect c;
    ASSERT_TRUE(run("MESH", mesh, c).converted);
    ASSERT_EQ(c.entities[0].get(70), 64);
    EXPECT_EQ(c.entities[0].get(71), 6);
    int vertices = 0;
    std::vector<std::vector<long>> faces;
    for (const auto& e : c.entities) {
        if (e.type != "VERTEX") continue;
        // In a polyface mesh, 192 (128 + 64) marks a vertex with a position and 128 alone a face
        // record, whose groups 71 to 74 hold up to four vertex numbers.
        if (e.get(70) == 192) ++vertices;
        if (e.get(70) == 128) {
            std::vector<long> f;
            // A triangle leaves its fourth number out or zero, so only the numbers in use are
            // gathered.
            for (int k = 71; k <= 74; ++k)
                if (e.get(k)) f.push_back(static_cast<long>(e.get(k)));
            faces.push_back(f);
        }
    }
    EXPECT_EQ(vertices, 6);
    ASSERT_EQ(faces.size(), 3u);  // pentagon: a quad and a triangle
    EXPECT_EQ(c.entities[0].get(72), 3);
    for (const auto& f : faces)
        for (long k : f) EXPECT_TRUE(std::labs(k) >= 1 && std::labs(k) <= 6);
    // The quad's fourth edge, back to its first vertex, and the triangle's first edge are the same
    // cut through the pentagon.
    EXPECT_LT(faces[0][3], 0);  // the inner edge of the split is invisible
    EXPECT_LT(faces[1][0], 0);

    Collect bad;
    std::string out_of_range = mesh;
    // Only the last index of the triangle is followed by group 94, so this changes that 5 to 9
    // while the mesh has just six vertices.
    out_of_range.replace(out_of_range.find("90|5|94"), 7, "90|9|94");
    Outcome o = run("MESH", out_of_range, bad);
    EXPECT_FALSE(o.converted);
    EXPECT_EQ(o.why, "face index out of range");
}

TEST(NewerConvert, XlineAndRayAreClippedToTheExtents) {
    ConvertEnv env;
    env.extents = true;
    env.extmin = {0, 0, 0};
    env.extmax = {100, 50, 0};
    Collect c;
    // From (10,10) along (0.6,0.8) the line meets y = 0 at t = -12.5, where x = 2.5, and y = 50 at
    // t = 50, where x = 40. Both lie within the X range, so top and bottom do the clipping.
    ASSERT_TRUE(run("XLINE", "10|10|20|10|30|0|11|0.6|21|0.8|31|0", c, env).converted);
    ASSERT_TRUE(run("RAY", "10|10|20|10|30|0|11|1|21|0|31|0", c, env).converted);
    auto lines = c.of("LINE");
    ASSERT_EQ(lines.size(), 2u);
    Vec3 a = lines[0]->pt(10), b = lines[0]->pt(11);
    EXPECT_NEAR(a.x, 10 - 7.5, 1e-9);  // enters at y = 0
    EXPECT_NEAR(a.y, 0, 1e-9);
    EXPECT_NEAR(b.y, 50, 1e-9);        // leaves at y = 50
    EXPECT_NEAR(lines[1]->pt(10).x, 10, 1e-9);  // a ray starts at its point
    EXPECT_NEAR(lines[1]->pt(11).x, 100, 1e-9);
    Collect none;
    EXPECT_FALSE(run("XLINE", "10|0|20|0|11|1|21|0", none).converted);  // no extents
    // The ray starts at x = 500 and runs away from the box, although the full line through it
    // would cross the box.
    EXPECT_FALSE(run("RAY", "10|500|20|10|11|1|21|0", none, env).converted);  // beyond them
}

TEST(NewerConvert, LeaderMlineMultileaderTolerance) {
    Collect c;
    ConvertEnv env;
    env.arrow_size = 2;
    ASSERT_TRUE(run("LEADER", "71|1|72|0|76|3|10|0|20|0|30|0|10|10|20|10|30|0|10|20|20|10|30|0", c, env).converted);
    auto pls = polylines(c);
    ASSERT_EQ(pls.size(), 1u);
    EXPECT_EQ(pls[0].vertices.size(), 3u);
    auto solids = c.of("SOLID");
    ASSERT_EQ(solids.size(), 1u);
    EXPECT_NEAR(geom::length(solids[0]->pt(12)), 0, 1e-12);  // the tip at the first vertex
    // The first segment runs at 45 degrees, so the middle of the arrow's base lies 2 units along
    // it, at (1.414, 1.414).
    EXPECT_NEAR(geom::length((solids[0]->pt(10) + solids[0]->pt(11)) * 0.5 - Vec3{std::sqrt(2.0), std::sqrt(2.0), 0}), 0, 1e-9);

    Collect m;  // two elements at +0.5 and -0.5 along the miters of a right angle
    ASSERT_TRUE(run("MLINE", "2|STANDARD|40|1|70|0|71|1|72|3|73|2|10|0|20|0|30|0|"
                             "11|0|21|0|31|0|12|1|22|0|32|0|13|0|23|1|33|0|74|2|41|0.5|41|0|75|0|74|2|41|-0.5|41|0|75|0|"
                             "11|10|21|0|31|0|12|0|22|1|32|0|13|-0.7071067811865476|23|0.7071067811865476|33|0|74|2|41|0.7071067811865476|41|0|75|0|74|2|41|-0.7071067811865476|41|0|75|0|"
                             "11|10|21|10|31|0|12|0|22|1|32|0|13|-1|23|0|33|0|74|2|41|0.5|41|0|75|0|74|2|41|-0.5|41|0|75|0",
                    m).converted);
    pls = polylines(m);
    ASSERT_EQ(pls.size(), 2u);
    // At the corner (10,0) the offset of 0.7071 is measured along the miter (-0.7071, 0.7071),
    // which moves the vertex by (-0.5, 0.5). Taking the plain element offset of 0.5 there would
    // make the strip narrower at the corner.
    EXPECT_NEAR(pls[0].vertices[1].x, 9.5, 1e-9);
    EXPECT_NEAR(pls[0].vertices[1].y, 0.5, 1e-9);
    // At the last vertex (10,10) the miter is (-1,0) and the second element's offset -0.5, so it
    // lands at 10 + 0.5.
    EXPECT_NEAR(pls[1].vertices[2].x, 10.5, 1e-9);

    Collect ml;
    ASSERT_TRUE(run("MULTILEADER", "300|CONTEXT_DATA{|40|1|10|0|20|0|30|0|41|3|290|1|304|Item \\Pnumber|12|20|22|10|32|0|13|1|23|0|33|0|"
                                   "302|LEADER{|290|1|291|1|10|15|20|10|30|0|11|1|21|0|31|0|40|2|"
                                   "304|LEADER_LINE{|10|0|20|0|30|0|10|5|20|8|30|0|91|0|305|}|303|}|301|}",
                    ml).converted);
    pls = polylines(ml);
    ASSERT_EQ(pls.size(), 1u);
    ASSERT_EQ(pls[0].vertices.size(), 4u);  // its vertices, the landing point, the dogleg
    // The landing point is at x = 15 and the dogleg goes 2 further along (1,0).
    EXPECT_NEAR(pls[0].vertices[3].x, 17, 1e-9);
    auto texts = ml.of("TEXT");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->str(1), "Item");
    EXPECT_EQ(texts[1]->str(1), "number");

    Collect tol;
    ASSERT_TRUE(run("TOLERANCE", "3|STANDARD|10|1|20|2|30|0|1|{\\Fgdt;j}%%v0.5%%v|11|1|21|0|31|0", tol).converted);
    ASSERT_EQ(tol.of("TEXT").size(), 1u);
    // Each %%v separates two compartments and becomes a bar; the last one has nothing after it,
    // and its bar stays.
    EXPECT_EQ(tol.of("TEXT")[0]->str(1), "j | 0.5 |");
}

}  // namespace
}  // namespace vorandel::dxf::newer

// Through the whole engine: converted in blocks and in ENTITIES, counted, and kept as read
// in the deleted-entity stream; a curve that needs a wider tolerance says so.
#include "dxf/translate.h"

namespace vorandel::dxf::newer {
namespace {

std::string drawing(const std::string& blocks, const std::string& entities) {
    auto pairs = [](std::string_view s) {
        std::string out;
        // The codes are written without padding and the lines end in CR LF, the same form entity()
        // uses.
        for (const Group& g : parse(s)) out += std::to_string(g.code) + "\r\n" + g.value + "\r\n";
        return out;
    };
    // The block is left open after its header, so the entities in `blocks` land inside block B
    // before the ENDBLK.
    return pairs("0|SECTION|2|HEADER|9|$ACADVER|1|AC1032|0|ENDSEC|0|SECTION|2|BLOCKS|0|BLOCK|8|0|2|B|70|0|10|0|20|0|30|0") +
           blocks + pairs("0|ENDBLK|8|0|0|ENDSEC|0|SECTION|2|ENTITIES") + entities + pairs("0|ENDSEC|0|EOF");
}

// The bytes made here are later searched for in the deleted-entity stream, so the comparison is
// exact, line ends included.
std::string entity(std::string_view type, std::string_view groups) {
    std::string out = "0\r\n" + std::string(type) + "\r\n";
    for (const Group& g : parse(groups)) out += std::to_string(g.code) + "\r\n" + g.value + "\r\n";
    return out;
}

TEST(NewerConvertEngine, ConvertedCountedAndKeptAsRead) {
    const std::string ellipse = entity("ELLIPSE", "8|0|10|0|20|0|30|0|11|5|21|0|31|0|40|0.5|41|0|42|6.283185307179586");
    const std::string bad = entity("SPLINE", "8|0|71|0|72|2|73|2|40|0|40|1|10|0|20|0|30|0|10|1|20|1|30|0");
    // Degree 1 with 40000 control points needs 40000 + 1 + 1 = 40002 knots. The clamp makes them
    // 0, 0, 1, 2 and so on to 39999, 39999, with both ends doubled.
    std::string zigzag = "8|0|70|8|71|1|72|40002|73|40000";
    for (int i = 0; i < 40002; ++i) zigzag += "|40|" + std::to_string(std::clamp(i - 1, 0, 39999));
    // Y jumps between 0 and 500 at each step, so every control point is a sharp corner: a close
    // polyline would need all 40000 vertices, far beyond the 10000 named in the note.
    for (int i = 0; i < 40000; ++i) zigzag += "|10|" + std::to_string(i) + "|20|" + (i % 2 ? "500" : "0") + "|30|0";
    const std::string fine = entity("SPLINE", zigzag);
    const std::string input = drawing(ellipse, ellipse + bad + fine);
    MemoryTranslation m = translate_memory(input, kRelease12);
    const Report& r = m.result.report;
    // One ellipse stands in the block and one in ENTITIES; both are counted.
    EXPECT_EQ(r.converted.count("ELLIPSE"), 2);
    EXPECT_EQ(r.converted.count("SPLINE"), 1);
    EXPECT_EQ(r.leftout.count("SPLINE"), 1);
    bool noted = false;
    for (const auto& n : r.notes) noted = noted || n.find("1 curve beyond 10000 vertices") != std::string::npos;
    EXPECT_TRUE(noted);
    // Every converted or left-out entity is in the deleted-entity stream as read.
    for (const std::string* e : {&ellipse, &bad, &fine}) EXPECT_NE(m.deleted.find(*e), std::string::npos);
    EXPECT_NE(m.out.find("POLYLINE"), std::string::npos);
    EXPECT_EQ(m.out.find("ELLIPSE"), std::string::npos);
    // The block's ellipse is drawn inside the block.
    std::size_t block = m.out.find("BLOCK\r\n"), endblk = m.out.find("ENDBLK");
    ASSERT_NE(block, std::string::npos);
    // The search is cut off at ENDBLK, because the polylines in ENTITIES would otherwise satisfy
    // it.
    EXPECT_NE(m.out.substr(block, endblk - block).find("POLYLINE"), std::string::npos);
}

}  // namespace
}  // namespace vorandel::dxf::newer

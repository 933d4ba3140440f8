// The entities of a newer drawing in their Release 12 form: the group table of the entity
// types Release 12 has, and the converters of those it lacks.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "dxf/newer.h"
#include "dxf/newer_geometry.h"
#include "dxf/newer_parts.h"

namespace vorandel::dxf {

namespace {

// Codes 0 to 255 as bits.
struct CodeSet {
    std::uint64_t w[4]{};
    CodeSet() = default;
    CodeSet(std::initializer_list<int> codes) {
        for (int c : codes) w[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    CodeSet operator+(const CodeSet& o) const {
        CodeSet s = *this;
        for (int i = 0; i < 4; ++i) s.w[i] |= o.w[i];
        return s;
    }
    bool has(int code) const { return code >= 0 && code < 256 && ((w[code >> 6] >> (code & 63)) & 1u); }
};

// After the n-th (1, 2, ...) subclass marker of this name, only these codes are the entity's
// Release 12 groups; `from`, if not 0, is written as `to` (a code that moved), unless the
// entity has a group `to` of its own.
struct SubclassRule {
    std::string_view marker;
    int nth;
    CodeSet codes;
    int from = 0, to = 0;
};

// Names in an entity's groups, by code.
struct NameRule {
    int code;
    NameKind kind;
};

struct EntityRule {
    std::string_view type;
    CodeSet codes;  // the Release 12 groups; before any listed marker (or without markers)
    std::vector<SubclassRule> subclasses;
    std::vector<NameRule> names;  // 8 and 6 are the common groups' own
};

const CodeSet kExtrusion{210, 220, 230};
const CodeSet kText{10, 20, 30, 40, 1, 50, 41, 51, 7, 71, 72, 11, 21, 31, 39};
const CodeSet kDimension{2, 3, 10, 20, 30, 11, 21, 31, 12, 22, 32, 70, 1, 51, 53};

const std::vector<EntityRule>& entityrules() {
    static const std::vector<EntityRule> rules{
        {"LINE", CodeSet{10, 20, 30, 11, 21, 31, 39} + kExtrusion, {}, {}},
        {"POINT", CodeSet{10, 20, 30, 39, 50} + kExtrusion, {}, {}},
        {"CIRCLE", CodeSet{10, 20, 30, 40, 39} + kExtrusion, {}, {}},
        {"ARC", CodeSet{10, 20, 30, 40, 39, 50, 51} + kExtrusion, {}, {}},
        {"TRACE", CodeSet{10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 39} + kExtrusion, {}, {}},
        {"SOLID", CodeSet{10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 39} + kExtrusion, {}, {}},
        {"3DFACE", CodeSet{10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 70}, {}, {}},
        {"SHAPE", CodeSet{10, 20, 30, 40, 2, 50, 41, 51, 39} + kExtrusion, {}, {}},
        // The vertical alignment is 73 of the second AcDbText part.
        {"TEXT", kText + CodeSet{73} + kExtrusion,
         {{"AcDbText", 1, kText + kExtrusion}, {"AcDbText", 2, CodeSet{73}}},
         {{7, NameKind::style}}},
        // Release 12 attributes: 73 the field length, 74 the vertical alignment. A 73 in
        // the text part is the vertical alignment.
        {"ATTRIB", kText + CodeSet{2, 70, 73, 74} + kExtrusion,
         {{"AcDbText", 1, kText + kExtrusion, 73, 74},
          {"AcDbText", 2, CodeSet{}, 73, 74},
          {"AcDbAttribute", 1, CodeSet{2, 70, 73, 74}}},
         {{7, NameKind::style}}},
        {"ATTDEF", kText + CodeSet{2, 3, 70, 73, 74} + kExtrusion,
         {{"AcDbText", 1, kText + kExtrusion, 73, 74},
          {"AcDbText", 2, CodeSet{}, 73, 74},
          {"AcDbAttributeDefinition", 1, CodeSet{2, 3, 70, 73, 74}}},
         {{7, NameKind::style}}},
        {"INSERT", CodeSet{66, 2, 10, 20, 30, 41, 42, 43, 50, 70, 71, 44, 45, 39} + kExtrusion, {},
         {{2, NameKind::block}}},
        {"POLYLINE", CodeSet{66, 10, 20, 30, 39, 70, 40, 41, 71, 72, 73, 74, 75} + kExtrusion, {}, {}},
        {"VERTEX", CodeSet{10, 20, 30, 40, 41, 42, 70, 50, 71, 72, 73, 74}, {}, {}},
        {"SEQEND", CodeSet{}, {}, {}},
        {"BLOCK", CodeSet{2, 3, 70, 10, 20, 30, 1}, {}, {{2, NameKind::block}, {3, NameKind::block}}},
        {"ENDBLK", CodeSet{}, {}, {}},
        {"DIMENSION", kDimension + CodeSet{13, 23, 33, 14, 24, 34, 15, 25, 35, 16, 26, 36, 40, 50, 52} + kExtrusion,
         {{"AcDbDimension", 1, kDimension + kExtrusion},
          {"AcDbAlignedDimension", 1, CodeSet{13, 23, 33, 14, 24, 34}},
          {"AcDbRotatedDimension", 1, CodeSet{50, 52}},
          {"AcDb3PointAngularDimension", 1, CodeSet{13, 23, 33, 14, 24, 34, 15, 25, 35}},
          {"AcDb2LineAngularDimension", 1, CodeSet{13, 23, 33, 14, 24, 34, 15, 25, 35, 16, 26, 36}},
          {"AcDbRadialDimension", 1, CodeSet{15, 25, 35, 40}},
          {"AcDbDiametricDimension", 1, CodeSet{15, 25, 35, 40}},
          {"AcDbOrdinateDimension", 1, CodeSet{13, 23, 33, 14, 24, 34}}},
         {{2, NameKind::block}, {3, NameKind::dimstyle}}},
    };
    return rules;
}

const EntityRule* findrule(std::string_view type) {
    for (const EntityRule& r : entityrules())
        if (r.type == type) return &r;
    return nullptr;
}

// Extended data: application names and layer names mapped, strings converted, the rest as read.
void xdatagroup(R12Out& out, const Group& g) {
    switch (g.code) {
        case 1001: out.name(1001, NameKind::appid, g.value); break;
        case 1003: out.name(1003, NameKind::layer, g.value); break;
        case 1000: out.text(1000, g.value); break;
        default:
            if (g.code <= 1071) out.group(g.code, g.value);
            break;
    }
}

// The groups of `e` that the rule gives Release 12, after the common ones.
void filtergroups(const Entity& e, const EntityRule& rule, R12Out& out) {
    const CodeSet* codes = &rule.codes;
    const SubclassRule* sub = nullptr;
    struct Seen {
        std::string_view marker;
        int n;
    } seen[8];
    int nseen = 0;
    const std::string_view type = rule.type;
    const bool has74 = e.has(74);  // the only code a rule moves a group to
    for (std::size_t i = 1; i < e.size(); ++i) {
        const Group g = e[i];
        const int code = g.code;
        if (code == 100) {
            const std::string_view marker = trimmed(g.value);
            int n = 1;
            for (int k = 0; k < nseen; ++k)
                if (seen[k].marker == marker) n = ++seen[k].n;
            if (n == 1 && nseen < 8) seen[nseen++] = {marker, 1};
            for (const SubclassRule& s : rule.subclasses)
                if (s.marker == marker && s.nth == n) {
                    sub = &s;
                    codes = &s.codes;
                }
            continue;
        }
        if (code == 102) {  // an application group "{NAME" ... "}"
            while (i + 1 < e.size() && !(e[i].code == 102 && trimmed(e[i].value) == "}")) ++i;
            continue;
        }
        if (code == 101) break;  // an embedded object, to the end of the entity
        if (code >= 1000) {
            xdatagroup(out, g);
            continue;
        }
        if (code == 8 || code == 6 || code == 62 || code == 67) continue;  // written by begin
        int writeas = code;
        if (sub && sub->from == code) {
            if (sub->to != 74 || has74) continue;
            writeas = sub->to;
        } else if (!codes->has(code)) {
            continue;
        }
        if (type == "DIMENSION" && code == 70) {
            out.integer(70, tointeger(g.value, 0) & ~32L);  // 32: the block is this dimension's alone
            continue;
        }
        if (type == "BLOCK" && code == 70) {
            out.integer(70, tointeger(g.value, 0) & (1 | 2 | 4 | 16 | 32 | 64));
            continue;
        }
        bool named = false;
        for (const NameRule& n : rule.names)
            if (n.code == code) {
                out.name(writeas, n.kind, g.value);
                named = true;
                break;
            }
        if (named) continue;
        if (code <= 9)
            out.text(writeas, g.value);
        else
            out.group(writeas, g.value);
    }
}

// A number written as zero ("0", "0.0", "-0.000", "0e0"): no digit but zeros before any exponent.
bool zero(std::string_view v) {
    for (char c : v) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return false;
    }
    return true;
}

// LWPOLYLINE: POLYLINE, a VERTEX per point and SEQEND, layer, line type and colour on each.
void convertlwpolyline(const Entity& e, R12Out& out, Report& report) {
    const std::string groups = out.common(e);
    auto common = [&](std::string_view type) { out.begin(type, groups); };
    common("POLYLINE");
    out.integer(66, 1);
    out.group(10, "0.0");
    out.group(20, "0.0");
    out.group(30, e.has(38) ? trimmed(e.get(38)) : std::string_view("0.0"));
    if (e.has(39)) out.group(39, trimmed(e.get(39)));
    out.integer(70, e.integer(70, 0) & (1 | 128));
    if (e.has(43)) {
        out.group(40, trimmed(e.get(43)));
        out.group(41, trimmed(e.get(43)));
    }
    for (int c : {210, 220, 230})
        if (e.has(c)) out.group(c, trimmed(e.get(c)));
    // Every vertex starts alike: its type, the common groups and the code line of its x.
    const std::string vertex = "  0\r\nVERTEX\r\n" + groups + " 10\r\n";
    struct Vertex {
        std::string_view x, y = "0.0", start, end, bulge;
        std::size_t next;  // the index after its groups
    };
    // The vertex whose x is e[i], and the groups that follow it up to the next x.
    auto vertexat = [&](std::size_t i) {
        Vertex v;
        v.x = trimmed(e[i].value);
        std::size_t k = i + 1;
        for (; k < e.size() && e.code(k) != 10; ++k) {
            switch (e.code(k)) {
                case 20: v.y = trimmed(e[k].value); break;
                case 40: v.start = trimmed(e[k].value); break;
                case 41: v.end = trimmed(e[k].value); break;
                case 42: v.bulge = trimmed(e[k].value); break;
                default: break;
            }
            if (e.code(k) >= 210) break;  // the extrusion and what follows end the vertices
        }
        if (!v.bulge.empty() && zero(v.bulge)) v.bulge = {};
        v.next = k;
        return v;
    };
    // The vertices' text is written in one piece, into room for the most it can take: their
    // values are groups of the entity, and each vertex adds its fixed lines.
    constexpr std::string_view kY = "\r\n 20\r\n", kZ = "\r\n 30\r\n0.0\r\n";
    constexpr std::size_t kOptional = 3 * 7;  // " 40\r\n", the value, "\r\n", for 40, 41, 42
    std::size_t vertices = 0;
    for (std::size_t i = 0; i < e.size(); ++i) vertices += e.code(i) == 10;
    std::string& text = out.buffer();
    const std::size_t at = text.size();
    text.resize(at + vertices * (vertex.size() + kY.size() + kZ.size() + kOptional) + e.raw().size());
    char* d = text.data() + at;
    auto put = [&d](std::string_view piece) {
        std::memcpy(d, piece.data(), piece.size());
        d += piece.size();
    };
    auto optional = [&](std::string_view codeline, std::string_view value) {
        if (value.empty()) return;
        put(codeline);
        put(value);
        put("\r\n");
    };
    for (std::size_t i = e.find(10); i < e.size(); i = e.find(10, i)) {
        const Vertex v = vertexat(i);
        put(vertex);
        put(v.x);
        put(kY);
        put(v.y);
        put(kZ);
        optional(" 40\r\n", v.start);
        optional(" 41\r\n", v.end);
        optional(" 42\r\n", v.bulge);
        i = v.next;
    }
    text.resize(static_cast<std::size_t>(d - text.data()));
    common("SEQEND");
    report.converted.add("LWPOLYLINE");
}

// Entities whose picture is an anonymous block (2): an INSERT of it at the origin.
void insertpicture(const Entity& e, R12Out& out, Report& report) {
    const std::string_view block = trimmed(e.get(2));
    if (block.empty()) {
        out.deleted(e);
        report.leftout.add(trimmed(e.type()));
        return;
    }
    out.begin("INSERT", e);
    out.name(2, NameKind::block, block);
    out.group(10, "0.0");
    out.group(20, "0.0");
    out.group(30, "0.0");
    report.converted.add(trimmed(e.type()));
}

// VIEWPORT: Release 12 gives its place and size as groups and its view as the ACAD MVIEW
// extended data, which newer releases give as groups of their own; frozen layers (331,
// handles) become names.
void convertviewport(const Entity& e, R12Out& out, Report& report) {
    out.begin("VIEWPORT", e);
    // The value of `code` (or the fallback) written as group `xcode`.
    auto real = [&](int xcode, int code, std::string_view fallback) {
        out.group(xcode, e.has(code) ? trimmed(e.get(code)) : fallback);
    };
    for (int c : {10, 20, 30, 40, 41}) real(c, c, "0.0");
    out.integer(68, e.integer(68, 1));
    out.integer(69, e.integer(69, 1));
    const long flags = e.integer(90, 0);
    out.name(1001, NameKind::appid, "ACAD");
    out.group(1000, "MVIEW");
    out.group(1002, "{");
    out.integer(1070, 16);
    real(1010, 17, "0.0");
    real(1020, 27, "0.0");
    real(1030, 37, "0.0");
    real(1010, 16, "0.0");
    real(1020, 26, "0.0");
    real(1030, 36, "1.0");
    real(1040, 51, "0.0");  // twist
    real(1040, 45, "1.0");  // view height
    real(1040, 12, "0.0");  // view centre
    real(1040, 22, "0.0");
    real(1040, 42, "50.0");  // lens length
    real(1040, 43, "0.0");   // front and back clip planes
    real(1040, 44, "0.0");
    out.integer(1070, flags & 31);  // view mode: perspective, clipping, UCS follow
    out.integer(1070, e.integer(72, 100));  // circle zoom
    out.integer(1070, (flags & 128) ? 1 : 0);  // fast zoom
    out.integer(1070, (flags >> 5) & 3);  // UCS icon: on, at the origin
    out.integer(1070, (flags & 256) ? 1 : 0);  // snap
    out.integer(1070, (flags & 512) ? 1 : 0);  // grid
    out.integer(1070, (flags & 1024) ? 1 : 0);  // isometric snap style
    out.integer(1070, (flags & 4096) ? 1 : (flags & 8192) ? 2 : 0);  // isometric plane
    real(1040, 50, "0.0");  // snap angle, base and spacing, grid spacing
    real(1040, 13, "0.0");
    real(1040, 23, "0.0");
    real(1040, 14, "1.0");
    real(1040, 24, "1.0");
    real(1040, 15, "1.0");
    real(1040, 25, "1.0");
    out.integer(1070, (flags & 2048) ? 1 : 0);  // hidden in plot
    out.group(1002, "{");
    const HandleNames& handles = out.context().handles;
    for (std::size_t i = e.find(331); i < e.size(); i = e.find(331, i + 1)) {
        auto found = handles.layers.find(std::string(trimmed(e[i].value)));
        if (found != handles.layers.end()) out.name(1003, NameKind::layer, found->second);
    }
    out.group(1002, "}");
    out.group(1002, "}");
    report.converted.add("VIEWPORT");
}

// Entities Release 12 has no form for: to the deleted-entity file, counted.
void leaveout(const Entity& e, R12Out& out, Report& report) {
    out.deleted(e);
    report.leftout.add(trimmed(e.type()));
}

struct ConverterEntry {
    std::string_view type;
    Converter convert;
};

// Converters by entity type. Types not here and not in entityrules() are left out.
constexpr ConverterEntry kConverters[] = {
    {"LWPOLYLINE", convertlwpolyline},
    {"VIEWPORT", convertviewport},
    {"ACAD_TABLE", insertpicture},
    {"ARC_DIMENSION", insertpicture},
    {"LARGE_RADIAL_DIMENSION", insertpicture},
    // Drawn with the entities Release 12 has (newer_geometry.cpp).
    {"ELLIPSE", convertgeometry},     {"SPLINE", convertgeometry},      {"MTEXT", convertgeometry},
    {"HATCH", convertgeometry},       {"MPOLYGON", convertgeometry},    {"LEADER", convertgeometry},
    {"MLINE", convertgeometry},       {"XLINE", convertgeometry},       {"RAY", convertgeometry},
    {"MESH", convertgeometry},        {"MULTILEADER", convertgeometry}, {"MLEADER", convertgeometry},
    {"TOLERANCE", convertgeometry},
};

}  // namespace

Converter findconverter(std::string_view type) {
    for (const ConverterEntry& c : kConverters)
        if (c.type == type) return c.convert;
    return nullptr;
}

void convertentity(const Entity& e, R12Out& out, Report& report) {
    const std::string_view type = trimmed(e.type());
    if ((type == "ATTRIB" || type == "ATTDEF") && e.has(101)) {
        convertgeometry(e, out, report);  // a multi-line attribute: one per line
        return;
    }
    if (const EntityRule* rule = findrule(type)) {
        if (e.integer(60, 0) == 1) {  // invisible: Release 12 would show it
            out.deleted(e);
            report.leftout.add(std::string(type) + " (invisible)");
            return;
        }
        out.begin(type, e);
        if (type == "POLYLINE" && !e.has(66)) out.integer(66, 1);  // Release 12 requires it
        filtergroups(e, *rule, out);
        return;
    }
    if (Converter c = findconverter(type)) {
        c(e, out, report);
        return;
    }
    leaveout(e, out, report);
}

}  // namespace vorandel::dxf

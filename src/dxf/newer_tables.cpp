// The HEADER variables and the table records of a newer drawing in their Release 12 form.
#include <array>
#include <string>

#include "dxf/newer_parts.h"

namespace vorandel::dxf {

namespace {

// The header variables of Release 12 (the DXF reference's list, and those that the VPORT
// table shadows but Release 12 still reads). $HANDSEED is not among them: no handle is kept.
constexpr std::string_view kVariables[] = {
    "$ACADVER", "$ANGBASE", "$ANGDIR", "$ATTDIA", "$ATTMODE", "$ATTREQ", "$AUNITS", "$AUPREC", "$AXISMODE",
    "$AXISUNIT", "$BLIPMODE", "$CECOLOR", "$CELTYPE", "$CHAMFERA", "$CHAMFERB", "$CLAYER", "$COORDS", "$DIMALT",
    "$DIMALTD", "$DIMALTF", "$DIMAPOST", "$DIMASO", "$DIMASZ", "$DIMBLK", "$DIMBLK1", "$DIMBLK2", "$DIMCEN",
    "$DIMCLRD", "$DIMCLRE", "$DIMCLRT", "$DIMDLE", "$DIMDLI", "$DIMEXE", "$DIMEXO", "$DIMGAP", "$DIMLFAC",
    "$DIMLIM", "$DIMPOST", "$DIMRND", "$DIMSAH", "$DIMSCALE", "$DIMSE1", "$DIMSE2", "$DIMSHO", "$DIMSOXD",
    "$DIMSTYLE", "$DIMTAD", "$DIMTFAC", "$DIMTIH", "$DIMTIX", "$DIMTM", "$DIMTOFL", "$DIMTOH", "$DIMTOL",
    "$DIMTP", "$DIMTSZ", "$DIMTVP", "$DIMTXT", "$DIMZIN", "$DWGCODEPAGE", "$DRAGMODE", "$ELEVATION", "$EXTMAX",
    "$EXTMIN", "$FILLETRAD", "$FILLMODE", "$HANDLING", "$INSBASE", "$LIMCHECK", "$LIMMAX", "$LIMMIN", "$LTSCALE",
    "$LUNITS", "$LUPREC", "$MAXACTVP", "$MENU", "$MIRRTEXT", "$ORTHOMODE", "$OSMODE", "$PDMODE", "$PDSIZE",
    "$PELEVATION", "$PEXTMAX", "$PEXTMIN", "$PLIMCHECK", "$PLIMMAX", "$PLIMMIN", "$PLINEGEN", "$PLINEWID",
    "$PSLTSCALE", "$PUCSNAME", "$PUCSORG", "$PUCSXDIR", "$PUCSYDIR", "$QTEXTMODE", "$REGENMODE", "$SHADEDGE",
    "$SHADEDIF", "$SKETCHINC", "$SKPOLY", "$SPLFRAME", "$SPLINESEGS", "$SPLINETYPE", "$SURFTAB1", "$SURFTAB2",
    "$SURFTYPE", "$SURFU", "$SURFV", "$TDCREATE", "$TDINDWG", "$TDUPDATE", "$TDUSRTIMER", "$TEXTSIZE",
    "$TEXTSTYLE", "$THICKNESS", "$TILEMODE", "$TRACEWID", "$UCSNAME", "$UCSORG", "$UCSXDIR", "$UCSYDIR",
    "$UNITMODE", "$USERI1", "$USERI2", "$USERI3", "$USERI4", "$USERI5", "$USERR1", "$USERR2", "$USERR3",
    "$USERR4", "$USERR5", "$USRTIMER", "$VISRETAIN", "$WORLDVIEW", "$FASTZOOM", "$GRIDMODE", "$GRIDUNIT",
    "$SNAPANG", "$SNAPBASE", "$SNAPISOPAIR", "$SNAPMODE", "$SNAPSTYLE", "$SNAPUNIT", "$VIEWCTR", "$VIEWDIR",
    "$VIEWSIZE",
};

// Variables whose value is a name, with the Release 12 code of the group.
struct NamedVariable {
    std::string_view name;
    int code;
    NameKind kind;
};
// The code here is the one written, whatever string code the value was read with.
constexpr NamedVariable kNamedVariables[] = {
    {"$CLAYER", 8, NameKind::layer},     {"$CELTYPE", 6, NameKind::linetype}, {"$TEXTSTYLE", 7, NameKind::style},
    {"$DIMSTYLE", 2, NameKind::dimstyle}, {"$UCSNAME", 2, NameKind::ucs},      {"$PUCSNAME", 2, NameKind::ucs},
    {"$DIMBLK", 2, NameKind::block},     {"$DIMBLK1", 1, NameKind::block},    {"$DIMBLK2", 1, NameKind::block},
};

// $INSUNITS values and their names.
constexpr std::string_view kUnits[] = {
    "",           "inches",       "feet",       "miles",      "millimetres", "centimetres", "metres",
    "kilometres", "microinches",  "mils",       "yards",      "angstroms",   "nanometres",  "microns",
    "decimetres", "decametres",   "hectometres", "gigametres", "astronomical units", "light years", "parsecs",
    "US survey feet", "US survey inches", "US survey yards", "US survey miles",
};

// The codes Release 12 gives a group value: strings 0-9, reals 10-59, integers 60-79, and
// the DIMSTYLE ranges 140-147 and 170-178, the extrusion 210-239.
bool r12code(int code) {
    // Codes outside these ranges, such as the handles from 330 on and extended data from 1000, are
    // dropped by convertvariable().
    return (code >= 0 && code <= 79) || (code >= 140 && code <= 147) || (code >= 170 && code <= 178) ||
           (code >= 210 && code <= 239);
}

}  // namespace

void convertvariable(const Entity& v, R12Out& out, bool& codepage) {
    NewerContext& cx = out.context();
    // Done before the choice of variables below, so that those Release 12 lacks are noted too.
    notefacts(v, true, cx.facts);
    const std::string_view name = trimmed(v.get(9));
    if (name == "$INSUNITS") {
        const long u = v.integer(70, 0);
        // Only a note comes of the units; the variable is not written. A value of 4 reports
        // millimetres, while 0 (no units) and values past the list report nothing.
        if (u > 0 && u < static_cast<long>(std::size(kUnits)))
            cx.report.notes.push_back("units " + std::string(kUnits[u]) + " (Release 12 cannot record them)");
        return;
    }
    bool known = false;
    for (std::string_view n : kVariables)
        if (n == name) known = true;
    // Leaves before the 9 group is written, so that no name stands in the header without a value.
    if (!known) return;
    if (name == "$ACADVER") {
        const std::string_view marker = trimmed(v.get(1));
        // The markers have equal length, so comparing them as text orders them by release: AC1015
        // is below AC1021, AC1032 above. From AC1021 on, DXF text is UTF-8.
        cx.codec.setutf8(marker >= "AC1021");
        cx.report.drawing = newerrelease(marker);
        out.group(9, "$ACADVER");
        out.group(1, "AC1009");
        return;
    }
    if (name == "$DWGCODEPAGE") {
        const std::string_view page = trimmed(v.get(3));
        cx.codec.setinput(page);
        // The group names the page that setoutput() gives back, not the one asked for, so it
        // agrees with the codec. Targets below 5 ask for DOS437 whatever the drawing had.
        const std::string written(cx.codec.setoutput(out.target() >= 5 ? page : std::string_view("DOS437")));
        out.group(9, name);
        out.group(3, written);
        codepage = true;
        return;
    }
    out.group(9, name);
    for (const NamedVariable& n : kNamedVariables)
        if (n.name == name) {
            // Starts after the 9 group and takes the first string group; a $DIMBLK value read in
            // group 1 goes out in 2. The name is mapped by its kind, as the table records' names
            // are, so that the two still match.
            for (std::size_t i = 1; i < v.size(); ++i)
                if (v[i].code >= 1 && v[i].code <= 9) {
                    out.name(n.code, n.kind, v[i].value);
                    return;
                }
            // Without a string group the variable still gets an empty value, since its 9 group is
            // already out.
            out.group(n.code, "");
            return;
        }
    // Points keep all their coordinates, as each group that passes is written in turn. Strings go
    // through the codec; numbers keep the digits they were read with.
    for (std::size_t i = 1; i < v.size(); ++i) {
        const Group g = v[i];
        if (!r12code(g.code)) continue;
        if (g.code <= 9)
            out.text(g.code, g.value);
        else
            out.group(g.code, g.value);
    }
}

// ---------------------------------------------------------------------------- tables

namespace {

struct TableRule {
    std::string_view table;
    NameKind kind;
    // DIMSTYLE fills all 40 places and so has no ending 0. One more code there needs a larger
    // array.
    std::array<int, 40> codes;  // the Release 12 groups of a record besides 0 and 2; 0 ends the list
};

// clang-format off
constexpr TableRule kTables[] = {
    {"VPORT", NameKind::vport, {70, 10, 20, 11, 21, 12, 22, 13, 23, 14, 24, 15, 25, 16, 26, 36, 17, 27, 37, 40, 41,
                                42, 43, 44, 50, 51, 68, 69, 71, 72, 73, 74, 75, 76, 77, 78}},
    {"LTYPE", NameKind::linetype, {70, 3, 72, 73, 40, 49}},
    {"LAYER", NameKind::layer, {70, 62, 6}},
    {"STYLE", NameKind::style, {70, 40, 41, 50, 71, 42, 3, 4}},
    {"VIEW", NameKind::view, {70, 40, 41, 10, 20, 11, 21, 31, 12, 22, 32, 42, 43, 44, 50, 71}},
    {"UCS", NameKind::ucs, {70, 10, 20, 30, 11, 21, 31, 12, 22, 32}},
    {"APPID", NameKind::appid, {70}},
    {"DIMSTYLE", NameKind::dimstyle, {70, 3, 4, 5, 6, 7, 40, 41, 42, 43, 44, 45, 46, 47, 48, 140, 141, 142, 143,
                                      144, 145, 146, 147, 71, 72, 73, 74, 75, 76, 77, 78, 170, 171, 172, 173,
                                      174, 175, 176, 177, 178}},
};
// clang-format on

const TableRule* findtable(std::string_view name) {
    // Compares exactly: r12table() trims the name before it asks, but convertrecord() passes it as
    // given, so its caller must have trimmed it.
    for (const TableRule& t : kTables)
        if (t.table == name) return &t;
    return nullptr;
}

bool listed(const TableRule& t, int code) {
    for (int c : t.codes) {
        // Shorter lists are padded with 0 by the initialiser, so 0 itself cannot be a listed code.
        // A full list ends with the array instead.
        if (c == 0) return false;
        if (c == code) return true;
    }
    return false;
}

}  // namespace

bool r12table(std::string_view name) { return findtable(trimmed(name)) != nullptr; }

// Has to see the BLOCK_RECORD records before convertrecord() sees a DIMSTYLE that points to them,
// or the arrow blocks are not found. The handle is trimmed here and again at the lookup, so that
// padding does not part them.
void notehandles(std::string_view table, const Entity& record, NewerContext& cx) {
    const std::string_view handle = trimmed(record.get(5));
    if (handle.empty()) return;
    const std::string name(record.get(2));
    if (table == "BLOCK_RECORD") cx.handles.blocks[std::string(handle)] = name;
    else if (table == "LAYER") cx.handles.layers[std::string(handle)] = name;
    else if (table == "STYLE") cx.handles.styles[std::string(handle)] = name;
}

// Writes the type and name first, then goes through the record once in its own order and passes on
// the groups its rule lists. Codes that need another form are dealt with before the plain copy at
// the end.
void convertrecord(std::string_view table, const Entity& record, R12Out& out) {
    const TableRule* rule = findtable(table);
    if (!rule) return;
    const std::string_view name = trimmed(record.get(2));
    if (table == "STYLE") notefacts(record, false, out.context().facts);
    if (table == "LTYPE" && (sameascii(name, "BYLAYER") || sameascii(name, "BYBLOCK")))
        return;  // Release 12 knows these two without a record
    out.group(0, table);
    // Written ahead of the rest; the rules leave out 2 so that it does not appear twice.
    out.name(2, rule->kind, name);
    NewerContext& cx = out.context();
    // Counted beforehand because group 73, the number of dashes, is written before the 49 groups
    // it counts.
    long dashes = 0;
    for (std::size_t i = 0; i < record.size(); ++i)
        if (record[i].code == 49) ++dashes;
    bool counted = false;
    // Places 0, 1 and 2 stand for the handles 342, 343 and 344, and so for the names in 5, 6 and
    // 7.
    const bool byhandle[3] = {record.has(342), record.has(343), record.has(344)};
    const bool dimstylehandle = table == "DIMSTYLE" && !record.has(105);  // then 5 is its handle
    for (std::size_t i = 1; i < record.size(); ++i) {
        const Group g = record[i];
        int code = g.code;
        // A 102 group opens a stretch of application data that ends at a 102 with "}". The inner
        // loop stops on that closing group and the outer one steps past it. Without this, listed
        // codes inside would be taken for the record's own; if the end mark is absent, the rest of
        // the record is passed over.
        if (code == 102) {
            while (i + 1 < record.size() && !(record[i].code == 102 && trimmed(record[i].value) == "}")) ++i;
            continue;
        }
        if (code >= 1000) break;  // Release 12 readers refuse extended data on table records
        if (table == "DIMSTYLE" && code >= 342 && code <= 344) {
            // Arrow blocks by handle; Release 12 names them in 5, 6 and 7.
            auto found = cx.handles.blocks.find(std::string(trimmed(g.value)));
            // 342 becomes 5, 343 becomes 6 and 344 becomes 7. A handle that was not noted writes
            // nothing.
            if (found != cx.handles.blocks.end()) out.name(code - 337, NameKind::block, found->second);
            continue;
        }
        // Must come after the handle case above: 342 to 344 are in no list and would be dropped
        // here.
        if (!listed(*rule, code)) continue;
        if (table == "DIMSTYLE" && code >= 5 && code <= 7) {
            // Passes over a 5 that is the record's handle, and a name that a handle group also
            // gives. With 343 present, group 6 is ignored and the block comes from 343 alone.
            if ((code == 5 && dimstylehandle) || byhandle[code - 5]) continue;
            out.name(code, NameKind::block, g.value);
            continue;
        }
        if (table == "LTYPE" && code == 73) {
            // The count read is replaced by the number of 49 groups found, so the two agree in the
            // output; a second 73 is dropped.
            if (!counted) out.integer(73, dashes);
            counted = true;
            continue;
        }
        // Covers a record whose 73 is absent or comes late: with three dashes, 73 with 3 goes out
        // before the first 49.
        if (table == "LTYPE" && code == 49 && !counted) {
            out.integer(73, dashes);
            counted = true;
        }
        // Mapped as the LTYPE record's own name is, so that the layer still finds its linetype.
        if (table == "LAYER" && code == 6) {
            out.name(6, NameKind::linetype, g.value);
            continue;
        }
        if (code <= 9)
            out.text(code, g.value);
        else
            out.group(code, g.value);
    }
}

}  // namespace vorandel::dxf

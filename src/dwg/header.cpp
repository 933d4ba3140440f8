// The HEADER section: the header variables at their fixed places in the file header, in
// the order and with the group codes the DXF writer of the file's release used.
#include "dwg/drawing.h"

namespace vorandel::dwg {

namespace {

enum Kind {
    P3,      // 10/20/30
    P2,      // 10/20
    REAL,    // one double, group code given
    ANGLE,   // one double in radians, written in degrees (50)
    INT,     // RS, 70
    BYTE,    // RC, 70
    TEXT,    // a fixed text field of `len` bytes, group code given
    LAYER,   // RS layer index, 8
    STYLE,   // RS style index, 7
    LTYPE,   // RS linetype index, 6
    COLOR,   // RS colour, 62
    DATE,    // RL days, RL milliseconds, 40
    SEED,    // 8 bytes, 5, in hex
    UCSNAME, // RS UCS index, 2
    DIMSTYLENAME, // RS dimension style index, 2
    MENU,    // the menu name (15 bytes, longer from Release 11 on)
};

// Which files carry the variable: all, Release 10 on, Release 11 on, only Release 10
// (written where that release's writer put it), only 9 and older.
enum When { ALL, R10UP, R11UP, R10ONLY, R10WV, PRE10 };

struct Var {
    const char* name;
    Kind kind;
    unsigned off;
    int code;
    int len;
    When when;
};

// In the order of the DXF writer of Release 11/12; the Release 10 writer left out what
// came with 11 and wrote $AXISMODE/$AXISUNIT and $FLATLAND where shown.
const Var kVars[] = {
    {"$INSBASE", P3, 0x5E, 10, 0, ALL},
    {"$EXTMIN", P3, 0x78, 10, 0, ALL},
    {"$EXTMAX", P3, 0x90, 10, 0, ALL},
    {"$LIMMIN", P2, 0xA8, 10, 0, ALL},
    {"$LIMMAX", P2, 0xB8, 10, 0, ALL},
    // Before Release 10 the view and its snap and grid are header variables (from
    // Release 10 on they are the *ACTIVE viewport's).
    {"$VIEWCTR", P2, 0xC8, 10, 0, PRE10},
    {"$VIEWSIZE", REAL, 0xE0, 40, 0, PRE10},
    {"$SNAPMODE", INT, 0xE8, 70, 0, PRE10},
    {"$SNAPUNIT", P2, 0xEA, 10, 0, PRE10},
    {"$SNAPBASE", P2, 0xFA, 10, 0, PRE10},
    {"$SNAPANG", ANGLE, 0x10A, 50, 0, PRE10},
    {"$SNAPSTYLE", INT, 0x112, 70, 0, PRE10},
    {"$SNAPISOPAIR", INT, 0x114, 70, 0, PRE10},
    {"$GRIDMODE", INT, 0x116, 70, 0, PRE10},
    {"$GRIDUNIT", P2, 0x118, 10, 0, PRE10},
    {"$ORTHOMODE", INT, 0x128, 70, 0, ALL},
    {"$REGENMODE", INT, 0x12A, 70, 0, ALL},
    {"$FILLMODE", INT, 0x12C, 70, 0, ALL},
    {"$QTEXTMODE", INT, 0x12E, 70, 0, ALL},
    {"$MIRRTEXT", INT, 0x3ED, 70, 0, ALL},
    {"$DRAGMODE", INT, 0x130, 70, 0, ALL},
    {"$LTSCALE", REAL, 0x132, 40, 0, ALL},
    {"$OSMODE", INT, 0x190, 70, 0, ALL},
    {"$ATTMODE", INT, 0x192, 70, 0, ALL},
    {"$TEXTSIZE", REAL, 0x13A, 40, 0, ALL},
    {"$TRACEWID", REAL, 0x142, 40, 0, ALL},
    {"$TEXTSTYLE", STYLE, 0x18E, 7, 0, ALL},
    {"$CLAYER", LAYER, 0x14A, 8, 0, ALL},
    {"$CELTYPE", LTYPE, 0x31D, 6, 0, ALL},
    {"$CECOLOR", COLOR, 0x31B, 62, 0, ALL},
    {"$DIMSCALE", REAL, 0x1A3, 40, 0, ALL},
    {"$DIMASZ", REAL, 0x1AB, 40, 0, ALL},
    {"$DIMEXO", REAL, 0x1B3, 40, 0, ALL},
    {"$DIMDLI", REAL, 0x1BB, 40, 0, ALL},
    {"$DIMRND", REAL, 0x2E6, 40, 0, ALL},
    {"$DIMDLE", REAL, 0x2EE, 40, 0, ALL},
    {"$DIMEXE", REAL, 0x1C3, 40, 0, ALL},
    {"$DIMTP", REAL, 0x1CB, 40, 0, ALL},
    {"$DIMTM", REAL, 0x1D3, 40, 0, ALL},
    {"$DIMTXT", REAL, 0x1DB, 40, 0, ALL},
    {"$DIMCEN", REAL, 0x1E3, 40, 0, ALL},
    {"$DIMTSZ", REAL, 0x1EB, 40, 0, ALL},
    {"$DIMTOL", BYTE, 0x1F3, 70, 0, ALL},
    {"$DIMLIM", BYTE, 0x1F4, 70, 0, ALL},
    {"$DIMTIH", BYTE, 0x1F5, 70, 0, ALL},
    {"$DIMTOH", BYTE, 0x1F6, 70, 0, ALL},
    {"$DIMSE1", BYTE, 0x1F7, 70, 0, ALL},
    {"$DIMSE2", BYTE, 0x1F8, 70, 0, ALL},
    {"$DIMTAD", BYTE, 0x1F9, 70, 0, ALL},
    {"$DIMZIN", BYTE, 0x2E5, 70, 0, ALL},
    {"$DIMBLK", TEXT, 0x2F6, 1, 33, ALL},
    {"$DIMASO", BYTE, 0x3A3, 70, 0, ALL},
    {"$DIMSHO", BYTE, 0x3A4, 70, 0, ALL},
    {"$DIMPOST", TEXT, 0x3A5, 1, 16, ALL},
    {"$DIMAPOST", TEXT, 0x3B5, 1, 16, ALL},
    {"$DIMALT", BYTE, 0x3A1, 70, 0, ALL},
    {"$DIMALTD", BYTE, 0x3A2, 70, 0, ALL},
    {"$DIMALTF", REAL, 0x3C5, 40, 0, ALL},
    {"$DIMLFAC", REAL, 0x3CD, 40, 0, ALL},
    {"$DIMTOFL", BYTE, 0x47D, 70, 0, R10UP},
    {"$DIMTVP", REAL, 0x4C3, 40, 0, R10UP},
    {"$DIMTIX", BYTE, 0x4C1, 70, 0, R10UP},
    {"$DIMSOXD", BYTE, 0x4C2, 70, 0, R10UP},
    {"$DIMSAH", BYTE, 0x4C0, 70, 0, R10UP},
    {"$DIMBLK1", TEXT, 0x47E, 1, 33, R10UP},
    {"$DIMBLK2", TEXT, 0x49F, 1, 33, R10UP},
    {"$DIMSTYLE", DIMSTYLENAME, 0x52C, 2, 0, R11UP},
    {"$DIMCLRD", INT, 0x531, 70, 0, R11UP},
    {"$DIMCLRE", INT, 0x533, 70, 0, R11UP},
    {"$DIMCLRT", INT, 0x535, 70, 0, R11UP},
    {"$DIMTFAC", REAL, 0x5DF, 40, 0, R11UP},
    {"$DIMGAP", REAL, 0x6AB, 40, 0, R11UP},
    {"$LUNITS", INT, 0x164, 70, 0, ALL},
    {"$LUPREC", INT, 0x166, 70, 0, ALL},
    {"$AXISMODE", INT, 0x168, 70, 0, R10ONLY},
    {"$AXISUNIT", P2, 0x16A, 10, 0, R10ONLY},
    {"$SKETCHINC", REAL, 0x17A, 40, 0, ALL},
    {"$FILLETRAD", REAL, 0x182, 40, 0, ALL},
    {"$AUNITS", INT, 0x18A, 70, 0, ALL},
    {"$AUPREC", INT, 0x18C, 70, 0, ALL},
    {"$MENU", MENU, 0x194, 1, 15, ALL},
    {"$ELEVATION", REAL, 0x229, 40, 0, ALL},
    {"$PELEVATION", REAL, 0x6B3, 40, 0, R11UP},
    {"$THICKNESS", REAL, 0x231, 40, 0, ALL},
    {"$VIEWDIR", P3, 0x239, 10, 0, PRE10},
    {"$LIMCHECK", INT, 0x1FA, 70, 0, ALL},
    {"$BLIPMODE", INT, 0x2E3, 70, 0, ALL},
    {"$CHAMFERA", REAL, 0x3DD, 40, 0, ALL},
    {"$CHAMFERB", REAL, 0x3E5, 40, 0, ALL},
    {"$FASTZOOM", BYTE, 0x341, 70, 0, PRE10},
    {"$SKPOLY", INT, 0x343, 70, 0, ALL},
    {"$TDCREATE", DATE, 0x31F, 40, 0, ALL},
    {"$TDUPDATE", DATE, 0x327, 40, 0, ALL},
    {"$TDINDWG", DATE, 0x32F, 40, 0, ALL},
    {"$TDUSRTIMER", DATE, 0x337, 40, 0, ALL},
    {"$USRTIMER", INT, 0x33F, 70, 0, ALL},
    {"$ANGBASE", ANGLE, 0x353, 50, 0, ALL},
    {"$ANGDIR", INT, 0x35B, 70, 0, ALL},
    {"$PDMODE", INT, 0x35D, 70, 0, ALL},
    {"$PDSIZE", REAL, 0x35F, 40, 0, ALL},
    {"$PLINEWID", REAL, 0x367, 40, 0, ALL},
    {"$COORDS", INT, 0x319, 70, 0, ALL},
    {"$SPLFRAME", INT, 0x3D7, 70, 0, ALL},
    {"$SPLINETYPE", INT, 0x50C, 70, 0, R10UP},
    {"$SPLINESEGS", INT, 0x3D5, 70, 0, ALL},
    {"$ATTDIA", INT, 0x3DB, 70, 0, ALL},
    {"$ATTREQ", INT, 0x3D9, 70, 0, ALL},
    {"$HANDLING", INT, 0x4EC, 70, 0, R10UP},
    {"$HANDSEED", SEED, 0x4EE, 5, 0, R10UP},
    {"$SURFTAB1", INT, 0x4FC, 70, 0, R10UP},
    {"$SURFTAB2", INT, 0x4FE, 70, 0, R10UP},
    {"$SURFTYPE", INT, 0x4FA, 70, 0, R10UP},
    {"$SURFU", INT, 0x4F6, 70, 0, R10UP},
    {"$SURFV", INT, 0x4F8, 70, 0, R10UP},
    {"$FLATLAND", INT, 0x50A, 70, 0, R10ONLY},
    {"$UCSNAME", UCSNAME, 0x510, 2, 0, R10UP},
    {"$UCSORG", P3, 0x3FB, 10, 0, R10UP},
    {"$UCSXDIR", P3, 0x413, 10, 0, R10UP},
    {"$UCSYDIR", P3, 0x42B, 10, 0, R10UP},
    {"$PUCSNAME", UCSNAME, 0x62F, 2, 0, R11UP},
    {"$PUCSORG", P3, 0x5E7, 10, 0, R11UP},
    {"$PUCSXDIR", P3, 0x5FF, 10, 0, R11UP},
    {"$PUCSYDIR", P3, 0x617, 10, 0, R11UP},
    {"$USERI1", INT, 0x36F, 70, 0, ALL},
    {"$USERI2", INT, 0x371, 70, 0, ALL},
    {"$USERI3", INT, 0x373, 70, 0, ALL},
    {"$USERI4", INT, 0x375, 70, 0, ALL},
    {"$USERI5", INT, 0x377, 70, 0, ALL},
    {"$USERR1", REAL, 0x379, 40, 0, ALL},
    {"$USERR2", REAL, 0x381, 40, 0, ALL},
    {"$USERR3", REAL, 0x389, 40, 0, ALL},
    {"$USERR4", REAL, 0x391, 40, 0, ALL},
    {"$USERR5", REAL, 0x399, 40, 0, ALL},
    {"$WORLDVIEW", INT, 0x51C, 70, 0, R10WV},
    {"$SHADEDGE", INT, 0x537, 70, 0, R11UP},
    {"$SHADEDIF", INT, 0x539, 70, 0, R11UP},
    {"$TILEMODE", INT, 0x631, 70, 0, R11UP},
    {"$MAXACTVP", INT, 0x6A9, 70, 0, R11UP},
    {"$PLIMCHECK", INT, 0x633, 70, 0, R11UP},
    {"$PEXTMIN", P3, 0x637, 10, 0, R11UP},
    {"$PEXTMAX", P3, 0x64F, 10, 0, R11UP},
    {"$PLIMMIN", P2, 0x667, 10, 0, R11UP},
    {"$PLIMMAX", P2, 0x677, 10, 0, R11UP},
    {"$UNITMODE", INT, 0x53D, 70, 0, R11UP},
    {"$VISRETAIN", INT, 0x6BB, 70, 0, R11UP},
    {"$PLINEGEN", INT, 0x76, 70, 0, R11UP},
    {"$PSLTSCALE", INT, 0x156, 70, 0, R11UP},
};

std::string hexbytes(std::string_view b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    std::size_t nz = s.find_first_not_of('0');
    return nz == std::string::npos ? "0" : s.substr(nz);
}

}  // namespace

std::string handle_text(std::string_view bytes) { return hexbytes(bytes); }

void Drawing::header(Out& o) {
    o.group(9, "$ACADVER");
    o.group(1, lay.version);
    // The header variables end where the first table or entity record begins; before
    // Release 10 the file holds fewer of them (the count at 0x11 tells).
    std::size_t limit = lay.ents_begin ? lay.ents_begin : file.size();
    if (lay.rel == Release::r11 && limit >= 18) limit -= 18;  // the CRC and the sentinel
    if (limit > file.size()) limit = file.size();
    for (const Var& v : kVars) {
        bool in = false;
        switch (v.when) {
        case ALL: in = true; break;
        case R10UP: in = lay.rel >= Release::r10; break;
        case R11UP: in = lay.rel == Release::r11; break;
        case R10ONLY: in = lay.rel <= Release::r10; break;
        case R10WV: in = lay.rel == Release::r11 || (lay.rel == Release::r10 && lay.nvars >= 160); break;
        case PRE10: in = lay.rel < Release::r10; break;
        }
        if (!in) continue;
        Cursor c(file, v.off, limit);
        Out g;
        g.group(9, v.name);
        switch (v.kind) {
        case P3: {
            double x = c.rd(), y = c.rd(), z = c.rd();
            // Before Release 10 only the view direction is a 3D point.
            if (lay.rel < Release::r10 && std::string_view(v.name) != "$VIEWDIR")
                g.point2(v.code, x, y);
            else
                g.point3(v.code, x, y, z);
            break;
        }
        case P2: {
            double x = c.rd(), y = c.rd();
            g.point2(v.code, x, y);
            break;
        }
        case REAL: g.real(v.code, c.rd()); break;
        case ANGLE: g.angle(v.code, c.rd()); break;
        case INT: g.integer(v.code, c.rs()); break;
        case BYTE: g.integer(v.code, static_cast<std::int8_t>(c.rc())); break;
        case TEXT: g.group(v.code, c.fixed(static_cast<std::size_t>(v.len))); break;
        // The Release 2.1 writer gave the current layer group 7 and the text style 8.
        case LAYER: g.group(lay.rel == Release::r21 ? 7 : v.code, nameat(names.layer, c.rs(), "0")); break;
        case STYLE: g.group(lay.rel == Release::r21 ? 8 : v.code, nameat(names.style, c.rs(), "STANDARD")); break;
        case LTYPE: g.group(v.code, ltypename(c.ru())); break;
        case COLOR: g.integer(v.code, c.rs()); break;
        case DATE: {
            double days = c.rul();
            double ms = c.rul();
            g.real(v.code, days + ms / 86400000.0);
            break;
        }
        case SEED: g.group(v.code, hexbytes(c.raw(8))); break;
        case UCSNAME: g.group(v.code, nameat(names.ucs, c.rs(), "")); break;
        case DIMSTYLENAME: g.group(v.code, nameat(names.dimstyle, c.rs(), "*UNNAMED")); break;
        case MENU: {
            std::string m(c.fixed(15));
            // From Release 11 on a longer name goes on at 0x1FC.
            if (m.size() == 15 && lay.rel == Release::r11) {
                Cursor more(file, 0x1FC, limit);
                m += more.fixed(45);
            }
            g.group(v.code, m);
            break;
        }
        }
        if (c.bad()) continue;  // not in this file's header
        o.text += g.text;
    }
}

}  // namespace vorandel::dwg

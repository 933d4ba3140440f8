// Entity records of the entity and block sections, written as the DXF writer of the
// file's release wrote them.
#include <algorithm>

#include "dwg/drawing.h"

namespace vorandel::dwg {

namespace {

// Turns one binary record of the entity or block section into DXF groups. entity() reads the
// record front to back through one Cursor: first the common part, then the fields of its kind,
// whose groups collect in a separate body. The caller's Out gets nothing until the cursor is found
// still good, so a record that overruns its length leaves no partial text. Extended data is
// stepped over at first, with its place kept in Common, and eed() decodes it last. The name
// tables, blockat and vxstatus have to be filled before the first call, since indexes and
// addresses are resolved through them.
enum Type {
    LINE = 1, POINT = 2, CIRCLE = 3, SHAPE = 4, TEXT = 7, ARC = 8, TRACE = 9, SOLID = 11,
    BLOCK = 12, ENDBLK = 13, INSERT = 14, ATTDEF = 15, ATTRIB = 16, SEQEND = 17,
    POLYLINE = 19, VERTEX = 20, LINE3D = 21, FACE3D = 22, DIMENSION = 23, VIEWPORT = 24,
};

// Null for a number without a name, which entity() counts as unknown and skips. A new kind needs a
// line here and a case in entity(): without the case, its records would come out with their common
// groups only.
const char* typename_of(int t) {
    switch (t) {
    case LINE: return "LINE";
    case POINT: return "POINT";
    case CIRCLE: return "CIRCLE";
    case SHAPE: return "SHAPE";
    case TEXT: return "TEXT";
    case ARC: return "ARC";
    case TRACE: return "TRACE";
    case SOLID: return "SOLID";
    case BLOCK: return "BLOCK";
    case ENDBLK: return "ENDBLK";
    case INSERT: return "INSERT";
    case ATTDEF: return "ATTDEF";
    case ATTRIB: return "ATTRIB";
    case SEQEND: return "SEQEND";
    case POLYLINE: return "POLYLINE";
    case VERTEX: return "VERTEX";
    case LINE3D: return "3DLINE";
    case FACE3D: return "3DFACE";
    case DIMENSION: return "DIMENSION";
    case VIEWPORT: return "VIEWPORT";
    default: return nullptr;
    }
}

// From Release 10 on, for these kinds the elevation bit of the mode says the points are
// 2D (no z stored); for the others (and for all before Release 10, whose lines and points
// are 2D) it says an elevation follows in the common part.
bool points_carry_z(Release r, int t) {
    // The comparison relies on Release being declared from oldest to newest.
    return r >= Release::r10 && (t == LINE || t == POINT || t == LINE3D || t == FACE3D);
}

}  // namespace

// Optional fields have no markers of their own, so each read must happen in file order and under
// its own bit; one left out shifts all that follow. The caller vouches for the range: end - 2 is
// unsigned and would wrap for a record at the very start that is shorter than its CRC.
bool Drawing::entity(Out& o, std::size_t at, std::size_t end, bool) {
    const bool r11 = lay.rel == Release::r11;
    Cursor c(file, at, r11 ? end - 2 : end);  // from Release 11 on the CRC closes the record
    Common e;
    e.type = c.rc();
    e.mode = c.rc();
    c.skip(2);  // the size, checked by the caller
    // Done before the early returns below, so deleted and unknown records have their CRC checked
    // too.
    if (r11) checkcrc(at, end - at);
    // Must come before the name lookup: a type byte of 0x81 has no name in typename_of() and would
    // be counted as unknown instead of deleted.
    if (e.type & 0x80) {  // a deleted record, which stays in the file
        ++found.deleted;
        return false;
    }
    const char* name = typename_of(e.type);
    if (!name) {
        ++found.unknown;
        return false;
    }
    // Signed, and not checked here: an index outside the layer table becomes layer "0" when group
    // 8 is written.
    e.layer = c.rs();
    e.opts = c.ru();
    if (r11 && (e.mode & 0x40)) {
        e.extra = c.rc();
        // Only the place and length are kept, as these groups belong after all the others. A
        // length running past the record makes skip() mark the cursor bad, and the test below then
        // drops the record before eed() can use it.
        if (e.extra & 2) {
            std::uint16_t n = c.ru();
            e.eed_pos = c.pos();
            e.eed_len = n;
            c.skip(n);
        }
    }
    // For a Release 10 LINE, mode bit 4 set means no z is stored and no elevation is read either,
    // so its z is 0; with the bit clear, each point has its own z. For a CIRCLE the same bit
    // announces an elevation in the common part.
    const bool carry = points_carry_z(lay.rel, e.type);
    // Whether the points of a LINE or POINT are 2D, at the elevation.
    const bool z2d = !carry || (e.mode & 4);
    if (e.mode & 1) e.color = c.rc();
    // Two bytes from Release 11 on, which leaves room for the special values 0x7FFF and 0x7FFE; a
    // single byte before.
    if (e.mode & 2) e.ltype = r11 ? c.rs() : c.rc();
    if ((e.mode & 4) && !carry) e.elevation = c.rd();
    if (e.mode & 8) e.thickness = c.rd();
    if (e.mode & 0x20) {
        std::uint8_t n = c.rc();
        e.handle = handle_text(c.raw(n));
    }
    if (e.extra & 4) c.skip(2);  // the paper-space viewport the entity belongs to
    // The bad mark sticks and later reads give zeros, so one test covers the whole common part.
    if (c.bad()) {
        lose("an entity record holds more than its length");
        return false;
    }

    const std::uint16_t op = e.opts;
    auto has = [op](unsigned bit) { return (op & bit) != 0; };
    // May advance the cursor, so it has to be called exactly where z stands in the record, right
    // after that point's x and y.
    auto zval = [&](void) { return z2d ? e.elevation : c.rd(); };

    const bool flat = lay.rel < Release::r10;
    Out b;  // the body, written after the common groups
    b.flat = flat;
    switch (e.type) {
    case LINE:
    case LINE3D: {
        // The values go into variables first because declarators are evaluated left to right. As
        // arguments of one call, the reads could run in any order and mix up the coordinates.
        double x1 = c.rd(), y1 = c.rd(), z1 = zval();
        double x2 = c.rd(), y2 = c.rd(), z2 = zval();
        // point3 writes the z even when the body is flat, where point would leave it to group 38.
        if (e.type == LINE3D) {
            b.point3(10, x1, y1, z1);
            b.point3(11, x2, y2, z2);
        } else {
            b.point(10, x1, y1, z1);
            b.point(11, x2, y2, z2);
        }
        if (has(1) && e.type == LINE) {
            double ex = c.rd(), ey = c.rd(), ez = c.rd();
            b.point(210, ex, ey, ez);
        }
        break;
    }
    case POINT: {
        double x = c.rd(), y = c.rd(), z = zval();
        b.point(10, x, y, z);
        break;
    }
    case CIRCLE:
    case ARC: {
        double x = c.rd(), y = c.rd(), r = c.rd();
        b.point(10, x, y, e.elevation);
        b.real(40, r);
        if (e.type == ARC) {
            double a0 = c.rd(), a1 = c.rd();
            b.angle(50, a0);
            b.angle(51, a1);
        }
        if (has(1)) {
            double ex = c.rd(), ey = c.rd(), ez = c.rd();
            b.point(210, ex, ey, ez);
        }
        break;
    }
    case SHAPE: {
        double x = c.rd(), y = c.rd(), h = c.rd();
        int item = c.rc();
        b.point(10, x, y, e.elevation);
        b.real(40, h);
        // The file holds the shape's number in its shape file, not its name.
        b.group(2, std::to_string(item));
        if (has(1)) b.angle(50, c.rd());
        if (has(2)) c.skip(1);  // the shape file's index among the loaded ones
        if (has(4)) b.real(41, c.rd());
        if (has(8)) b.angle(51, c.rd());
        break;
    }
    case TEXT: {
        double x = c.rd(), y = c.rd(), h = c.rd();
        std::string_view s = c.counted();
        b.point(10, x, y, e.elevation);
        b.real(40, h);
        b.group(1, s);
        if (has(1)) b.angle(50, c.rd());
        if (has(2)) b.real(41, c.rd());
        if (has(4)) b.angle(51, c.rd());
        if (has(8)) b.group(7, nameat(names.style, c.rc(), "STANDARD"));
        if (has(0x10)) b.integer(71, c.rc());
        if (has(0x20)) b.integer(72, c.rc());
        if (has(0x40)) {
            double ax = c.rd(), ay = c.rd();
            b.point(11, ax, ay, e.elevation);
        }
        if (has(0x100)) b.integer(73, c.rc());
        break;
    }
    case TRACE:
    case SOLID: {
        double p[8];
        for (double& v : p) v = c.rd();
        // Corner k has its x at p[2k] and y at p[2k + 1], so the last corner, k = 3, takes p[6]
        // and p[7] and becomes groups 13 and 23.
        for (int k = 0; k < 4; ++k) b.point(10 + k, p[2 * k], p[2 * k + 1], e.elevation);
        if (has(1) && e.type == SOLID) {
            double ex = c.rd(), ey = c.rd(), ez = c.rd();
            b.point(210, ex, ey, ez);
        }
        break;
    }
    case BLOCK: {
        double x = c.rd(), y = c.rd();
        std::string_view xref, own;
        // Both texts must be read when their bits are set, even if the block table later supplies
        // the name, or the record would not be fully checked against its length.
        if (r11 && has(2)) xref = c.counted();
        if (r11 && has(4)) own = c.counted();
        // The block table names the block whose definition begins here.
        std::uint32_t off = static_cast<std::uint32_t>(at - lay.blocks_begin);
        // Needs blockat sorted by offset. The -1 sorts before any table index, so the search lands
        // on the first entry at this offset or on the next larger one. With entries at 0 and 120,
        // an offset of 100 lands on 120, which is why equality is tested afterwards.
        auto it = std::lower_bound(blockat.begin(), blockat.end(), std::make_pair(off, -1));
        std::string nm;
        int flags = 0;
        if (it != blockat.end() && it->first == off) {
            nm = names.block[static_cast<std::size_t>(it->second)];
            // Keeps the low seven bits: 0x82 is written as 2.
            flags = names.blockflags[static_cast<std::size_t>(it->second)] & 0x7F;
        } else {
            nm = own.empty() ? "*U" : std::string(own);
        }
        b.group(2, nm);
        b.integer(70, flags);
        b.point(10, x, y, e.elevation);
        if (r11) b.group(3, nm);
        if (!xref.empty()) b.group(1, xref);
        break;
    }
    case ENDBLK:
    case SEQEND:
        break;
    case INSERT: {
        int blk = c.rs();
        double x = c.rd(), y = c.rd();
        if (e.mode & 0x80) b.integer(66, 1);
        b.group(2, nameat(names.block, blk, "*U"));
        b.point(10, x, y, e.elevation);
        if (has(1)) b.real(41, c.rd());
        if (has(2)) b.real(42, c.rd());
        if (has(4)) b.angle(50, c.rd());
        if (has(8)) b.real(43, c.rd());
        // Column and row counts are read unsigned: 40000 would turn into -25536 through rs().
        if (has(0x10)) b.integer(70, c.ru());
        if (has(0x20)) b.integer(71, c.ru());
        if (has(0x40)) b.real(44, c.rd());
        if (has(0x80)) b.real(45, c.rd());
        if (has(0x100)) {
            double ex = c.rd(), ey = c.rd(), ez = c.rd();
            b.point(210, ex, ey, ez);
        }
        break;
    }
    case ATTDEF:
    case ATTRIB: {
        double x = c.rd(), y = c.rd(), h = c.rd();
        std::string_view value = c.counted();
        std::string_view prompt;
        // Only an ATTDEF stores a prompt, between value and tag; reading one for an ATTRIB would
        // swallow its tag.
        if (e.type == ATTDEF) prompt = c.counted();
        std::string_view tag = c.counted();
        int flags = c.rc();
        b.point(10, x, y, e.elevation);
        b.real(40, h);
        b.group(1, value);
        if (e.type == ATTDEF) b.group(3, prompt);
        b.group(2, tag);
        b.integer(70, flags);
        // From here to the alignment point the option bits sit one place higher than in TEXT:
        // rotation is bit 2 here and bit 1 there.
        if (has(2)) b.angle(50, c.rd());
        if (has(4)) b.real(41, c.rd());
        if (has(8)) b.angle(51, c.rd());
        if (has(0x10)) b.group(7, nameat(names.style, c.rc(), "STANDARD"));
        if (has(0x20)) b.integer(71, c.rc());
        if (has(0x40)) b.integer(72, c.rc());
        if (has(0x80)) {
            double ax = c.rd(), ay = c.rd();
            b.point(11, ax, ay, e.elevation);
        }
        if (has(0x100)) {
            double ex = c.rd(), ey = c.rd(), ez = c.rd();
            b.point(210, ex, ey, ez);
        }
        if (has(0x200)) b.integer(74, c.rc());
        break;
    }
    case POLYLINE: {
        b.integer(66, 1);
        // In flat text the elevation goes out as group 38 instead.
        if (!flat) b.point(10, 0, 0, e.elevation);
        if (has(1)) b.integer(70, c.rc());
        if (has(2)) b.real(40, c.rd());
        if (has(4)) b.real(41, c.rd());
        double ext[3] = {0, 0, 1};
        // The extrusion is stored before the groups 71 to 75 but written after them, so it waits
        // in ext.
        bool hasext = has(8);
        if (hasext) for (double& v : ext) v = c.rd();
        if (has(0x10)) b.integer(71, c.rs());
        if (has(0x20)) b.integer(72, c.rs());
        if (has(0x40)) b.integer(73, c.rs());
        if (has(0x80)) b.integer(74, c.rs());
        if (has(0x100)) b.integer(75, c.rs());
        if (hasext) b.point(210, ext[0], ext[1], ext[2]);
        break;
    }
    case VERTEX: {
        double x = 0, y = 0;
        // This bit works the other way round: set, it means no position is stored, and the vertex
        // is written at 0,0.
        if (!has(0x4000)) {
            x = c.rd();
            y = c.rd();
        }
        b.point(10, x, y, e.elevation);
        if (has(1)) b.real(40, c.rd());
        if (has(2)) b.real(41, c.rd());
        if (has(4)) b.real(42, c.rd());
        if (has(8)) b.integer(70, c.rc());
        if (has(0x10)) b.angle(50, c.rd());
        if (has(0x20)) b.integer(71, c.rs());
        if (has(0x40)) b.integer(72, c.rs());
        if (has(0x80)) b.integer(73, c.rs());
        if (has(0x100)) b.integer(74, c.rs());
        break;
    }
    case FACE3D: {
        // Before Release 10 a bit of the options for each corner says it has its own z.
        const bool old = lay.rel < Release::r10;
        double p[12];
        for (int k = 0; k < 4; ++k) {
            p[3 * k] = c.rd();
            p[3 * k + 1] = c.rd();
            // Before Release 10, options of 5 (bits 1 and 4) mean corners 0 and 2 read their own z
            // while corners 1 and 3 take the elevation.
            p[3 * k + 2] = old ? (has(1u << k) ? c.rd() : e.elevation) : zval();
        }
        for (int k = 0; k < 4; ++k) b.point3(10 + k, p[3 * k], p[3 * k + 1], p[3 * k + 2]);
        // Bit 1 means a z for the first corner before Release 10, hence the test of the release.
        if (!old && has(1)) b.integer(70, c.rs());
        break;
    }
    case DIMENSION: {
        // Before Release 10 its points are 2D, at the entity's elevation.
        auto z3 = [&] { return flat ? e.elevation : c.rd(); };
        int blk = c.rs();
        double dx = c.rd(), dy = c.rd(), dz = z3();
        double tx = c.rd(), ty = c.rd();
        b.group(2, nameat(names.block, blk, "*D"));
        // The dimension style index comes last in the record, but its group 3 goes right after the
        // block name, so the groups in between are gathered here and appended at the end.
        Out rest;
        rest.flat = flat;
        rest.point(10, dx, dy, dz);
        rest.point(11, tx, ty, e.elevation);
        if (has(1)) {
            double ix = c.rd(), iy = c.rd();
            rest.point(12, ix, iy, e.elevation);
        }
        if (has(2)) rest.integer(70, c.rc());
        if (has(4)) rest.group(1, c.counted());
        // Bits 8, 0x10 and 0x20 give the points of groups 13, 14 and 15; an absent point still
        // uses up its code.
        for (unsigned bit = 8, code = 13; bit <= 0x20; bit <<= 1, ++code) {
            if (!has(bit)) continue;
            double px = c.rd(), py = c.rd(), pz = z3();
            rest.point(static_cast<int>(code), px, py, pz);
        }
        if (has(0x40)) {
            double ax = c.rd(), ay = c.rd();
            rest.point(16, ax, ay, e.elevation);
        }
        if (has(0x80)) rest.real(40, c.rd());
        if (has(0x100)) rest.angle(50, c.rd());
        if (has(0x200)) rest.angle(51, c.rd());
        if (has(0x400)) rest.angle(53, c.rd());
        if (r11 && has(0x8000)) b.group(3, nameat(names.dimstyle, c.ru(), "*UNNAMED"));
        b.text += rest.text;
        break;
    }
    case VIEWPORT: {
        double x = c.rd(), y = c.rd(), z = c.rd(), w = c.rd(), h = c.rd();
        int id = c.rs();
        b.point(10, x, y, z);
        b.real(40, w);
        b.real(41, h);
        // On or off as the VX table says, else on, stacked in the order of the numbers.
        int status = id;
        for (const auto& [addr, st] : vxstatus)
            if (addr == at) status = st;
        b.integer(68, status);
        b.integer(69, id);
        break;
    }
    default: break;
    }
    // Covers the fields of the kind, such as a text whose length runs past the record. Nothing has
    // reached o yet, so the entity is left out whole.
    if (c.bad()) {
        lose("an entity record holds more than its length");
        return false;
    }

    o.group(0, name);
    if (!e.handle.empty()) o.group(5, e.handle);
    if (e.extra & 4) o.integer(67, 1);
    // The writers before Release 10 gave a SEQEND no layer.
    if (!(flat && e.type == SEQEND)) o.group(8, nameat(names.layer, e.layer, "0"));
    if (e.mode & 2) {
        std::string_view lt = ltypename(e.ltype);
        // BYLAYER is what a missing group 6 means in DXF, so it is not written.
        if (lt != "BYLAYER") o.group(6, lt);
    }
    if (e.mode & 1) o.integer(62, e.color);
    // A 3DFACE is excepted because its corners already take the elevation as their z.
    if (flat && e.elevation != 0 && e.type != FACE3D) o.real(38, e.elevation);
    if ((e.mode & 8) && e.thickness != 0) o.real(39, e.thickness);
    o.text += b.text;
    if (e.eed_len) eed(o, e);
    ++found.entities;
    return true;
}

// Extended data: items of a code byte (the group code less 1000) and its value.
void Drawing::eed(Out& o, const Common& e) {
    // A cursor of its own, ending with the extended data, keeps a wrong item length from running
    // into the entity's other fields.
    Cursor c(file, e.eed_pos, e.eed_pos + e.eed_len);
    // Ends for any input, as each turn consumes at least the code byte.
    while (c.left() > 0) {
        int code = c.rc();
        switch (code) {
        case 0: {
            std::uint8_t n = c.rc();
            o.group(1000, c.fixed(n));
            break;
        }
        case 1: o.group(1001, nameat(names.appid, c.rs(), "ACAD")); break;
        case 2: o.group(1002, c.rc() ? "}" : "{"); break;
        case 3: o.group(1003, nameat(names.layer, c.rs(), "0")); break;
        case 4: {
            std::uint8_t n = c.rc();
            std::string_view bytes = c.raw(n);
            static const char* d = "0123456789ABCDEF";
            std::string hex;
            // The bytes are taken as unsigned so that the shift gives an index of 0 to 15: 0x9C
            // becomes "9C", where a signed char would give a negative index.
            for (unsigned char ch : bytes) {
                hex += d[ch >> 4];
                hex += d[ch & 15];
            }
            o.group(1004, hex);
            break;
        }
        case 5: o.group(1005, handle_text(c.raw(8))); break;
        // Code 10 becomes groups 1010, 1020 and 1030.
        case 10: case 11: case 12: case 13: {
            double x = c.rd(), y = c.rd(), z = c.rd();
            o.point(1000 + code, x, y, z);
            break;
        }
        case 40: case 41: case 42: o.real(1000 + code, c.rd()); break;
        case 70: o.integer(1070, c.rs()); break;
        // The one integer item of four bytes; code 70 has two.
        case 71: o.integer(1071, c.rl()); break;
        default:
            ++found.unknown;  // an item of unknown size: the rest cannot be read
            return;
        }
        if (c.bad()) return;
    }
}

}  // namespace vorandel::dwg

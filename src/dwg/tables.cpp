// The TABLES section, and the names that entities and header variables refer to by index.
#include <algorithm>

#include "dwg/drawing.h"

namespace vorandel::dwg {

// The negative test comes first because a negative index cast to std::size_t would turn into a
// huge one. The result is a view of the string held in v, so it lasts only as long as that string
// stays unchanged.
std::string_view Drawing::nameat(const std::vector<std::string>& v, long i, std::string_view fallback) {
    if (i < 0 || static_cast<std::size_t>(i) >= v.size()) return fallback;
    return v[static_cast<std::size_t>(i)];
}

// A record of the table wins over the special numbers: with 300 linetypes, 255 gives the name of
// record 255, with 20 it gives BYBLOCK. Any other index outside the table, negative ones included,
// falls to BYLAYER.
std::string_view Drawing::ltypename(long i) const {
    if (i >= 0 && static_cast<std::size_t>(i) < names.ltype.size()) return names.ltype[static_cast<std::size_t>(i)];
    if (i == 0x7FFE || i == 255) return "BYBLOCK";
    return "BYLAYER";
}

namespace {

// A table record: its flag byte and name, then (from Release 11 on) a use count, then the
// fields of the table; from Release 11 on each record ends in its CRC.
struct Rec {
    // Left by open_record() at the first field of the particular table, so callers read on from it
    // directly.
    Cursor c;
    // The whole byte as stored; table_piece() tests 0x80 for deleted records, readnames() tests
    // bit 1 of the VX records.
    int flag;
    std::string_view name;
};

// Finds record i by its fixed size: with addr 1000 and size 37, record 2 covers bytes 1074 to
// 1110, and the cursor is given just that range. The index is not checked here; callers keep it
// below the table's count.
Rec open_record(const Drawing& d, TableId t, std::size_t i) {
    const TableLoc& tl = d.lay.tables[t];
    std::size_t at = tl.addr + i * tl.size;
    Rec r{Cursor(d.file, at, at + tl.size), 0, {}};
    r.flag = r.c.rc();
    r.name = r.c.fixed(32);
    // Without this skip the fields of a Release 11 record would all be read two bytes too early.
    if (d.lay.rel == Release::r11) r.c.skip(2);
    return r;
}

// Anonymous blocks carry only their letter in the table ("*D", "*X", "*U"); the DXF names
// them by letter and number, here the index in the table, which keeps them apart.
std::string blockname(std::string_view name, std::size_t index) {
    std::string s(name);
    // "*D" at index 7 becomes "*D7". Longer names are kept as they are, even if they begin with
    // '*'.
    if (s.size() == 2 && s[0] == '*') s += std::to_string(index);
    return s;
}

}  // namespace

// Must run before table_piece(), which looks up layer linetypes in names.ltype. It appends to its
// lists and clears none, so a second run would double the entries.
void Drawing::readnames() {
    auto fill = [&](TableId t, std::vector<std::string>& v) {
        const TableLoc& tl = lay.tables[t];
        for (std::size_t i = 0; i < tl.count; ++i) {
            Rec r = open_record(*this, t, i);
            // Deleted records are stored too: references are by record index, and leaving one out
            // would shift the names after it.
            v.emplace_back(r.name);
        }
    };
    fill(kLayer, names.layer);
    fill(kLtype, names.ltype);
    fill(kStyle, names.style);
    fill(kUcs, names.ucs);
    fill(kDimstyle, names.dimstyle);
    fill(kAppid, names.appid);
    // The records of the tables that are not written as DXF tables have their CRCs too.
    if (lay.rel == Release::r11)
        for (TableId t : {kBlock, kVx})
            for (std::size_t i = 0; i < lay.tables[t].count; ++i)
                checkcrc(lay.tables[t].addr + i * lay.tables[t].size, lay.tables[t].size);
    int on = 0;
    // Records with bit 1 set are numbered from 1 in table order, the others get 0: flags 1, 0, 1
    // give 1, 0, 2.
    for (std::size_t i = 0; i < lay.tables[kVx].count; ++i) {
        Rec r = open_record(*this, kVx, i);
        std::uint32_t addr = r.c.rul();
        // This stands before the numbering, so a record left out here uses up no number.
        if (r.c.bad() || addr == 0xFFFFFFFFu) continue;
        vxstatus.emplace_back(addr, (r.flag & 1) ? ++on : 0);
    }
    const TableLoc& bt = lay.tables[kBlock];
    for (std::size_t i = 0; i < bt.count; ++i) {
        Rec r = open_record(*this, kBlock, i);
        std::uint32_t addr = r.c.rul();
        // The name and the flags are pushed together for each record, so one table index serves
        // both lists.
        names.block.push_back(blockname(r.name, i));
        names.blockflags.push_back(r.flag);
        // Only the low 24 bits are the address here: 0x40001234 is stored as 0x1234. The table
        // index goes with it, since the sort below loses the table order.
        blockat.emplace_back(addr & 0xFFFFFF, static_cast<int>(i));
    }
    // Pairs compare by address first and then by index, so blocks with equal addresses stay in
    // table order.
    std::sort(blockat.begin(), blockat.end());
}

namespace {

// The order of the tables in the DXF writer's output.
const TableId kOrder[] = {kVport, kLtype, kLayer, kStyle, kView, kUcs, kAppid, kDimstyle};

// Gives the text both for the table's heading and for each of its records. The cases match the
// entries of kOrder.
const char* tablename(TableId t) {
    switch (t) {
    case kVport: return "VPORT";
    case kLtype: return "LTYPE";
    case kLayer: return "LAYER";
    case kStyle: return "STYLE";
    case kView: return "VIEW";
    case kUcs: return "UCS";
    case kAppid: return "APPID";
    case kDimstyle: return "DIMSTYLE";
    default: return "";
    }
}

}  // namespace

// One table per call (its records are each far smaller than the file).
bool Drawing::table_piece(Out& o) {
    // tab_ keeps the place between calls. A call passes over absent tables, writes the next
    // present one and returns true; false means that nothing was written and no table is left.
    for (; tab_ < static_cast<int>(std::size(kOrder)); ++tab_) {
        TableId t = kOrder[tab_];
        if (!lay.tables[t].present) continue;  // not in this release
        const TableLoc& tl = lay.tables[t];
        // The table's size as its locator gives it, deleted records included, as the
        // DXF writer wrote it.
        o.group(0, "TABLE");
        o.group(2, tablename(t));
        o.integer(70, tl.count);
        for (std::size_t i = 0; i < tl.count; ++i) {
            // Done before the deleted test, so that deleted records have their CRC checked as
            // well.
            if (lay.rel == Release::r11) checkcrc(tl.addr + i * tl.size, tl.size);
            Rec r = open_record(*this, t, i);
            // With 5 records of which one is deleted, the heading says 5 and four records follow.
            if (r.flag & 0x80) continue;  // a deleted record
            Cursor& c = r.c;
            o.group(0, tablename(t));
            o.group(2, r.name);
            o.integer(70, r.flag & 0x7F);
            switch (t) {
            case kLayer: {
                int color = c.rs();
                int lt = c.rs();
                o.integer(62, color);
                // Unlike ltypename(), an index outside the table gives CONTINUOUS here, not
                // BYLAYER.
                o.group(6, nameat(names.ltype, lt, "CONTINUOUS"));
                break;
            }
            case kLtype: {
                std::string_view desc = c.fixed(48);
                int align = c.rc();
                int n = c.rc();
                double len = c.rd();
                o.group(3, desc);
                o.integer(72, align);
                // Clamped before the count is written, so that group 73 agrees with the number of
                // 49 groups: a stored 20 gives 73 as 12 and twelve dashes.
                if (n > 12) n = 12;
                o.integer(73, n);
                o.real(40, len);
                for (int k = 0; k < n; ++k) o.real(49, c.rd());
                break;
            }
            case kStyle: {
                double h = c.rd(), w = c.rd(), obl = c.rd();
                int gen = c.rc();
                double last = c.rd();
                std::string_view font = c.fixed(64);
                // Release 2.1 has no big fonts.
                const bool bigfonts = lay.rel != Release::r21;
                std::string_view big = bigfonts ? c.fixed(64) : std::string_view();
                o.real(40, h);
                o.real(41, w);
                o.angle(50, obl);
                o.integer(71, gen);
                o.real(42, last);
                o.group(3, font);
                if (bigfonts) o.group(4, big);
                break;
            }
            case kView: {
                // The reads are separate declarators because those run left to right; as arguments
                // of one call their order would be unspecified.
                double h = c.rd(), cx = c.rd(), cy = c.rd(), w = c.rd();
                double dx = c.rd(), dy = c.rd(), dz = c.rd();
                o.real(40, h);
                o.point2(10, cx, cy);
                o.real(41, w);
                o.point(11, dx, dy, dz);
                // Records of earlier releases end their output with the direction; the target,
                // lens, clipping and twist are read from Release 10 on.
                if (lay.rel >= Release::r10) {
                    c.skip(2);
                    double tx = c.rd(), ty = c.rd(), tz = c.rd();
                    double lens = c.rd(), front = c.rd(), back = c.rd(), twist = c.rd();
                    int mode = c.rs();
                    o.point(12, tx, ty, tz);
                    o.real(42, lens);
                    o.real(43, front);
                    o.real(44, back);
                    o.angle(50, twist);
                    o.integer(71, mode);
                }
                break;
            }
            case kUcs: {
                double v[9];
                // Nine doubles in a row: the origin, then the X axis, then the Y axis.
                for (double& x : v) x = c.rd();
                o.point(10, v[0], v[1], v[2]);
                o.point(11, v[3], v[4], v[5]);
                o.point(12, v[6], v[7], v[8]);
                break;
            }
            case kVport: {
                // Braced lists are evaluated left to right, so these reads follow the record.
                // Everything is read into locals first because the groups are written in another
                // order: the target precedes the direction in the record but follows it in the
                // output.
                double ll[2] = {c.rd(), c.rd()}, ur[2] = {c.rd(), c.rd()};
                double target[3] = {c.rd(), c.rd(), c.rd()};
                double dir[3] = {c.rd(), c.rd(), c.rd()};
                double twist = c.rd(), height = c.rd();
                double ctr[2] = {c.rd(), c.rd()};
                double aspect = c.rd(), lens = c.rd(), front = c.rd(), back = c.rd();
                int ints[8];
                for (int& k : ints) k = c.rs();
                double snapang = c.rd();
                double sbase[2] = {c.rd(), c.rd()}, sunit[2] = {c.rd(), c.rd()}, grid[2] = {c.rd(), c.rd()};
                o.point2(10, ll[0], ll[1]);
                o.point2(11, ur[0], ur[1]);
                o.point2(12, ctr[0], ctr[1]);
                o.point2(13, sbase[0], sbase[1]);
                o.point2(14, sunit[0], sunit[1]);
                o.point2(15, grid[0], grid[1]);
                o.point(16, dir[0], dir[1], dir[2]);
                o.point(17, target[0], target[1], target[2]);
                o.real(40, height);
                o.real(41, aspect);
                o.real(42, lens);
                o.real(43, front);
                o.real(44, back);
                o.angle(50, snapang);
                o.angle(51, twist);
                for (int k = 0; k < 8; ++k) o.integer(71 + k, ints[k]);
                break;
            }
            // An application record has only its name and flags, both written above.
            case kAppid: break;
            case kDimstyle: {
                // The dimension variables in the order of their group codes: 40-48,
                // 140-145, 71-78, 170-175, the texts 3-7, 176-178, 146-147.
                double r1[9], r2[6];
                for (double& x : r1) x = c.rd();
                for (double& x : r2) x = c.rd();
                int b1[8], b2[6];
                // The bytes are signed: 0xFF is written as -1, not 255.
                for (int& k : b1) k = static_cast<std::int8_t>(c.rc());
                for (int& k : b2) k = static_cast<std::int8_t>(c.rc());
                std::string_view post = c.fixed(16), apost = c.fixed(16);
                std::string_view blk = c.fixed(33), blk1 = c.fixed(33), blk2 = c.fixed(33);
                int clr[3] = {c.rs(), c.rs(), c.rs()};
                // Stored last in the record, yet written as 146 and 147 right after the other
                // reals.
                double tfac = c.rd(), gap = c.rd();
                o.group(3, post);
                o.group(4, apost);
                o.group(5, blk);
                o.group(6, blk1);
                o.group(7, blk2);
                for (int k = 0; k < 9; ++k) o.real(40 + k, r1[k]);
                for (int k = 0; k < 6; ++k) o.real(140 + k, r2[k]);
                o.real(146, tfac);
                o.real(147, gap);
                for (int k = 0; k < 8; ++k) o.integer(71 + k, b1[k]);
                for (int k = 0; k < 6; ++k) o.integer(170 + k, b2[k]);
                for (int k = 0; k < 3; ++k) o.integer(176 + k, clr[k]);
                break;
            }
            default: break;
            }
        }
        o.group(0, "ENDTAB");
        // The return skips the loop's own increment; without this one the next call would write
        // the same table again.
        ++tab_;
        return true;
    }
    // tab_ stays past the last entry, so further calls return false too.
    return false;
}

}  // namespace vorandel::dwg

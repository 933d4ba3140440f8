// The file header, the section and table locators, numbers as the DXF writer wrote them,
// and the order in which the drawing's text is generated.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "dwg/drawing.h"

namespace vorandel::dwg {

std::string_view drawing_version(std::string_view head) {
    // "AC" (or "MC" for the first release) and the release's number, in six bytes or
    // fewer ending in a NUL: "AC1009", "AC2.10", "AC1.2".
    if (head.size() < 6 || (head[0] != 'A' && head[0] != 'M') || head[1] != 'C') return {};
    std::size_t n = 2;
    while (n < 6 && ((head[n] >= '0' && head[n] <= '9') || head[n] == '.')) ++n;
    if (n < 4 || head[2] < '0' || head[2] > '9' || (n < 6 && head[n] != '\0')) return {};
    return head.substr(0, n);
}

static bool release_of(std::string_view v, Release& r) {
    if (v == "AC1009") r = Release::r11;
    else if (v == "AC1006") r = Release::r10;
    else if (v == "AC1004") r = Release::r9;
    else if (v == "AC1003") r = Release::r26;
    else if (v == "AC2.10") r = Release::r21;
    else return false;
    return true;
}

bool readable_version(std::string_view version) {
    Release r;
    return release_of(version, r);
}

std::string refusal_message(std::string_view name, std::string_view version) {
    std::string m = "\nERROR : ";
    m += name;
    m += " is a drawing file of a release this program cannot read (";
    m += version;
    m += ")\n";
    return m;
}

std::uint16_t crc16(const unsigned char* p, std::size_t n, std::uint16_t seed) {
    static const auto table = [] {
        struct T { std::uint16_t v[256]; } t{};
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            t.v[i] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    unsigned c = seed;
    for (std::size_t i = 0; i < n; ++i) c = (c >> 8) ^ table.v[(c ^ p[i]) & 0xFF];
    return static_cast<std::uint16_t>(c);
}

std::string realtext(double v) {
    if (!std::isfinite(v)) v = 0;  // a damaged record; the text must stay readable
    if (v == 0) v = 0;             // no "-0.0"
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

void Out::group(int code, std::string_view value) {
    char c[16];
    int n = std::snprintf(c, sizeof c, "%3d\r\n", code);
    text.append(c, static_cast<std::size_t>(n));
    // A line end inside a value would split the group; the drawing's texts keep every
    // other byte as they are (in the drawing's code page).
    std::size_t from = text.size();
    text.append(value);
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
    text += "\r\n";
}

void Out::real(int code, double v) { group(code, realtext(v)); }

void Out::angle(int code, double radians) {
    // Degrees computed from the stored radians carry the rounding of the conversion
    // (29.999999999999996 for 30); fifteen significant digits give the value as drawn.
    double deg = radians * (180.0 / 3.14159265358979323846);
    if (std::isfinite(deg)) {
        char b[64];
        std::snprintf(b, sizeof b, "%.15g", deg);
        deg = std::strtod(b, nullptr);
    }
    real(code, deg);
}

void Out::integer(int code, long v) {
    char b[32];
    std::snprintf(b, sizeof b, "%6ld", v);
    group(code, b);
}

Drawing::Drawing(std::span<const unsigned char> f) : file(f) {
    ok = parse_layout();
    // Every record takes at least one byte of the file: more visits than bytes is a loop.
    budget_ = static_cast<long>(file.size()) + 16;
    if (ok) readnames();
}

void Drawing::damage(std::string what) {
    if (!found.damaged) found.problem = std::move(what);
    found.damaged = true;
    ++damages_;
}

void Drawing::lose(std::string what) {
    if (!found.damaged) found.problem = std::move(what);
    found.damaged = true;
    ++found.unreadable;
}

void Drawing::checkcrc(std::size_t at, std::size_t size) {
    if (size < 2 || at > file.size() || file.size() - at < size) return;
    ++found.crc_checked;
    std::uint16_t want = static_cast<std::uint16_t>(file[at + size - 2] | (file[at + size - 1] << 8));
    if (crc16(file.data() + at, size - 2) != want) ++found.crc_failed;
}

// Table record sizes per release (BLOCK, LAYER, STYLE, LTYPE, VIEW, UCS, VPORT, APPID,
// DIMSTYLE, VX); a table whose locator gives another size is not read.
static const std::uint16_t kRecordSize[5][kTableCount] = {
    {37, 37, 130, 187, 91, 0, 0, 0, 0, 0},              // 2.1
    {38, 38, 194, 188, 92, 0, 0, 0, 0, 0},              // 2.6
    {37, 37, 194, 187, 91, 0, 0, 0, 0, 0},              // 9
    {37, 37, 194, 187, 149, 105, 249, 33, 0, 0},        // 10
    {45, 41, 198, 191, 153, 109, 253, 37, 324, 43},     // 11 and 12
};

std::uint16_t record_size(Release r, TableId t) { return kRecordSize[static_cast<int>(r)][t]; }

bool Drawing::parse_layout() {
    std::string_view head(reinterpret_cast<const char*>(file.data()), file.size() < 6 ? file.size() : 6);
    lay.version = drawing_version(head);
    if (!release_of(lay.version, lay.rel)) return false;
    Cursor c(file, 0x11, file.size());
    lay.nvars = c.rs();
    c.skip(1);
    lay.ents_begin = c.rul();
    lay.ents_end = c.rul();
    lay.blocks_begin = c.rul();
    lay.blocks_size = c.rul() & 0xFFFFFF;  // the top byte carries flags
    lay.extras_begin = c.rul();
    lay.extras_size = c.rul() & 0xFFFFFF;
    auto loc = [&](TableId t, std::size_t at) {
        Cursor l(file, at, file.size());
        TableLoc& tl = lay.tables[t];
        tl.size = l.ru();
        tl.count = l.ru();
        l.skip(2);
        tl.addr = l.rul();
        tl.present = !l.bad();
    };
    for (int t = kBlock; t <= kView; ++t) loc(static_cast<TableId>(t), 0x2C + 10 * static_cast<std::size_t>(t));
    if (lay.rel >= Release::r10) {
        loc(kUcs, 0x3EF);
        loc(kVport, 0x500);
        if (lay.rel == Release::r11 || lay.nvars >= 160) loc(kAppid, 0x512);
    }
    if (lay.rel == Release::r11) {
        loc(kDimstyle, 0x522);
        loc(kVx, 0x69F);
    }
    if (c.bad() || file.size() < 0x5E) damage("the file header is cut short");
    for (int t = 0; t < kTableCount; ++t) {
        TableLoc& tl = lay.tables[t];
        if (!tl.present || tl.count == 0) continue;
        if (tl.size != record_size(lay.rel, static_cast<TableId>(t)) || tl.addr > file.size()) {
            damage("a table locator points outside the file or gives a wrong record size");
            tl.count = 0;
        } else if ((file.size() - tl.addr) / tl.size < tl.count) {
            damage("a table runs past the end of the file");
            tl.count = static_cast<std::uint16_t>((file.size() - tl.addr) / tl.size);  // those there
        }
    }
    // A section that runs past the end of the file is read as far as it goes.
    if (lay.ents_begin > lay.ents_end || lay.ents_begin > file.size()) {
        damage("the entity section lies outside the file");
        lay.ents_begin = lay.ents_end = 0;
    } else if (lay.ents_end > file.size()) {
        damage("the entity section runs past the end of the file");
        lay.ents_end = static_cast<std::uint32_t>(file.size());
    }
    if (lay.blocks_size == 0) {
        lay.blocks_begin = 0;  // no block section (where it would begin means nothing)
    } else if (lay.blocks_begin > file.size()) {
        damage("the block section lies outside the file");
        lay.blocks_begin = lay.blocks_size = 0;
    } else if (file.size() - lay.blocks_begin < lay.blocks_size) {
        damage("the block section runs past the end of the file");
        lay.blocks_size = static_cast<std::uint32_t>(file.size() - lay.blocks_begin);
    }
    if (lay.extras_begin > file.size() || file.size() - lay.extras_begin < lay.extras_size) {
        lay.extras_begin = lay.extras_size = 0;  // only reached through JUMP records
    }
    if (lay.rel == Release::r11 && lay.ents_begin >= 18 + 0x5E) checkcrc(0, lay.ents_begin - 16);
    // The closing header of Release 11 and 12: a begin sentinel, a count and the size of
    // what follows it, ..., its own address and a CRC, an end sentinel; it ends the file.
    if (lay.rel == Release::r11 && file.size() >= 0x5E + 16 + 24 + 16) {
        Cursor tail(file, file.size() - 16 - 2 - 4, file.size());
        std::uint32_t at = tail.rul();
        Cursor aux(file, at, file.size());
        aux.skip(16 + 2);
        std::uint16_t size = aux.ru();
        if (!aux.bad() && std::uint64_t(at) + 16 + size + 16 == file.size() && size >= 8)
            checkcrc(std::size_t(at) + 16, size);
    }
    return true;
}

bool Drawing::next(std::string& text) {
    Out o;
    while (o.text.empty() && phase_ != Phase::done) {
        switch (phase_) {
        case Phase::header:
            if (!ok) {
                phase_ = Phase::done;
                break;
            }
            o.group(0, "SECTION");
            o.group(2, "HEADER");
            header(o);
            o.group(0, "ENDSEC");
            o.group(0, "SECTION");
            o.group(2, "TABLES");
            phase_ = Phase::tables;
            break;
        case Phase::tables:
            if (!table_piece(o)) {
                o.group(0, "ENDSEC");
                o.group(0, "SECTION");
                o.group(2, "BLOCKS");
                pos_ = lay.blocks_begin;
                end_ = std::size_t(lay.blocks_begin) + lay.blocks_size;
                phase_ = Phase::blocks;
            }
            break;
        case Phase::blocks:
        case Phase::entities: {
            const long before = damages_;
            if (!walk(o, phase_ == Phase::blocks)) {
                // A record that cannot be read ends the text there; damage met before
                // (a table that could not be read) ends it after the last section, without
                // its EOF, so that the end of the input is reported.
                if (damages_ != before) {
                    phase_ = Phase::done;
                    break;
                }
                o.group(0, "ENDSEC");
                if (phase_ == Phase::blocks) {
                    o.group(0, "SECTION");
                    o.group(2, "ENTITIES");
                    pos_ = lay.ents_begin;
                    end_ = lay.ents_end;
                    phase_ = Phase::entities;
                } else {
                    if (!found.damaged) o.group(0, "EOF");
                    phase_ = Phase::done;
                }
            }
            break;
        }
        case Phase::done:
            break;
        }
    }
    if (o.text.empty()) return false;
    text = std::move(o.text);
    return true;
}

// One entity of the section being walked, following JUMP records into the extra entity
// section and back. False at the end of the section or at damage.
bool Drawing::walk(Out& o, bool inblocks) {
    while (pos_ < end_) {
        if (--budget_ < 0) {
            damage("the entity records loop");
            return false;
        }
        Cursor c(file, pos_, end_);
        int type = c.rc();
        c.skip(1);
        std::uint16_t size = c.ru();
        if (c.bad() || size < 4 || size > end_ - pos_) {
            damage("an entity record runs past the end of its section");
            return false;
        }
        if (type == 18) {  // JUMP: the address, with the section in its top byte
            std::uint32_t a = c.rul();
            if (lay.rel == Release::r11) checkcrc(pos_, size);
            std::uint32_t off = a & 0xFFFFFF;
            std::uint64_t to;
            std::uint64_t lim;
            if (a & 0x80000000u) {
                to = std::uint64_t(lay.extras_begin) + off;
                lim = std::uint64_t(lay.extras_begin) + lay.extras_size;
            } else if (a & 0x40000000u) {
                to = std::uint64_t(lay.blocks_begin) + off;
                lim = std::uint64_t(lay.blocks_begin) + lay.blocks_size;
            } else if (off >= lay.ents_begin && off < lay.ents_end) {
                to = off;
                lim = lay.ents_end;
            } else {
                to = off;
                lim = std::uint64_t(lay.extras_begin) + lay.extras_size;
            }
            if (c.bad() || to >= lim || lim > file.size()) {
                damage("a JUMP record points outside the file");
                return false;
            }
            pos_ = static_cast<std::size_t>(to);
            end_ = static_cast<std::size_t>(lim);
            continue;
        }
        std::size_t at = pos_;
        pos_ += size;
        const long before = damages_;
        if (entity(o, at, at + size, inblocks)) return true;
        if (damages_ != before) return false;
    }
    return false;
}

DrawingSource::DrawingSource(std::span<const unsigned char> file) : d_(std::make_unique<Drawing>(file)) {}
DrawingSource::~DrawingSource() = default;
bool DrawingSource::readable() const { return d_->ok; }
std::string_view DrawingSource::version() const { return d_->lay.version; }
const Findings& DrawingSource::findings() const { return d_->found; }

long DrawingSource::read(char* buf, std::size_t n) {
    std::size_t given = 0;
    while (given < n) {
        if (at_ == piece_.size()) {
            piece_.clear();
            at_ = 0;
            if (!d_->next(piece_)) break;
        }
        std::size_t k = std::min(n - given, piece_.size() - at_);
        std::memcpy(buf + given, piece_.data() + at_, k);
        at_ += k;
        given += k;
    }
    return static_cast<long>(given);
}

std::string drawing_to_dxf(std::span<const unsigned char> file, Findings* findings) {
    Drawing d(file);
    std::string all, piece;
    while (d.next(piece)) all += piece;
    if (findings) *findings = d.found;
    return all;
}

}  // namespace vorandel::dwg

// The inside of the drawing-file reader: bounded reads over the file, the file header with
// its section and table locators, the group writer, and the drawing being read.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dwg/dwg.h"

namespace vorandel::dwg {

enum class Release { r21, r26, r9, r10, r11 };  // AC2.10, AC1003, AC1004, AC1006, AC1009

// Reads little-endian values from [pos, end) of the file. A read that does not fit gives
// zeros and marks the cursor bad; nothing is ever read outside the range.
class Cursor {
public:
    Cursor(std::span<const unsigned char> file, std::size_t pos, std::size_t end)
        : p_(file.data()), pos_(pos), end_(end < file.size() ? end : file.size()) {
        if (pos_ > end_) {
            pos_ = end_;
            bad_ = true;
        }
    }
    bool take(std::size_t n) {
        if (bad_ || end_ - pos_ < n) {
            bad_ = true;
            pos_ = end_;
            return false;
        }
        return true;
    }
    std::uint8_t rc() { return take(1) ? p_[pos_++] : 0; }
    std::int16_t rs() { return static_cast<std::int16_t>(ru()); }
    std::uint16_t ru() {
        if (!take(2)) return 0;
        std::uint16_t v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::uint32_t rul() {
        if (!take(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | p_[pos_ + i];
        pos_ += 4;
        return v;
    }
    std::int32_t rl() { return static_cast<std::int32_t>(rul()); }
    double rd() {
        if (!take(8)) return 0;
        double v;
        std::memcpy(&v, p_ + pos_, 8);  // the file's doubles are IEEE little-endian, as ours
        pos_ += 8;
        return v;
    }
    std::string_view raw(std::size_t n) {
        if (!take(n)) return {};
        std::string_view v(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        return v;
    }
    void skip(std::size_t n) { take(n) ? void(pos_ += n) : void(); }
    // A text field of n bytes, ending at its first NUL.
    std::string_view fixed(std::size_t n) {
        std::string_view v = raw(n);
        std::size_t z = v.find('\0');
        return z == std::string_view::npos ? v : v.substr(0, z);
    }
    // A text preceded by its length (RS).
    std::string_view counted() {
        std::uint16_t n = ru();
        return fixed(n);
    }
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return end_ - pos_; }
    bool bad() const { return bad_; }

private:
    const unsigned char* p_;
    std::size_t pos_;
    std::size_t end_;
    bool bad_ = false;
};

// CRC-16 (polynomial 0xA001, reflected) from the seed 0xC0C1, as the records carry it.
std::uint16_t crc16(const unsigned char* p, std::size_t n, std::uint16_t seed = 0xC0C1);

enum TableId { kBlock, kLayer, kStyle, kLtype, kView, kUcs, kVport, kAppid, kDimstyle, kVx, kTableCount };

std::uint16_t record_size(Release r, TableId t);

// A table locator: record size, record count, address of the first record.
struct TableLoc {
    std::uint16_t size = 0;
    std::uint16_t count = 0;
    std::uint32_t addr = 0;
    bool present = false;
};

struct Layout {
    Release rel = Release::r11;
    std::string_view version;
    int nvars = 0;
    std::uint32_t ents_begin = 0, ents_end = 0;
    std::uint32_t blocks_begin = 0, blocks_size = 0;
    std::uint32_t extras_begin = 0, extras_size = 0;
    TableLoc tables[kTableCount];
};

// Appends groups to a text in the DXF form: the code right-aligned in three places, the
// value on the next line, CR LF line ends.
class Out {
public:
    std::string text;
    void group(int code, std::string_view value);
    void real(int code, double v);
    void angle(int code, double radians);  // written in degrees
    void integer(int code, long v);
    // Before Release 10 drawings are 2D: with `flat` set a point is written as x and y,
    // its z (the elevation) going into group 38 of the entity.
    bool flat = false;
    void point(int code, double x, double y, double z) {
        if (flat) return point2(code, x, y);
        point3(code, x, y, z);
    }
    void point3(int code, double x, double y, double z) {
        real(code, x);
        real(code + 10, y);
        real(code + 20, z);
    }
    void point2(int code, double x, double y) {
        real(code, x);
        real(code + 10, y);
    }
};

// A handle's bytes in hex, without leading zeros ("4C").
std::string handle_text(std::string_view bytes);

// The shortest decimal that reads back to the same double, with a decimal point and no
// exponent ("1.0", "0.0625", "-566.168582200887").
std::string realtext(double v);

// A table record read for its name (the names entities and header variables refer to).
struct Names {
    std::vector<std::string> layer, ltype, style, ucs, dimstyle, appid, block;
    std::vector<int> blockflags;
};

// The common part of an entity record.
struct Common {
    int type = 0;
    std::uint8_t mode = 0;    // 1 colour, 2 linetype, 4 elevation (or 2D), 8 thickness,
                              // 0x20 handle, 0x40 extra byte, 0x80 attributes/vertices follow
    std::uint16_t opts = 0;   // which optional fields of the kind follow
    std::uint8_t extra = 0;   // 2 extended data, 4 paper space
    int layer = 0;
    int color = 0;
    int ltype = 0;
    double elevation = 0;
    double thickness = 0;
    std::string handle;
    std::size_t eed_pos = 0, eed_len = 0;
};

class Drawing {
public:
    explicit Drawing(std::span<const unsigned char> file);

    // The next piece of text (the header, a table, one entity, ...); empty at the end.
    bool next(std::string& text);

    std::span<const unsigned char> file;
    Layout lay;
    bool ok = false;
    Names names;
    Findings found;

    // Damage that ends the reading of a section (a record whose length cannot be right).
    void damage(std::string what);
    // A record of sound length that cannot be read: left out, the reading goes on, and the
    // text ends without its EOF.
    void lose(std::string what);
    // Checks the CRC at the end of a record of `size` bytes at `at`.
    void checkcrc(std::size_t at, std::size_t size);

    // header.cpp
    void header(Out& o);
    // tables.cpp
    void readnames();
    // The name at an index of a table; `fallback` when the index is outside it.
    static std::string_view nameat(const std::vector<std::string>& v, long i, std::string_view fallback);
    // A linetype index: BYLAYER and BYBLOCK have their own values (256/255 in the header
    // and before Release 11, 0x7FFF/0x7FFE from Release 11 on).
    std::string_view ltypename(long i) const;
    // entities.cpp: the record [at, end). True when it gave text; false for a record
    // skipped (deleted, of an unknown kind) and at damage.
    bool entity(Out& o, std::size_t at, std::size_t end, bool inblocks);
    std::vector<std::pair<std::uint32_t, int>> blockat;  // block-section offset -> table index
    // The viewport status of each VIEWPORT entity the VX table names: its address, and 0
    // for a viewport turned off, else its place among those turned on (1 the first).
    std::vector<std::pair<std::uint32_t, int>> vxstatus;
    void eed(Out& o, const Common& c);

    bool table_piece(Out& o);  // tables.cpp: the next table or part of one; false after the last

private:
    enum class Phase { header, tables, blocks, entities, done };
    Phase phase_ = Phase::header;
    std::size_t pos_ = 0, end_ = 0;
    long budget_ = 0;  // records that may still be visited (a JUMP loop ends here)
    long damages_ = 0;  // damage met so far
    int tab_ = 0;             // the table being written (an index into the write order)
    std::size_t rec_ = 0;     // its next record
    bool tabopen_ = false;
    bool parse_layout();
    bool walk(Out& o, bool inblocks);
};

}  // namespace vorandel::dwg

// gendxf: writes a synthetic Release 12 ASCII drawing of a requested size, for the benchmark.
//
//   gendxf <megabytes> <outfile> [--lf] [--newer]
//
// The drawing is a plan sheet of about 84 x 59 m in millimetres: a full HEADER (every variable
// the translator removes for some target among the ordinary ones), all eight table kinds, a
// BLOCKS section of named, attributed, anonymous and dimension blocks, and an ENTITIES section
// that grows until the file holds <megabytes> x 1,000,000 bytes (it ends with the first entity
// past that mark, then ENDSEC and EOF). Lines end in CR LF, or in LF with --lf.
//
// The output depends on the arguments alone: the random generator has a fixed seed and every
// number is formatted by integer arithmetic, so the same arguments give the same bytes on any
// machine. Exit code 0 on success, 1 when the file cannot be written, 2 for bad arguments.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Codes whose values are 16-bit integers, written right-aligned in six characters ("    16").
bool isint16(int code) {
    // The last range stops at 1070 because 1071 holds a 32-bit integer, which Sink::integer writes
    // without padding. Both Sink::integer and Drawing::groups ask here, so a code added to these
    // ranges changes the layout of each group written with it through either of them.
    return (code >= 60 && code <= 79) || (code >= 170 && code <= 179) ||
           (code >= 1060 && code <= 1070);
}

// ---------------------------------------------------------------------------------------------
// Output: group pairs formatted straight into one large buffer, written out when it fills.

class Sink {
public:
    // The sink borrows the file: it writes to it but does not close it, so the caller calls
    // finish() first and fclose after it. The whole buffer is allocated here and keeps its size.
    Sink(std::FILE* file, bool lf) : file_(file), buffer_(kBufferBytes), lf_(lf) {}

    // A group with its value as text, written as it is.
    void text(int code, std::string_view value) {
        // The 16 spare bytes cover the code line (at most four digits and CR LF for the codes in
        // use) and the line end of the value. Since room() flushes but does not enlarge the
        // buffer, a value has to fit in it whole.
        char* p = room(value.size() + 16);
        p = putcode(p, code);
        std::memcpy(p, value.data(), value.size());
        p = puteol(p + value.size());
        // The helpers only move p; the group counts as written from here on. Each public writer
        // has to end with this line, or the next group would overwrite its bytes.
        used_ = static_cast<std::size_t>(p - buffer_.data());
    }

    // An integer group: right-aligned in six characters for the 16-bit codes, the way Release 12
    // writes them; other codes get the bare number.
    void integer(int code, long value) {
        // Forty bytes are enough for the longest case: 6 for the code line, 20 for a signed 64-bit
        // number and 2 for the line end. Padding is added only to numbers shorter than six
        // characters, so it does not add to that case.
        char* p = room(40);
        p = putcode(p, code);
        char digits[24];
        // The digits go to a scratch array first because their count has to be known before the
        // leading spaces can be written.
        char* end = putlong(digits, value);
        auto n = static_cast<std::size_t>(end - digits);
        if (isint16(code)) {
            // The minus sign counts as a character: -52 has n = 3 and becomes "   -52". A number
            // of six or more characters gets no spaces and is not cut, as the loop then does not
            // run.
            for (std::size_t i = n; i < 6; ++i) *p++ = ' ';
        }
        std::memcpy(p, digits, n);
        p = puteol(p + n);
        used_ = static_cast<std::size_t>(p - buffer_.data());
    }

    // A real group; the value is in millionths. Written with up to six decimals, trailing zeros
    // dropped but one kept after the point: 9745000000 -> "9745.0", -1234567 -> "-1.234567".
    void real(int code, std::int64_t millionths) {
        // The longest real takes 6 bytes for the code line, a sign, 13 digits before the point
        // (2^63 / 1000000 is about 9.2e12), the point, 6 decimals and 2 bytes of line end: 29 of
        // the 48 reserved.
        char* p = room(48);
        p = putcode(p, code);
        std::uint64_t m;
        if (millionths < 0) {
            *p++ = '-';
            // Adding 1 before the negation and giving it back in unsigned arithmetic keeps the
            // smallest 64-bit value from overflowing. For -1234567 this is 1234566 + 1 = 1234567.
            m = static_cast<std::uint64_t>(-(millionths + 1)) + 1;
        } else {
            m = static_cast<std::uint64_t>(millionths);
        }
        p = putulong(p, m / 1000000);
        *p++ = '.';
        // The remainder holds the six decimals as a number without its leading zeros. They come
        // back below because all six places are filled: 1000050 leaves 50, which becomes "000050"
        // and is trimmed to "1.00005".
        std::uint64_t frac = m % 1000000;
        if (frac == 0) {
            *p++ = '0';
        } else {
            char d[6];
            for (int i = 5; i >= 0; --i) {
                d[i] = static_cast<char>('0' + frac % 10);
                frac /= 10;
            }
            // Trimming needs no lower bound: this branch runs only for a fraction other than zero,
            // so one of the six digits stops the loop.
            int len = 6;
            while (d[len - 1] == '0') --len;
            std::memcpy(p, d, static_cast<std::size_t>(len));
            p += len;
        }
        p = puteol(p);
        used_ = static_cast<std::size_t>(p - buffer_.data());
    }

    // A handle group (code 5, or 1005 in extended data): upper-case hexadecimal.
    void hex(int code, std::uint64_t value) {
        char* p = room(40);
        p = putcode(p, code);
        // Sixteen digits hold any 64-bit value at four bits each. They are produced lowest first
        // and copied out in reverse. The do-while gives "0" for zero, which NewerDrawing writes as
        // the owner of objects that have none.
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value & 15];
            value >>= 4;
        } while (value != 0);
        while (n > 0) *p++ = digits[--n];
        p = puteol(p);
        used_ = static_cast<std::size_t>(p - buffer_.data());
    }

    // Counts the bytes still in the buffer as well as those handed to the file, so the loops that
    // compare it with the target size see each entity at once and not only every 8 MiB.
    std::uint64_t written() const { return flushed_ + used_; }

    // Writes what is left and reports whether every write succeeded.
    bool finish() {
        // The flush has to come before ok_ is read, because the last write can itself fail and
        // clear it. fflush then pushes out what stdio still holds; errors that show only on
        // closing are left to the caller's fclose.
        flush();
        return ok_ && std::fflush(file_) == 0;
    }

private:
    // 8 x 2^20 = 8388608 bytes, far more than the largest single group written here, so that one
    // flush makes room for it.
    static constexpr std::size_t kBufferBytes = std::size_t{8} << 20;

    // Returns the place for the next group with at least `need` bytes free behind it. The pointer
    // is taken after the possible flush, which moves the write position back to the start, and it
    // holds only until the next call.
    char* room(std::size_t need) {
        if (used_ + need > buffer_.size()) flush();
        return buffer_.data() + used_;
    }

    // A failed write clears ok_ for good and does not stop the drawing; the caller learns of it
    // from finish().
    void flush() {
        if (used_ == 0) return;
        if (std::fwrite(buffer_.data(), 1, used_, file_) != used_) ok_ = false;
        // The count goes up even when the write failed. The entity loops end on written(), so they
        // still come to an end when the disk is full.
        flushed_ += used_;
        used_ = 0;
    }

    // Every line of the output ends through this function, for codes and values alike, so the two
    // kinds of line end cannot mix in one file.
    char* puteol(char* p) const {
        if (!lf_) *p++ = '\r';
        *p++ = '\n';
        return p;
    }

    // Group codes below 1000 are right-aligned in three characters: "  0", " 10", "999".
    char* putcode(char* p, int code) const {
        // Codes of three digits, and the four-digit codes of extended data such as 1001, go out
        // without spaces. The padding assumes that a code is not negative.
        if (code < 10) {
            *p++ = ' ';
            *p++ = ' ';
        } else if (code < 100) {
            *p++ = ' ';
        }
        return puteol(putlong(p, code));
    }

    static char* putulong(char* p, std::uint64_t v) {
        // Twenty digits are what the largest unsigned 64-bit value needs. The do-while writes a
        // "0" for zero, which real() relies on for values below one: 707107 millionths becomes
        // "0.707107".
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) *p++ = tmp[--n];
        return p;
    }

    // Returns the position behind the last character, so that callers can go on writing or take
    // the length. The negation uses the same step as in real(): -52 gives 51 + 1 = 52 after the
    // minus sign.
    static char* putlong(char* p, long v) {
        if (v < 0) {
            *p++ = '-';
            return putulong(p, static_cast<std::uint64_t>(-(v + 1)) + 1);
        }
        return putulong(p, static_cast<std::uint64_t>(v));
    }

    std::FILE* file_;
    // Bytes 0 to used_ - 1 wait to be written. The vector is not resized after construction, so a
    // pointer from room() is not invalidated by a reallocation.
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    // Bytes already passed to fwrite. Together with used_ this is the size of the file so far,
    // counted in 64 bits because a drawing may be larger than 4 GB.
    std::uint64_t flushed_ = 0;
    bool lf_;
    // Goes from true to false at the first failed write and is not set back.
    bool ok_ = true;
};

// ---------------------------------------------------------------------------------------------
// Randomness: splitmix64 with a fixed seed; ranges by multiply-shift, never by the standard
// library's distributions, whose results differ between library versions.

class Rng {
public:
    // The seed is the whole starting state: two generators with the same seed give the same
    // series.
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    // Each call adds a constant to the state (wrapping at 2^64, as unsigned arithmetic may) and
    // scrambles a copy of it. The drawing depends on the number and order of these calls, so an
    // added, dropped or moved draw changes everything generated after it, and with it the
    // checksums of translated files.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to n-1.
    std::uint32_t below(std::uint32_t n) {
        // The upper 32 bits of the draw are read as a fraction of 2^32 and multiplied by n. A draw
        // whose upper half is 0x80000000 stands for one half, so below(6) gives 3. The product
        // fits in 64 bits, as both factors are below 2^32.
        return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
    }
    // lo to hi inclusive.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        // lo must not be above hi. For range(-3, 3) the span is 7, and the remainders 0 to 6 give
        // -3 to 3. Unlike below(), this takes 64-bit bounds, which coordinates in millionths need.
        auto span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<std::int64_t>(next() % span);
    }
    // True in `permille` of 1000 cases.
    bool chance(std::uint32_t permille) { return below(1000) < permille; }

    // Takes one draw and returns a reference into the array. Some callers pass a temporary array,
    // so the result has to be copied or used within the same expression, as they do by multiplying
    // it or storing it by value.
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(static_cast<std::uint32_t>(N))];
    }

private:
    // The only state of the generator; the scrambled result of a call is not fed back into it.
    std::uint64_t state_;
};

// ---------------------------------------------------------------------------------------------
// The drawing's fixed content.

constexpr std::int64_t kMM = 1000000;  // one drawing unit (a millimetre) in millionths
// 84100 mm is 84100000000 in millionths, too large for 32 bits, hence the 64-bit type of all
// coordinates.
constexpr std::int64_t kSheetX = 84100 * kMM;
constexpr std::int64_t kSheetY = 59400 * kMM;

// One record of the LAYER table. Drawing passes layers around as indexes into kLayers and looks up
// the name only when it writes group 8.
struct Layer {
    const char* name;
    int colour;
    const char* linetype;
};

// The order matters. Besides the three constants below, Drawing uses bare positions: 2
// (WALLS-HATCH) for hatch inserts, 10 (TEXT), 19 (CONTOURS) and 21 (SURVEY-PTS), while writetables
// gives special states to 8, 18 and 19. A layer put in the middle shifts all of these, and the
// ranges in Drawing::layer() as well.
constexpr auto kLayers = std::to_array<Layer>({
    {"0", 7, "CONTINUOUS"},          {"WALLS", 7, "CONTINUOUS"},     {"WALLS-HATCH", 8, "CONTINUOUS"},
    {"DOORS", 4, "CONTINUOUS"},      {"WINDOWS", 4, "CONTINUOUS"},   {"STAIRS", 6, "CONTINUOUS"},
    {"FURNITURE", 30, "CONTINUOUS"}, {"GRID", 1, "CENTER"},          {"HIDDEN", 5, "HIDDEN"},
    {"DIMENSIONS", 3, "CONTINUOUS"}, {"TEXT", 2, "CONTINUOUS"},      {"ROOMTAGS", 2, "CONTINUOUS"},
    {"ELEC-LIGHT", 40, "CONTINUOUS"}, {"ELEC-POWER", 41, "DASHED"},  {"PLUMBING", 150, "CONTINUOUS"},
    {"DRAINAGE", 160, "DASHED"},     {"HVAC", 200, "PHANTOM"},      {"STRUCT-STEEL", 11, "CONTINUOUS"},
    {"SITE-BOUNDARY", 1, "PHANTOM"}, {"CONTOURS", 52, "CONTINUOUS"}, {"TREES", 94, "CONTINUOUS"},
    {"SURVEY-PTS", 7, "CONTINUOUS"}, {"TITLE", 7, "CONTINUOUS"},     {"DEFPOINTS", 7, "CONTINUOUS"},
});
// Positions in kLayers, counted from 0. They have to be changed along with the table.
constexpr int kDimLayer = 9;
constexpr int kTitleLayer = 22;
constexpr int kDefpointsLayer = 23;

// Linetypes an entity may name in group 6. BYLAYER and BYBLOCK are the DXF words for taking over
// the linetype of the layer or the block; the other three need their records in the LTYPE table of
// writetables.
constexpr auto kLinetypes = std::to_array<const char*>({"BYLAYER", "BYBLOCK", "DASHED", "HIDDEN", "CENTER"});
// Each name has a record in the STYLE table that writetables writes, so a style added here needs
// one there too.
constexpr auto kStyles = std::to_array<const char*>({"STANDARD", "ROMANS", "ROMAND", "TITLE"});

constexpr auto kRoomNames = std::to_array<const char*>({
    "OFFICE", "MEETING", "KITCHEN", "STORE", "WC", "CORRIDOR", "PLANT", "LOBBY",
    "RECEPTION", "ARCHIVE", "SERVER", "CLEANER", "STAIR CORE", "LIFT", "SHOWER", "OPEN PLAN"});
constexpr auto kNotes = std::to_array<const char*>({
    "SEE DETAIL", "FFL +0.000", "SSL -0.150", "DN 150 PVC", "UB 203x133x25", "RC SLAB 200",
    "EXISTING WALL TO BE REMOVED", "FIRE DOOR FD30S", "RISER", "ACCESS PANEL 600x600",
    "FALL 1:80", "TYPICAL", "GRID LINE", "NEW OPENING", "CONCRETE PAD", "REV C"});

// A block that INSERTs refer to: its name and the tags of its attribute definitions (nullptr ends).
struct BlockKind {
    // An empty initializer sets all three tags to nullptr. A block with three tags, such as
    // ROOM_TAG, has no nullptr at the end, so loops over the tags also have to stop at 3.
    const char* name;
    std::array<const char*, 3> tags;
};
// writeblocks defines each of these and insert() picks among them, taking the tags from the same
// entry. The ATTRIBs of an insert therefore match the ATTDEFs of its block.
constexpr auto kBlocks = std::to_array<BlockKind>({
    {"DOOR_900", {}},
    {"DOOR_DOUBLE", {}},
    {"WINDOW_1200", {}},
    {"COLUMN_300", {}},
    {"CHAIR", {}},
    {"DESK_1600", {}},
    {"TREE_6M", {}},
    {"MANHOLE", {"MH_NO", "COVER_LVL", nullptr}},
    {"GRID_BUBBLE", {"GRID", nullptr, nullptr}},
    {"ROOM_TAG", {"ROOMNO", "ROOMNAME", "AREA"}},
    {"LUMINAIRE", {"CIRCUIT", nullptr, nullptr}},
    {"LEVEL_MARK", {"LEVEL", nullptr, nullptr}},
    {"SECTION_MARK", {"DETAIL", "SHEET", nullptr}},
    {"NORTH_ARROW", {}},
});
// writeblocks creates this many picture blocks and dimension() takes its number modulo the same
// constant, so that each DIMENSION names an existing block.
constexpr int kDimensionBlocks = 48;  // *D1 to *D48, shared round-robin by the DIMENSION entities
constexpr int kHatchBlocks = 6;       // *X1 to *X6, inserted with the ACAD HATCH extended data

// Header variables in Release 12 order: name, then code|value pairs. Every name of the four
// removal lists is here, among the variables that every target keeps.
struct HeaderVar {
    // The strings are cut up by Drawing::groups, where '|' separates codes and values and so
    // cannot occur inside a value. An empty value is allowed: "1|" writes group 1 with an empty
    // line. A nullptr marks the variable whose value is computed.
    const char* name;
    const char* groups;
};
constexpr auto kHeader = std::to_array<HeaderVar>({
    {"$INSBASE", "10|0.0|20|0.0|30|0.0"},
    {"$EXTMIN", "10|-25.0|20|-40.0|30|-500.0"},
    {"$EXTMAX", "10|84125.0|20|59440.0|30|15000.0"},
    {"$LIMMIN", "10|0.0|20|0.0"},
    {"$LIMMAX", "10|84100.0|20|59400.0"},
    {"$ORTHOMODE", "70|0"}, {"$REGENMODE", "70|1"}, {"$FILLMODE", "70|1"}, {"$QTEXTMODE", "70|0"},
    {"$MIRRTEXT", "70|0"}, {"$DRAGMODE", "70|2"}, {"$LTSCALE", "40|100.0"}, {"$OSMODE", "70|37"},
    {"$ATTMODE", "70|1"}, {"$TEXTSIZE", "40|250.0"}, {"$TRACEWID", "40|50.0"},
    {"$TEXTSTYLE", "7|ROMANS"}, {"$CLAYER", "8|0"}, {"$CELTYPE", "6|BYLAYER"}, {"$CECOLOR", "62|256"},
    {"$DIMSCALE", "40|100.0"}, {"$DIMASZ", "40|2.5"}, {"$DIMEXO", "40|1.25"}, {"$DIMDLI", "40|7.0"},
    {"$DIMEXE", "40|2.0"}, {"$DIMTP", "40|0.0"}, {"$DIMTM", "40|0.0"}, {"$DIMTXT", "40|2.5"},
    {"$DIMCEN", "40|2.5"}, {"$DIMTSZ", "40|0.0"}, {"$DIMTOL", "70|0"}, {"$DIMLIM", "70|0"},
    {"$DIMTIH", "70|0"}, {"$DIMTOH", "70|0"}, {"$DIMSE1", "70|0"}, {"$DIMSE2", "70|0"},
    {"$DIMTAD", "70|1"}, {"$DIMZIN", "70|8"}, {"$DIMBLK", "1|"}, {"$DIMASO", "70|1"},
    {"$DIMSHO", "70|1"}, {"$DIMPOST", "1|"}, {"$DIMAPOST", "1|"}, {"$DIMALT", "70|0"},
    {"$DIMALTD", "70|2"}, {"$DIMALTF", "40|0.03937"}, {"$DIMLFAC", "40|1.0"}, {"$DIMTOFL", "70|1"},
    {"$DIMTVP", "40|0.0"}, {"$DIMTIX", "70|0"}, {"$DIMSOXD", "70|0"}, {"$DIMSAH", "70|0"},
    {"$DIMBLK1", "1|"}, {"$DIMBLK2", "1|"}, {"$DIMSTYLE", "2|ARCH100"}, {"$DIMCLRD", "70|0"},
    {"$DIMCLRE", "70|0"}, {"$DIMCLRT", "70|0"}, {"$DIMTFAC", "40|1.0"}, {"$DIMGAP", "40|0.625"},
    {"$LUNITS", "70|2"}, {"$LUPREC", "70|0"}, {"$SKETCHINC", "40|1.0"}, {"$FILLETRAD", "40|0.0"},
    {"$AUNITS", "70|0"}, {"$AUPREC", "70|0"}, {"$MENU", "1|acad"}, {"$ELEVATION", "40|0.0"},
    {"$PELEVATION", "40|0.0"}, {"$THICKNESS", "40|0.0"}, {"$LIMCHECK", "70|0"},
    {"$BLIPMODE", "70|0"}, {"$CHAMFERA", "40|10.0"}, {"$CHAMFERB", "40|10.0"}, {"$SKPOLY", "70|0"},
    {"$TDCREATE", "40|2449051.412245"}, {"$TDUPDATE", "40|2449388.693576"},
    {"$TDINDWG", "40|4.127813"}, {"$TDUSRTIMER", "40|4.127813"}, {"$USRTIMER", "70|1"},
    {"$ANGBASE", "50|0.0"}, {"$ANGDIR", "70|0"}, {"$PDMODE", "70|3"}, {"$PDSIZE", "40|150.0"},
    {"$PLINEWID", "40|0.0"}, {"$COORDS", "70|2"}, {"$SPLFRAME", "70|0"}, {"$SPLINETYPE", "70|6"},
    {"$SPLINESEGS", "70|8"}, {"$ATTDIA", "70|0"}, {"$ATTREQ", "70|1"}, {"$HANDLING", "70|1"},
    {"$HANDSEED", nullptr},  // written from the size: see writeheader
    {"$SURFTAB1", "70|6"}, {"$SURFTAB2", "70|6"}, {"$SURFTYPE", "70|6"}, {"$SURFU", "70|6"},
    {"$SURFV", "70|6"}, {"$FLATLAND", "70|0"}, {"$UCSNAME", "2|SITE"},
    {"$UCSORG", "10|0.0|20|0.0|30|0.0"}, {"$UCSXDIR", "10|1.0|20|0.0|30|0.0"},
    {"$UCSYDIR", "10|0.0|20|1.0|30|0.0"}, {"$PUCSNAME", "2|"},
    {"$PUCSORG", "10|0.0|20|0.0|30|0.0"}, {"$PUCSXDIR", "10|1.0|20|0.0|30|0.0"},
    {"$PUCSYDIR", "10|0.0|20|1.0|30|0.0"}, {"$USERI1", "70|0"}, {"$USERI2", "70|0"},
    {"$USERI3", "70|12"}, {"$USERI4", "70|0"}, {"$USERI5", "70|0"}, {"$USERR1", "40|0.0"},
    {"$USERR2", "40|0.0"}, {"$USERR3", "40|1.5"}, {"$USERR4", "40|0.0"}, {"$USERR5", "40|0.0"},
    {"$WORLDVIEW", "70|1"}, {"$SHADEDGE", "70|3"}, {"$SHADEDIF", "70|70"}, {"$TILEMODE", "70|1"},
    {"$MAXACTVP", "70|16"}, {"$PINSBASE", "10|0.0|20|0.0|30|0.0"}, {"$PLIMCHECK", "70|0"},
    {"$PEXTMIN", "10|0.0|20|0.0|30|0.0"}, {"$PEXTMAX", "10|841.0|20|594.0|30|0.0"},
    {"$PLIMMIN", "10|0.0|20|0.0"}, {"$PLIMMAX", "10|841.0|20|594.0"}, {"$UNITMODE", "70|0"},
    {"$VISRETAIN", "70|1"}, {"$PLINEGEN", "70|0"}, {"$PSLTSCALE", "70|1"},
    {"$TREEDEPTH", "70|3020"}, {"$DWGCODEPAGE", "3|ANSI_1252"}, {"$CYCLEKEEP", "70|1"},
    {"$CYCLECURR", "70|0"}, {"$RATVMAX", "40|0.0"},
});

// ---------------------------------------------------------------------------------------------

class Drawing {
public:
    // Keeps a reference to the sink, which has to outlive the drawing. The target is a lower limit
    // for the size of the file and not an exact size.
    Drawing(Sink& out, std::uint64_t target_bytes)
        : out_(out), rng_(0x564F52414E44454Cull), target_(target_bytes) {}

    // The handle counter and the random series run on from section to section, so the order of
    // these calls is part of the result. Everything before ENTITIES is written in full whatever
    // the target is; with a target of 0 the entity section still gets its paper-space part.
    void write() {
        out_.text(999, "Synthetic benchmark drawing, Release 12 ASCII");
        writeheader();
        writetables();
        writeblocks();
        writeentities();
        out_.text(0, "EOF");
    }

private:
    // --- helpers -----------------------------------------------------------------------------

    void section(const char* name) {
        out_.text(0, "SECTION");
        out_.text(2, name);
    }
    void endsec() { out_.text(0, "ENDSEC"); }

    // Writes "code|value|code|value..." groups; values of 16-bit integer codes are padded.
    void groups(std::string_view pairs) {
        // Each round takes one pair off the front. "10|0.0|20|0.0" gives code 10 and value "0.0",
        // leaving "20|0.0". Each code needs its bar, even before an empty value.
        while (!pairs.empty()) {
            std::size_t bar = pairs.find('|');
            // atoi needs a terminating NUL, which a piece of a string_view does not have, hence
            // the copy.
            int code = std::atoi(std::string(pairs.substr(0, bar)).c_str());
            pairs.remove_prefix(bar + 1);
            bar = pairs.find('|');
            std::string_view value = pairs.substr(0, bar);
            if (isint16(code)) {
                // A value of a 16-bit code goes through a number to get its padding, so "70|1" is
                // written as "     1". Reals stay text and keep the decimals given in the table.
                out_.integer(code, std::atol(std::string(value).c_str()));
            } else {
                out_.text(code, value);
            }
            // The last value has no bar behind it. npos then means that the rest was the value,
            // and all of it is removed, which ends the loop.
            pairs.remove_prefix(bar == std::string_view::npos ? pairs.size() : bar + 1);
        }
    }

    // In DXF the y and z of a point have the code of x plus 10 and plus 20: point(11, ...) writes
    // 11, 21 and 31, and point(210, ...) writes 210, 220 and 230.
    void point(int xcode, std::int64_t x, std::int64_t y, std::int64_t z) {
        out_.real(xcode, x);
        out_.real(xcode + 10, y);
        out_.real(xcode + 20, z);
    }
    // For groups that have no z, such as the corners and snap values of the VPORT table.
    void point2(int xcode, std::int64_t x, std::int64_t y) {
        out_.real(xcode, x);
        out_.real(xcode + 10, y);
    }

    // A coordinate in millionths: a whole millimetre in 4 of 10 cases, like the round values of a
    // drawing made on a snap grid, else with six decimals.
    std::int64_t coord(std::int64_t centre, std::int64_t spread_mm) {
        // The result is whole only if the centre is, which holds for cx_ and cy_. A centre of
        // 42050 mm with a spread of 2000 gives 40050 to 44050 mm, plus a fraction below 1 mm in
        // six of ten cases.
        std::int64_t v = centre + rng_.range(-spread_mm, spread_mm) * kMM;
        if (!rng_.chance(400)) v += rng_.range(0, kMM - 1);
        return v;
    }
    std::int64_t length(std::int64_t lo_mm, std::int64_t hi_mm) {
        // Limits are in whole millimetres, and the fraction is added on top: length(10, 200) gives
        // 10.0 to 200.999999. Negative limits are allowed, and callers use them for steps that may
        // go either way.
        std::int64_t v = rng_.range(lo_mm, hi_mm) * kMM;
        if (rng_.chance(500)) v += rng_.range(0, kMM - 1);
        return v;
    }
    std::int64_t angle() {
        // Half of the angles are quarter turns. The others lie between 0 and 359.999999 degrees,
        // so 360 itself does not occur.
        if (rng_.chance(500)) return rng_.pick(std::array<std::int64_t, 4>{0, 90, 180, 270}) * kMM;
        return rng_.range(0, 359999999);
    }
    std::int64_t elevation() {
        // Most of the drawing is flat; 15 in 100 calls give one of five other heights. Each call
        // draws anew, so an entity that needs one height for several points calls this once and
        // keeps the result.
        if (rng_.chance(850)) return 0;
        return rng_.pick(std::array<std::int64_t, 5>{-150, 3150, 6300, 9450, 12600}) * kMM;
    }

    // Moves the place where the next entities are drawn: mostly a short step, now and then a jump,
    // so that a run of entities clusters the way real drawing content does.
    void wander() {
        // Three in 100 moves are jumps. These stay at least 2000 mm from the sheet's edges, so
        // they need no check and return at once.
        if (rng_.chance(30)) {
            cx_ = rng_.range(2000, 82000) * kMM;
            cy_ = rng_.range(2000, 57000) * kMM;
            return;
        }
        cx_ += rng_.range(-1500, 1500) * kMM;
        cy_ += rng_.range(-1500, 1500) * kMM;
        // A centre closer than 1000 mm to an edge goes back to the middle of the sheet on that
        // axis alone. All steps are whole millimetres, which keeps cx_ and cy_ whole for coord().
        if (cx_ < 1000 * kMM || cx_ > kSheetX - 1000 * kMM) cx_ = kSheetX / 2;
        if (cy_ < 1000 * kMM || cy_ > kSheetY - 1000 * kMM) cy_ = kSheetY / 2;
    }

    std::string text_value() {
        char buf[80];
        // Cases 0 to 2 are built with numbers; 3, 4 and 5 fall to the default, so half of the
        // texts are plain notes. 80 characters are ample: the longest note has 27, and at most six
        // more follow it.
        switch (rng_.below(6)) {
        case 0:
            std::snprintf(buf, sizeof buf, "%s %u.%02u", rng_.pick(kRoomNames), rng_.below(6),
                          rng_.below(40) + 1);
            return buf;
        case 1:
            // Gives 100 to 20099.
            std::snprintf(buf, sizeof buf, "%u", rng_.below(20000) + 100);
            return buf;
        case 2:
            std::snprintf(buf, sizeof buf, "%s %c-%03u", rng_.pick(kNotes),
                          static_cast<char>('A' + rng_.below(6)), rng_.below(600));
            return buf;
        default:
            return rng_.pick(kNotes);
        }
    }

    // The groups that open every entity: type, handle, paper-space flag, layer, linetype, colour.
    // Entities inside blocks are on layer 0 or a block layer, often with BYBLOCK colour.
    void begin(const char* type, int layer) {
        out_.text(0, type);
        // The counter is the only source of handles in this class, and it goes up with each use,
        // so that no two objects share one.
        out_.hex(5, handle_++);
        // Group 67 is written only for paper space; DXF takes its absence as model space.
        if (paper_) out_.integer(67, 1);
        out_.text(8, kLayers[static_cast<std::size_t>(layer)].name);
        if (rng_.chance(60)) out_.text(6, rng_.pick(kLinetypes));
        // Colour 0 is BYBLOCK in DXF. Outside blocks the second draw of this condition is not
        // made, since && stops at inblock_. Without BYBLOCK, 8 in 100 entities get a colour of
        // their own from 1 to 255, and the others are left to their layer's.
        if (inblock_ && rng_.chance(300)) {
            out_.integer(62, 0);
        } else if (rng_.chance(80)) {
            out_.integer(62, static_cast<long>(rng_.below(255) + 1));
        }
    }

    int layer() {
        // Block geometry goes to layer "0" in 70 of 100 cases, which in a CAD program takes on the
        // layer of the insert; the rest falls on layers 1 to 20. In model space the range is 1 to
        // 22, so neither "0" nor DEFPOINTS comes from here.
        if (inblock_) return rng_.chance(700) ? 0 : static_cast<int>(rng_.below(20)) + 1;
        if (paper_) return kTitleLayer;
        return static_cast<int>(rng_.below(22)) + 1;
    }

    // An extrusion direction other than the default (0,0,1), on a few entities: mostly the
    // mirrored (0,0,-1), else a tilted unit vector.
    void extrusion(std::uint32_t permille) {
        // The argument is a rate in thousandths. An entity left without these groups has the
        // default direction.
        if (!rng_.chance(permille)) return;
        if (rng_.chance(700)) {
            point(210, 0, 0, -kMM);
        } else {
            // 0.707107 squared and doubled is 1.0000006, a unit vector within the six decimals
            // written.
            point(210, 707107, 0, 707107);
        }
    }

    // Extended data on a few entities, under one of the applications of the APPID table.
    void xdata(std::uint32_t permille) {
        // DXF wants extended data behind all ordinary groups of an entity, so callers make this
        // their last call for it. For a POLYLINE that is before the first VERTEX, as the data
        // belongs to the head. The application names used below are all in the APPID table.
        if (!rng_.chance(permille)) return;
        switch (rng_.below(4)) {
        case 0:
            out_.text(1001, "PIPE_DATA");
            out_.text(1000, rng_.chance(500) ? "DN150 PVC" : "DN100 CAST IRON");
            out_.text(1002, "{");
            out_.real(1040, rng_.range(50, 300) * kMM);
            out_.integer(1070, rng_.below(9) + 1);
            out_.text(1000, rng_.chance(500) ? "SEWER" : "STORM");
            out_.text(1002, "}");
            break;
        case 1:
            out_.text(1001, "SURVEY_PT");
            // 1071 is a 32-bit code, so the value (10000 to 99999) may exceed the 16-bit range and
            // is written without padding.
            out_.integer(1071, static_cast<long>(rng_.below(90000)) + 10000);
            // The three parts of a point in extended data are 1010, 1020 and 1030, spaced by 10 as
            // in ordinary groups. The place is the current drawing centre, not the entity's own
            // point.
            out_.real(1010, cx_);
            out_.real(1020, cy_);
            out_.real(1030, rng_.range(0, 120000000));
            out_.real(1041, rng_.range(0, 500 * kMM));
            break;
        case 2:
            out_.text(1001, "FM_ASSET");
            out_.text(1000, "ASSET");
            out_.integer(1070, rng_.below(100));
            out_.hex(1005, 0x1F + rng_.below(4000));
            out_.real(1042, rng_.range(kMM / 2, 2 * kMM));
            break;
        default:
            out_.text(1001, "ACAD");
            out_.text(1000, "REVISION");
            out_.text(1002, "{");
            out_.integer(1070, rng_.below(12));
            out_.text(1000, "CHECKED");
            out_.text(1002, "}");
            break;
        }
    }

    // Asked before each entity, so a drawing goes past the target by at most one entity and the
    // closing groups, unless the fixed sections alone are already larger.
    bool full() const { return out_.written() >= target_; }

    // --- HEADER ------------------------------------------------------------------------------

    void writeheader() {
        section("HEADER");
        out_.text(9, "$ACADVER");
        // AC1009 is the version mark of Release 11 and 12 drawings. It has to stand in the header
        // for a reader to choose the right rules.
        out_.text(1, "AC1009");
        for (const HeaderVar& v : kHeader) {
            out_.text(9, v.name);
            if (v.groups != nullptr) {
                groups(v.groups);
            } else {
                // The next free handle: an estimate from the size, one entity per 130 bytes.
                out_.hex(5, 0x400 + target_ / 130);
            }
        }
        endsec();
    }

    // --- TABLES ------------------------------------------------------------------------------

    void table(const char* name, int count) {
        // Group 70 carries the number of entries. It is given by hand, so a record added to a
        // table below needs a higher count in the call that opens the table.
        out_.text(0, "TABLE");
        out_.text(2, name);
        out_.integer(70, count);
    }
    void endtab() { out_.text(0, "ENDTAB"); }

    void writetables() {
        section("TABLES");

        table("VPORT", 2);
        // Two records with the same name *ACTIVE form one screen layout of two windows side by
        // side. Corners are fractions of the screen: the first covers x from 0 to 0.5, the second
        // from 0.5 to 1.
        for (int i = 0; i < 2; ++i) {
            out_.text(0, "VPORT");
            out_.text(2, "*ACTIVE");
            out_.integer(70, 0);
            point2(10, i == 0 ? 0 : kMM / 2, 0);
            point2(11, i == 0 ? kMM / 2 : kMM, kMM);
            // The view centre is the middle of the sheet for the first window and 1250 mm further
            // right for the second.
            point2(12, 42050 * kMM + i * 1250 * kMM, 29700 * kMM);
            point2(13, 0, 0);
            point2(14, 500 * kMM, 500 * kMM);
            point2(15, 1000 * kMM, 1000 * kMM);
            point(16, 0, 0, kMM);
            point(17, 0, 0, 0);
            out_.real(40, 61234567890);
            out_.real(41, 1413793);
            out_.real(42, 50 * kMM);
            out_.real(43, 0);
            out_.real(44, 0);
            out_.real(50, 0);
            out_.real(51, 0);
            groups("71|0|72|100|73|1|74|1|75|0|76|0|77|0|78|0");
        }
        endtab();

        table("LTYPE", 6);
        groups("0|LTYPE|2|CONTINUOUS|70|0|3|Solid line|72|65|73|0|40|0.0");
        // Group 73 is the number of 49 groups that follow, and 40 is the sum of their lengths
        // without sign: here 0.5 + 0.25 = 0.75. Negative lengths are gaps and zero is a dot. A
        // changed pattern needs all three adjusted.
        groups("0|LTYPE|2|DASHED|70|0|3|__ __ __ __ __ __ __ __ __ __ __ __ __ __ __|72|65|73|2"
               "|40|0.75|49|0.5|49|-0.25");
        groups("0|LTYPE|2|HIDDEN|70|0|3|- - - - - - - - - - - - - - - - - - - - - - -|72|65|73|2"
               "|40|0.375|49|0.25|49|-0.125");
        groups("0|LTYPE|2|CENTER|70|0|3|____ _ ____ _ ____ _ ____ _ ____ _ ____ _ ____|72|65|73|4"
               "|40|2.0|49|1.25|49|-0.25|49|0.25|49|-0.25");
        groups("0|LTYPE|2|PHANTOM|70|0|3|_____ _ _ _____ _ _ _____ _ _ _____ _ _ ____|72|65|73|6"
               "|40|2.5|49|1.25|49|-0.25|49|0.25|49|-0.25|49|0.25|49|-0.25");
        groups("0|LTYPE|2|DOT|70|0|3|. . . . . . . . . . . . . . . . . . . . . . . .|72|65|73|2"
               "|40|0.25|49|0.0|49|-0.25");
        endtab();

        table("LAYER", static_cast<int>(kLayers.size()));
        for (std::size_t i = 0; i < kLayers.size(); ++i) {
            out_.text(0, "LAYER");
            out_.text(2, kLayers[i].name);
            // Flag 1 freezes a layer and flag 4 locks it: HIDDEN (8) is frozen and SITE-BOUNDARY
            // (18) is locked.
            out_.integer(70, i == 8 ? 1 : (i == 18 ? 4 : 0));  // one frozen, one locked
            // DXF marks a layer that is switched off by a negative colour number, so CONTOURS (19)
            // is written with -52.
            out_.integer(62, i == 19 ? -kLayers[i].colour : kLayers[i].colour);  // one off
            out_.text(6, kLayers[i].linetype);
        }
        endtab();

        table("STYLE", 5);
        groups("0|STYLE|2|STANDARD|70|0|40|0.0|41|1.0|50|0.0|71|0|42|250.0|3|txt|4|");
        groups("0|STYLE|2|ROMANS|70|0|40|0.0|41|0.8|50|0.0|71|0|42|250.0|3|romans|4|");
        groups("0|STYLE|2|ROMAND|70|0|40|0.0|41|1.0|50|0.0|71|0|42|350.0|3|romand|4|");
        groups("0|STYLE|2|TITLE|70|0|40|500.0|41|1.0|50|15.0|71|0|42|500.0|3|complex|4|");
        // An entry without a name and with flag 1 stands for a shape file and not for a text
        // style. The two bars in a row give the empty name.
        groups("0|STYLE|2||70|1|40|0.0|41|1.0|50|0.0|71|0|42|2.5|3|ltypeshp|4|");
        endtab();

        table("VIEW", 3);
        const char* views[3] = {"OVERALL", "CORE", "SITE_NE"};
        // The views shrink step by step: heights of 59400, 44400 and 29400 mm, and widths of
        // 84100, 64100 and 44100 mm.
        for (int i = 0; i < 3; ++i) {
            out_.text(0, "VIEW");
            out_.text(2, views[i]);
            out_.integer(70, 0);
            out_.real(40, (59400 - i * 15000) * kMM);
            point2(10, (42050 + i * 9000) * kMM, (29700 - i * 3000) * kMM);
            out_.real(41, (84100 - i * 20000) * kMM);
            point(11, 0, 0, kMM);
            point(12, 0, 0, 0);
            groups("42|50.0|43|0.0|44|0.0|50|0.0|71|0");
        }
        endtab();

        table("UCS", 2);
        groups("0|UCS|2|SITE|70|0|10|0.0|20|0.0|30|0.0|11|1.0|21|0.0|31|0.0|12|0.0|22|1.0|32|0.0");
        // An origin off the zero point and axes turned by 15 degrees: 0.965926 and 0.258819 are
        // the cosine and sine of that angle, and the y axis is (-sin, cos).
        groups("0|UCS|2|ROOF|70|0|10|12000.0|20|8000.0|30|12600.0|11|0.965926|21|0.258819|31|0.0"
               "|12|-0.258819|22|0.965926|32|0.0");
        endtab();

        table("APPID", 5);
        // Extended data may only use names registered in this table. ACAD, PIPE_DATA, SURVEY_PT
        // and FM_ASSET are used by xdata(), insert(), dimension() and viewport(); the last name
        // has no user in this drawing.
        for (const char* app : {"ACAD", "PIPE_DATA", "SURVEY_PT", "FM_ASSET", "ACADANNOTATIVE"}) {
            out_.text(0, "APPID");
            out_.text(2, app);
            out_.integer(70, 0);
        }
        endtab();

        table("DIMSTYLE", 2);
        for (const char* style : {"STANDARD", "ARCH100"}) {
            out_.text(0, "DIMSTYLE");
            out_.text(2, style);
            // Doubled bars are empty values: the groups 3 to 7 are written with blank lines. Both
            // styles get the same settings and differ in name only.
            groups("70|0|3||4||5||6||7||40|100.0|41|2.5|42|1.25|43|7.0|44|2.0|45|0.0|46|0.0"
                   "|47|0.0|48|0.0|140|2.5|141|2.5|142|0.0|143|0.03937|144|1.0|145|0.0|146|1.0"
                   "|147|0.625|71|0|72|0|73|0|74|0|75|0|76|0|77|1|78|8|170|0|171|2|172|1"
                   "|173|0|174|0|175|0|176|0|177|0|178|0");
        }
        endtab();

        endsec();
    }

    // --- BLOCKS ------------------------------------------------------------------------------

    // Release 12 writes no handle on BLOCK, only on its ENDBLK.
    void block(const char* name, int flags, bool paper) {
        // In the flags, 1 means an anonymous block (*X, *D) and 2 a block with attribute
        // definitions. All blocks have their base point at 0,0,0, so their contents are drawn
        // around the origin.
        out_.text(0, "BLOCK");
        if (paper) out_.integer(67, 1);
        out_.text(8, "0");
        out_.text(2, name);
        out_.integer(70, flags);
        point(10, 0, 0, 0);
        out_.text(3, name);
        out_.text(1, "");
    }
    void endblk(bool paper) {
        out_.text(0, "ENDBLK");
        // Takes a handle from the same counter as the entities; block() takes none.
        out_.hex(5, handle_++);
        if (paper) out_.integer(67, 1);
        out_.text(8, "0");
    }

    void attdef(const char* tag, int n) {
        out_.text(0, "ATTDEF");
        out_.hex(5, handle_++);
        out_.text(8, "0");
        // The attributes stand below each other at y = -200, -550 and -900 mm. insert() places its
        // ATTRIBs with the same offsets from the insertion point, so the two have to be changed
        // together.
        point(10, -300 * kMM, (-200 - 350 * n) * kMM, 0);
        out_.real(40, 250 * kMM);
        out_.text(1, "?");
        out_.text(3, tag);
        out_.text(2, tag);
        out_.integer(70, n == 2 ? 8 : 0);  // the third one is preset
        out_.text(7, "ROMANS");
        // The first attribute is centred. DXF then takes its place from the alignment point 11 and
        // not from point 10, so both groups are needed.
        if (n == 0) {
            out_.integer(72, 1);
            point(11, 0, -200 * kMM, 0);
        }
    }

    void writeblocks() {
        section("BLOCKS");
        block("$MODEL_SPACE", 0, false);
        endblk(false);
        block("$PAPER_SPACE", 0, true);
        endblk(true);

        // While this is set, layer() prefers layer "0" and begin() may write BYBLOCK colours. It
        // has to be cleared before the ENTITIES section.
        inblock_ = true;
        for (const BlockKind& kind : kBlocks) {
            bool attributed = kind.tags[0] != nullptr;
            block(kind.name, attributed ? 2 : 0, false);
            // With the centre at the origin, the parts lie around the block's base point and end
            // up near the place where the block is inserted.
            cx_ = 0;
            cy_ = 0;
            int parts = 3 + static_cast<int>(rng_.below(10));
            // Passing false leaves out INSERT and DIMENSION, so that no block refers to another
            // one, and gives 3 to 12 simple parts.
            for (int i = 0; i < parts; ++i) entity(false);
            for (int n = 0; n < 3 && kind.tags[static_cast<std::size_t>(n)] != nullptr; ++n) {
                attdef(kind.tags[static_cast<std::size_t>(n)], n);
            }
            endblk(false);
        }
        char name[16];
        for (int i = 1; i <= kHatchBlocks; ++i) {
            // The numbers start at 1, as those do that insert() and dimension() build for their
            // references.
            std::snprintf(name, sizeof name, "*X%d", i);
            block(name, 1, false);
            int strokes = 20 + static_cast<int>(rng_.below(40));
            // 20 to 59 lines stand for the strokes of a hatch. The centre is still the origin left
            // by the loop above.
            for (int s = 0; s < strokes; ++s) line();
            endblk(false);
        }
        for (int i = 1; i <= kDimensionBlocks; ++i) {
            std::snprintf(name, sizeof name, "*D%d", i);
            block(name, 1, false);
            dimensionblock();
            endblk(false);
        }
        inblock_ = false;
        endsec();
    }

    // The picture of a linear dimension: two extension lines, the dimension line, two arrowheads
    // as solids, the measured text and three definition points.
    void dimensionblock() {
        std::int64_t len = length(600, 9000);
        std::int64_t up = 1200 * kMM;
        // Writes one LINE on layer "0" at height 0.
        auto seg = [&](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
            begin("LINE", 0);
            point(10, x1, y1, 0);
            point(11, x2, y2, 0);
        };
        // The extension lines start 125 mm from the measured points and run 200 mm past the
        // dimension line, which lies 1200 mm up.
        seg(0, 125 * kMM, 0, up + 200 * kMM);
        seg(len, 125 * kMM, len, up + 200 * kMM);
        seg(0, up, len, up);
        // Each arrowhead is 250 mm long and 84 mm wide and points outwards. The third and fourth
        // corners are the same, which makes the SOLID a triangle.
        for (int side = 0; side < 2; ++side) {
            std::int64_t tip = side == 0 ? 0 : len;
            std::int64_t back = side == 0 ? 250 * kMM : len - 250 * kMM;
            begin("SOLID", 0);
            point(10, tip, up, 0);
            point(11, back, up - 42 * kMM, 0);
            point(12, back, up + 42 * kMM, 0);
            point(13, back, up + 42 * kMM, 0);
        }
        begin("TEXT", 0);
        point(10, len / 2 - 300 * kMM, up + 100 * kMM, 0);
        out_.real(40, 250 * kMM);
        char value[24];
        // The integer division drops the fraction: a length of 1234.56 mm is shown as "1234".
        std::snprintf(value, sizeof value, "%lld", static_cast<long long>(len / kMM));
        out_.text(1, value);
        out_.integer(72, 1);
        point(11, len / 2, up + 100 * kMM, 0);
        // The length is at least 600 mm, so x == 0 picks out the first point alone. It lies at the
        // measured origin; the other two lie at the right end of the dimension line.
        for (std::int64_t x : {std::int64_t{0}, len, len}) {
            begin("POINT", kDefpointsLayer);
            point(10, x, x == 0 ? 0 : up, 0);
        }
    }

    // --- ENTITIES ----------------------------------------------------------------------------

    void writeentities() {
        section("ENTITIES");
        // Paper space first: the sheet's viewports and a title block.
        paper_ = true;
        // Positions and sizes are in millionths of a paper millimetre: this one is centred at
        // 420.5, 297.0 and covers the whole sheet of 841 x 594 mm.
        viewport(1, 420500000, 297000000, 841 * kMM, 594 * kMM);
        viewport(2, 300 * kMM, 320 * kMM, 560 * kMM, 480 * kMM);
        viewport(3, 710 * kMM, 200 * kMM, 220 * kMM, 300 * kMM);
        for (int i = 0; i < 12; ++i) entity(false);
        paper_ = false;

        // The block and title parts were drawn around 0,0; from here on the centre wanders over
        // the sheet, starting in its middle.
        cx_ = kSheetX / 2;
        cy_ = kSheetY / 2;
        while (!full()) {
            wander();
            // Decided once for each entity and left alone until the next one, so the vertices,
            // attributes and SEQEND of a complex entity carry the same paper-space mark as its
            // head.
            paper_ = rng_.chance(15);
            entity(true);
            if (rng_.chance(1)) out_.text(999, "checked against survey of 1993-03-11");
        }
        paper_ = false;
        endsec();
    }

    // One entity (or one complex entity with its vertices or attributes) of a realistic mix.
    // In blocks only the simple types are drawn.
    void entity(bool complex) {
        std::uint32_t roll = rng_.below(1000);
        // The remainder folds 600 to 999 onto 0 to 399, so these rolls count twice. Of 1000 simple
        // entities about 660 are lines, 140 arcs, 60 circles, 80 texts, 30 points and 30 solids.
        if (!complex) roll %= 600;
        // The limits are cumulative: a type's share is the distance to the limit before it. Arcs
        // take 330 to 399, or 7 %. Lines also get what is left from 900 on, which makes 43 % in
        // the full mix. A new type has to be cut out of this range without disturbing the limits
        // below 600, which the simple mix uses.
        if (roll < 330) return line();
        if (roll < 400) return arc();
        if (roll < 460) return circle();
        if (roll < 540) return text();
        if (roll < 570) return pointentity();
        if (roll < 600) return solid();
        if (roll < 610) return trace();
        if (roll < 690) return polyline2d();
        if (roll < 715) return polyline3d();
        if (roll < 727) return polyface();
        if (roll < 733) return mesh();
        if (roll < 745) return splinefit(rng_.chance(500));
        if (roll < 815) return insert();
        if (roll < 865) return face3d();
        if (roll < 900) return dimension();
        return line();
    }

    void line() {
        begin("LINE", layer());
        std::int64_t z = elevation();
        point(10, coord(cx_, 2000), coord(cy_, 2000), z);
        // Both ends share one height in 95 of 100 lines; otherwise the second end draws its own,
        // which may turn out the same.
        point(11, coord(cx_, 2000), coord(cy_, 2000), rng_.chance(950) ? z : elevation());
        if (rng_.chance(40)) out_.real(39, length(100, 3000));
        extrusion(10);
        xdata(25);
    }

    void arc() {
        begin("ARC", layer());
        if (rng_.chance(30)) out_.real(39, length(100, 3000));
        point(10, coord(cx_, 1500), coord(cy_, 1500), elevation());
        out_.real(40, length(50, 3000));
        // Start and end are drawn independently. DXF arcs run counter-clockwise, so an end angle
        // smaller than the start is valid and passes through 0.
        out_.real(50, angle());
        out_.real(51, angle());
        extrusion(30);
        xdata(15);
    }

    void circle() {
        begin("CIRCLE", layer());
        if (rng_.chance(50)) out_.real(39, length(100, 3000));
        point(10, coord(cx_, 1500), coord(cy_, 1500), elevation());
        out_.real(40, length(10, 2500));
        extrusion(30);
        xdata(30);
    }

    void text() {
        // In a block the text stays on layer "0". Elsewhere half of the texts are put on layer
        // TEXT (10), and the others land where layer() sends them.
        begin("TEXT", inblock_ ? 0 : (rng_.chance(500) ? 10 : layer()));
        point(10, coord(cx_, 1500), coord(cy_, 1500), elevation());
        out_.real(40, rng_.pick(std::array<std::int64_t, 4>{180, 250, 350, 500}) * kMM);
        out_.text(1, text_value());
        if (rng_.chance(200)) out_.real(50, angle());
        if (rng_.chance(300)) out_.real(41, rng_.chance(500) ? 800000 : 750000);
        if (rng_.chance(500)) out_.text(7, rng_.pick(kStyles));
        if (rng_.chance(350)) {
            // A justification other than 0 makes the second point the one that counts, so 72 and
            // point 11 are written together. 72 runs from 1 to 5 and the vertical 73, when given,
            // from 1 to 3.
            out_.integer(72, static_cast<long>(rng_.below(5)) + 1);
            point(11, coord(cx_, 1500), coord(cy_, 1500), 0);
            if (rng_.chance(300)) out_.integer(73, static_cast<long>(rng_.below(3)) + 1);
        }
        extrusion(10);
        xdata(10);
    }

    void pointentity() {
        begin("POINT", rng_.chance(700) ? 21 : layer());
        // Survey-like heights in tenths of a millimetre: 0.0 to 2000.0 mm.
        point(10, coord(cx_, 2000), coord(cy_, 2000), rng_.range(0, 20000) * kMM / 10);
        if (rng_.chance(100)) out_.real(50, angle());
        extrusion(5);
        // At 12 %, the highest share of extended data among the entity types.
        xdata(120);
    }

    void quad(const char* type) {
        begin(type, layer());
        std::int64_t z = elevation();
        std::int64_t x = coord(cx_, 1500);
        std::int64_t y = coord(cy_, 1500);
        std::int64_t w = length(20, 800);
        std::int64_t h = length(20, 800);
        point(10, x, y, z);
        point(11, x + w, y, z);
        // SOLID and TRACE take their corners in a zigzag: the third lies above the first and the
        // fourth above the second. Going round the outline instead would give a bow-tie shape.
        point(12, x, y + h, z);
        point(13, x + w, y + h, z);
        if (rng_.chance(40)) out_.real(39, length(100, 1000));
        extrusion(20);
    }
    void solid() {
        quad("SOLID");
        // Has to follow quad(), which writes the geometry and the extrusion groups that come
        // before extended data.
        xdata(10);
    }
    void trace() { quad("TRACE"); }

    void face3d() {
        begin("3DFACE", layer());
        std::int64_t x = coord(cx_, 1500);
        std::int64_t y = coord(cy_, 1500);
        std::int64_t z = rng_.range(0, 12000) * kMM;
        std::int64_t s = length(200, 4000);
        // Unlike SOLID, a 3DFACE names its corners in order round the edge: (x, y), (x+s, y),
        // (x+s, y+s), (x, y+s).
        point(10, x, y, z);
        point(11, x + s, y, z + length(0, 500));
        point(12, x + s, y + s, z + length(0, 500));
        if (rng_.chance(300)) {
            point(13, x + s, y + s, z);  // a triangle repeats its third corner
        } else {
            point(13, x, y + s, z + length(0, 500));
        }
        // Each of the four low bits hides one edge, so 1 to 15 hides at least one and 15 hides all
        // four.
        if (rng_.chance(250)) out_.integer(70, static_cast<long>(rng_.below(15)) + 1);  // hidden edges
        xdata(10);
    }

    // --- polylines ---------------------------------------------------------------------------

    void polyhead(int flags, int layer_index) {
        begin("POLYLINE", layer_index);
        // 66 announces that VERTEX records follow; a reader goes on until SEQEND, so each polyline
        // has to end with seqend().
        out_.integer(66, 1);
        // In the head only z means anything: it is the height of the polyline. Flag 8 marks a 3D
        // polyline, whose vertices carry their own heights, so it gets 0 and no height is drawn.
        point(10, 0, 0, (flags & 8) ? 0 : elevation());
        out_.integer(70, flags);
    }
    void vertexhead(int layer_index) {
        // Does not go through begin(): a vertex gets the layer of its polyline but no linetype or
        // colour of its own, and no random draw is used.
        out_.text(0, "VERTEX");
        out_.hex(5, handle_++);
        if (paper_) out_.integer(67, 1);
        out_.text(8, kLayers[static_cast<std::size_t>(layer_index)].name);
    }
    void seqend(int layer_index) {
        out_.text(0, "SEQEND");
        out_.hex(5, handle_++);
        if (paper_) out_.integer(67, 1);
        out_.text(8, kLayers[static_cast<std::size_t>(layer_index)].name);
    }

    // 2D polyline, open or closed (flags 0 or 1), some with widths and arc bulges.
    void polyline2d() {
        // The layer is drawn once and handed to the head, the vertices and SEQEND, so that all
        // parts of the polyline agree.
        int l = layer();
        bool wide = rng_.chance(100);
        polyhead(rng_.chance(450) ? 1 : 0, l);
        if (wide) {
            std::int64_t w = length(10, 200);
            out_.real(40, w);
            out_.real(41, w);
        }
        // These two groups belong to the POLYLINE itself, so they have to stand before the first
        // VERTEX.
        extrusion(15);
        xdata(20);
        // Nine in ten polylines have 2 to 15 vertices; the others have up to 121.
        int n = 2 + static_cast<int>(rng_.below(rng_.chance(100) ? 120 : 14));
        std::int64_t x = coord(cx_, 1000);
        std::int64_t y = coord(cy_, 1000);
        for (int i = 0; i < n; ++i) {
            vertexhead(l);
            point(10, x, y, 0);
            // The bulge is the tangent of a quarter of the arc's angle, so -1 to 1 covers
            // everything from a straight side (0) to a half circle either way.
            if (rng_.chance(120)) out_.real(42, rng_.range(-1000000, 1000000));
            if (rng_.chance(150)) out_.integer(70, 0);
            // Each step moves along one axis only, which gives outlines with right-angled corners.
            if (rng_.chance(500)) {
                x += length(-3000, 3000);
            } else {
                y += length(-3000, 3000);
            }
        }
        seqend(l);
    }

    // 3D polyline: flags 8 (9 closed); every vertex flagged 32.
    void polyline3d() {
        // 60 % go to CONTOURS (19), where lines with their own heights belong; inside a block the
        // layer would be "0".
        int l = inblock_ ? 0 : (rng_.chance(600) ? 19 : layer());
        polyhead(rng_.chance(200) ? 9 : 8, l);
        int n = 3 + static_cast<int>(rng_.below(40));
        std::int64_t x = coord(cx_, 1000);
        std::int64_t y = coord(cy_, 1000);
        // The start height is in tenths of a millimetre, up to 6000.0 mm; later vertices move up
        // or down from it by whole millimetres.
        std::int64_t z = rng_.range(0, 60000) * kMM / 10;
        for (int i = 0; i < n; ++i) {
            vertexhead(l);
            point(10, x, y, z);
            out_.integer(70, 32);
            x += length(-800, 800);
            y += length(-800, 800);
            z += rng_.range(-200, 200) * kMM;
        }
        seqend(l);
    }

    // Polyface mesh (flags 64): position vertices flagged 192, then face records flagged 128
    // whose 71-74 give vertex numbers, negative for an invisible edge.
    void polyface() {
        int l = layer();
        int nx = 2 + static_cast<int>(rng_.below(4));
        int ny = 2 + static_cast<int>(rng_.below(4));
        // A grid of 2 to 5 by 2 to 5 vertices. With nx = 4 and ny = 3 there are 12 vertices and 3
        // x 2 = 6 faces. Both counts go into the head and have to match the records that follow.
        int verts = nx * ny;
        int faces = (nx - 1) * (ny - 1);
        polyhead(64, l);
        out_.integer(71, verts);
        out_.integer(72, faces);
        std::int64_t x0 = coord(cx_, 1000);
        std::int64_t y0 = coord(cy_, 1000);
        std::int64_t step = length(200, 1500);
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                vertexhead(l);
                point(10, x0 + i * step, y0 + j * step, rng_.range(0, 3000) * kMM);
                out_.integer(70, 192);
            }
        }
        for (int j = 0; j + 1 < ny; ++j) {
            for (int i = 0; i + 1 < nx; ++i) {
                vertexhead(l);
                point(10, 0, 0, 0);
                out_.integer(70, 128);
                // Vertices are numbered from 1, row by row, as the loop above wrote them. With nx
                // = 3, the face at j = 1, i = 0 has a = 4 and its corners are 4, 5, 8 and 7, in
                // order round the edge.
                long a = j * nx + i + 1;
                out_.integer(71, a);
                out_.integer(72, rng_.chance(200) ? -(a + 1) : a + 1);
                out_.integer(73, a + nx + 1);
                out_.integer(74, a + nx);
            }
        }
        seqend(l);
    }

    // Polygon mesh (flags 16, 48 closed in N): M x N vertices flagged 64.
    void mesh() {
        int l = layer();
        int m = 2 + static_cast<int>(rng_.below(5));
        int n = 2 + static_cast<int>(rng_.below(5));
        polyhead(rng_.chance(300) ? 48 : 16, l);
        // M and N in the head are the only description of the grid. The vertices follow with N
        // running fastest, so the loops below must keep i outside and j inside.
        out_.integer(71, m);
        out_.integer(72, n);
        std::int64_t x0 = coord(cx_, 1000);
        std::int64_t y0 = coord(cy_, 1000);
        std::int64_t step = length(300, 1200);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                vertexhead(l);
                point(10, x0 + i * step, y0 + j * step, rng_.range(0, 2000) * kMM);
                out_.integer(70, 64);
            }
        }
        seqend(l);
    }

    // Spline-fit polyline (flags 4, 5 closed; 75 = 5 quadratic or 6 cubic): the fitted vertices
    // flagged 8, then the frame's control points flagged 16. Curve fitting (flags 2) instead adds
    // vertices flagged 1 with a tangent direction.
    void splinefit(bool curve) {
        int l = layer();
        polyhead(curve ? 2 : (rng_.chance(300) ? 5 : 4), l);
        // Only a spline has a smoothing type; a curve-fitted polyline is recognised by its flag
        // alone.
        if (!curve) out_.integer(75, rng_.chance(500) ? 6 : 5);
        std::int64_t x = coord(cx_, 1000);
        std::int64_t y = coord(cy_, 1000);
        int fitted = 8 + static_cast<int>(rng_.below(40));
        for (int i = 0; i < fitted; ++i) {
            vertexhead(l);
            point(10, x, y, 0);
            if (curve) {
                out_.real(50, angle());
                // Even vertices stand for original ones (0) and odd ones for those that curve
                // fitting put between them (1).
                out_.integer(70, i % 2 == 0 ? 0 : 1);
            } else {
                out_.integer(70, 8);
            }
            x += length(50, 400);
            y += length(-300, 300);
        }
        if (!curve) {
            // 8 to 47 fitted vertices give 5 to 9 control points. They are scattered over the last
            // 4000 mm of the curve and are not the true frame of it.
            for (int i = 0; i < 4 + fitted / 8; ++i) {
                vertexhead(l);
                point(10, x - length(0, 4000), y + length(-1000, 1000), 0);
                out_.integer(70, 16);
            }
        }
        seqend(l);
    }

    // --- INSERT, ATTRIB, DIMENSION, VIEWPORT --------------------------------------------------

    void insert() {
        bool hatch = rng_.chance(100);
        // The kind is drawn even when a hatch block is inserted and it goes unused; the test for
        // attributes therefore also checks `hatch`.
        const BlockKind& kind = kBlocks[rng_.below(static_cast<std::uint32_t>(kBlocks.size()))];
        bool attributed = !hatch && kind.tags[0] != nullptr;
        int l = hatch ? 2 : layer();
        begin("INSERT", l);
        // Promises ATTRIB records and a SEQEND. It depends on the same `attributed` as the early
        // return below, so the promise and the records stay together.
        if (attributed) out_.integer(66, 1);
        if (hatch) {
            char name[16];
            // Gives *X1 to *X6, the names writeblocks created. Hatch inserts sit at 0,0,0, carry
            // no attributes and end with their extended data.
            std::snprintf(name, sizeof name, "*X%u", rng_.below(kHatchBlocks) + 1);
            out_.text(2, name);
            point(10, 0, 0, 0);
            out_.text(1001, "ACAD");
            out_.text(1000, "HATCH");
            out_.text(1002, "{");
            out_.integer(1070, 16);
            out_.text(1000, rng_.chance(500) ? "ANSI31,I" : "AR-CONC,N");
            out_.real(1040, rng_.pick(std::array<std::int64_t, 3>{500, 1000, 2000}) * kMM);
            out_.real(1040, 0);
            out_.text(1002, "}");
            return;
        }
        out_.text(2, kind.name);
        std::int64_t x = coord(cx_, 1000);
        std::int64_t y = coord(cy_, 1000);
        std::int64_t z = elevation();
        point(10, x, y, z);
        if (rng_.chance(300)) {
            // One scale in four is -1, which mirrors the block in x alone, since y and z take the
            // value without its sign: -1, 1, 1.
            std::int64_t s = rng_.pick(std::array<std::int64_t, 4>{500000, 2000000, 1250000, -1000000});
            out_.real(41, s);
            out_.real(42, s < 0 ? -s : s);
            out_.real(43, s < 0 ? -s : s);
        }
        if (rng_.chance(400)) out_.real(50, angle());
        if (rng_.chance(15)) {  // an array insertion
            // 70 and 71 are the columns (2 to 7) and rows (1 to 4), and 44 and 45 the distances
            // between them.
            out_.integer(70, static_cast<long>(rng_.below(6)) + 2);
            out_.integer(71, static_cast<long>(rng_.below(4)) + 1);
            out_.real(44, length(600, 3000));
            out_.real(45, length(600, 3000));
        }
        extrusion(10);
        xdata(30);
        if (!attributed) return;
        for (int n = 0; n < 3 && kind.tags[static_cast<std::size_t>(n)] != nullptr; ++n) {
            begin("ATTRIB", l);
            // The second attribute, n = 1, lies 300 mm to the left of the insertion point and 550
            // mm below it, as attdef() has it in the block.
            point(10, x - 300 * kMM, y - (200 + 350 * n) * kMM, z);
            out_.real(40, 250 * kMM);
            out_.text(1, attrib_value(kind.tags[static_cast<std::size_t>(n)]));
            out_.text(2, kind.tags[static_cast<std::size_t>(n)]);
            out_.integer(70, n == 2 ? 8 : 0);
            if (rng_.chance(500)) out_.integer(73, 0);
            out_.text(7, "ROMANS");
            // The centred first attribute again needs its alignment point, here moved along with
            // the insertion point.
            if (n == 0) {
                out_.integer(72, 1);
                point(11, x, y - 200 * kMM, z);
            }
            if (rng_.chance(100)) out_.integer(74, 2);
            extrusion(5);
        }
        seqend(l);
    }

    std::string attrib_value(std::string_view tag) {
        char buf[48];
        // Returned directly, without the buffer; the other tags build a short number text that
        // fits 48 characters with ease.
        if (tag == "ROOMNAME") return rng_.pick(kRoomNames);
        if (tag == "ROOMNO" || tag == "DETAIL") {
            std::snprintf(buf, sizeof buf, "%u.%02u", rng_.below(6), rng_.below(60) + 1);
        } else if (tag == "AREA") {
            std::snprintf(buf, sizeof buf, "%u.%02u m2", rng_.below(180) + 4, rng_.below(100));
        } else if (tag == "GRID") {
            std::snprintf(buf, sizeof buf, "%c", static_cast<char>('A' + rng_.below(20)));
        } else if (tag == "LEVEL" || tag == "COVER_LVL") {
            std::snprintf(buf, sizeof buf, "+%u.%03u", rng_.below(40), rng_.below(1000));
        } else if (tag == "SHEET") {
            std::snprintf(buf, sizeof buf, "A-%03u", rng_.below(600) + 100);
        } else {
            // MH_NO and CIRCUIT come here and use their first letter, giving values such as
            // "M4-07" or "C4-07". The tag must not be empty.
            std::snprintf(buf, sizeof buf, "%c%u-%02u", tag[0], rng_.below(9) + 1, rng_.below(40));
        }
        return buf;
    }

    void dimension() {
        begin("DIMENSION", kDimLayer);
        char name[16];
        // The counter goes round: 0 gives *D1, 47 gives *D48, and 48 starts again at *D1. Several
        // dimensions thus share one picture block.
        std::snprintf(name, sizeof name, "*D%d", dimblock_ % kDimensionBlocks + 1);
        ++dimblock_;
        out_.text(2, name);
        if (rng_.chance(700)) out_.text(3, rng_.chance(800) ? "ARCH100" : "STANDARD");
        std::int64_t x = coord(cx_, 1500);
        std::int64_t y = coord(cy_, 1500);
        std::uint32_t kind = rng_.below(10);
        // Six in ten are linear (0); aligned (1), angular (2), diameter (3) and radius (4) get one
        // in ten each. The type decides which definition points have to follow.
        int type = kind < 6 ? 0 : (kind < 7 ? 1 : (kind < 8 ? 2 : (kind < 9 ? 3 : 4)));
        point(10, x, y + 1200 * kMM, 0);
        point(11, x + 900 * kMM, y + 1300 * kMM, 0);
        // 128 is added when the text stands at a place chosen by the user; the type stays in the
        // low bits.
        out_.integer(70, type + (rng_.chance(300) ? 128 : 0));
        // In a DIMENSION, "<>" stands for the measured value, so the first text reads as the
        // measure followed by TYP.
        if (rng_.chance(150)) out_.text(1, rng_.chance(500) ? "<> TYP." : "");
        if (type <= 1) {
            point(13, x, y, 0);
            point(14, x + length(600, 9000), y, 0);
            if (type == 0 && rng_.chance(300)) out_.real(50, 90 * kMM);
        } else if (type == 2) {
            // An angular dimension needs two lines: 13 to 14 is the first, and 15 with the
            // definition point 10 the second; 16 places the arc.
            point(13, x, y, 0);
            point(14, x + 500 * kMM, y, 0);
            point(15, x, y + 500 * kMM, 0);
            point(16, x + 700 * kMM, y + 700 * kMM, 0);
        } else {
            // Diameter and radius are given by point 10 and the point 15 opposite, with the leader
            // length in 40.
            point(15, x + length(100, 1500), y, 0);
            out_.real(40, type == 4 ? 0 : length(100, 800));
        }
        if (rng_.chance(80)) out_.real(53, angle());
        if (rng_.chance(60)) {
            out_.text(1001, "ACAD");
            out_.text(1000, "DSTYLE");
            out_.text(1002, "{");
            // Overrides of the dimension style come in pairs: the style's group code under 1070,
            // then its value. Here 40 becomes 50.0 and 147 becomes 0.625.
            out_.integer(1070, 40);
            out_.real(1040, 50 * kMM);
            out_.integer(1070, 147);
            out_.real(1040, 625000);
            out_.text(1002, "}");
        }
    }

    // A paper-space viewport with the ACAD MVIEW extended data Release 12 writes for it.
    void viewport(int id, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
        out_.text(0, "VIEWPORT");
        out_.hex(5, handle_++);
        // Written without asking paper_, since a viewport entity exists in paper space only.
        out_.integer(67, 1);
        out_.text(8, "0");
        point(10, x, y, 0);
        out_.real(40, w);
        out_.real(41, h);
        out_.integer(68, id == 1 ? 1 : 2);
        out_.integer(69, id);
        out_.text(1001, "ACAD");
        out_.text(1000, "MVIEW");
        out_.text(1002, "{");
        // From here the groups are told apart by position alone, as the same codes return many
        // times. None may be dropped, added or moved.
        out_.integer(1070, 16);
        out_.real(1010, 0);
        out_.real(1020, 0);
        out_.real(1030, 0);
        out_.real(1010, 0);
        out_.real(1020, 0);
        out_.real(1030, kMM);
        out_.real(1040, 0);
        // The height of the view is 100 times that of the viewport, a scale of 1:100. For the
        // first viewport 594 mm shows 59400 mm, the height of the sheet.
        out_.real(1040, h * 100);
        out_.real(1040, kSheetX / 2);
        out_.real(1040, kSheetY / 2);
        out_.real(1040, 50 * kMM);
        out_.real(1040, 0);
        out_.real(1040, 0);
        out_.integer(1070, 0);
        out_.integer(1070, 100);
        out_.integer(1070, 1);
        out_.integer(1070, 3);
        out_.integer(1070, 0);
        out_.integer(1070, 0);
        out_.integer(1070, 0);
        out_.integer(1070, 0);
        out_.real(1040, 0);
        out_.real(1040, 0);
        out_.real(1040, 0);
        out_.real(1040, 10 * kMM);
        out_.real(1040, 10 * kMM);
        out_.real(1040, 100 * kMM);
        out_.real(1040, 100 * kMM);
        out_.integer(1070, 0);
        // A list within the list: the layers frozen in this viewport. It has to be opened and
        // closed even when empty, and the two closing braces below end first this list and then
        // the outer one. The names have to exist in the LAYER table.
        out_.text(1002, "{");
        if (id == 3) {
            out_.text(1003, "FURNITURE");
            out_.text(1003, "TEXT");
        }
        out_.text(1002, "}");
        out_.text(1002, "}");
    }

    Sink& out_;
    Rng rng_;
    std::uint64_t target_;
    // The next free handle. It is shared by blocks, entities, vertices and attributes and only
    // goes up.
    std::uint64_t handle_ = 0x20;
    // The centre around which entities are drawn, in millionths but on whole millimetres.
    std::int64_t cx_ = 0;
    std::int64_t cy_ = 0;
    // These two flags steer begin() and layer() from outside, so a section that sets one has to
    // clear it before the next begins.
    bool inblock_ = false;
    bool paper_ = false;
    int dimblock_ = 0;
};


// ---------------------------------------------------------------------------------------------
// A Release 2018 drawing (--newer): the frame a CAD program of that release writes (a long
// HEADER with the newer variables, CLASSES, tables with subclass markers, handles, owners
// and BLOCK_RECORD, the layout blocks, OBJECTS at the end) around an ENTITIES section that
// is mostly LWPOLYLINEs (outlines for cutting: arcs as bulges, some with widths), with lines,
// circles, arcs, texts and inserts among them.

class NewerDrawing {
public:
    // A seed of its own gives this drawing a series independent of the Release 12 one. The series
    // also changes with curves, since the curve entities make other draws than the polylines they
    // replace.
    NewerDrawing(Sink& out, std::uint64_t target_bytes, bool curves = false)
        : out_(out), rng_(0x4E45574552323031ull), target_(target_bytes), curves_(curves) {}

    // BLOCKS comes before the INSERTs that refer to it, and only ENTITIES looks at the target
    // size. OBJECTS is added after the target has been reached, so the file ends a little above
    // it.
    void write() {
        header();
        classes();
        tables();
        blocks();
        entities();
        objects();
        out_.text(0, "EOF");
    }

private:
    void section(const char* name) {
        out_.text(0, "SECTION");
        out_.text(2, name);
    }
    // Opens a record the way newer releases do: type, a fresh handle in 5 and the owner's handle
    // in 330. An owner of 0 means none.
    void owned(const char* type, std::uint64_t owner) {
        out_.text(0, type);
        out_.hex(5, handle_++);
        out_.hex(330, owner);
    }
    // Thousands of millionths are drawn first and the last three digits added, so the values run
    // from 0 to extent + 999. For an extent of 400 mm the largest is 400.000999.
    std::int64_t coord(std::int64_t extent) { return rng_.range(0, extent / 1000) * 1000 + rng_.range(0, 999); }

    void header() {
        section("HEADER");
        out_.text(9, "$ACADVER");
        // AC1032 is the version mark of Release 2018.
        out_.text(1, "AC1032");
        out_.text(9, "$ACADMAINTVER");
        out_.integer(90, 228);
        out_.text(9, "$DWGCODEPAGE");
        out_.text(3, "ANSI_1252");
        out_.text(9, "$LASTSAVEDBY");
        out_.text(1, "cad");
        out_.text(9, "$REQUIREDVERSIONS");
        out_.integer(160, 0);
        for (const char* v : {"$INSBASE", "$EXTMIN", "$EXTMAX"}) {
            out_.text(9, v);
            out_.real(10, 0);
            out_.real(20, std::strcmp(v, "$EXTMAX") == 0 ? kSheetY : 0);
            out_.real(30, 0);
        }
        const char* ints[] = {"$ORTHOMODE", "$REGENMODE", "$FILLMODE", "$QTEXTMODE", "$MIRRTEXT", "$ATTMODE",
                              "$LUNITS", "$LUPREC", "$AUNITS", "$AUPREC", "$PDMODE", "$SPLFRAME", "$SPLINETYPE",
                              "$SPLINESEGS", "$SURFTAB1", "$SURFTAB2", "$SURFTYPE", "$SURFU", "$SURFV",
                              "$UNITMODE", "$VISRETAIN", "$PLINEGEN", "$PSLTSCALE", "$TILEMODE", "$MAXACTVP",
                              "$DIMASO", "$DIMSHO", "$DIMZIN", "$DIMTAD", "$DIMTIH", "$DIMTOH", "$DIMTOFL"};
        for (const char* v : ints) {
            out_.text(9, v);
            // All of these variables get the same value 1, padded as group 70 wants it.
            out_.integer(70, 1);
        }
        const char* reals[] = {"$LTSCALE", "$TEXTSIZE", "$TRACEWID", "$DIMSCALE", "$DIMASZ", "$DIMEXO", "$DIMDLI",
                               "$DIMEXE", "$DIMTXT", "$DIMCEN", "$DIMGAP", "$PDSIZE", "$PLINEWID", "$FILLETRAD",
                               "$CHAMFERA", "$CHAMFERB", "$CHAMFERC", "$CHAMFERD", "$TDCREATE", "$TDUPDATE",
                               "$TDUCREATE", "$TDUUPDATE", "$CELTSCALE", "$DIMFXL", "$DIMJOGANG"};
        for (const char* v : reals) {
            out_.text(9, v);
            // All of these get 2.5, whatever their meaning.
            out_.real(40, 2500000);
        }
        out_.text(9, "$CLAYER");
        out_.text(8, "0");
        out_.text(9, "$CELTYPE");
        out_.text(6, "ByLayer");
        out_.text(9, "$TEXTSTYLE");
        out_.text(7, "Standard");
        out_.text(9, "$DIMSTYLE");
        out_.text(2, "Standard");
        out_.text(9, "$DIMTXSTY");
        out_.text(7, "Standard");
        out_.text(9, "$CELWEIGHT");
        out_.integer(370, -1);
        out_.text(9, "$HANDSEED");
        // A fixed upper mark in place of the next free handle, written as text: 16777215. It lies
        // above the handles as long as the counter, which starts at 0x100, stays below it.
        out_.text(5, "FFFFFF");
        out_.text(9, "$INSUNITS");
        // 4 stands for millimetres.
        out_.integer(70, 4);
        out_.text(9, "$MEASUREMENT");
        out_.integer(70, 1);
        out_.text(9, "$FINGERPRINTGUID");
        out_.text(2, "{3C9A4F2E-1B7D-4E0A-9F51-6C2D8E7B1A30}");
        out_.text(0, "ENDSEC");
    }

    void classes() {
        section("CLASSES");
        const char* names[][2] = {{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault"},
                                  {"MATERIAL", "AcDbMaterial"},
                                  {"VISUALSTYLE", "AcDbVisualStyle"},
                                  {"TABLESTYLE", "AcDbTableStyle"},
                                  {"SCALE", "AcDbScale"},
                                  {"MLEADERSTYLE", "AcDbMLeaderStyle"}};
        // Each class is given by its name in the DXF file and the name of its C++ class.
        for (const auto& n : names) {
            out_.text(0, "CLASS");
            out_.text(1, n[0]);
            out_.text(2, n[1]);
            out_.text(3, "ObjectDBX Classes");
            out_.integer(90, 4095);
            out_.integer(91, 1);
            out_.integer(280, 0);
            out_.integer(281, 0);
        }
        out_.text(0, "ENDSEC");
    }

    // Returns the table's own handle, which its records need as their owner in 330. As in the
    // other drawing, the count has to match the records written by hand.
    std::uint64_t table(const char* name, int count) {
        out_.text(0, "TABLE");
        out_.text(2, name);
        const std::uint64_t h = handle_++;
        out_.hex(5, h);
        out_.hex(330, 0);
        out_.text(100, "AcDbSymbolTable");
        out_.integer(70, count);
        return h;
    }
    // Starts a table record; the two subclass markers have to come in this order, the general one
    // first. The groups that follow belong to the second.
    void record(const char* type, const char* subclass, std::uint64_t owner) {
        owned(type, owner);
        out_.text(100, "AcDbSymbolTableRecord");
        out_.text(100, subclass);
    }

    void tables() {
        section("TABLES");
        // t holds the owner for the records of the current table and is reused, so each new table
        // has to be opened and stored before its records. VIEW and UCS are empty and need no
        // owner.
        std::uint64_t t = table("VPORT", 1);
        record("VPORT", "AcDbViewportTableRecord", t);
        out_.text(2, "*Active");
        out_.integer(70, 0);
        out_.real(12, kSheetX / 2);
        out_.real(22, kSheetY / 2);
        out_.real(40, kSheetY);
        out_.real(41, 1414000);
        out_.integer(281, 0);
        out_.integer(65, 1);
        out_.text(0, "ENDTAB");
        t = table("LTYPE", 4);
        for (const char* lt : {"ByBlock", "ByLayer", "Continuous", "DASHED"}) {
            record("LTYPE", "AcDbLinetypeTableRecord", t);
            out_.text(2, lt);
            out_.integer(70, 0);
            // The first letter is enough to tell DASHED from the other three names, which have no
            // pattern.
            out_.text(3, lt[0] == 'D' ? "Dashed __ __ __" : "");
            out_.integer(72, 65);
            out_.integer(73, lt[0] == 'D' ? 2 : 0);
            // The pattern length 19.05 is the dash of 12.7 plus the gap of 6.35. In this release
            // each 49 is followed by a 74.
            out_.real(40, lt[0] == 'D' ? 19050000 : 0);
            if (lt[0] == 'D') {
                out_.real(49, 12700000);
                out_.integer(74, 0);
                out_.real(49, -6350000);
                out_.integer(74, 0);
            }
        }
        out_.text(0, "ENDTAB");
        t = table("LAYER", static_cast<int>(kLayers.size()));
        for (const Layer& l : kLayers) {
            record("LAYER", "AcDbLayerTableRecord", t);
            out_.text(2, l.name);
            out_.integer(70, 0);
            out_.integer(62, l.colour);
            // The linetype in kLayers is not used here, because the table above has no CENTER,
            // HIDDEN or PHANTOM.
            out_.text(6, "Continuous");
            out_.integer(370, -3);
            // Fixed handles such as these lie below 0x100, where the counter starts, so a newly
            // issued handle cannot equal them.
            out_.hex(390, 0xF);
            out_.hex(347, 0x98);
        }
        out_.text(0, "ENDTAB");
        t = table("STYLE", 1);
        record("STYLE", "AcDbTextStyleTableRecord", t);
        out_.text(2, "Standard");
        out_.integer(70, 0);
        out_.real(40, 0);
        out_.real(41, kMM);
        out_.real(50, 0);
        out_.integer(71, 0);
        out_.real(42, 2500000);
        out_.text(3, "arial.ttf");
        out_.text(4, "");
        out_.text(1001, "ACAD");
        out_.text(1000, "Arial");
        out_.integer(1071, 34);
        out_.text(0, "ENDTAB");
        table("VIEW", 0);
        out_.text(0, "ENDTAB");
        table("UCS", 0);
        out_.text(0, "ENDTAB");
        t = table("APPID", 1);
        record("APPID", "AcDbRegAppTableRecord", t);
        out_.text(2, "ACAD");
        out_.integer(70, 0);
        out_.text(0, "ENDTAB");
        t = table("DIMSTYLE", 1);
        out_.text(100, "AcDbDimStyleTable");
        out_.text(0, "DIMSTYLE");
        // DIMSTYLE is the one table record whose handle stands under 105 and not 5, so it cannot
        // be opened with record().
        out_.hex(105, handle_++);
        out_.hex(330, t);
        out_.text(100, "AcDbSymbolTableRecord");
        out_.text(100, "AcDbDimStyleTableRecord");
        out_.text(2, "Standard");
        out_.integer(70, 0);
        out_.real(41, 2500000);
        out_.real(140, 2500000);
        out_.integer(271, 2);
        out_.hex(340, 0x11);
        out_.text(0, "ENDTAB");
        t = table("BLOCK_RECORD", 4);
        // The same four names have to appear in blocks(), where each gets its BLOCK.
        for (const char* b : {"*Model_Space", "*Paper_Space", "DOOR", "TREE"}) {
            record("BLOCK_RECORD", "AcDbBlockTableRecord", t);
            out_.text(2, b);
            out_.hex(340, 0);
            out_.integer(70, 0);
            out_.integer(280, 1);
            out_.integer(281, 0);
        }
        out_.text(0, "ENDTAB");
        out_.text(0, "ENDSEC");
    }

    void block(const char* name, bool paper, bool content) {
        owned("BLOCK", 0x1F);
        out_.text(100, "AcDbEntity");
        if (paper) out_.integer(67, 1);
        out_.text(8, "0");
        out_.text(100, "AcDbBlockBegin");
        out_.text(2, name);
        out_.integer(70, 0);
        out_.real(10, 0);
        out_.real(20, 0);
        out_.real(30, 0);
        out_.text(3, name);
        out_.text(1, "");
        if (content) {
            // Contents are spread over 400 mm from the base point, small against the sheet. They
            // use the same functions as the model-space entities, with another extent.
            for (int i = 0; i < 4; ++i) lwpolyline(0x1F, 400 * kMM);
            circle(0x1F, 400 * kMM);
        }
        owned("ENDBLK", 0x1F);
        out_.text(100, "AcDbEntity");
        if (paper) out_.integer(67, 1);
        out_.text(8, "0");
        out_.text(100, "AcDbBlockEnd");
    }

    void blocks() {
        section("BLOCKS");
        block("*Model_Space", false, false);
        block("*Paper_Space", true, false);
        block("DOOR", false, true);
        block("TREE", false, true);
        out_.text(0, "ENDSEC");
    }

    // Writes what all entities share. Layer, colour and lineweight belong to AcDbEntity, so they
    // come before the marker of the entity's own class; the caller goes on with the groups of that
    // class.
    void common(const char* type, std::uint64_t owner, const char* subclass) {
        owned(type, owner);
        out_.text(100, "AcDbEntity");
        out_.text(8, rng_.pick(kLayers).name);
        if (rng_.chance(100)) out_.integer(62, static_cast<long>(rng_.range(1, 255)));
        // A true colour: 24 bits of red, green and blue. It may stand beside the palette colour in
        // 62.
        if (rng_.chance(50)) out_.integer(420, static_cast<long>(rng_.range(0, 0xFFFFFF)));
        if (rng_.chance(200)) out_.integer(370, 25);
        out_.text(100, subclass);
    }

    void lwpolyline(std::uint64_t owner, std::int64_t extent) {
        common("LWPOLYLINE", owner, "AcDbPolyline");
        const int n = static_cast<int>(rng_.range(4, 40));
        // Must equal the number of 10/20 pairs written below, 4 to 40.
        out_.integer(90, n);
        out_.integer(70, rng_.chance(600) ? 1 : 0);
        const bool widths = rng_.chance(100);
        // One width for the whole line is written only when the vertices have none of their own;
        // for those, `widths` stops the second draw.
        if (!widths && rng_.chance(100)) out_.real(43, 500000);
        std::int64_t x = coord(extent), y = coord(extent);
        for (int i = 0; i < n; ++i) {
            // Vertices have no records of their own here: a group 10 starts the next one, and the
            // widths and the bulge behind it belong to it until the following 10.
            out_.real(10, x);
            out_.real(20, y);
            if (widths) {
                out_.real(40, rng_.range(0, 2 * kMM));
                out_.real(41, rng_.range(0, 2 * kMM));
            }
            if (rng_.chance(300)) out_.real(42, rng_.range(-1000000, 1000000));
            // Steps of up to 20 mm keep an outline small. They are not held within the extent, so
            // a line that starts at the edge may leave it.
            x += rng_.range(-20 * kMM, 20 * kMM);
            y += rng_.range(-20 * kMM, 20 * kMM);
        }
    }
    void line() {
        common("LINE", 0x1F, "AcDbLine");
        // Writes 10, 20, 30 and then 11, 21, 31, with both ends at height 0.
        for (int c : {10, 11}) {
            out_.real(c, coord(kSheetX));
            out_.real(c + 10, coord(kSheetY));
            out_.real(c + 20, 0);
        }
    }
    void circle(std::uint64_t owner, std::int64_t extent) {
        const bool arc = rng_.chance(500);
        // An ARC carries two class markers: centre and radius stand under AcDbCircle, the angles
        // under AcDbArc further down.
        common(arc ? "ARC" : "CIRCLE", owner, "AcDbCircle");
        out_.real(10, coord(extent));
        out_.real(20, coord(extent));
        out_.real(30, 0);
        out_.real(40, rng_.range(kMM, 50 * kMM));
        if (arc) {
            out_.text(100, "AcDbArc");
            // Start from 0 to 180 and end from 180 to 359 degrees, so the end does not lie before
            // the start.
            out_.real(50, rng_.range(0, 180) * kMM);
            out_.real(51, rng_.range(180, 359) * kMM);
        }
    }
    void text() {
        common("TEXT", 0x1F, "AcDbText");
        out_.real(10, coord(kSheetX));
        out_.real(20, coord(kSheetY));
        out_.real(30, 0);
        out_.real(40, 2500000);
        out_.text(1, rng_.pick(kRoomNames));
        out_.text(7, "Standard");
        // TEXT has its class marker twice, the second one before the vertical alignment, which is
        // left at its default here.
        out_.text(100, "AcDbText");
    }
    void insert() {
        common("INSERT", 0x1F, "AcDbBlockReference");
        out_.text(2, rng_.chance(500) ? "DOOR" : "TREE");
        out_.real(10, coord(kSheetX));
        out_.real(20, coord(kSheetY));
        out_.real(30, 0);
        out_.real(50, rng_.range(0, 359) * kMM);
    }

    // --curves: the entities Release 12 has no form for, each sized as on a plan sheet in
    // millimetres (what the converters turn into polylines, texts, SOLIDs and LINEs).
    void ellipse() {
        common("ELLIPSE", 0x1F, "AcDbEllipse");
        out_.real(10, coord(kSheetX));
        out_.real(20, coord(kSheetY));
        out_.real(30, 0);
        const std::int64_t a = rng_.range(5 * kMM, 50 * kMM);
        const std::int64_t turn = rng_.range(0, 1000);  // direction of the major axis
        // The axis end is relative to the centre and moves on a straight line from (a, 0) to (0,
        // a), which needs no sine or cosine. At turn = 500 it is (a/2, a/2), so the true length
        // varies between 0.707a and a.
        out_.real(11, a * (1000 - turn) / 1000);
        out_.real(21, a * turn / 1000);
        out_.real(31, 0);
        out_.real(40, rng_.range(200000, 900000));
        // Three in 1000 are open arcs. Their limits are parameters in radians, 0 to 3 and 3 to 6,
        // so the start is not above the end.
        if (rng_.chance(3)) {
            out_.real(41, rng_.range(0, 3 * kMM));
            out_.real(42, rng_.range(3 * kMM, 6 * kMM));
        } else {
            out_.real(41, 0);
            // Two pi as text, because real() stops at six decimals and the ellipse would not close
            // exactly.
            out_.text(42, "6.283185307179586");
        }
    }
    void spline() {
        common("SPLINE", 0x1F, "AcDbSpline");
        const int n = static_cast<int>(rng_.range(5, 12));
        out_.integer(70, 8);
        out_.integer(71, 3);
        // A spline of degree 3 with n control points needs n + 3 + 1 knots, the count in 72.
        out_.integer(72, n + 4);
        out_.integer(73, n);
        out_.integer(74, 0);
        // The first and last knots are repeated four times, so the curve starts and ends on its
        // outer control points. With n = 6 the knots are 0 0 0 0 1 2 3 3 3 3, ten as announced.
        for (int i = 0; i < 4; ++i) out_.real(40, 0);
        for (int i = 1; i < n - 3; ++i) out_.real(40, i * kMM);
        for (int i = 0; i < 4; ++i) out_.real(40, (n - 3) * kMM);
        std::int64_t x = coord(kSheetX), y = coord(kSheetY);
        for (int i = 0; i < n; ++i) {
            out_.real(10, x);
            out_.real(20, y);
            out_.real(30, 0);
            x += rng_.range(2 * kMM, 15 * kMM);
            y += rng_.range(-15 * kMM, 15 * kMM);
        }
    }
    void mtext() {
        common("MTEXT", 0x1F, "AcDbMText");
        out_.real(10, coord(kSheetX));
        out_.real(20, coord(kSheetY));
        out_.real(30, 0);
        out_.real(40, 2500000);
        out_.real(41, 60 * kMM);
        out_.integer(71, static_cast<long>(rng_.range(1, 9)));
        out_.integer(72, 5);
        // The text exercises the inline codes of MTEXT: a font change in braces, \P for a new
        // paragraph, \S for a stacked fraction and \U+00B2 for a raised two, which keeps the file
        // ASCII.
        std::string t = "{\\fArial|b0|i0;";
        t += rng_.pick(kRoomNames);
        t += "}\\P";
        t += rng_.pick(kRoomNames);
        t += " area \\S1/2; m\\U+00B2 and the rest of a longer note that wraps";
        out_.text(1, t);
        out_.text(7, "Standard");
    }
    void hatch() {
        const bool solid = rng_.chance(2);
        common("HATCH", 0x1F, "AcDbHatch");
        out_.real(10, 0);
        out_.real(20, 0);
        out_.real(30, 0);
        out_.real(210, 0);
        out_.real(220, 0);
        out_.real(230, kMM);
        out_.text(2, solid ? "SOLID" : "ANSI31");
        out_.integer(70, solid ? 1 : 0);
        out_.integer(71, 0);
        out_.integer(91, 1);
        // 3 is 1 (outer boundary) plus 2 (polyline). The polyline form is what makes the next
        // groups mean: 72 bulges present, 73 closed, 93 number of vertices.
        out_.integer(92, 3);
        out_.integer(72, 1);
        out_.integer(73, 1);
        const int n = static_cast<int>(rng_.range(4, 8));
        out_.integer(93, n);
        const std::int64_t cx = coord(kSheetX), cy = coord(kSheetY), r = rng_.range(10 * kMM, 60 * kMM);
        for (int i = 0; i < n; ++i) {
            // A convex polygon around the centre, one side now and then an arc.
            static const std::int64_t kCos[8] = {1000, 707, 0, -707, -1000, -707, 0, 707};
            // Cosine and sine of the eight multiples of 45 degrees in thousandths, so the corners
            // come out of integer arithmetic.
            static const std::int64_t kSin[8] = {0, 707, 1000, 707, 0, -707, -1000, -707};
            // Spreads n corners over the eight directions: n = 4 gives 0, 2, 4, 6 and n = 5 gives
            // 0, 1, 3, 4, 6. As n is at most 8, no direction comes twice.
            const int k = i * 8 / n;
            out_.real(10, cx + r * kCos[k] / 1000);
            out_.real(20, cy + r * kSin[k] / 1000);
            // Has to be written for each vertex, straight sides included, because 72 announced
            // bulges.
            out_.real(42, rng_.chance(4) ? 300000 : 0);
        }
        out_.integer(97, 0);
        out_.integer(75, 0);
        out_.integer(76, 1);
        // A solid fill has no pattern lines, so the angle, the scale and the line definition are
        // left out for it.
        if (!solid) {
            out_.real(52, 0);
            out_.real(41, kMM);
            out_.integer(77, 0);
            out_.integer(78, 1);
            out_.real(53, 45 * kMM);
            out_.real(43, 0);
            out_.real(44, 0);
            // The offset between pattern lines, at right angles to their 45 degrees. Its length is
            // 2.245064 x 1.414214 = 3.175.
            out_.real(45, -2245064);
            out_.real(46, 2245064);
            out_.integer(79, 0);
        }
        out_.integer(98, 0);
    }

    void entities() {
        section("ENTITIES");
        while (out_.written() < target_) {
            // One draw chooses the type. Without curves 70 % are polylines, 12 % lines, 8 %
            // circles and arcs, 6 % texts and 4 % inserts. With curves the first 20 values go to
            // the four curve types, 5 % each, and polylines keep 50 %.
            const std::uint32_t k = rng_.below(100);
            if (curves_ && k < 20) {
                switch (k % 4) {
                    case 0: spline(); break;
                    case 1: ellipse(); break;
                    case 2: mtext(); break;
                    default: hatch(); break;
                }
            } else if (k < 70)
                lwpolyline(0x1F, kSheetX);
            else if (k < 82)
                line();
            else if (k < 90)
                circle(0x1F, kSheetX);
            else if (k < 96)
                text();
            else
                insert();
        }
        out_.text(0, "ENDSEC");
    }

    void objects() {
        section("OBJECTS");
        // The first object is the root dictionary, which has no owner.
        owned("DICTIONARY", 0);
        out_.text(100, "AcDbDictionary");
        out_.integer(281, 1);
        out_.text(3, "ACAD_GROUP");
        out_.hex(350, 0xD);
        owned("DICTIONARY", 0xC);
        out_.text(100, "AcDbDictionary");
        out_.integer(281, 1);
        out_.text(0, "ENDSEC");
    }

    Sink& out_;
    Rng rng_;
    std::uint64_t target_;
    bool curves_;
    // Starts above the fixed handles written as literals in this class.
    std::uint64_t handle_ = 0x100;
};

int usage() {
    // The text goes through fputs, so the percent sign in it stands for itself and is not doubled.
    std::fputs("usage: gendxf <megabytes> <outfile> [--lf] [--newer [--curves]]\n"
               "  writes a synthetic Release 12 ASCII DXF drawing of about <megabytes> x 1000000\n"
               "  bytes (a decimal number), the same bytes for the same arguments;\n"
               "  CR LF line ends unless --lf is given; a Release 2018 drawing with --newer, with\n"
               "  20 % of its entities SPLINE, ELLIPSE, MTEXT and HATCH with --curves.\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Two fixed arguments and up to three options. Options are accepted only behind the first two,
    // in any order.
    if (argc < 3 || argc > 6) return usage();
    bool lf = false, newer = false, curves = false;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lf") == 0)
            lf = true;
        else if (std::strcmp(argv[i], "--newer") == 0)
            newer = true;
        else if (std::strcmp(argv[i], "--curves") == 0)
            curves = true;
        else
            return usage();
    }
    char* end = nullptr;
    // strtod sets errno only on a range error and does not clear it, so an old value would be
    // taken for one.
    errno = 0;
    double megabytes = std::strtod(argv[1], &end);
    // Refuses an empty number, trailing characters and values out of range. The negated comparison
    // also catches NaN, for which every comparison is false. 0 is allowed and gives the smallest
    // drawing.
    if (end == argv[1] || *end != '\0' || errno != 0 || !(megabytes >= 0) || megabytes > 1e6) {
        return usage();
    }
    // Adding one half rounds to the nearest byte, so that a product just below a whole number is
    // not cut to the byte before.
    auto target = static_cast<std::uint64_t>(megabytes * 1e6 + 0.5);

    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "gendxf: cannot create %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    Sink sink(file, lf);
    if (curves && !newer) return usage();
    if (newer)
        NewerDrawing(sink, target, curves).write();
    else
        Drawing(sink, target).write();
    // The order is needed: finish() empties the sink into the file, and fclose may still report a
    // write error after that. Either failure makes the exit code 1.
    bool ok = sink.finish();
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "gendxf: writing %s failed\n", argv[2]);
        return 1;
    }
    return 0;
}
